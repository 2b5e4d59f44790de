#include "state/token_bucket.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace otnsim {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = 7 * kSecond;  // any origin will do

// How many single tokens can be taken, one after another, at `nowNs`.
int drain(TokenBucket* bucket, int64_t nowNs) {
  int taken = 0;
  while (taken < 10'000 && bucket->take(nowNs)) ++taken;
  return taken;
}

TEST(TokenBucketTest, StartsFullAndHonoursTheBurst) {
  struct Case {
    uint32_t rate, burst;
  };
  const Case cases[] = {{100, 100}, {10, 5}, {1, 40}, {1000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " burst " << c.burst);
    TokenBucket bucket(c.rate, c.burst);
    EXPECT_EQ(drain(&bucket, kStart), static_cast<int>(c.burst));
    EXPECT_FALSE(bucket.take(kStart));
  }
}

TEST(TokenBucketTest, TakesAllOrNothing) {
  TokenBucket bucket(10, 5);
  EXPECT_FALSE(bucket.take(kStart, 6)) << "more than the burst never fits";
  EXPECT_TRUE(bucket.take(kStart, 3));
  EXPECT_FALSE(bucket.take(kStart, 3)) << "two are left";
  EXPECT_TRUE(bucket.take(kStart, 2));
  EXPECT_TRUE(bucket.take(kStart, 0));
  EXPECT_FALSE(bucket.take(kStart, 1));
}

TEST(TokenBucketTest, RefillsAtTheRateUpToTheBurst) {
  struct Case {
    int64_t afterNs;  // after the bucket was emptied
    int tokens;
  };
  // 10 a second: one token every 100 ms, at most 5.
  const Case cases[] = {
      {0, 0},
      {kSecond / 10 - 1, 0},
      {kSecond / 10, 1},
      {kSecond / 2 - 1, 4},
      {kSecond / 2, 5},
      {kSecond * 3600, 5},
      {kSecond * 3600 * 24 * 365 * 100, 5},  // a century's pause overflows nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.afterNs);
    TokenBucket bucket(10, 5);
    ASSERT_EQ(drain(&bucket, kStart), 5);
    EXPECT_EQ(drain(&bucket, kStart + c.afterNs), c.tokens);
  }
}

// Readings a millisecond apart each add a hundredth of a token at 10 a
// second: rounding each step to whole tokens would never refill at all.
TEST(TokenBucketTest, FractionsOfATokenAddUpExactly) {
  struct Case {
    uint32_t rate;
    int64_t stepNs;
  };
  const Case cases[] = {{10, kSecond / 1000}, {3, 1000}, {7, 333'333'333}, {1'000'000, 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " step " << c.stepNs);
    TokenBucket bucket(c.rate, 1'000'000);
    int64_t now = kStart;
    ASSERT_TRUE(bucket.take(now, 1'000'000));
    // Take whatever is there at every step of 3 s (and a little past it,
    // for a step that does not divide 3 s): exactly three seconds' worth.
    const int64_t end = kStart + 3 * kSecond;
    uint64_t taken = 0;
    while (now < end) {
      now += c.stepNs;
      if (now > end) now = end;
      while (bucket.take(now)) ++taken;
    }
    EXPECT_EQ(taken, 3u * c.rate);
  }
}

TEST(TokenBucketTest, AnEarlierReadingAddsNothing) {
  TokenBucket bucket(10, 5);
  ASSERT_EQ(drain(&bucket, kStart), 5);
  EXPECT_EQ(drain(&bucket, kStart - kSecond), 0);
  EXPECT_EQ(drain(&bucket, kStart + kSecond / 10), 1) << "counted from the latest reading";
}

TEST(TokenBucketTest, RateZeroIsUnlimited) {
  TokenBucket bucket(0, 0);
  EXPECT_TRUE(bucket.unlimited());
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(bucket.take(kStart));
  EXPECT_TRUE(bucket.take(kStart, UINT32_MAX));
  EXPECT_TRUE(bucket.take(0));
}

TEST(TokenBucketTest, LargestRateAndBurstDoNotOverflow) {
  TokenBucket bucket(UINT32_MAX, UINT32_MAX);
  ASSERT_TRUE(bucket.take(kStart, UINT32_MAX));
  EXPECT_FALSE(bucket.take(kStart));
  EXPECT_TRUE(bucket.take(kStart + 1, 4)) << "4.29 tokens a nanosecond";
  EXPECT_FALSE(bucket.take(kStart + 1));
  EXPECT_TRUE(bucket.take(kStart + kSecond * 3600, UINT32_MAX));
  EXPECT_FALSE(bucket.take(kStart + kSecond * 3600));
}

}  // namespace
}  // namespace otnsim
