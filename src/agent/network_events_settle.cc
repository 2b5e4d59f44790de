// How the events bring one element to what the rules say: its ports judged
// from the network's conditions, then the difference applied to its alarms,
// its ports' light and their operational states.
#include <new>

#include "agent/network_events.h"
#include "engine/uptime_clock.h"
#include "mib/alarms/alarm_objects.h"
#include "mib/alarms/alarm_rules.h"
#include "mib/alarms/clear_history.h"
#include "mib/port_profiles.h"
#include "mib/standard_views/if_writes.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/view_indexes.h"
#include "state/element.h"

namespace otnsim {
namespace {

// The port takes the low 16 bits and the element the bits above, so keys stay distinct while ports
// are below 65536: element 2, port 3 gives 131075. Widening comes before the shift, or high
// element numbers would lose bits.
constexpr uint64_t keyOf(uint32_t element, uint32_t port) {
  return uint64_t{element} << 16 | port;
}

template <typename T>
void release(std::vector<T>* items) {
  // Swapping with an empty temporary gives the storage back, which clear() would keep.
  std::vector<T>().swap(*items);
}

bool sameAlarm(const ActiveAlarm& alarm, uint32_t port, AlarmType type) {
  return alarm.port == port && alarm.type == type;
}

}  // namespace

// Fills verdicts and differs for ports 1 to the profile's total and leaves slot 0 alone; both
// arrays need kMaxViewPorts + 1 slots. With no profile nothing is written. The condition sets are
// read without locking here, so the caller must hold conditionsMutex_.
void NetworkEvents::judgeElement(uint32_t number, const PortProfile* profile, PortVerdict* verdicts,
                                 bool* differs) const {
  const int32_t count = profile != nullptr ? profile->totalPorts : 0;
  const bool rebooting = rebooting_.count(number) != 0;
  const auto degradeOf = [&](uint64_t key) -> uint32_t {
    const auto at = degrades_.find(key);
    return at != degrades_.end() ? at->second : 0;
  };
  bool judged[kMaxViewPorts + 1] = {};
  // A port's lower layer is judged before it (at most four layers deep).
  const auto judge = [&](auto&& self, int32_t port, int32_t depth) -> const PortVerdict& {
    // A lower layer reached through the port above it is judged once; later visits, from the loop
    // or from another port, reuse the stored verdict.
    if (judged[port]) return verdicts[port];
    const auto p = static_cast<uint32_t>(port);
    const uint64_t key = keyOf(number, p);
    PortConditions c;
    c.rebooting = rebooting;
    c.adminDown = adminDown_.count(key) != 0;
    c.degradeCentiDb = degradeOf(key);
    c.transmitterFailed = failed_.count(key) != 0;
    const int32_t lower = lowerLayerOf(profile, port);
    // The depth bound also ends the recursion should the layers ever form a loop.
    if (lower > 0 && lower <= count && depth < 4) {
      c.lowerLayerDown = self(self, lower, depth + 1).operStatus != kIfUp;
    }
    PortPlace place;
    (void)placePort(profile, port, &place);
    FarEnd far;
    // A port whose link is not live receives what a port without one does.
    if (!processLinks.liveFarEnd(number, p, &far)) {
      c.receivesLight = true;
      c.commissionedCentiDbm = unlinkedReceivePowerCentiDbm(place.kind, number, port);
    } else {
      const uint32_t farElement = far.end.element;
      const uint64_t farKey = keyOf(farElement, far.end.port);
      const bool farRebooting = rebooting_.count(farElement) != 0;
      c.linkedLive = true;
      // Cuts are kept by receiving port, so one direction can be dark while the other still
      // carries light: key stops reception here, farKey stops it at the far end.
      c.receivesLight =
          !rebooting && !farRebooting && cuts_.count(key) == 0 &&
          transmitterLit(failed_.count(farKey) != 0, adminDown_.count(farKey) != 0, farRebooting);
      // In hundredths: a far transmitter at 100 (1.00 dBm) over a loss of 2000 (20.00 dB) arrives
      // at -1900. The cast keeps the subtraction signed.
      c.commissionedCentiDbm = transmitPowerCentiDbm(far.kind, farElement, far.end.port) -
                               static_cast<int32_t>(far.lossCentiDb);
      const bool farReceives = !rebooting && !farRebooting && cuts_.count(farKey) == 0 &&
                               transmitterLit(c.transmitterFailed, c.adminDown, rebooting);
      c.farLossOfSignal = lossOfSignal(farReceives, degradeOf(farKey));
    }
    verdicts[port] = judgePort(c);
    // A degrade marks the port even when neither direction is dark, so that its received power is
    // still listed among the element's signals.
    differs[port] = verdicts[port].rxDark || verdicts[port].txDark || c.degradeCentiDb != 0;
    judged[port] = true;
    return verdicts[port];
  };
  for (int32_t port = 1; port <= count; ++port) (void)judge(judge, port, 0);
}

// Settles the element that currentElement() returns. Running it again under unchanged conditions
// raises nothing twice, because verdicts are compared with the alarms already in the table. A null
// outcome applies the same changes without reporting them.
void NetworkEvents::settleCurrent(EventOutcome* outcome) {
  ElementState& element = currentElement();
  // A rebooting element's alarms went at the reboot's start; it comes back
  // judged afresh.
  if (element.rebooting) return;
  const uint32_t number = element.number;
  const PortProfile* profile = viewedProfile();
  const int32_t count = profile != nullptr ? profile->totalPorts : 0;
  PortVerdict verdicts[kMaxViewPorts + 1];
  bool differs[kMaxViewPorts + 1] = {};
  {
    // Held for the judging alone: the later steps, notifications among them, work from the local
    // verdicts.
    std::lock_guard lock(conditionsMutex_);
    judgeElement(number, profile, verdicts, differs);
  }
  bool anyAlarm = false, anyDiffers = false;
  for (int32_t port = 1; port <= count; ++port) {
    anyAlarm = anyAlarm || verdicts[port].alarms != 0;
    anyDiffers = anyDiffers || differs[port];
  }
  // Storage for alarms is made on first need. If the allocation fails the pointer stays null, the
  // alarm part is skipped and signal loss is still settled below.
  if (element.alarms == nullptr && (anyAlarm || anyDiffers)) {
    element.alarms.reset(new (std::nothrow) ElementAlarms);
  }
  if (ElementAlarms* alarms = element.alarms.get()) {
    // Clears first, in the table's order, then raises by port and type.
    for (auto at = alarms->active.begin(); at != alarms->active.end();) {
      // An alarm on a port beyond the present profile is cleared too; the count test comes first
      // so that verdicts is not read past the judged ports.
      if (at->port <= count && verdicts[at->port].holds(at->type)) {
        ++at;
        continue;
      }
      // Copied because erase invalidates the entry, which the history, the notification and the
      // outcome still need.
      const ActiveAlarm cleared = *at;
      at = alarms->active.erase(at);
      const uint32_t now = uptimeNow();
      (void)clearHistory.record(number, cleared, now, wallClockSeconds());
      alarms->lastClear = now;
      alarms->lastChanged = now;
      active_[static_cast<int>(alarmTypeInfo(cleared.type).severity)]--;
      (void)sendAlarmNotification(cleared, false);
      if (outcome != nullptr) outcome->alarms.push_back({ElementNumber{number}, cleared, false});
    }
    for (int32_t port = 1; port <= count; ++port) {
      for (int32_t type = 1; type <= kAlarmTypes; ++type) {
        const auto kind = static_cast<AlarmType>(type);
        if (!verdicts[port].holds(kind)) continue;
        bool present = false;
        for (const ActiveAlarm& alarm : alarms->active) {
          present = present || sameAlarm(alarm, static_cast<uint32_t>(port), kind);
        }
        if (present) continue;
        ActiveAlarm raised;
        raised.index = alarms->nextIndex++;
        raised.raisedUptime = uptimeNow();
        raised.raisedWall = wallClockSeconds();
        raised.port = static_cast<uint16_t>(port);
        raised.type = kind;
        // The table's order is by (date and time, index).
        auto place = alarms->active.end();
        // The walk goes back only past later times, so equal times keep index order: with 10, 20,
        // 20 in the table, 15 lands after 10 and another 20 lands last.
        while (place != alarms->active.begin() && (place - 1)->raisedWall > raised.raisedWall) {
          --place;
        }
        alarms->active.insert(place, raised);
        const Severity severity = alarmTypeInfo(kind).severity;
        ++alarms->raised;
        ++alarms->raisedBySeverity[static_cast<int>(severity)];
        alarms->lastRaise = raised.raisedUptime;
        alarms->lastChanged = raised.raisedUptime;
        active_[static_cast<int>(severity)]++;
        (void)sendAlarmNotification(raised, true);
        if (outcome != nullptr) outcome->alarms.push_back({ElementNumber{number}, raised, true});
      }
    }
    // Rebuilt whole at each settling, in port order, so a port that no longer differs drops out.
    std::vector<PortSignal> signals;
    for (int32_t port = 1; port <= count; ++port) {
      if (!differs[port]) continue;
      signals.push_back({.port = static_cast<uint16_t>(port),
                         .rxDark = verdicts[port].rxDark,
                         .txDark = verdicts[port].txDark,
                         .rxCentiDbm = verdicts[port].rxCentiDbm});
    }
    alarms->signals = std::move(signals);
    if (alarms->active.empty()) release(&alarms->active);
    if (alarms->signals.empty()) release(&alarms->signals);
  }
  int32_t before[kMaxViewPorts + 1] = {};
  // Must be read before settleSignalLoss, so that the comparison below finds the ports whose
  // status moved.
  if (outcome != nullptr) operStatusesOf(before);
  bool lost[kMaxViewPorts] = {};
  // lost counts from 0 and verdicts from 1: port 1 goes to lost[0].
  for (int32_t port = 1; port <= count; ++port) lost[port - 1] = verdicts[port].lossOfSignal;
  (void)settleSignalLoss(lost, count);
  if (outcome != nullptr) {
    int32_t after[kMaxViewPorts + 1] = {};
    operStatusesOf(after);
    for (int32_t port = 1; port <= count; ++port) {
      if (after[port] != before[port]) {
        outcome->operations.push_back(
            {ElementNumber{number}, static_cast<uint16_t>(port), after[port]});
      }
    }
  }
}

}  // namespace otnsim
