/*
 * Decides datagram by datagram whether a notification may go out, charging the process's bucket
 * and, where that one is limited, the element's too. One mutex covers the decision, the tally of
 * refusals and the making of the report line; the line is printed after it is released, so slow
 * output does not keep other threads waiting for the mutex. No timer drives the reports: they ride
 * on later calls.
 */
#include "notify/notification_budget.h"

#include <time.h>

#include "state/console.h"

namespace otnsim {

int64_t monotonicNanoseconds() {
  timespec now = {};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

NotificationBudget::NotificationBudget(uint32_t rate, uint32_t burst, MonotonicClock clock,
                                       std::FILE* report)
    : bucket_(rate, burst), clock_(clock), report_(report) {}

NotificationBudget::NotificationBudget(const NotificationBudget& other)
    : bucket_(0, 0), clock_(other.clock_), report_(other.report_) {
  *this = other;
}

NotificationBudget& NotificationBudget::operator=(const NotificationBudget& other) {
  // Locking the same mutex twice is undefined, hence the early return. scoped_lock takes two
  // different ones without deadlock, even when a = b and b = a run at once.
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  bucket_ = other.bucket_;
  clock_ = other.clock_;
  report_ = other.report_;
  heldBack_ = other.heldBack_;
  reported_ = other.reported_;
  reportedNs_ = other.reportedNs_;
  return *this;
}

uint64_t NotificationBudget::heldBack() const {
  std::lock_guard lock(mutex_);
  return heldBack_;
}

TokenBucket NotificationBudget::bucket() const {
  std::lock_guard lock(mutex_);
  return bucket_;
}

bool NotificationBudget::allowDatagram(TokenBucket* element) {
  const bool elementLimited = element != nullptr && !element->unlimited();
  std::string line;
  std::FILE* report = nullptr;
  bool allowed = false;
  {
    std::lock_guard lock(mutex_);
    if (bucket_.unlimited() && !elementLimited) return true;
    const int64_t nowNs = clock_();
    // The element's token is taken only once the process's has been.
    allowed = (!elementLimited || element->available(nowNs) >= 1) && bucket_.take(nowNs);
    if (allowed && elementLimited) (void)element->take(nowNs);
    if (!allowed) ++heldBack_;
    // Checked for allowed datagrams too: after a first report of 1, 40 more refusals within the
    // interval stay silent, and an allowed datagram after it prints 41.
    if (heldBack_ != reported_) line = reportIfDue(nowNs);
    report = report_;
  }
  if (line.empty()) return allowed;
  if (report == nullptr) {
    consoleErr(line);
  } else {
    (void)std::fputs(line.c_str(), report);
    (void)std::fflush(report);
  }
  return allowed;
}

int64_t NotificationBudget::waitFor(uint32_t count) {
  std::lock_guard lock(mutex_);
  if (bucket_.unlimited()) return 0;
  return bucket_.waitFor(clock_(), count);
}

std::string NotificationBudget::reportIfDue(int64_t nowNs) {
  // The first held-back datagram is reported at once.
  if (reported_ != 0 && nowNs - reportedNs_ < kBudgetReportIntervalNs) return "";
  reported_ = heldBack_;
  reportedNs_ = nowNs;
  return "otnsim: over notificationLimit, notification datagrams not sent so far: " +
         std::to_string(heldBack_) + "\n";
}

}  // namespace otnsim
