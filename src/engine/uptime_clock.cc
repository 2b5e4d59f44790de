/*
 * Computes uptime as clockBase plus the scaled ticks since startTime, with uptimeOffset added only
 * when a reading is returned. changeClock keeps readings continuous by banking the time run so far
 * in clockBase before it freezes the clock or changes its rate. The wall clock source is shared by
 * the process, while origin, rate and random state belong to the current element.
 */
#include "engine/uptime_clock.h"

#include <ctime>

#include "state/element.h"

namespace otnsim {

namespace {

int64_t calendarClock() {
  return static_cast<int64_t>(std::time(nullptr));
}

WallClock wallClock = calendarClock;

constexpr uint32_t kRandomSeed = 100;

}  // namespace

void setWallClock(WallClock source) {
  wallClock = source != nullptr ? source : calendarClock;
}

int64_t wallClockSeconds() {
  return wallClock();
}

uint32_t clockReading() {
  const int64_t seconds = wallClock();
  currentElement().randomState = kRandomSeed;
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 100u);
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
  // Unsigned subtraction survives a wrap of the reading: from 4294967200 to 100 is 196 ticks.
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
      // A running clock is left alone, since moving startTime would drop the ticks not yet in
      // clockBase.
      if (!element.clockFrozen) return;
      element.startTime = now;
      element.clockFrozen = false;
      return;
    case ClockAction::kRate:
      // Ticks already run keep the old rate: 500 ticks at 1000, then 100 at 2000, read 700.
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
  // From the seed 100 the first draw is 365, bits 16 to 30 of 23932311.
  state = state * 214013u + 2531011u;
  return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

}  // namespace otnsim
