// Installs parsed settings into the live storages of each subsystem.
#include <cstring>

#include "agent/notification_storm.h"
#include "agent/settings.h"
#include "agent/workers.h"
#include "engine/uptime_clock.h"
#include "mib/mib.h"
#include "mib/system_group.h"
#include "notify/notification.h"
#include "state/element.h"
#include "state/memory_budget.h"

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
  // Before anything reads the clock: the network clock's origin is now.
  setTimeRate(settings.timeRate);
  if (settings.replacesCommunityTable) {
    for (int32_t i = 0; i < kCommunityRows; ++i) communityTable[i] = settings.communityRows[i];
  }
  trapPort = settings.trapPort;
  // A network's elements have budgets of their own; the process's caps
  // their sum.
  notificationBudget =
      settings.elements > 1
          ? NotificationBudget(settings.processNotificationRate, settings.processNotificationBurst)
          : NotificationBudget(settings.notificationRate, settings.notificationBurst);
  notificationStorms().configure(settings.stormLimit, workerCount(settings.threads));
  memoryBudget().setLimit(settings.memoryLimit.value_or(defaultMemoryLimit()));
  if (settings.notificationCommunity) {
    copyText(*settings.notificationCommunity, notificationCommunity);
  }
  if (settings.sysDescr) systemTexts.sysDescr.set(*settings.sysDescr);
  if (settings.sysContact) systemTexts.sysContact.set(*settings.sysContact);
  if (settings.sysLocation) systemTexts.sysLocation.set(*settings.sysLocation);
  if (settings.sysName) systemTexts.sysName.set(*settings.sysName);
  if (settings.ripAuthenticationKey) {
    copyText(*settings.ripAuthenticationKey, ripAuthenticationKey);
  }
  if (settings.uptimeOffset) setUptimeOffset(*settings.uptimeOffset);
  setCompliance(settings.start.compliance, &processElement());
  // With the control API an element's views can change: the registry then
  // carries every view's rows, each element serving its own.
  configureStandardViews(settings.standardViews, settings.trafficLoad, settings.controlPort != 0);
  // loadSettings has checked the links already.
  (void)processLinks.install(settings.links, settings.elementBase + 1, settings.elements,
                             settings.start.profile);
  processLinks.setAddressing(settings.address, settings.port,
                             settings.addressing == ElementAddressing::kAddress);
}

NetworkShape networkShape(const Settings& settings) {
  return {.elements = settings.elements,
          .addressing = settings.addressing,
          .address = settings.address,
          .port = settings.port,
          .base = settings.elementBase};
}

ElementStart elementStart(const Settings& settings) {
  ElementStart start = settings.start;
  start.uptimeOffset = settings.uptimeOffset.value_or(0);
  start.ownBudget = settings.elements > 1;
  start.notificationRate = settings.notificationRate;
  start.notificationBurst = settings.notificationBurst;
  start.faults = &settings.faults;
  start.clocks = &settings.clocks;
  start.faultSeed = settings.faultSeed;
  return start;
}

}  // namespace otnsim
