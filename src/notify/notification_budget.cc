#include "notify/notification_budget.h"

#include <time.h>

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
  std::lock_guard<std::mutex> lock(mutex_);
  return heldBack_;
}

bool NotificationBudget::allowDatagram(TokenBucket* element) {
  const bool elementLimited = element != nullptr && !element->unlimited();
  std::lock_guard<std::mutex> lock(mutex_);
  if (bucket_.unlimited() && !elementLimited) return true;
  const int64_t nowNs = clock_();
  const bool allowed = (!elementLimited || element->take(nowNs)) && bucket_.take(nowNs);
  if (!allowed) ++heldBack_;
  if (heldBack_ != reported_) reportIfDue(nowNs);
  return allowed;
}

int64_t NotificationBudget::waitFor(uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bucket_.unlimited()) return 0;
  return bucket_.waitFor(clock_(), count);
}

void NotificationBudget::reportIfDue(int64_t nowNs) {
  // The first held-back datagram is reported at once.
  if (reported_ != 0 && nowNs - reportedNs_ < kBudgetReportIntervalNs) return;
  std::fprintf(report_,
               "otnsim: over notificationLimit, notification datagrams not sent so far: %llu\n",
               static_cast<unsigned long long>(heldBack_));
  std::fflush(report_);
  reported_ = heldBack_;
  reportedNs_ = nowNs;
}

}  // namespace otnsim
