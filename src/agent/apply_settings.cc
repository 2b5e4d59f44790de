// Installs parsed settings into the live storages of each subsystem.
#include <cstring>

#include "agent/settings.h"
#include "engine/uptime_clock.h"
#include "mib/mib.h"
#include "mib/system_group.h"
#include "notify/notification.h"
#include "state/element.h"

namespace otnsim {
namespace {

template <size_t N>
void copyText(const std::string& text, char (&storage)[N]) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(storage, text.data(), length);
  std::memset(storage + length, 0, N - length);
}

}  // namespace

void applyElementDefaults(const ElementDefaults& defaults, ElementState* element) {
  element->v1Exceptions = defaults.v1Exceptions;
  element->bulkOverflow = defaults.bulkOverflow;
}

void applySettings(const Settings& settings) {
  if (settings.replacesCommunityTable) {
    for (int32_t i = 0; i < kCommunityRows; ++i) communityTable[i] = settings.communityRows[i];
  }
  trapPort = settings.trapPort;
  if (settings.notificationCommunity) {
    copyText(*settings.notificationCommunity, notificationCommunity);
  }
  if (settings.sysDescr) systemTexts.sysDescr.set(*settings.sysDescr);
  if (settings.sysContact) systemTexts.sysContact.set(*settings.sysContact);
  if (settings.sysLocation) systemTexts.sysLocation.set(*settings.sysLocation);
  if (settings.ripAuthenticationKey) {
    copyText(*settings.ripAuthenticationKey, ripAuthenticationKey);
  }
  if (settings.uptimeOffset) setUptimeOffset(*settings.uptimeOffset);
  applyElementDefaults(settings.elementDefaults, &processElement());
}

}  // namespace otnsim
