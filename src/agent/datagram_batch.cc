/*
 * Moves datagrams in batches between a socket and a fixed set of slots, where one index ties
 * together a request, its sender and its response. The constructor points the receive headers into
 * the slots once; receive() then refills them, reply() queues a header that points into the slot,
 * and send() hands the queue to the system. Queued replies refer to slot memory rather than to
 * copies, so they must be sent before the next receive(), which overwrites the slots and empties
 * the queue.
 */
#include "agent/datagram_batch.h"

#include <cstring>

namespace otnsim {

DatagramBatch::DatagramBatch(bool packetInfo)
    : packetInfo_(packetInfo), slots_(new Slot[kMaxBatch]) {
  for (int32_t i = 0; i < kMaxBatch; ++i) {
    Slot& slot = slots_[i];
    slot.requestPart = {slot.request, sizeof slot.request};
    msghdr& header = headers_[i].msg_hdr;
    header.msg_name = &slot.sender;
    header.msg_iov = &slot.requestPart;
    header.msg_iovlen = 1;
    if (packetInfo_) header.msg_control = slot.control;
  }
  // Makes the first reset() cover every header; later ones touch only those that the last receive
  // filled.
  received_ = kMaxBatch;
  reset();
}

void DatagramBatch::reset() {
  // The system rewrites the lengths and flags of the headers it filled.
  for (int32_t i = 0; i < received_; ++i) {
    // Both lengths are room on the way in and bytes used on the way out. Left alone after an IPv4
    // sender, msg_namelen would stay at 16 and cut a longer address that came into this slot next.
    msghdr& header = headers_[i].msg_hdr;
    header.msg_namelen = sizeof(SocketAddress);
    header.msg_controllen = packetInfo_ ? sizeof slots_[i].control : 0;
    header.msg_flags = 0;
    headers_[i].msg_len = 0;
  }
  received_ = 0;
  queued_ = 0;
}

int32_t DatagramBatch::receive(int fd, bool wait) {
  reset();
  // MSG_WAITFORONE: block for the first datagram only, then take what is
  // already queued.
  const int flags = wait ? MSG_WAITFORONE : MSG_DONTWAIT;
  const int count = recvmmsg(fd, headers_, kMaxBatch, flags, nullptr);
  // received_ is still 0 from reset(), so size() reports an empty batch after a failure.
  if (count < 0) return -1;
  received_ = count;
  return received_;
}

uint32_t DatagramBatch::destination(int32_t i) const {
  if (!packetInfo_) return 0;
  // The CMSG macros take a header that is not const, which this const method cannot give them.
  // Only the header is copied; the control bytes are still read from the slot.
  msghdr header = headers_[i].msg_hdr;
  uint32_t address = 0;
  for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
    if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      // Copied out because CMSG_DATA is not guaranteed to be aligned for the structure.
      std::memcpy(&info, CMSG_DATA(item), sizeof info);
      address = info.ipi_addr.s_addr;
    }
  }
  return address;
}

in6_addr DatagramBatch::destination6(int32_t i) const {
  in6_addr address = {};
  if (!packetInfo_) return address;
  msghdr header = headers_[i].msg_hdr;
  for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
    if (item->cmsg_level == IPPROTO_IPV6 && item->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(item), sizeof info);
      address = info.ipi6_addr;
    }
  }
  return address;
}

void DatagramBatch::reply(int32_t i, int32_t length, const IpAddress& sourceAddress) {
  Slot& slot = slots_[i];
  slot.responsePart = {slot.response, static_cast<size_t>(length)};
  // Replies are packed in the order queued, whatever their slots: answers to datagrams 0 and 5
  // alone take entries 0 and 1. Queue at most one reply for a slot in a batch, since a second
  // would change the responsePart that the first points to, and the array has room for kMaxBatch.
  msghdr& header = replies_[queued_++].msg_hdr;
  header = {};
  header.msg_name = &slot.sender;
  header.msg_namelen = headers_[i].msg_hdr.msg_namelen;
  header.msg_iov = &slot.responsePart;
  header.msg_iovlen = 1;
  if (!packetInfo_) return;
  std::memset(slot.replyControl, 0, sizeof slot.replyControl);
  header.msg_control = slot.replyControl;
  // The sender's family decides which kind of control message fits the socket. The interface index
  // stays 0 in both, which leaves the choice of interface to the system.
  if (slot.sender.isV6()) {
    header.msg_controllen = CMSG_SPACE(sizeof(in6_pktinfo));
    cmsghdr* item = CMSG_FIRSTHDR(&header);
    item->cmsg_level = IPPROTO_IPV6;
    item->cmsg_type = IPV6_PKTINFO;
    item->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo source = {};
    source.ipi6_addr = sourceAddress.v6();
    std::memcpy(CMSG_DATA(item), &source, sizeof source);
    return;
  }
  header.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
  cmsghdr* item = CMSG_FIRSTHDR(&header);
  item->cmsg_level = IPPROTO_IP;
  item->cmsg_type = IP_PKTINFO;
  item->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo source = {};
  // When sending, the source goes in ipi_spec_dst; ipi_addr, which destination() reads, has a
  // meaning only on receipt.
  source.ipi_spec_dst.s_addr = sourceAddress.v4();
  std::memcpy(CMSG_DATA(item), &source, sizeof source);
}

int32_t DatagramBatch::send(int fd) {
  int32_t failed = 0;
  int32_t next = 0;
  while (next < queued_) {
    // sendmmsg stops at the first datagram it cannot send; that one is tried
    // once more on its own call, and dropped when that call fails too.
    const int sent = sendmmsg(fd, replies_ + next, static_cast<unsigned>(queued_ - next), 0);
    // With five queued and the third one failing, the first call sends two, the second fails and
    // skips one, and the third sends the last two; the result is 1. Each pass moves `next` on by
    // at least one, so the loop ends.
    if (sent <= 0) {
      ++failed;
      ++next;
      continue;
    }
    next += sent;
  }
  queued_ = 0;
  return failed;
}

}  // namespace otnsim
