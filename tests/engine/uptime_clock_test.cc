#include "engine/uptime_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <thread>

#include "state/element.h"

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

TEST_F(UptimeClockTest, APinnedClockReadsItsInstantOnItsThreadOnly) {
  fakeSeconds += 10;  // the uptime reads 1000
  const uint32_t origin = clockReading() - 1000;
  {
    PinnedClock pinned(origin + 250, 1700000002);
    EXPECT_EQ(uptimeNow(), 250u);
    EXPECT_EQ(networkWallSeconds(), 1700000002);
    fakeSeconds += 5;
    EXPECT_EQ(uptimeNow(), 250u) << "the wall clock no longer counts";
    {
      PinnedClock inner(origin + 300, 1700000003);
      EXPECT_EQ(uptimeNow(), 300u);
    }
    EXPECT_EQ(uptimeNow(), 250u) << "scopes nest";
    uint32_t elsewhere = 0;
    std::thread other([&] {
      ElementState element;
      ElementScope scope(element);
      elsewhere = clockReading();
    });
    other.join();
    EXPECT_EQ(elsewhere, origin + 1500u) << "another thread reads the wall clock";
    // A clock change under the pin takes its origin at the pinned instant.
    changeClock(ClockAction::kRate, 2000);
  }
  EXPECT_EQ(uptimeNow(), 250u + 2 * 1250u);
  EXPECT_EQ(networkWallSeconds(), fakeSeconds);
  changeClock(ClockAction::kRate, 1000);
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

// The network clock at a rate other than 1 reads a nanosecond clock; the
// fixture's seconds and these nanoseconds are one wall clock.
int64_t fakeNanos = 0;
int64_t fakeNanosClock() {
  return fakeNanos;
}
int64_t secondsOfFakeNanos() {
  return fakeNanos / 1'000'000'000;
}

class NetworkClockTest : public ::testing::Test {
 protected:
  NetworkClockTest() {
    fakeNanos = int64_t{1'700'000'000} * 1'000'000'000;
    setWallClock(secondsOfFakeNanos);
    setWallClockNanos(fakeNanosClock);
    setUptimeOffset(0);
  }
  ~NetworkClockTest() override {
    setTimeRate(kRealTimeRate);
    setWallClockNanos(nullptr);
    setWallClock(nullptr);
    resetProcessElement();
  }
};

TEST_F(NetworkClockTest, UptimeAndDatesRunAtTheTimeRateOnTopOfWhichElementRatesApply) {
  struct Case {
    uint64_t timeRate;     // millionths
    uint32_t elementRate;  // the element's own clock rate, thousandths
    int64_t wallNanos;     // how far the wall clock goes
    uint32_t ticks;        // the uptime it gives
    int64_t seconds;       // how far the date goes
  };
  constexpr int64_t kSecond = 1'000'000'000;
  const Case cases[] = {
      {10'000, 1000, 100 * kSecond, 100, 1},                    // 0.01: 100 s is one
      {10'000, 1000, 99 * kSecond, 99, 0},                      // in hundredths, smoothly
      {kRealTimeRate, 1000, 41 * kSecond, 4100, 41},            // 1: as the wall clock
      {kRealTimeRate, 1000, kSecond - 1, 0, 0},                 // in whole seconds
      {10'000'000'000, 1000, 8'640'000'000, 8'640'000, 86400},  // 10000: a day in 8.64 s
      {10'000'000'000, 1000, 1'000'000, 1000, 10},              // a millisecond is 10 s
      {10'000'000'000, 2000, 1'000'000, 2000, 10},              // an element twice as fast
      {2'500'000, 500, 4 * kSecond, 500, 10},                   // 2.5, an element at half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.timeRate << " " << c.elementRate << " " << c.wallNanos);
    resetProcessElement();
    setTimeRate(c.timeRate);
    markStartTime();
    changeClock(ClockAction::kRate, c.elementRate);
    const int64_t before = networkWallSeconds();
    EXPECT_EQ(before, 1'700'000'000) << "the network's calendar starts at the wall clock";
    fakeNanos += c.wallNanos;
    EXPECT_EQ(uptimeNow(), c.ticks);
    EXPECT_EQ(networkWallSeconds() - before, c.seconds);
    EXPECT_EQ(wallClockSeconds(), networkWallSeconds());
    fakeNanos -= c.wallNanos;
  }
}

TEST_F(NetworkClockTest, AtTheDefaultRateTheReadingIsTheWallClocksSeconds) {
  setTimeRate(kRealTimeRate);
  fakeNanos += 999'999'999;  // the nanoseconds do not show
  EXPECT_EQ(clockReading(), static_cast<uint32_t>(uint64_t{1'700'000'000} * 100));
  EXPECT_EQ(networkWallSeconds(), 1'700'000'000);
}

TEST_F(NetworkClockTest, RatesBeyondTheBoundsAreClamped) {
  setTimeRate(1);
  EXPECT_EQ(timeRate(), kMinTimeRate);
  setTimeRate(kMaxTimeRate * 2);
  EXPECT_EQ(timeRate(), kMaxTimeRate);
}

}  // namespace
}  // namespace otnsim
