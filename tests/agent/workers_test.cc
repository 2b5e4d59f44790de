/*
 * Checks that workerCount keeps settings from 1 to kMaxThreads, cuts larger ones to that limit,
 * and turns 0 into a count within it.
 */
#include "agent/workers.h"

#include <gtest/gtest.h>

namespace otnsim {
namespace {

TEST(WorkersTest, CountIsTheSettingOrOnePerProcessor) {
  EXPECT_EQ(workerCount(1), 1u);
  EXPECT_EQ(workerCount(8), 8u);
  EXPECT_EQ(workerCount(kMaxThreads), kMaxThreads);
  EXPECT_EQ(workerCount(kMaxThreads + 1), kMaxThreads);
  const uint32_t perProcessor = workerCount(0);
  EXPECT_GE(perProcessor, 1u);
  EXPECT_LE(perProcessor, kMaxThreads);
}

}  // namespace
}  // namespace otnsim
