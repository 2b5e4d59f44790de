#include "engine/uptime_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>

namespace otnsim {
namespace {

int64_t fakeSeconds = 0;
int64_t fakeClock() {
  return fakeSeconds;
}

class UptimeClockTest : public ::testing::Test {
 protected:
  UptimeClockTest() {
    fakeSeconds = 1700000000;
    setWallClock(fakeClock);
    setUptimeOffset(0);
    markStartTime();
  }
  // Back to the calendar clock, with the origin taken now.
  ~UptimeClockTest() override {
    setWallClock(nullptr);
    setUptimeOffset(0);
    markStartTime();
  }
};

TEST_F(UptimeClockTest, EveryClockReadingReseedsTheRandomSource) {
  const std::function<void()> readings[] = {
      [] { (void)clockReading(); },
      [] { (void)uptimeNow(); },
      [] { markStartTime(); },
  };
  for (const auto& read : readings) {
    for (int i = 0; i < 5; ++i) (void)randomDraw();
    read();
    EXPECT_EQ(randomDraw(), 365);
    EXPECT_EQ(randomDraw(), 1216);
    EXPECT_EQ(randomDraw(), 5415);
  }
}

TEST_F(UptimeClockTest, UptimeCountsHundredthsOfWholeSeconds) {
  EXPECT_EQ(uptimeNow(), 0u);
  fakeSeconds += 1;
  EXPECT_EQ(uptimeNow(), 100u);
  fakeSeconds += 41;
  EXPECT_EQ(uptimeNow(), 4200u);
  // A clock set back lowers the uptime, modulo 2^32.
  fakeSeconds -= 47;
  EXPECT_EQ(uptimeNow(), 0u - 500u);
}

TEST_F(UptimeClockTest, ReadingIsSecondsTimesHundredInThirtyTwoBits) {
  fakeSeconds = 42949673;  // 4294967300 hundredths: just past 2^32
  EXPECT_EQ(clockReading(), 4u);
  fakeSeconds = 0;
  EXPECT_EQ(clockReading(), 0u);
}

TEST_F(UptimeClockTest, UptimeWrapsAcrossTheStartReading) {
  // The origin just below 2^32 hundredths, the reading just above.
  fakeSeconds = 42949672;  // 4294967200
  markStartTime();
  fakeSeconds += 2;
  EXPECT_EQ(uptimeNow(), 200u);
}

TEST_F(UptimeClockTest, OffsetIsAddedModuloTwoToTheThirtyTwo) {
  setUptimeOffset(0xFFFFFF00u);
  EXPECT_EQ(uptimeNow(), 0xFFFFFF00u);
  fakeSeconds += 3;
  EXPECT_EQ(uptimeNow(), 44u);
}

TEST_F(UptimeClockTest, CalendarClockByDefault) {
  setWallClock(nullptr);
  const std::time_t before = std::time(nullptr);
  const uint32_t reading = clockReading();
  const std::time_t after = std::time(nullptr);
  const uint32_t sinceBefore =
      reading - static_cast<uint32_t>(static_cast<uint64_t>(before) * 100u);
  EXPECT_EQ(sinceBefore % 100, 0u);
  EXPECT_LE(sinceBefore, static_cast<uint32_t>((after - before) * 100));
}

}  // namespace
}  // namespace otnsim
