#include "state/memory_budget.h"

#include <gtest/gtest.h>

namespace otnsim {
namespace {

class MemoryBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { memoryBudget().reset(); }
  void TearDown() override { memoryBudget().reset(); }
};

TEST_F(MemoryBudgetTest, RefusesWhatWouldPassTheLimitAndCountsIt) {
  MemoryBudget& budget = memoryBudget();
  budget.setLimit(1000);
  EXPECT_TRUE(budget.reserve(MemoryUse::kOverrides, 600));
  EXPECT_TRUE(budget.reserve(MemoryUse::kHeldResponses, 400));
  EXPECT_FALSE(budget.reserve(MemoryUse::kOverrides, 1));
  EXPECT_FALSE(budget.reserve(MemoryUse::kAnswers, UINT64_MAX));
  EXPECT_EQ(budget.used(), 1000u);
  EXPECT_EQ(budget.used(MemoryUse::kOverrides), 600u);
  EXPECT_EQ(budget.refusals(MemoryUse::kOverrides), 1u);
  EXPECT_EQ(budget.refusals(MemoryUse::kAnswers), 1u);
  EXPECT_EQ(budget.refusals(MemoryUse::kHeldResponses), 0u);
  budget.release(MemoryUse::kHeldResponses, 400);
  EXPECT_TRUE(budget.reserve(MemoryUse::kOverrides, 400));
  EXPECT_EQ(budget.used(MemoryUse::kOverrides), 1000u);
}

TEST_F(MemoryBudgetTest, AReservationGivesItsBytesBackWhenItEnds) {
  memoryBudget().setLimit(100);
  {
    MemoryReservation held = MemoryReservation::tryReserve(MemoryUse::kRangeActions, 80);
    ASSERT_TRUE(held.ok());
    EXPECT_FALSE(MemoryReservation::tryReserve(MemoryUse::kRangeActions, 30).ok());
    MemoryReservation moved = std::move(held);
    EXPECT_EQ(memoryBudget().used(), 80u);
  }
  EXPECT_EQ(memoryBudget().used(), 0u);
  EXPECT_TRUE(MemoryReservation::tryReserve(MemoryUse::kRangeActions, 100).ok());
}

TEST(MemorySizeTest, ReadsDecimalSizesWithBinaryUnits) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"1536", true, 1536},
      {"64K", true, 64ull << 10},
      {"64k", true, 64ull << 10},
      {"12M", true, 12ull << 20},
      {"3G", true, 3ull << 30},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"17179869184G", false, 0},
      {"", false, 0},
      {"G", false, 0},
      {"12MB", false, 0},
      {"-1", false, 0},
      {"1.5G", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(parseMemorySize(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(MemorySizeTest, TheDefaultLimitIsAPartOfWhatTheMachineHas) {
  const uint64_t limit = defaultMemoryLimit();
  EXPECT_GT(limit, 0u);
}

}  // namespace
}  // namespace otnsim
