// Installs parsed settings into the live storages of each subsystem.
#include <cstring>

#include "agent/settings.h"
#include "engine/uptime_clock.h"
#include "mib/mib.h"
#include "notify/notification.h"

namespace otnsim {
namespace {

template <size_t N>
void copyText(const std::string& text, char (&storage)[N]) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(storage, text.data(), length);
  std::memset(storage + length, 0, N - length);
}

}  // namespace

void applySettings(const Settings& settings) {
  if (settings.replacesCommunityTable) {
    for (int32_t i = 0; i < kCommunityRows; ++i) communityTable[i] = settings.communityRows[i];
  }
  trapPort = settings.trapPort;
  notificationBudget = NotificationBudget(settings.notificationRate, settings.notificationBurst);
  if (settings.notificationCommunity) {
    copyText(*settings.notificationCommunity, notificationCommunity);
  }
  if (settings.sysDescr) copyText(*settings.sysDescr, sysDescrText);
  if (settings.sysContact) copyText(*settings.sysContact, sysContactText);
  if (settings.sysLocation) copyText(*settings.sysLocation, sysLocationText);
  if (settings.ripAuthenticationKey) {
    copyText(*settings.ripAuthenticationKey, ripAuthenticationKey);
  }
  if (settings.uptimeOffset) setUptimeOffset(*settings.uptimeOffset);
}

}  // namespace otnsim
