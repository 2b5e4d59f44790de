// Responses that a delay fault holds back: they wait here, in the order of
// their due times, while the loop goes on serving every other request.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <queue>
#include <vector>

namespace otnsim {

class DelayedResponses {
 public:
  // Keeps a copy of `length` bytes to send `copies` times on `socketFd` to
  // `destination` at monotonic time `dueNs`; `source` (network order, 0:
  // any) is the local address it must leave from.
  void hold(int64_t dueNs, int socketFd, const sockaddr_in& destination, uint32_t source,
            const uint8_t* bytes, int32_t length, int32_t copies);

  // Sends every response due by `nowNs`, printing "sendto error" for each
  // failed send.
  void sendDue(int64_t nowNs);

  // Milliseconds until the next is due (rounded up), or -1 when none waits.
  int waitMs(int64_t nowNs) const;

  bool empty() const { return waiting_.empty(); }

 private:
  struct Held {
    int64_t dueNs;
    uint64_t order;  // among equal due times, first held first sent
    int socketFd;
    sockaddr_in destination;
    uint32_t source;
    int32_t copies;
    std::vector<uint8_t> bytes;
  };
  struct Later {
    bool operator()(const Held& a, const Held& b) const {
      return a.dueNs != b.dueNs ? a.dueNs > b.dueNs : a.order > b.order;
    }
  };
  std::priority_queue<Held, std::vector<Held>, Later> waiting_;
  uint64_t held_ = 0;
};

// Sends one datagram on `socketFd` to `destination`, leaving from `source`
// (network order) when it is not 0. Returns what sendmsg returns.
long sendFrom(int socketFd, const sockaddr_in& destination, uint32_t source, const uint8_t* bytes,
              int32_t length);

}  // namespace otnsim
