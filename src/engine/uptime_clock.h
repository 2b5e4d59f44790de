// The uptime clock (TimeTicks since start-up, from the wall clock) and the
// random source whose state every clock reading reseeds with 100. Both are
// the current element's; the wall clock is shared.
#pragma once

#include <cstdint>

namespace otnsim {

// Seconds since 1970. The agent reads the calendar clock; tests install their
// own source with setWallClock (nullptr restores the calendar clock).
using WallClock = int64_t (*)();
void setWallClock(WallClock source);

// The wall clock's seconds since 1970, from the same source (the random
// source is left as it is).
int64_t wallClockSeconds();

// The wall clock in hundredths of a second, kept to 32 bits; reseeds the
// random source with 100.
uint32_t clockReading();

// Takes the uptime origin. Called once at start-up (and at a restart).
void markStartTime();

// Hundredths of a second since markStartTime, modulo 2^32, plus the uptime
// offset. Reads the clock, so it reseeds the random source.
uint32_t uptimeNow();

// Added to every uptime reading, modulo 2^32 (0 by default), so that a tester
// can start the agent close to a wrap of sysUpTime.
void setUptimeOffset(uint32_t ticks);

// Changes the current element's clock. Every change reads the clock.
enum class ClockAction {
  kOffset,  // the uptime jumps by `argument` ticks (signed, modulo 2^32)
  kFreeze,  // the uptime stops where it is
  kRun,     // a stopped uptime goes on from where it stopped
  kRate,    // the uptime runs `argument` thousandths as fast as real time (1 to 1000000)
};
void changeClock(ClockAction action, int64_t argument = 0);

// One draw of the random source: 0 to 32767.
int32_t randomDraw();

}  // namespace otnsim
