// Faults, clocks and standard answers set through the control API.
#include <gtest/gtest.h>

#include <string>

#include "control_fixture.h"
#include "state/compliance_modes.h"
#include "state/memory_budget.h"

namespace otnsim::controltest {
namespace {

// The fixture adds nothing of its own: call(), element() and the settings behind them come from
// ControlTest. The tests change elements through call() and then check either the C++ state behind
// element() or what a GET reads back, so both sides of the API are covered.
class FaultRoutesTest : public ControlTest {};

TEST_F(FaultRoutesTest, FaultsAreSetReplacedAndRemoved) {
  // The range 2-3 takes in two elements, and "changed" counts elements. Element 1 lies outside it
  // and must keep a null pointer, because an element without faults has no ElementFaults object.
  Answer got = call("PUT", "/v1/elements/2-3/faults", R"({"faults": ["delay 2000 100", "mute"]})");
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_EQ(got.body["changed"], 2);
  // This is an ASSERT because the next lines dereference the pointer.
  ASSERT_NE(element(3).faults, nullptr);
  EXPECT_EQ(element(3).faults->delayMs, 2000u);
  EXPECT_TRUE(element(3).faults->mute);
  EXPECT_EQ(element(1).faults, nullptr);
  // A PUT replaces the whole set.
  ASSERT_EQ(call("PUT", "/v1/elements/3/faults", R"({"faults": ["drop 10"]})").status, 200);
  // The new list names only drop, so the mute from the first PUT must be gone. Merging the two
  // lists would leave it set.
  EXPECT_FALSE(element(3).faults->mute);
  EXPECT_EQ(element(3).faults->dropPercent, 10u);
  ASSERT_EQ(call("DELETE", "/v1/elements/all/faults").status, 200);
  EXPECT_EQ(element(2).faults, nullptr);
  EXPECT_EQ(element(3).faults, nullptr);
}

// The room for one element is measured first, then a limit is derived from it, so the test doesn't
// depend on the exact size of the bookkeeping.
TEST_F(FaultRoutesTest, FaultsHoldTheirRoomAndARangeStopsWhereThereIsNone) {
  // The budget is reached through a free function and not through the fixture, so it is reset here
  // to count from zero, and again at the end so that the small limit doesn't reach later tests.
  memoryBudget().reset();
  ASSERT_EQ(call("PUT", "/v1/elements/1/faults", R"({"faults": ["mute"]})").status, 200);
  // One element's charge must be more than the bare ElementFaults struct, so the accounting covers
  // some overhead as well.
  const uint64_t each = memoryBudget().used(MemoryUse::kRangeActions);
  EXPECT_GT(each, sizeof(ElementFaults));
  ASSERT_EQ(call("DELETE", "/v1/elements/1/faults").status, 200);
  EXPECT_EQ(memoryBudget().used(), 0u);

  // The limit is two and a half charges. Elements 1 and 2 fit, while element 3 would bring the
  // total to three charges and is refused.
  memoryBudget().setLimit(2 * each + each / 2);
  // The range is not rolled back when it runs out of room. The 507 answer tells how far it got:
  // two elements changed, and number 3 is where it stopped. Element 2 therefore keeps its delay.
  const Answer range = call("PUT", "/v1/elements/all/faults", R"({"faults": ["delay 100"]})");
  EXPECT_EQ(range.status, 507) << range.text;
  EXPECT_EQ(range.body["use"], "range_actions");
  EXPECT_EQ(range.body["changed"], 2);
  EXPECT_EQ(range.body["number"], 3);
  EXPECT_EQ(element(3).faults, nullptr);
  ASSERT_NE(element(2).faults, nullptr);
  // Replaced faults keep the room they hold; [] and DELETE give it back.
  EXPECT_EQ(call("PUT", "/v1/elements/1-2/faults", R"({"faults": ["mute"]})").status, 200);
  EXPECT_TRUE(element(2).faults->mute);
  // Only half a charge is free during the replacement, so charging the new faults on top of the
  // old ones would go over the limit. The total stays at exactly two charges.
  EXPECT_EQ(memoryBudget().used(), 2 * each);
  // The empty list brings the total down to one charge, which is what lets the next PUT succeed on
  // element 3, where it was refused before.
  EXPECT_EQ(call("PUT", "/v1/elements/2/faults", R"({"faults": []})").status, 200);
  EXPECT_EQ(call("PUT", "/v1/elements/3/faults", R"({"faults": ["mute"]})").status, 200);
  EXPECT_EQ(call("DELETE", "/v1/elements/all/faults").status, 200);
  EXPECT_EQ(memoryBudget().used(), 0u);
  // The one refusal is element 3 in the range PUT. Replacing, clearing and the later PUT that
  // fitted add nothing to the count.
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kRangeActions), 1u);
  memoryBudget().reset();
}

