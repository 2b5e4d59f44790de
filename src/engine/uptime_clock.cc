#include "engine/uptime_clock.h"

#include <time.h>

#include <ctime>

#include "state/element.h"

namespace otnsim {

namespace {

int64_t calendarClock() {
  return static_cast<int64_t>(std::time(nullptr));
}

WallClock wallClock = calendarClock;
WallClockNanos wallClockNanos = nullptr;

// The network clock's rate and origin (the wall clock's nanoseconds when
// the rate was set); written at start-up only.
uint64_t rate = kRealTimeRate;
int64_t originNanos = 0;

constexpr uint32_t kRandomSeed = 100;
// The network clock's product of nanoseconds and rate exceeds 64 bits after
// a few days.
__extension__ typedef __int128 Wide;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kNanosPerTick = 10'000'000;

int64_t wallNanos() {
  if (wallClockNanos != nullptr) return wallClockNanos();
  if (wallClock != calendarClock) return wallClock() * kNanosPerSecond;
  timespec now = {};
  (void)clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

// Whole units of `unit` nanoseconds, rounded down (also before 1970).
int64_t floorDivide(int64_t nanos, int64_t unit) {
  const int64_t quotient = nanos / unit;
  return nanos % unit < 0 ? quotient - 1 : quotient;
}

thread_local bool clockPinned = false;
thread_local uint32_t pinnedReading = 0;
thread_local int64_t pinnedWallSeconds = 0;

}  // namespace

PinnedClock::PinnedClock(uint32_t reading, int64_t wallSeconds)
    : wasPinned_(clockPinned), previous_(pinnedReading), previousWall_(pinnedWallSeconds) {
  clockPinned = true;
  pinnedReading = reading;
  pinnedWallSeconds = wallSeconds;
}

PinnedClock::~PinnedClock() {
  clockPinned = wasPinned_;
  pinnedReading = previous_;
  pinnedWallSeconds = previousWall_;
}

void setWallClock(WallClock source) {
  wallClock = source != nullptr ? source : calendarClock;
}

void setWallClockNanos(WallClockNanos source) {
  wallClockNanos = source;
}

void setTimeRate(uint64_t millionths) {
  rate = millionths < kMinTimeRate   ? kMinTimeRate
         : millionths > kMaxTimeRate ? kMaxTimeRate
                                     : millionths;
  originNanos = wallNanos();
}

uint64_t timeRate() {
  return rate;
}

int64_t networkNanos() {
  const int64_t now = wallNanos();
  if (rate == kRealTimeRate) return now;
  const Wide scaled = static_cast<Wide>(now - originNanos) * rate / kRealTimeRate;
  return originNanos + static_cast<int64_t>(scaled);
}

int64_t networkWallSeconds() {
  if (clockPinned) return pinnedWallSeconds;
  if (rate == kRealTimeRate) return wallClock();
  return floorDivide(networkNanos(), kNanosPerSecond);
}

int64_t wallClockSeconds() {
  return networkWallSeconds();
}

uint32_t clockReading() {
  currentElement().randomState = kRandomSeed;
  if (clockPinned) return pinnedReading;
  if (rate == kRealTimeRate) {
    const int64_t seconds = wallClock();
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 100u);
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(floorDivide(networkNanos(), kNanosPerTick)));
}

void markStartTime() {
  const uint32_t now = clockReading();
  ElementState& element = currentElement();
  element.startTime = now;
  element.clockBase = 0;
}

namespace {

// The uptime without its offset at clock reading `now`.
uint32_t runningUptime(const ElementState& element, uint32_t now) {
  if (element.clockFrozen) return element.clockBase;
  const uint32_t elapsed = now - element.startTime;
  if (element.clockRate == 1000) return element.clockBase + elapsed;
  return element.clockBase +
         static_cast<uint32_t>(uint64_t{elapsed} * element.clockRate / 1000 % (uint64_t{1} << 32));
}

}  // namespace

uint32_t uptimeNow() {
  const uint32_t now = clockReading();
  const ElementState& element = currentElement();
  return runningUptime(element, now) + element.uptimeOffset;
}

void changeClock(ClockAction action, int64_t argument) {
  const uint32_t now = clockReading();
  ElementState& element = currentElement();
  switch (action) {
    case ClockAction::kOffset:
      element.uptimeOffset += static_cast<uint32_t>(argument);
      return;
    case ClockAction::kFreeze:
      element.clockBase = runningUptime(element, now);
      element.clockFrozen = true;
      return;
    case ClockAction::kRun:
      if (!element.clockFrozen) return;
      element.startTime = now;
      element.clockFrozen = false;
      return;
    case ClockAction::kRate:
      element.clockBase = runningUptime(element, now);
      element.startTime = now;
      element.clockRate = argument < 1           ? 1
                          : argument > 1'000'000 ? 1'000'000
                                                 : static_cast<uint32_t>(argument);
      return;
  }
}

void setUptimeOffset(uint32_t ticks) {
  currentElement().uptimeOffset = ticks;
}

int32_t randomDraw() {
  uint32_t& state = currentElement().randomState;
  state = state * 214013u + 2531011u;
  return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

}  // namespace otnsim
