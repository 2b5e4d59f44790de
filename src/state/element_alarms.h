// The alarms an element has raised and what its ports receive and launch
// when that is not what the element starts with. Made at the first event
// that changes one of the element's ports (agent/network_events.h), nullptr
// until then; the views (ALARM-MIB, ITU-ALARM-MIB, ifOperStatus, the power
// sensors) read it under the element's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace otnsim {

// The kinds of alarm, each one model of alarmModelTable (its
// alarmModelIndex is the number).
enum class AlarmType : uint8_t {
  kLossOfSignal = 1,
  kLowReceivedPower = 2,
  kBackwardDefect = 3,
  kTransmitterFailure = 4,
};
inline constexpr int32_t kAlarmTypes = 4;

// ITU perceived severities (ITU-ALARM-TC's ItuPerceivedSeverity).
enum class Severity : uint8_t {
  kCleared = 1,
  kIndeterminate = 2,
  kCritical = 3,
  kMajor = 4,
  kMinor = 5,
  kWarning = 6,
};

// One active alarm: a row of alarmActiveTable.
struct ActiveAlarm {
  uint32_t index = 0;         // alarmActiveIndex: 1, 2, ... in the order raised
  uint32_t raisedUptime = 0;  // the element's sysUpTime at the raise
  int64_t raisedWall = 0;     // the wall clock at the raise, seconds since 1970 (UTC)
  uint16_t port = 0;          // the global port number (its ifIndex)
  AlarmType type = AlarmType::kLossOfSignal;
};

// A port whose light is not what the element starts with.
struct PortSignal {
  uint16_t port = 0;
  bool rxDark = false;     // receives no light: reads kNoLightCentiDbm
  bool txDark = false;     // launches no light: reads kNoLightCentiDbm
  int32_t rxCentiDbm = 0;  // what it receives while !rxDark
};

// The level a port without light reads, in hundredths of a dBm (the
// sensor then reads 0).
inline constexpr int32_t kNoLightCentiDbm = -6000;

struct ElementAlarms {
  // In the order of alarmActiveTable: by (raisedWall, index).
  std::vector<ActiveAlarm> active;
  // Sorted by port; only the ports whose light differs from the start.
  std::vector<PortSignal> signals;
  uint32_t nextIndex = 1;
  // alarmActiveLastChanged: the uptime of the last raise or clear (0: none).
  uint32_t lastChanged = 0;
  // alarmActiveStatsTable: raised since the element started, the uptimes
  // of the last raise and the last clear.
  uint32_t raised = 0;
  uint32_t lastRaise = 0;
  uint32_t lastClear = 0;
  // ituAlarmActiveStatsTable: raised since start per severity (indexed by
  // Severity's value).
  uint32_t raisedBySeverity[7] = {};
};

// The signal of `port` in `alarms` (which may be nullptr), or nullptr when
// its light is what the element starts with.
inline const PortSignal* findSignal(const ElementAlarms* alarms, uint32_t port) {
  if (alarms == nullptr) return nullptr;
  const auto at = std::lower_bound(
      alarms->signals.begin(), alarms->signals.end(), port,
      [](const PortSignal& signal, uint32_t number) { return signal.port < number; });
  return at != alarms->signals.end() && at->port == port ? &*at : nullptr;
}

}  // namespace otnsim
