// What an element has seen of the managers that ask it: per manager
// address and port, its requests by kind and when they came. Made at the
// element's first request while pollers are tracked (agent/pollers.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "state/ip_address.h"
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

struct ElementPollers {
  ElementPollers() = default;
  ElementPollers(const ElementPollers&) = delete;
  ElementPollers& operator=(const ElementPollers&) = delete;
  ~ElementPollers() { pollerRecordsKept.fetch_sub(managers.size(), std::memory_order_relaxed); }

  // Who each of `managers` is and when it asked last, apart, so that a
  // search reads a few cache lines.
  struct Key {
    IpAddress address;
    uint16_t port = 0;
    int64_t lastUs = 0;
  };
  std::vector<Key> keys;
  std::vector<PollerRecord> managers;  // at most kMaxPollersPerElement, as keys
  // Managers whose record gave way to a newer one (the least recently seen
  // goes), and requests of managers not kept at all.
  uint64_t replaced = 0;
  uint64_t untracked = 0;
  uint32_t last = 0;  // the index of the manager heard from last
};

}  // namespace otnsim
