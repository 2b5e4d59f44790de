/*
 * Checks the fault rules of a simulated element, first as text and then at work on real requests.
 * The early tests feed split words to the parsers, where an empty string means accepted and any
 * other text is the complaint. The clock test moves a fake wall clock by hand and compares the
 * uptime after each change. The pipeline tests add rules to one element, encode a request, pass it
 * through processRequest and look at the return code, the response bytes, the plan and the
 * element's counters. Rules pile up on the element within a test, so each test starts from a fresh
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../notify/trap_listener.h"
#include "agent/element_factory.h"
#include "agent/fault_hooks.h"
#include "agent/pipeline.h"
#include "agent/startup.h"
#include "engine/uptime_clock.h"
#include "state/element.h"
#include "test_messages.h"
#include "words/clock_words.h"
#include "words/fault_words.h"

namespace otnsim {
namespace {

// Splits at single spaces. Two spaces in a row would give an empty word, a trailing space gives
// none, and empty text gives an empty list. For the last word end is npos, and substr cuts the
// huge length down to what is left.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(' ', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(FaultsTest, WordsOfEachKindAreReadOrRefused) {
  struct Case {
    const char* text;
    const char* fault;  // "" when accepted
  };
  const Case cases[] = {
      {"delay 2000", ""},
      {"delay 2000 500", ""},
      {"delay 60001", "bad delay"},
      {"delay 10 11", "bad jitter"},
      {"drop 30", ""},
      {"drop 101", "bad drop share"},
      {"mute", ""},
      {"mute now", "extra word"},
      {"error genErr", ""},
      {"error noSuchName 2 for getnext", ""},
      {"error tooBig for set", ""},
      {"error noError", "bad error-status"},
      {"error oops", "bad error-status"},
      {"error genErr 1 for walk", "bad request type"},
      {"duplicate", ""},
      {"wrongRequestId", ""},
      {"nonIncreasing 1.3.6.1.2.1.1.4", ""},
      {"nonIncreasing 1.3.", "bad OID"},
      {"truncate 20", ""},
      {"truncate 0", "bad byte count"},
      {"sulk", "unknown fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ElementFaults faults;
    const std::string fault = addFault(words(c.text), &faults);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      // The complaint may say more than the table does, so a matching part is enough.
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

TEST(FaultsTest, RangesAndClockChangesAreRead) {
  RuleRange range;
  EXPECT_EQ(parseRuleRange("7", &range, 1, kMaxElements), "");
  EXPECT_EQ(range.first, 7u);
  EXPECT_EQ(range.last, 7u);
  EXPECT_EQ(parseRuleRange("3-9", &range, 1, kMaxElements), "");
  EXPECT_EQ(range.last, 9u);
  EXPECT_EQ(parseRuleRange("all", &range, 1, kMaxElements), "");
  // A last of 0 stands for no upper end, which is why "all" does not come back as the highest
  // element number.
  EXPECT_EQ(range.last, 0u);
  for (const char* bad : {"0", "9-3", "x", "3-", "-3", "16777217"}) {
    EXPECT_NE(parseRuleRange(bad, &range, 1, kMaxElements), "") << bad;
  }
  ClockChange change;
  EXPECT_EQ(parseClockChange(words("rate 0.5"), &change), "");
  // The rate is held in thousandths, so 0.5 becomes 500.
  EXPECT_EQ(change.argument, 500);
  EXPECT_EQ(parseClockChange(words("offset -100"), &change), "");
  EXPECT_EQ(change.argument, -100);
  for (const char* bad : {"rate 0", "rate 1001", "offset x", "freeze now", "stop"}) {
    EXPECT_NE(parseClockChange(words(bad), &change), "") << bad;
  }
  // With two elements a rule for element 3 is refused, while the open range {1, 0} fits whatever
  // the count is.
  EXPECT_NE(checkRuleRanges({{{3, 3}, {"mute"}, "f:1"}}, {}, 2), "");
  EXPECT_EQ(checkRuleRanges({{{1, 0}, {"mute"}, "f:1"}}, {}, 2), "");
}

int64_t fakeSeconds = 1000;
int64_t fakeClock() {
  return fakeSeconds;
}

TEST(FaultsTest, ClockJumpsStopsAndRaces) {
  ElementState element;
  ElementScope scope(element);
  // The fake clock goes in before the start is marked, so that both ends of the uptime are read
  // from the same clock.
  setWallClock(fakeClock);
  markStartTime();
  fakeSeconds += 10;
  // Uptime counts hundredths of a second: 10 seconds make 1000.
  EXPECT_EQ(uptimeNow(), 1000u);
  changeClock(ClockAction::kFreeze);
  fakeSeconds += 10;
  EXPECT_EQ(uptimeNow(), 1000u);
  changeClock(ClockAction::kRun);
  fakeSeconds += 1;
  // The 10 frozen seconds are lost for good; the count goes on from 1000 and gains 100 for the one
  // second since.
  EXPECT_EQ(uptimeNow(), 1100u);
  changeClock(ClockAction::kRate, 100'000);  // a hundred times as fast
  fakeSeconds += 2;
  // Two seconds at a hundred times the speed add 2 * 100 * 100 = 20000 to the 1100 already there.
  EXPECT_EQ(uptimeNow(), 21100u);
  changeClock(ClockAction::kOffset, -21200);  // wraps like the uptime
  // 21100 - 21200 is -100, which in 32 bits is 4294967296 - 100.
  EXPECT_EQ(uptimeNow(), 4294967196u);
  setWallClock(nullptr);
}

class FaultPipelineTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(setUpMib(), 0); }
  void SetUp() override {
    setRow(0, kReadRow, "public", 0xFFFFFFFF);
    setRow(1, kWriteRow, "private", 0xFFFFFFFF);
    element_.faults = std::make_unique<ElementFaults>();
    element_.faults->random = faultRandomSeed(1, 7);
  }
  void fault(const std::string& text) {
    // ASSERT_EQ leaves this helper but not the test that called it.
    ASSERT_EQ(addFault(words(text), element_.faults.get()), "");
  }
  int run(const Request& request) {
    ElementScope scope(element_);
    const Bytes datagram = encode(request);
    // length_ carries the buffer's room in and the answer's length out, so it must be set again
    // for each request, as must the plan, or an earlier delay would show up here.
    length_ = kMaxMessageSize;
    plan_ = ResponsePlan{};
    return processRequest(datagram.data(), static_cast<int32_t>(datagram.size()), response_,
                          &length_, ipv4("127.0.0.1"), &plan_);
  }
  Answer answer() const { return readAnswer(response_, length_); }

  LiveSettingsGuard guard_;
  ElementState element_;
  uint8_t response_[kMaxMessageSize];
  int32_t length_ = 0;
  ResponsePlan plan_;
};

constexpr Oid kSysName = oid({1, 3, 6, 1, 2, 1, 1, 5, 0});

TEST_F(FaultPipelineTest, ErrorAnswersInsteadOfOperatingAndCommitsNothing) {
  fault("error wrongValue 2 for set");
  Request set{.type = pduType::kSetRequest, .community = "private", .names = {kSysName}};
  ASSERT_EQ(run(set), 0);
  EXPECT_EQ(answer().errorStatus, errorStatus::wrongValue);
  // The index comes from the rule as it stands, even though the request holds a single name.
  EXPECT_EQ(answer().errorIndex, 2);
  EXPECT_EQ(answer().bindings, 1);
  EXPECT_EQ(element_.texts, nullptr) << "nothing was written";
  ASSERT_EQ(run({.names = {kSysName}}), 0);
  EXPECT_EQ(answer().errorStatus, 0) << "only Sets get the error";
}

TEST_F(FaultPipelineTest, ShapesOfTheAnswer) {
  fault("wrongRequestId");
  fault("truncate 20");
  fault("duplicate");
  fault("delay 100 10");
  ASSERT_EQ(run({.names = {kSysName}}), 0);
  EXPECT_EQ(length_, 20);
  EXPECT_EQ(plan_.copies, 2);
  // 100 ms give or take 10 ms, in nanoseconds.
  EXPECT_GE(plan_.delayNs, 90'000'000);
  EXPECT_LE(plan_.delayNs, 110'000'000);
  // The 20 bytes left are too few to read the request id from, so truncation is switched off
  // first.
  element_.faults->truncateBytes = 0;
  ASSERT_EQ(run({.names = {kSysName}}), 0);
  EXPECT_EQ(answer().requestId, 0x1234567 + 1);
}

TEST_F(FaultPipelineTest, MuteServesAndAnswersNothing) {
  fault("mute");
  EXPECT_EQ(run({.names = {kSysName}}), kDroppedByFault);
  // A muted request still counts as received, unlike a dropped one.
  EXPECT_EQ(element_.counters.snmpInPkts, 1u);
}

TEST_F(FaultPipelineTest, DropLosesTheSameRequestsForTheSameSeed) {
  fault("drop 50");
  auto pattern = [this] {
    // Starting again from the same seed is what makes the second run lose the same requests; the
    // counters are not reset, hence the factor of 2 below.
    element_.faults->random = faultRandomSeed(42, 7);
    std::string lost;
    for (int i = 0; i < 64; ++i) lost += run({.names = {kSysName}}) == kDroppedByFault ? '1' : '0';
    return lost;
  };
  const std::string first = pattern();
  EXPECT_EQ(pattern(), first);
  EXPECT_NE(first.find('1'), std::string::npos);
  EXPECT_NE(first.find('0'), std::string::npos);
  // A lost request never reached the element: only the answered ones count.
  EXPECT_EQ(element_.counters.snmpInPkts,
            2u * static_cast<uint32_t>(std::count(first.begin(), first.end(), '0')));
}

TEST_F(FaultPipelineTest, NonIncreasingAnswersTheNameAskedForAgain) {
  fault("nonIncreasing 1.3.6.1.2.1.1.4");
  // GetNext from sysUpTime.0 reaches sysContact.0: the answer repeats the name.
  const Oid sysUpTime0 = oid({1, 3, 6, 1, 2, 1, 1, 3, 0});
  ASSERT_EQ(run({.type = pduType::kGetNextRequest, .names = {sysUpTime0}}), 0);
  // sysContact.0 lies under the rule's OID, so the nine arcs asked for come back in its place.
  EXPECT_EQ(answer().firstName, std::vector<uint32_t>(sysUpTime0.subIds, sysUpTime0.subIds + 9));
  // Before the limit a walk goes on as designed.
  const Oid sysDescr = oid({1, 3, 6, 1, 2, 1, 1, 1});
  ASSERT_EQ(run({.type = pduType::kGetNextRequest, .names = {sysDescr}}), 0);
  // The answer is sysDescr.0, which sorts before the rule's OID and so is left alone.
  EXPECT_EQ(answer().firstName.back(), 0u);
  EXPECT_EQ(answer().firstName.size(), 9u);
}

}  // namespace
}  // namespace otnsim
