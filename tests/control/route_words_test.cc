// The control API reads the configuration's words (src/words): element
// words and clock actions in any case, and refusals that name what is
// accepted.
#include <gtest/gtest.h>

#include <string>

#include "control_fixture.h"

namespace otnsim::controltest {
namespace {

// Sends clock and fault requests through the fixture's call() and checks the answer as well as the
// element state behind it. One test spells the element words and clock actions in mixed case; the
// other sends misspelt words and impossible ranges and compares the whole error text. Both count
// on a network of three elements numbered 1 to 3.
class RouteWordsTest : public ControlTest {};

TEST_F(RouteWordsTest, ElementWordsAndClockActionsTakeAnyCase) {
  const Answer all = call("PUT", "/v1/elements/ALL/clock", R"({"action": "Freeze"})");
  ASSERT_EQ(all.status, 200) << all.text;
  // The answer counts the elements that "ALL" reached. The loop then looks at each element, so a
  // right count alone does not pass.
  EXPECT_EQ(all.body["elements"], 3);
  for (uint32_t number = 1; number <= 3; ++number) EXPECT_TRUE(element(number).clockFrozen);
  EXPECT_EQ(call("PUT", "/v1/elements/All/clock", R"({"action": "RUN"})").status, 200);
  EXPECT_FALSE(element(2).clockFrozen);
  const Answer offset =
      call("PUT", "/v1/elements/2/clock", R"({"action": "Offset", "ticks": 100})");
  EXPECT_EQ(offset.status, 200) << offset.text;
  EXPECT_EQ(call("DELETE", "/v1/elements/aLL/faults").status, 200);
  EXPECT_EQ(call("PUT", "/v1/elements/1/faults", R"({"faults": ["DROP 10"]})").status, 200);
  // ASSERT stops the test here, because the next line reads through this pointer.
  ASSERT_NE(element(1).faults, nullptr);
  EXPECT_EQ(element(1).faults->dropPercent, 10u);
}

TEST_F(RouteWordsTest, RefusalsNameWhatIsAccepted) {
  struct Case {
    const char* target;
    const char* body;
    int status;
    const char* error;
  };
  // A range that cannot be read or runs backwards is a 400, while one that reads well but names a
  // missing element is a 404: "3-1" gives 400, "2-9" gives 404.
  const Case cases[] = {
      {"/v1/elements/1/clock", R"({"action": "frezee"})", 400,
       "unknown clock action 'frezee' (offset, freeze, run or rate)"},
      {"/v1/elements/1/clock", R"({"action": "rat", "factor": 5})", 400,
       "unknown clock action 'rat' (offset, freeze, run or rate)"},
      {"/v1/elements/1/clock", R"({"action": "freeze", "ticks": 5})", 400,
       "\"ticks\" does not go with freeze"},
      {"/v1/elements/al/clock", R"({"action": "run"})", 400,
       "bad element range 'al' (N, N-M or all)"},
      {"/v1/elements/3-1/clock", R"({"action": "run"})", 400,
       "bad element range '3-1': runs backwards (N-M with N <= M)"},
      {"/v1/elements/2-9/clock", R"({"action": "run"})", 404,
       "no element 9 (the network has elements 1 to 3)"},
      {"/v1/elements/0/clock", R"({"action": "run"})", 404,
       "no element 0 (the network has elements 1 to 3)"},
      {"/v1/elements/1/faults", R"({"faults": ["sulk"]})", 400,
       "unknown fault 'sulk' (delay, drop, mute, error, duplicate, wrongRequestId, "
       "nonIncreasing or truncate)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    const Answer got = call("PUT", c.target, c.body);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body["error"], c.error) << got.text;
  }
  // The row with "freeze" and "ticks" names a valid action, so this fails if the clock is frozen
  // before the extra field is refused.
  EXPECT_FALSE(element(1).clockFrozen) << "nothing changed";
  EXPECT_EQ(element(1).faults, nullptr);
}

}  // namespace
}  // namespace otnsim::controltest