TEST_F(FaultRoutesTest, BadFaultsChangeNothing) {
  // Each body breaks one rule: a value out of range, an unknown kind, a string in place of the
  // array, an entry that isn't a string, an unknown key, and a missing key. The one with "extra"
  // also holds a valid mute, which would stick if faults were applied before the whole body was
  // checked.
  const char* bodies[] = {
      R"({"faults": ["delay 70000"]})",
      R"({"faults": ["sulk"]})",
      R"({"faults": "mute"})",
      R"({"faults": [3]})",
      R"({"faults": ["mute"], "extra": true})",
      R"({})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const Answer got = call("PUT", "/v1/elements/all/faults", body);
    EXPECT_EQ(got.status, 400) << got.text;
    EXPECT_TRUE(got.body.contains("error"));
    EXPECT_EQ(element(1).faults, nullptr);
  }
}

TEST_F(FaultRoutesTest, ClocksJumpStopAndRace) {
  ASSERT_EQ(call("PUT", "/v1/elements/2/clock", R"({"action": "offset", "ticks": -100})").status,
            200);
  // Element 1 is untouched and serves as the reference, so the check doesn't rely on what offset
  // the elements start with.
  EXPECT_EQ(element(2).uptimeOffset, element(1).uptimeOffset - 100);
  ASSERT_EQ(call("PUT", "/v1/elements/2/clock", R"({"action": "freeze"})").status, 200);
  EXPECT_TRUE(element(2).clockFrozen);
  ASSERT_EQ(call("PUT", "/v1/elements/2/clock", R"({"action": "run"})").status, 200);
  EXPECT_FALSE(element(2).clockFrozen);
  ASSERT_EQ(call("PUT", "/v1/elements/2/clock", R"({"action": "rate", "factor": 0.5})").status,
            200);
  // The rate is stored in thousandths: a factor of 0.5 becomes 500.
  EXPECT_EQ(element(2).clockRate, 500u);
  // These are a factor out of range, a rate without its factor, a freeze with a key that belongs
  // to offset, an unknown action, and no action at all.
  const char* bad[] = {R"({"action": "rate", "factor": 5000})", R"({"action": "rate"})",
                       R"({"action": "freeze", "ticks": 3})", R"({"action": "stop"})",
                       R"({"ticks": 3})"};
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    EXPECT_EQ(call("PUT", "/v1/elements/2/clock", body).status, 400);
  }
  // The rate set before the loop has survived, so no refused body was applied in part.
  EXPECT_EQ(element(2).clockRate, 500u);
}

TEST_F(FaultRoutesTest, StandardAnswersAreSwitchedPerElement) {
  // "compliance" sets several switches at once, and a switch named beside it wins. Standard alone
  // would give trim for bulkOverflow, yet tooBig is what the element ends up with.
  ASSERT_EQ(call("PUT", "/v1/elements/2/settings",
                 R"({"compliance": "standard", "bulkOverflow": "tooBig"})")
                .status,
            200);
  EXPECT_EQ(element(2).v1Exceptions, kV1ExceptionsRfc3584);
  EXPECT_EQ(element(2).bulkOverflow, kBulkOverflowTooBig);
  EXPECT_EQ(element(1).v1Exceptions, kV1ExceptionsDesigned);
  EXPECT_EQ(call("PUT", "/v1/elements/2/settings", R"({"v1Exceptions": "strict"})").status, 400);
  // The refused value leaves the earlier setting in place and doesn't fall back to a default.
  EXPECT_EQ(element(2).v1Exceptions, kV1ExceptionsRfc3584);
}

