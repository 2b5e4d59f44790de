// Test helpers for anything that sends notifications: a UDP listener on a
// loopback address, and a guard that saves and restores the live community
// table and notification settings around a test.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "notify/notification_budget.h"
#include "notify/udp_socket.h"
#include "state/community_table.h"
#include "state/element.h"

namespace otnsim {

using Bytes = std::vector<uint8_t>;

// 127.0.0.x and friends, in network byte order.
uint32_t ipv4(std::string_view dotted);

// One datagram and the kernel's receive time stamp (nanoseconds).
struct Datagram {
  Bytes bytes;
  int64_t stampNs = 0;
};

// A UDP socket bound to a loopback address, standing in for a manager or a
// trap receiver. Port 0 picks a free port.
class UdpPeer {
 public:
  // Binds `address` (network byte order) on `port`; check bound() after.
  UdpPeer(uint32_t address, uint16_t port);
  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }
  // The next datagram, waiting at most about two seconds (the sender runs on
  // this thread and has finished sending, so anything sent is queued).
  std::optional<Datagram> receive();
  // True when no datagram is queued.
  bool empty();
  // Sends one datagram to `address` (network byte order) and `port`.
  bool sendTo(uint32_t address, uint16_t port, const Bytes& bytes) const;

 private:
  UdpSocket socket_;
  uint16_t port_ = 0;
  bool bound_ = false;
};

// Three listeners on 127.0.0.1, 127.0.0.2 and 127.0.0.3 sharing one free port.
struct ListenerTrio {
  ListenerTrio();
  std::vector<UdpPeer> listeners;
  uint16_t port = 0;
  bool ready = false;
};

// Saves communityTable, trapPort, the element's enableAuthenTraps, notificationCommunity
// and notificationBudget and puts them back when it goes out of scope. Clears
// the table, so a test starts from no row at all.
class LiveSettingsGuard {
 public:
  LiveSettingsGuard();
  ~LiveSettingsGuard();
  LiveSettingsGuard(const LiveSettingsGuard&) = delete;
  LiveSettingsGuard& operator=(const LiveSettingsGuard&) = delete;

 private:
  CommunityEntry table_[kCommunityRows];
  uint16_t trapPort_;
  int32_t enableAuthenTraps_;
  char notificationCommunity_[64];
  NotificationBudget notificationBudget_;
};

// Fills communityTable[index] with one row; `addresses` turns the filter on.
void setRow(int index, int32_t kind, const char* community, uint32_t viewMask,
            std::optional<std::vector<uint32_t>> addresses = std::nullopt);

}  // namespace otnsim
