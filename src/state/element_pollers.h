// What an element has seen of the managers that ask it: per manager
// address and port, its requests by kind and when they came. Made at the
// element's first request while pollers are tracked (agent/pollers.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "state/ip_address.h"
#include "state/memory_budget.h"
#include "state/process_stats.h"

namespace otnsim {

struct PollerRecord {
  IpAddress address;
  uint16_t port = 0;
  uint64_t requests[kRequestKinds] = {};
  uint64_t total = 0;
  int64_t firstUs = 0;  // wall clock, microseconds since 1970
  int64_t lastUs = 0;
  int64_t largestIntervalUs = 0;
};

// The records every element keeps together, which agent/pollers.h caps.
inline std::atomic<uint64_t> pollerRecordsKept{0};

// Its bytes and its records' are charged to the memory budget
// (MemoryUse::kRecorder) but never refused: the element count and the caps
// on records bound them.
struct ElementPollers {
  ElementPollers() { memoryBudget().charge(MemoryUse::kRecorder, sizeof(ElementPollers)); }
  ElementPollers(const ElementPollers&) = delete;
  ElementPollers& operator=(const ElementPollers&) = delete;
  ~ElementPollers() {
    pollerRecordsKept.fetch_sub(managers.size(), std::memory_order_relaxed);
    memoryBudget().release(MemoryUse::kRecorder,
                           sizeof(ElementPollers) + managers.size() * sizeof(PollerRecord));
  }

  // Beside each of `managers`, a hash of who it is and when it asked last,
  // packed, so that a search and the choice of the one to replace read a
  // few cache lines, not every record.
  static constexpr uint32_t kSlots = 16;
  uint32_t tags[kSlots] = {};
  int64_t lastUs[kSlots] = {};
  std::vector<PollerRecord> managers;  // at most kSlots
  // Managers whose record gave way to a newer one (the least recently seen
  // goes), and requests of managers not kept at all.
  uint64_t replaced = 0;
  uint64_t untracked = 0;
  uint32_t last = 0;  // the index of the manager heard from last
};

}  // namespace otnsim
