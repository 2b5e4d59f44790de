// SNMPv2-Trap notifications (RFC 3416), built as SNMPv2c messages and sent to
// the trap destinations of the community table.
#pragma once

#include <cstdint>

#include "codec/oid.h"
#include "codec/pdu.h"
#include "notify/notification_budget.h"
#include "state/ip_address.h"

namespace otnsim {

// The community of every outgoing notification, NUL-terminated, at most 63
// bytes. Default "marlin".
extern char notificationCommunity[64];

// The UDP port notifications go to, host byte order. Default 162.
extern uint16_t trapPort;

// The budget that every notification datagram is taken from, one token per
// destination: a notification to 8 destinations takes 8. Default
// kDefaultNotificationRate a second in bursts of kDefaultNotificationBurst.
extern NotificationBudget notificationBudget;

// Kinds of sendGenericNotification.
inline constexpr int kColdStart = 1;
inline constexpr int kWarmStart = 2;

// Each returns 0, or -1 when nothing could be sent or a send failed.
int sendGenericNotification(int kind);
// The authenticationFailure notification is sent only while the current
// element's snmpEnableAuthenTraps is 1 (enabled).
int sendAuthenticationFailure();

// Builds one SNMPv2-Trap message: sysUpTime.0, snmpTrapOID.0 = trapOid, then
// the extra bindings. *length holds the capacity on entry and the message
// length on success. Returns 0 or -1.
int buildNotification(const Oid& trapOid, const Oid* extraNames, const VarValue* extraValues,
                      int32_t extraCount, uint8_t* buffer, int32_t* length);

// Sends the message to every destination of every trap row whose viewMask
// covers notificationClass, on one fresh unbound socket with SO_BROADCAST,
// opened at the first datagram sent (so never when no row selects a
// destination). Each datagram is first taken from notificationBudget; one
// over the budget is not sent. Returns 0, or -1 when the socket cannot be
// had, a send fails or the budget held a datagram back; the other
// destinations are still served. Every datagram sent or held back is also
// counted in the process's statistics (state/process_stats.h).
int distributeNotification(const uint8_t* message, int32_t length, uint32_t notificationClass);

// While one is alive on a thread, distributeNotification sends nothing from
// that thread and counts nothing: the control API reads values this way, so
// that reading sysUpTime sends no coldStart.
class NotificationsMuted {
 public:
  NotificationsMuted();
  ~NotificationsMuted();
  NotificationsMuted(const NotificationsMuted&) = delete;
  NotificationsMuted& operator=(const NotificationsMuted&) = delete;

 private:
  bool previous_;
};

// The datagrams one notification of `notificationClass` takes: one for
// each destination of every trap row that the class selects.
int32_t notificationDatagrams(uint32_t notificationClass);

// Sends one datagram to `address`, port trapPort, through a socket of the
// address's family. It consults no budget: distributeNotification does,
// before each call.
int sendToManager(int socketFd, const IpAddress& address, const uint8_t* message, int32_t length);

}  // namespace otnsim
