// The uptime clock (TimeTicks since start-up, from the network clock) and
// the random source whose state every clock reading reseeds with 100. Both
// are the current element's; the network clock is shared.
//
// The network clock is the wall clock run `timeRate` times as fast from the
// instant setTimeRate is called (start-up): every element's uptime, what
// follows from it (the traffic counters) and every date and time stamp read
// it. At the default rate it is the wall clock itself, read in whole
// seconds; at any other rate it is read to the nanosecond, so that at 10000
// a day passes smoothly in 8.64 s.
#pragma once

#include <cstdint>

namespace otnsim {

// Seconds since 1970. The agent reads the calendar clock; tests install their
// own source with setWallClock (nullptr restores the calendar clock).
using WallClock = int64_t (*)();
void setWallClock(WallClock source);

// Nanoseconds since 1970, for the network clock at a rate other than 1:
// the calendar clock (CLOCK_REALTIME), or, while a test has installed a
// WallClock, that clock's seconds; a test may install its own here
// (nullptr goes back to those).
using WallClockNanos = int64_t (*)();
void setWallClockNanos(WallClockNanos source);

// timeRate, in millionths of the wall clock's speed: kRealTimeRate is real
// time, from kMinTimeRate (0.01) to kMaxTimeRate (10000).
inline constexpr uint64_t kRealTimeRate = 1'000'000;
inline constexpr uint64_t kMinTimeRate = 10'000;
inline constexpr uint64_t kMaxTimeRate = 10'000'000'000;
// Sets the network clock's rate (clamped to the bounds) with its origin
// now: the network clock reads the wall clock at this instant and runs at
// `millionths` from it. Called once at start-up, before any element starts
// and before any thread reads the clock.
void setTimeRate(uint64_t millionths);
uint64_t timeRate();

// The network clock in nanoseconds since 1970.
int64_t networkNanos();
// The network clock in whole seconds since 1970: what every date and time
// stamp says. At the default rate, the WallClock's reading itself.
int64_t networkWallSeconds();
// The same reading, by the name the alarm views use.
int64_t wallClockSeconds();

// The network clock in hundredths of a second, kept to 32 bits (at the
// default rate the WallClock's seconds times 100); reseeds the random
// source with 100.
uint32_t clockReading();

// While one is alive on a thread, every reading of the network clock on
// that thread gives the instant it was made with: clockReading (and so the
// uptime, the clock changes and the notifications' sysUpTime) gives
// `reading`, and networkWallSeconds (the date stamps) `wallSeconds`. A
// scenario applies each action so, at the time it was scheduled for,
// however late its thread got to it. The instant must not be ahead of the
// clock, so that an origin taken under it never lies in its future. Scopes
// nest.
class PinnedClock {
 public:
  PinnedClock(uint32_t reading, int64_t wallSeconds);
  ~PinnedClock();
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;

 private:
  bool wasPinned_;
  uint32_t previous_;
  int64_t previousWall_;
};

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
