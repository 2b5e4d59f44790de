/*
 * Implements the loopback peers and the settings guard that notification tests share. A UdpPeer
 * binds a socket, asks the kernel for receive time stamps and hands out queued datagrams, and
 * ListenerTrio combines three of them on one port. LiveSettingsGuard copies the live settings and
 * empties the community table, which setRow then fills row by row. Constructors report failure
 * through bound() or ready, so check these before using a port.
 */
#include "trap_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "notify/notification.h"
#include "state/element.h"

namespace otnsim {

// Goes through a std::string because inet_pton needs a terminating NUL, which a string_view does
// not promise.
uint32_t ipv4(std::string_view dotted) {
  in_addr address = {};
  (void)inet_pton(AF_INET, std::string(dotted).c_str(), &address);
  return address.s_addr;
}

UdpPeer::UdpPeer(uint32_t address, uint16_t port) : socket_(UdpSocket::open()) {
  // Any early return leaves bound_ false and port_ 0.
  if (!socket_.valid() || socket_.bindTo(address, port) != 0) return;
  const int on = 1;
  (void)setsockopt(socket_.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  sockaddr_in local = {};
  socklen_t length = sizeof local;
  // Asks the kernel for the port, since with port 0 the real number is known only after the bind.
  if (getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
  port_ = ntohs(local.sin_port);
  bound_ = true;
}

std::optional<Datagram> UdpPeer::receive() {
  pollfd ready = {socket_.fd(), POLLIN, 0};
  if (poll(&ready, 1, 2000) != 1) return std::nullopt;
  Datagram datagram;
  // A datagram longer than 2048 bytes would be cut to that size; the second resize trims the
  // buffer to what arrived.
  datagram.bytes.resize(2048);
  iovec part = {datagram.bytes.data(), datagram.bytes.size()};
  // The CMSG macros read cmsghdr structures in place, so the buffer needs their alignment.
  alignas(cmsghdr) char control[64];
  msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = recvmsg(socket_.fd(), &message, 0);
  if (got < 0) return std::nullopt;
  datagram.bytes.resize(static_cast<size_t>(got));
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp;
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      // Widened before the multiplication so it is done in 64 bits: 2 s and 5 ns give 2000000005.
      datagram.stampNs = int64_t{stamp.tv_sec} * 1000000000 + stamp.tv_nsec;
    }
  }
  return datagram;
}

bool UdpPeer::empty() {
  pollfd ready = {socket_.fd(), POLLIN, 0};
  // A timeout of 0 returns at once. A poll error gives -1 and so counts as not empty.
  return poll(&ready, 1, 0) == 0;
}

bool UdpPeer::sendTo(uint32_t address, uint16_t port, const Bytes& bytes) const {
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = address;
  return sendto(socket_.fd(), bytes.data(), bytes.size(), 0,
                reinterpret_cast<const sockaddr*>(&target),
                sizeof target) == static_cast<ssize_t>(bytes.size());
}

ListenerTrio::ListenerTrio() {
  // The port is free on 127.0.0.1; retry in the rare case that another
  // process holds it on .2 or .3.
  for (int attempt = 0; attempt < 20 && !ready; ++attempt) {
    listeners.clear();
    listeners.emplace_back(ipv4("127.0.0.1"), 0);
    // An unbound first peer has port 0, and binding the others to 0 would give them unrelated
    // ports.
    if (!listeners[0].bound()) continue;
    port = listeners[0].port();
    listeners.emplace_back(ipv4("127.0.0.2"), port);
    listeners.emplace_back(ipv4("127.0.0.3"), port);
    ready = listeners[1].bound() && listeners[2].bound();
  }
}

LiveSettingsGuard::LiveSettingsGuard()
    : trapPort_(trapPort),
      enableAuthenTraps_(currentElement().enableAuthenTraps),
      notificationBudget_(notificationBudget) {
  // The copies must be taken before the loop below clears the table.
  std::memcpy(table_, communityTable, sizeof table_);
  std::memcpy(notificationCommunity_, notificationCommunity, sizeof notificationCommunity_);
  for (CommunityEntry& row : communityTable) row = CommunityEntry{};
}

LiveSettingsGuard::~LiveSettingsGuard() {
  std::memcpy(communityTable, table_, sizeof table_);
  std::memcpy(notificationCommunity, notificationCommunity_, sizeof notificationCommunity_);
  trapPort = trapPort_;
  currentElement().enableAuthenTraps = enableAuthenTraps_;
  notificationBudget = notificationBudget_;
}

void setRow(int index, int32_t kind, const char* community, uint32_t viewMask,
            std::optional<std::vector<uint32_t>> addresses) {
  CommunityEntry& row = communityTable[index];
  row = CommunityEntry{};
  row.kind = kind;
  std::strncpy(row.community, community, sizeof row.community - 1);
  row.viewMask = viewMask;
  // Without a list the filter stays as the fresh row has it; an empty list still sets it.
  if (!addresses) return;
  row.addressFilter = 1;
  for (uint32_t address : *addresses) {
    // Addresses beyond kMaxRowAddresses are dropped silently.
    if (row.addressCount < kMaxRowAddresses) row.addresses[row.addressCount++] = address;
  }
}

}  // namespace otnsim
