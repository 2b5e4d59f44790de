/*
 * Sends single datagrams from a chosen local address and keeps copies of responses that must leave
 * later. hold() reserves memory, then puts the copy in a queue whose top is the earliest due;
 * waitMs() tells the loop how long it may sleep, and sendDue() sends what is due through
 * sendFrom() and frees it. The times given to all three must come from the same monotonic clock.
 */
#include "agent/delayed_responses.h"

#include <sys/socket.h>

#include <cstring>

#include "state/console.h"

namespace otnsim {

long sendFrom(int socketFd, const SocketAddress& destination, const IpAddress& source,
              const uint8_t* bytes, int32_t length) {
  // The system's structures have no const pointers, as receiving uses them too; sendmsg only reads
  // through them, which is why the casts here and below hold.
  iovec io = {const_cast<uint8_t*>(bytes), static_cast<size_t>(length)};
  msghdr message = {};
  message.msg_name = const_cast<SocketAddress*>(&destination);
  message.msg_namelen = destination.length();
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  // Sized for the larger IPv6 information, so it serves both families. It is attached only when a
  // source is named; otherwise the system picks the address.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
  if (destination.isV6() && !source.isWildcard()) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(in6_pktinfo));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IPV6;
    header->cmsg_type = IPV6_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo info = {};
    info.ipi6_addr = source.v6();
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  } else if (!destination.isV6() && source.v4() != 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info = {};
    info.ipi_spec_dst.s_addr = source.v4();
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  }
  return sendmsg(socketFd, &message, 0);
}

// A negative length counts as 0. With 8-byte pointers the header counts as 16, so a response of
// 100 bytes costs sizeof(Held) + 116.
uint64_t DelayedResponses::memoryOf(int32_t length) {
  constexpr uint64_t kBlockHeader = 2 * sizeof(void*);
  return sizeof(Held) + kBlockHeader + static_cast<uint64_t>(length > 0 ? length : 0);
}

bool DelayedResponses::hold(int64_t dueNs, int socketFd, const SocketAddress& destination,
                            const IpAddress& source, const uint8_t* bytes, int32_t length,
                            int32_t copies) {
  // Reserved before the bytes are copied, so a refusal allocates nothing for them. The reservation
  // then moves into the entry and lives as long as it does.
  MemoryReservation memory =
      MemoryReservation::tryReserve(MemoryUse::kHeldResponses, memoryOf(length));
  if (!memory.ok()) {
    ++dropped_;
    return false;
  }
  waiting_.push(Held{dueNs, held_++, socketFd, destination, source, copies,
                     std::vector<uint8_t>(bytes, bytes + length), std::move(memory)});
  return true;
}

void DelayedResponses::sendDue(int64_t nowNs) {
  while (!waiting_.empty() && waiting_.top().dueNs <= nowNs) {
    // A reference into the queue: it and the bytes it leads to are valid only until pop(), so the
    // pop has to come after the last copy is sent.
    const Held& due = waiting_.top();
    for (int32_t i = 0; i < due.copies; ++i) {
      // A failed send is reported but not tried again, and the remaining copies still go out.
      if (sendFrom(due.socketFd, due.destination, due.source, due.bytes.data(),
                   static_cast<int32_t>(due.bytes.size())) < 0) {
        consoleOut("sendto error");
      }
    }
    waiting_.pop();
  }
}

int DelayedResponses::waitMs(int64_t nowNs) const {
  if (waiting_.empty()) return -1;
  const int64_t wait = waiting_.top().dueNs - nowNs;
  if (wait <= 0) return 0;
  // Rounded up so that the loop does not wake too early: 400,000 ns gives 1 ms, where rounding
  // down would give 0 and make it spin until the time came. 1,500,000 ns gives 2.
  return static_cast<int>((wait + 999'999) / 1'000'000);
}

}  // namespace otnsim
