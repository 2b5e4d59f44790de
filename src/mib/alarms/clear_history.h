// The alarms cleared lately, the rows of every element's alarmClearTable.
// One store for the process, bounded: at kMaxClearedAlarms the oldest
// entry goes, whichever element it belongs to, so that the history costs
// the same however many elements clear alarms.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

#include "state/element_alarms.h"

namespace otnsim {

inline constexpr uint32_t kMaxClearedAlarms = 10'000;

// One cleared alarm: what alarmClearTable shows. Its index (alarmClearIndex)
// is the alarmActiveIndex the alarm had while it was active.
struct ClearedAlarm {
  uint32_t index = 0;
  uint32_t clearedUptime = 0;
  int64_t clearedWall = 0;
  uint16_t port = 0;
  AlarmType type = AlarmType::kLossOfSignal;
};

class ClearHistory {
 public:
  // Notes that element `number` cleared `alarm` at (uptime, wall); returns
  // the entry's index.
  uint32_t record(uint32_t number, const ActiveAlarm& alarm, uint32_t uptime, int64_t wall);
  // Forgets element `number`'s entries (its reboot).
  void forget(uint32_t number);
  // The first entry of element `number` after (wall, index) in the table's
  // order (by clearedWall, then index); (0, 0) gives the first. False when
  // there is none.
  [[nodiscard]] bool next(uint32_t number, int64_t wall, uint32_t index, ClearedAlarm* out) const;
  // The entry of element `number` at exactly (wall, index).
  [[nodiscard]] bool find(uint32_t number, int64_t wall, uint32_t index, ClearedAlarm* out) const;
  uint64_t size() const;
  void clear();

 private:
  using Key = std::tuple<uint32_t, int64_t, uint32_t>;  // element, wall, index
  mutable std::mutex mutex_;
  std::map<Key, ClearedAlarm> entries_;
  std::map<uint64_t, Key> order_;  // by sequence: the oldest first
  uint64_t sequence_ = 0;
};

extern ClearHistory clearHistory;

}  // namespace otnsim
