// A token bucket: the arithmetic of a rate limit, with no clock and no state
// beyond its own, so that any number of them can exist side by side (one per
// simulated element, one for the whole process, ...).
#pragma once

#include <cstdint>

namespace otnsim {

// Holds at most `burst` tokens, starts full, and gains `rate` tokens a second
// in proportion to the time that passes. The caller passes the time in, as a
// monotonic reading in nanoseconds; the first reading sets the origin.
//
// The credit is kept as an integer count of nano-tokens (a token is 10^9 of
// them, so `rate` nano-tokens accrue per nanosecond): fractions of a token
// carry over exactly from one reading to the next, however small the steps,
// and over any whole number of seconds exactly `rate` tokens a second accrue.
class TokenBucket {
 public:
  // rate 0 is unlimited: every take() succeeds and `burst` is not used.
  // Otherwise a take of more than `burst` tokens never succeeds.
  TokenBucket(uint32_t rate, uint32_t burst);

  // Takes `count` tokens at time `nowNs` when that many are there, and
  // returns true; otherwise takes none and returns false. A reading earlier
  // than one already seen adds nothing.
  [[nodiscard]] bool take(int64_t nowNs, uint32_t count = 1);

  // Whole tokens there at `nowNs` (the most a take could get now), and the
  // nanoseconds until `count` tokens will be (0 when they are there; with a
  // count over the burst, never: INT64_MAX).
  [[nodiscard]] uint32_t available(int64_t nowNs);
  [[nodiscard]] int64_t waitFor(int64_t nowNs, uint32_t count);

  bool unlimited() const { return rate_ == 0; }
  uint32_t rate() const { return rate_; }
  uint32_t burst() const { return burst_; }

 private:
  static constexpr uint64_t kNanoTokens = 1'000'000'000;  // per token

  void refill(int64_t nowNs);

  uint32_t rate_ = 0;
  uint32_t burst_ = 0;
  uint64_t credit_ = 0;  // nano-tokens, at most burst_ * kNanoTokens
  int64_t lastNs_ = 0;
  bool started_ = false;
};

}  // namespace otnsim
