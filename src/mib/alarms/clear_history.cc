#include "mib/alarms/clear_history.h"

namespace otnsim {

ClearHistory clearHistory;

uint32_t ClearHistory::record(uint32_t number, const ActiveAlarm& alarm, uint32_t uptime,
                              int64_t wall) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t index = ++counts_[number];
  const ClearedAlarm entry{.index = index,
                           .clearedUptime = uptime,
                           .clearedWall = wall,
                           .port = alarm.port,
                           .type = alarm.type};
  const Key key{number, wall, index};
  while (!order_.empty() && entries_.size() >= kMaxClearedAlarms) {
    entries_.erase(order_.begin()->second);
    order_.erase(order_.begin());
  }
  entries_.emplace(key, entry);
  order_.emplace(++sequence_, key);
  return index;
}

void ClearHistory::forget(uint32_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  counts_.erase(number);
  // At most kMaxClearedAlarms entries to look at.
  for (auto at = order_.begin(); at != order_.end();) {
    if (std::get<0>(at->second) == number) {
      entries_.erase(at->second);
      at = order_.erase(at);
    } else {
      ++at;
    }
  }
}

bool ClearHistory::next(uint32_t number, int64_t wall, uint32_t index, ClearedAlarm* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.upper_bound(Key{number, wall, index});
  if (found == entries_.end() || std::get<0>(found->first) != number) return false;
  *out = found->second;
  return true;
}

bool ClearHistory::find(uint32_t number, int64_t wall, uint32_t index, ClearedAlarm* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(Key{number, wall, index});
  if (found == entries_.end()) return false;
  *out = found->second;
  return true;
}

uint64_t ClearHistory::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void ClearHistory::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  order_.clear();
  counts_.clear();
  sequence_ = 0;
}

}  // namespace otnsim
