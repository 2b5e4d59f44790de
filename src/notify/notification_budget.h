// The notification budget of an agent: how many notification datagrams it
// may send, and the tally of those it held back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "state/token_bucket.h"

namespace otnsim {

// The default limit: 100 datagrams a second, in bursts of up to 100.
inline constexpr uint32_t kDefaultNotificationRate = 100;
inline constexpr uint32_t kDefaultNotificationBurst = 100;
// And for the sum over a network's elements.
inline constexpr uint32_t kDefaultProcessNotificationRate = 10'000;
inline constexpr uint32_t kDefaultProcessNotificationBurst = 10'000;

// The tally of held-back datagrams is reported at most this often.
inline constexpr int64_t kBudgetReportIntervalNs = 60'000'000'000;

// A monotonic clock in nanoseconds.
using MonotonicClock = int64_t (*)();
[[nodiscard]] int64_t monotonicNanoseconds();

// Every datagram of a notification to one destination takes one token of a
// TokenBucket; a datagram that finds none is not sent, only counted. The
// count is reported as one line, on standard error through the console
// (state/console.h) or on `report`,
//   otnsim: over notificationLimit, notification datagrams not sent so far: N
// when the first datagram is held back, and after that at most once every
// kBudgetReportIntervalNs, at the next datagram asked for once the count has
// grown. The line is printed after the mutex is let go. Copyable; each copy
// keeps its own bucket and tally. Safe to use from several threads at once:
// a mutex guards the bucket and the tally.
class NotificationBudget {
 public:
  // `rate` datagrams a second in bursts of at most `burst`; rate 0 is
  // unlimited (no clock reading, no report). `report` (nullptr: the
  // console's standard error) must stay open for as long as the budget is
  // used.
  NotificationBudget(uint32_t rate, uint32_t burst, MonotonicClock clock = monotonicNanoseconds,
                     std::FILE* report = nullptr);
  NotificationBudget(const NotificationBudget& other);
  NotificationBudget& operator=(const NotificationBudget& other);

  // Asks for one datagram to one destination: true when it may be sent,
  // false when it is over the budget (and counted). With `element`, the
  // datagram must also find a token in that element's own bucket. Tokens are
  // taken only for a datagram that may be sent: one that either bucket
  // refuses leaves both buckets as they were.
  [[nodiscard]] bool allowDatagram(TokenBucket* element = nullptr);

  // Nanoseconds until `count` datagrams would find tokens in this budget's
  // own bucket (0: now; INT64_MAX: never, as `count` exceeds the burst).
  [[nodiscard]] int64_t waitFor(uint32_t count);

  // The datagrams held back so far.
  uint64_t heldBack() const;
  // A copy of the bucket as it is now.
  TokenBucket bucket() const;

 private:
  // The line to print now ("" when none is due), with mutex_ held.
  std::string reportIfDue(int64_t nowNs);

  mutable std::mutex mutex_;
  TokenBucket bucket_;
  MonotonicClock clock_;
  std::FILE* report_;
  uint64_t heldBack_ = 0;
  uint64_t reported_ = 0;  // heldBack_ as last reported
  int64_t reportedNs_ = 0;
};

}  // namespace otnsim
