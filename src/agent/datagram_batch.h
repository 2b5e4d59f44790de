// Batched datagram I/O for the request loops: up to kMaxBatch datagrams taken
// with one recvmmsg, and their responses sent with one sendmmsg.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "codec/tags.h"
#include "state/ip_address.h"

namespace otnsim {

inline constexpr int32_t kMaxBatch = 64;

// Each slot has a receive buffer and a response buffer of kMaxMessageSize
// bytes of its own, and the sender's address. With packet information the
// slots also hold each datagram's destination address, and a response
// leaves from the address it is given (IP_PKTINFO, or IPV6_PKTINFO on an
// IPv6 socket); the socket must have IP_PKTINFO (IPV6_RECVPKTINFO) set.
// Either family. About 200 KiB; make one per worker and keep it.
class DatagramBatch {
 public:
  explicit DatagramBatch(bool packetInfo);
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Takes the datagrams queued on `fd`, at most kMaxBatch, and forgets the
  // responses of the batch before. It waits for the first datagram when
  // `wait` is true (for a blocking socket), never for a second one. Returns
  // how many it took (0 only without `wait`, when none was queued), or -1
  // when the receive failed. A datagram longer than kMaxMessageSize is cut
  // to it, as recvfrom into a buffer of that size cuts it.
  int32_t receive(int fd, bool wait);

  int32_t size() const { return received_; }
  const uint8_t* datagram(int32_t i) const { return slots_[i].request; }
  int32_t length(int32_t i) const { return static_cast<int32_t>(headers_[i].msg_len); }
  // The sender's IPv4 address, network byte order (an IPv4 socket's only).
  uint32_t sourceAddress(int32_t i) const { return slots_[i].sender.v4.sin_addr.s_addr; }
  // The sender's address, of either family.
  IpAddress senderAddress(int32_t i) const { return slots_[i].sender.address(); }
  // The sender's whole address, to answer it later.
  const SocketAddress& sender(int32_t i) const { return slots_[i].sender; }
  bool packetInfo() const { return packetInfo_; }
  // The address the datagram was sent to, network byte order (0 without
  // packet information), on an IPv4 socket; destination6 on an IPv6 one
  // (:: without packet information).
  uint32_t destination(int32_t i) const;
  in6_addr destination6(int32_t i) const;

  // The response buffer of slot i, kMaxMessageSize bytes.
  uint8_t* response(int32_t i) { return slots_[i].response; }

  // Queues the first `length` bytes of response(i) for the sender of
  // datagram i; with packet information it leaves from `sourceAddress`,
  // of the socket's family.
  void reply(int32_t i, int32_t length, const IpAddress& sourceAddress = {});

  // Sends the queued responses on `fd`, in the order queued, with as few
  // calls as the system allows. A response that cannot be sent is dropped
  // and the others still go. Returns how many could not be sent.
  int32_t send(int fd);

 private:
  struct Slot {
    uint8_t request[kMaxMessageSize];
    uint8_t response[kMaxMessageSize];
    SocketAddress sender;
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in6_pktinfo))];
    alignas(cmsghdr) uint8_t replyControl[CMSG_SPACE(sizeof(in6_pktinfo))];
    iovec requestPart;
    iovec responsePart;
  };

  void reset();

  const bool packetInfo_;
  std::unique_ptr<Slot[]> slots_;
  mmsghdr headers_[kMaxBatch] = {};
  mmsghdr replies_[kMaxBatch] = {};
  int32_t received_ = 0;
  int32_t queued_ = 0;
};

}  // namespace otnsim
