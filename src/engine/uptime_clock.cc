#include "engine/uptime_clock.h"

#include <ctime>

namespace otnsim {

namespace {

int64_t calendarClock() {
  return static_cast<int64_t>(std::time(nullptr));
}

WallClock wallClock = calendarClock;
uint32_t startTime = 0;
uint32_t uptimeOffset = 0;

constexpr uint32_t kRandomSeed = 100;
uint32_t randomState = kRandomSeed;

}  // namespace

void setWallClock(WallClock source) {
  wallClock = source != nullptr ? source : calendarClock;
}

uint32_t clockReading() {
  const int64_t seconds = wallClock();
  randomState = kRandomSeed;
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 100u);
}

void markStartTime() {
  startTime = clockReading();
}

uint32_t uptimeNow() {
  return clockReading() - startTime + uptimeOffset;
}

void setUptimeOffset(uint32_t ticks) {
  uptimeOffset = ticks;
}

int32_t randomDraw() {
  randomState = randomState * 214013u + 2531011u;
  return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

}  // namespace otnsim
