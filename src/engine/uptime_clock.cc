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

uint32_t clockReading() {
  const int64_t seconds = wallClock();
  currentElement().randomState = kRandomSeed;
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 100u);
}

void markStartTime() {
  const uint32_t now = clockReading();
  currentElement().startTime = now;
}

uint32_t uptimeNow() {
  const uint32_t now = clockReading();
  const ElementState& element = currentElement();
  return now - element.startTime + element.uptimeOffset;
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
