// Responses that a delay or duplicate fault holds back: they wait here, in
// the order of their due times, while the loop goes on serving every other
// request. Each one holds its bytes of the process's memory budget
// (MemoryUse::kHeldResponses) until it is sent; one the budget has no room
// for is dropped.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <queue>
#include <vector>

#include "state/ip_address.h"
#include "state/memory_budget.h"

namespace otnsim {

class DelayedResponses {
 public:
  // Keeps a copy of `length` bytes to send `copies` times on `socketFd` to
  // `destination` at monotonic time `dueNs`; `source` (of the destination's
  // family; 0.0.0.0 or ::: any) is the local address it must leave from. Returns false, keeping
  // nothing, when the memory budget refuses the bytes (the budget counts the
  // refusal, dropped() the response).
  bool hold(int64_t dueNs, int socketFd, const SocketAddress& destination, const IpAddress& source,
            const uint8_t* bytes, int32_t length, int32_t copies);

  // Sends every response due by `nowNs`, printing "sendto error" for each
  // failed send, and gives back the memory each held.
  void sendDue(int64_t nowNs);

  // Milliseconds until the next is due (rounded up), or -1 when none waits.
  int waitMs(int64_t nowNs) const;

  bool empty() const { return waiting_.empty(); }
  size_t size() const { return waiting_.size(); }
  // Responses hold() dropped for want of memory.
  uint64_t dropped() const { return dropped_; }

  // What one held response of `length` bytes counts against the memory
  // budget: its bytes, its entry in the queue and the heap block's header.
  static uint64_t memoryOf(int32_t length);

 private:
  struct Held {
    int64_t dueNs;
    uint64_t order;  // among equal due times, first held first sent
    int socketFd;
    SocketAddress destination;
    IpAddress source;
    int32_t copies;
    std::vector<uint8_t> bytes;
    MemoryReservation memory;
  };
  struct Later {
    bool operator()(const Held& a, const Held& b) const {
      return a.dueNs != b.dueNs ? a.dueNs > b.dueNs : a.order > b.order;
    }
  };
  std::priority_queue<Held, std::vector<Held>, Later> waiting_;
  uint64_t held_ = 0;
  uint64_t dropped_ = 0;
};

// Sends one datagram on `socketFd` to `destination`, leaving from `source`
// (of the destination's family) when it is not the wildcard. Returns what
// sendmsg returns.
long sendFrom(int socketFd, const SocketAddress& destination, const IpAddress& source,
              const uint8_t* bytes, int32_t length);

}  // namespace otnsim