// What a GET gives back is what the PUT took, in the fixed order of the
// kinds, and GET /v1/elements/E shows the same.
TEST_F(FaultRoutesTest, FaultsReadBackAsTheyWerePut) {
  // The lists are already written in the order in which the kinds read back, so each can serve
  // both as input and as expected output. The long one is a single array split over two adjacent
  // literals.
  const char* lists[] = {
      R"([])",
      R"(["mute"])",
      R"(["delay 2000"])",
      R"(["delay 2000 100", "drop 10", "mute", "error genErr 2 for getnext", "duplicate",)"
      R"( "wrongRequestId", "nonIncreasing 1.3.6.1.2.1.1.4", "truncate 40"])",
      R"(["error tooBig 0"])",
      R"(["error noSuchName 1 for set"])",
  };
  for (const char* text : lists) {
    SCOPED_TRACE(text);
    const std::string body = std::string(R"({"faults": )") + text + "}";
    ASSERT_EQ(call("PUT", "/v1/elements/2/faults", body).status, 200);
    Json want;
    std::string error;
    ASSERT_TRUE(parseJson(body, &want, &error)) << error;
    const Answer got = call("GET", "/v1/elements/2/faults");
    EXPECT_EQ(got.status, 200);
    // The whole body is compared, so the answer may hold "faults" and no other key. Comparing
    // parsed Json keeps spacing out of it.
    EXPECT_EQ(got.body, want);
    EXPECT_EQ(call("GET", "/v1/elements/2").body["faults"], want["faults"]);
  }
  // Lines in another order, repeated or with extra blanks read back one per
  // kind, in the fixed order; the last of a kind wins, as in the PUT.
  ASSERT_EQ(call("PUT", "/v1/elements/3/faults",
                 R"({"faults": ["truncate 9", "  drop  5 ", "mute", "drop 7", "delay 0"]})")
                .status,
            200);
  // Five lines shrink to three: "drop 5" loses to the later "drop 7", and "delay 0" amounts to no
  // delay, so it isn't listed.
  EXPECT_EQ(call("GET", "/v1/elements/3/faults").body["faults"],
            Json::parse(R"(["drop 7", "mute", "truncate 9"])"));
  // An element without faults gives an empty array, not null and not a 404.
  EXPECT_EQ(call("GET", "/v1/elements/1/faults").body["faults"], Json::array());
  EXPECT_EQ(call("GET", "/v1/elements/1-2/faults").status, 400) << "one element";
  EXPECT_EQ(call("GET", "/v1/elements/4/faults").status, 404);
}

// Each step's PUT body, and the changes a GET then lists.
TEST_F(FaultRoutesTest, TheClockReadsBackAsTheChangesThatMakeIt) {
  // A null put means that nothing is sent, which shows the state of a fresh element.
  struct Step {
    const char* put;
    const char* changes;
  };
  // The steps build on each other on element 2, so their order matters. Offsets add up: -100 and
  // 150 give 50, and a further -50 gives 0, which drops out of the list. A factor of 1 drops out
  // in the same way, and "run" takes away only the freeze. At the end -1 + 2147483649 is 2^31,
  // which reads back as -2147483648.
  const Step steps[] = {
      {nullptr, R"([])"},
      {R"({"action": "offset", "ticks": -100})", R"([{"action": "offset", "ticks": -100}])"},
      {R"({"action": "offset", "ticks": 150})", R"([{"action": "offset", "ticks": 50}])"},
      {R"({"action": "rate", "factor": 2.5})",
       R"([{"action": "offset", "ticks": 50}, {"action": "rate", "factor": 2.5}])"},
      {R"({"action": "freeze"})", R"([{"action": "offset", "ticks": 50},)"
                                  R"( {"action": "rate", "factor": 2.5}, {"action": "freeze"}])"},
      {R"({"action": "offset", "ticks": -50})",
       R"([{"action": "rate", "factor": 2.5}, {"action": "freeze"}])"},
      {R"({"action": "run"})", R"([{"action": "rate", "factor": 2.5}])"},
      {R"({"action": "rate", "factor": 1000})", R"([{"action": "rate", "factor": 1000}])"},
      {R"({"action": "rate", "factor": 1})", R"([])"},
      // Offsets are kept modulo 2^32 and read back as 32-bit signed ticks.
      {R"({"action": "offset", "ticks": 4294967295})", R"([{"action": "offset", "ticks": -1}])"},
      {R"({"action": "offset", "ticks": 2147483649})",
       R"([{"action": "offset", "ticks": -2147483648}])"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.put != nullptr ? step.put : "fresh");
    if (step.put != nullptr) {
      ASSERT_EQ(call("PUT", "/v1/elements/2/clock", step.put).status, 200);
    }
    const Json want = Json::parse(step.changes);
    EXPECT_EQ(call("GET", "/v1/elements/2/clock").body["changes"], want);
    EXPECT_EQ(call("GET", "/v1/elements/2").body["clock"], want);
    // Every change listed is a body the PUT takes.
    for (const Json& change : want) {
      // The replay goes to element 3, since sending it to element 2 would disturb the running
      // state that the next step starts from.
      EXPECT_EQ(call("PUT", "/v1/elements/3/clock", dumpJson(change)).status, 200) << change;
    }
  }
  EXPECT_EQ(call("GET", "/v1/elements/1/clock").body["changes"], Json::array());
}

