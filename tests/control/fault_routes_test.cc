// Faults, clocks and standard answers set through the control API.
#include <gtest/gtest.h>

#include <string>

#include "control_fixture.h"
#include "state/compliance_modes.h"
#include "state/memory_budget.h"

namespace otnsim::controltest {
namespace {

class FaultRoutesTest : public ControlTest {};

TEST_F(FaultRoutesTest, FaultsAreSetReplacedAndRemoved) {
  Answer got = call("PUT", "/v1/elements/2-3/faults", R"({"faults": ["delay 2000 100", "mute"]})");
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_EQ(got.body["changed"], 2);
  ASSERT_NE(element(3).faults, nullptr);
  EXPECT_EQ(element(3).faults->delayMs, 2000u);
  EXPECT_TRUE(element(3).faults->mute);
  EXPECT_EQ(element(1).faults, nullptr);
  // A PUT replaces the whole set.
  ASSERT_EQ(call("PUT", "/v1/elements/3/faults", R"({"faults": ["drop 10"]})").status, 200);
  EXPECT_FALSE(element(3).faults->mute);
  EXPECT_EQ(element(3).faults->dropPercent, 10u);
  ASSERT_EQ(call("DELETE", "/v1/elements/all/faults").status, 200);
  EXPECT_EQ(element(2).faults, nullptr);
  EXPECT_EQ(element(3).faults, nullptr);
}

TEST_F(FaultRoutesTest, FaultsHoldTheirRoomAndARangeStopsWhereThereIsNone) {
  memoryBudget().reset();
  ASSERT_EQ(call("PUT", "/v1/elements/1/faults", R"({"faults": ["mute"]})").status, 200);
  const uint64_t each = memoryBudget().used(MemoryUse::kRangeActions);
  EXPECT_GT(each, sizeof(ElementFaults));
  ASSERT_EQ(call("DELETE", "/v1/elements/1/faults").status, 200);
  EXPECT_EQ(memoryBudget().used(), 0u);

  memoryBudget().setLimit(2 * each + each / 2);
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
  EXPECT_EQ(memoryBudget().used(), 2 * each);
  EXPECT_EQ(call("PUT", "/v1/elements/2/faults", R"({"faults": []})").status, 200);
  EXPECT_EQ(call("PUT", "/v1/elements/3/faults", R"({"faults": ["mute"]})").status, 200);
  EXPECT_EQ(call("DELETE", "/v1/elements/all/faults").status, 200);
  EXPECT_EQ(memoryBudget().used(), 0u);
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kRangeActions), 1u);
  memoryBudget().reset();
}

TEST_F(FaultRoutesTest, BadFaultsChangeNothing) {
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
  EXPECT_EQ(element(2).uptimeOffset, element(1).uptimeOffset - 100);
  ASSERT_EQ(call("PUT", "/v1/elements/2/clock", R"({"action": "freeze"})").status, 200);
  EXPECT_TRUE(element(2).clockFrozen);
  ASSERT_EQ(call("PUT", "/v1/elements/2/clock", R"({"action": "run"})").status, 200);
  EXPECT_FALSE(element(2).clockFrozen);
  ASSERT_EQ(call("PUT", "/v1/elements/2/clock", R"({"action": "rate", "factor": 0.5})").status,
            200);
  EXPECT_EQ(element(2).clockRate, 500u);
  const char* bad[] = {R"({"action": "rate", "factor": 5000})", R"({"action": "rate"})",
                       R"({"action": "freeze", "ticks": 3})", R"({"action": "stop"})",
                       R"({"ticks": 3})"};
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    EXPECT_EQ(call("PUT", "/v1/elements/2/clock", body).status, 400);
  }
  EXPECT_EQ(element(2).clockRate, 500u);
}

TEST_F(FaultRoutesTest, StandardAnswersAreSwitchedPerElement) {
  ASSERT_EQ(call("PUT", "/v1/elements/2/settings",
                 R"({"compliance": "standard", "bulkOverflow": "tooBig"})")
                .status,
            200);
  EXPECT_EQ(element(2).v1Exceptions, kV1ExceptionsRfc3584);
  EXPECT_EQ(element(2).bulkOverflow, kBulkOverflowTooBig);
  EXPECT_EQ(element(1).v1Exceptions, kV1ExceptionsDesigned);
  EXPECT_EQ(call("PUT", "/v1/elements/2/settings", R"({"v1Exceptions": "strict"})").status, 400);
  EXPECT_EQ(element(2).v1Exceptions, kV1ExceptionsRfc3584);
}

}  // namespace
}  // namespace otnsim::controltest
