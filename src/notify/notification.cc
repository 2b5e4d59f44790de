#include "notify/notification.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "codec/message.h"
#include "engine/uptime_clock.h"
#include "notify/udp_socket.h"
#include "state/community_table.h"
#include "state/element.h"
#include "state/flight_recorder.h"
#include "state/process_stats.h"

namespace otnsim {

char notificationCommunity[64] = "marlin";
uint16_t trapPort = 162;
NotificationBudget notificationBudget{kDefaultNotificationRate, kDefaultNotificationBurst};

namespace {

thread_local bool muted = false;

// SNMPv2-MIB (RFC 3418) names every notification carries, and the trap OIDs.
constexpr Oid kSysUpTimeInstance = oid({1, 3, 6, 1, 2, 1, 1, 3, 0});
constexpr Oid kSnmpTrapOidInstance = oid({1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0});
constexpr Oid kColdStartTrap = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 1});
constexpr Oid kWarmStartTrap = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 2});
constexpr Oid kAuthenticationFailureTrap = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 5});

// Every notification the agent sends has class 0, so it reaches every trap row.
constexpr uint32_t kDefaultClass = 0;
constexpr int32_t kNotificationVersion = 1;  // SNMPv2c

int sendNotification(const Oid& trapOid) {
  uint8_t message[kMaxMessageSize];
  int32_t length = kMaxMessageSize;
  if (buildNotification(trapOid, nullptr, nullptr, 0, message, &length) != 0) return -1;
  return distributeNotification(message, length, kDefaultClass);
}

}  // namespace

int sendGenericNotification(int kind) {
  if (kind == kColdStart) return sendNotification(kColdStartTrap);
  if (kind == kWarmStart) return sendNotification(kWarmStartTrap);
  return -1;
}

int sendAuthenticationFailure() {
  if (currentElement().enableAuthenTraps != 1) return -1;
  return sendNotification(kAuthenticationFailureTrap);
}

int buildNotification(const Oid& trapOid, const Oid* extraNames, const VarValue* extraValues,
                      int32_t extraCount, uint8_t* buffer, int32_t* length) {
  if (buffer == nullptr || length == nullptr) return -1;
  if (extraCount > 0 && (extraNames == nullptr || extraValues == nullptr)) return -1;
  PduPtr pdu = newPdu(pduType::kSnmpV2Trap);

  VarValue upTime;
  upTime.tag = tag::kTimeTicks;
  upTime.value = static_cast<int32_t>(uptimeNow());
  appendBinding(pdu.get(), kSysUpTimeInstance.subIds, kSysUpTimeInstance.count, upTime);

  VarValue trap;
  trap.tag = tag::kObjectId;
  trap.setBytes(trapOid.subIds, trapOid.count);
  appendBinding(pdu.get(), kSnmpTrapOidInstance.subIds, kSnmpTrapOidInstance.count, trap);

  for (int32_t i = 0; i < extraCount; ++i) {
    appendBinding(pdu.get(), extraNames[i].subIds, extraNames[i].count, extraValues[i]);
  }
  const auto* community = reinterpret_cast<const uint8_t*>(notificationCommunity);
  const auto communityLength =
      static_cast<int32_t>(strnlen(notificationCommunity, sizeof notificationCommunity - 1));
  return encodeMessage(*pdu, buffer, length, kNotificationVersion, community, communityLength);
}

int distributeNotification(const uint8_t* message, int32_t length, uint32_t notificationClass) {
  // A socket of each family is opened at the first destination of that
  // family, so a notification that no trap row selects costs no system
  // call. If one cannot be opened, nothing is sent to any destination of
  // its family.
  if (muted) return 0;
  ElementState& element = currentElement();
  UdpSocket sockets[2];
  bool openFailed[2] = {false, false};
  auto sendTo = [&](const IpAddress& address) {
    const int slot = address.isV4() ? 0 : 1;
    UdpSocket& socket = sockets[slot];
    if (openFailed[slot]) return -1;
    // A datagram over the budget is not sent, and opens no socket.
    if (!notificationBudget.allowDatagram(&element.notificationBucket)) {
      ++element.notificationsDropped;
      countNotificationDropped();
      return -1;
    }
    if (element.notificationSource == NotificationSource::kOwnSocket && element.socketFd >= 0 &&
        element.address.isV4() == address.isV4()) {
      // From the element's own port: its request socket (to the other
      // family, from a socket of that family below).
      const int sent = sendToManager(element.socketFd, address, message, length);
      if (sent == 0) {
        ++element.notificationsSent;
        countNotificationSent();
      }
      return sent;
    }
    if (!socket.valid()) {
      socket = UdpSocket::open(address.family());
      if (!socket.valid()) {
        openFailed[slot] = true;
        return -1;
      }
      // Rows without an address filter send to the limited broadcast address.
      const int enable = 1;
      (void)setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable);
      // From the element's own address, so that receivers tell the elements
      // of a network apart; to the other family from whatever address the
      // system picks.
      // An IPv6 element address may come from a `local` route, not be
      // assigned: binding it takes IP_FREEBIND.
      if (!address.isV4()) {
        (void)setsockopt(socket.fd(), IPPROTO_IP, IP_FREEBIND, &enable, sizeof enable);
      }
      if (element.notificationSource == NotificationSource::kOwnAddress &&
          element.address.isV4() == address.isV4() && socket.bindTo(element.address, 0) != 0) {
        openFailed[slot] = true;
        return -1;
      }
    }
    const int sent = sendToManager(socket.fd(), address, message, length);
    if (sent == 0) {
      ++element.notificationsSent;
      countNotificationSent();
    }
    return sent;
  };

  int result = 0;
  for (const CommunityEntry& row : communityTable) {
    if (row.kind != kTrapRow) continue;
    if ((row.viewMask & notificationClass) != notificationClass) continue;
    if (row.addressFilter == 0) {
      if (sendTo(htonl(INADDR_BROADCAST)) != 0) result = -1;
      continue;
    }
    const int32_t count = row.addressCount < kMaxRowAddresses ? row.addressCount : kMaxRowAddresses;
    for (int32_t i = 0; i < count; ++i) {
      if (sendTo(row.addresses[i]) != 0) result = -1;
    }
  }
  return result;
}

NotificationsMuted::NotificationsMuted() : previous_(muted) {
  muted = true;
}

NotificationsMuted::~NotificationsMuted() {
  muted = previous_;
}

int32_t notificationDatagrams(uint32_t notificationClass) {
  int32_t datagrams = 0;
  for (const CommunityEntry& row : communityTable) {
    if (row.kind != kTrapRow) continue;
    if ((row.viewMask & notificationClass) != notificationClass) continue;
    if (row.addressFilter == 0) {
      ++datagrams;
      continue;
    }
    datagrams += row.addressCount < kMaxRowAddresses ? row.addressCount : kMaxRowAddresses;
  }
  return datagrams;
}

int sendToManager(int socketFd, const IpAddress& address, const uint8_t* message, int32_t length) {
  if (message == nullptr || length < 0 || length > kMaxMessageSize) return -1;
  sockaddr_storage manager;
  const socklen_t managerLength = toSockaddr(address, trapPort, &manager);
  const ssize_t sent = sendto(socketFd, message, static_cast<size_t>(length), 0,
                              reinterpret_cast<const sockaddr*>(&manager), managerLength);
  if (sent >= 0 && recording())
    recordNotification(socketFd, currentElement(), address, trapPort, message, length);
  return sent < 0 ? -1 : 0;
}

}  // namespace otnsim