TEST_F(FaultRoutesTest, SettingsReadBackInTheFormThePutTakes) {
  struct Case {
    const char* put;
    const char* got;
  };
  // These cases also run in sequence on one element, and a key left out of a body keeps its last
  // value: the third case changes bulkOverflow while v1Exceptions stays rfc3584. Names are taken
  // in any case and read back in one spelling. A new standardViews list replaces the old one, and
  // "all" stands for if, entity, sensor and lldp but not for alarm.
  const Case cases[] = {
      {nullptr,
       R"({"v1Exceptions": "designed", "bulkOverflow": "tooBig", "standardViews": "none"})"},
      {R"({"compliance": "standard"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "trim", "standardViews": "none"})"},
      {R"({"bulkOverflow": "tooBig"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "tooBig", "standardViews": "none"})"},
      {R"({"compliance": "designed", "bulkOverflow": "trim"})",
       R"({"v1Exceptions": "designed", "bulkOverflow": "trim", "standardViews": "none"})"},
      {R"({"v1Exceptions": "RFC3584", "bulkOverflow": "TooBig"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "tooBig", "standardViews": "none"})"},
      // The views read back in the directive's order; sensor brings entity.
      {R"({"standardViews": "lldp,if"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "tooBig", "standardViews": "if,lldp"})"},
      {R"({"standardViews": "sensor", "bulkOverflow": "trim"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "trim", "standardViews": "entity,sensor"})"},
      {R"({"standardViews": "if,entity,sensor,lldp"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "trim", "standardViews": "all"})"},
      {R"({"standardViews": "alarm,all"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "trim", "standardViews": "all,alarm"})"},
      {R"({"standardViews": "alarm,sensor"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "trim", "standardViews": "entity,sensor,alarm"})"},
      {R"({"standardViews": "none"})",
       R"({"v1Exceptions": "rfc3584", "bulkOverflow": "trim", "standardViews": "none"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.put != nullptr ? c.put : "fresh");
    if (c.put != nullptr) {
      ASSERT_EQ(call("PUT", "/v1/elements/2/settings", c.put).status, 200);
    }
    const Json want = Json::parse(c.got);
    const Answer got = call("GET", "/v1/elements/2/settings");
    EXPECT_EQ(got.body, want);
    EXPECT_EQ(call("GET", "/v1/elements/2").body["settings"], want);
    // PUT what was read, to another element: the same.
    ASSERT_EQ(call("PUT", "/v1/elements/3/settings", got.text).status, 200);
    // Element 3 still holds the previous case's settings, so this passes only if the text read
    // back carries every setting that differs.
    EXPECT_EQ(call("GET", "/v1/elements/3/settings").body, want);
  }
}

}  // namespace
}  // namespace otnsim::controltest
