/*
 * Holds recently cleared alarms in two maps under one mutex: entries_, sorted by element, wall
 * time and index, answers next and find, while order_ maps a rising sequence number to the same
 * key so that record can evict the oldest. Adding and removing must touch both maps together.
 */
#include "mib/alarms/clear_history.h"

#include <limits>

namespace otnsim {

ClearHistory clearHistory;

uint32_t ClearHistory::record(uint32_t number, const ActiveAlarm& alarm, uint32_t uptime,
                              int64_t wall) {
  std::lock_guard lock(mutex_);
  const uint32_t index = ++counts_[number];
  const Key key{number, wall, index};
  entries_[key] = {index, uptime, wall, alarm.port, alarm.type};
  order_[sequence_++] = key;
  while (entries_.size() > kMaxClearedAlarms && !order_.empty()) {
    entries_.erase(order_.begin()->second);
    order_.erase(order_.begin());
  }
  return index;
}

void ClearHistory::forget(uint32_t number) {
  std::lock_guard lock(mutex_);
  counts_.erase(number);
  // The smallest wall time with index 0 sorts before the element's recorded keys, so the range
  // starts at its first row.
  const auto first = entries_.lower_bound({number, std::numeric_limits<int64_t>::min(), 0});
  auto last = first;
  while (last != entries_.end() && std::get<0>(last->first) == number) ++last;
  if (first == last) return;
  entries_.erase(first, last);
  // order_ is sorted by age, not element, so the matching keys are scattered and the whole map is
  // scanned.
  for (auto at = order_.begin(); at != order_.end();) {
    at = std::get<0>(at->second) == number ? order_.erase(at) : std::next(at);
  }
}

bool ClearHistory::next(uint32_t number, int64_t wall, uint32_t index, ClearedAlarm* out) const {
  std::lock_guard lock(mutex_);
  // Strictly after the key, so passing back the last row's wall and index moves the walk on.
  const auto at = entries_.upper_bound({number, wall, index});
  if (at == entries_.end() || std::get<0>(at->first) != number) return false;
  *out = at->second;
  return true;
}

bool ClearHistory::find(uint32_t number, int64_t wall, uint32_t index, ClearedAlarm* out) const {
  std::lock_guard lock(mutex_);
  const auto at = entries_.find({number, wall, index});
  if (at == entries_.end()) return false;
  *out = at->second;
  return true;
}

uint64_t ClearHistory::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ClearHistory::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  order_.clear();
  counts_.clear();
  sequence_ = 0;
}

}  // namespace otnsim
