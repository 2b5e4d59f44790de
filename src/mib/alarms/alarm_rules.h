// The rules that turn what a port sees into its alarms, its operational
// state and its light (docs/events.md, the table "Rules"): the one place in
// the code where they live. Pure: the caller gathers the conditions (the
// network's cuts, degrades, failures, administrative states and reboots, the
// links, the lower layer's state) and applies the verdict.
#pragma once

#include <cstdint>

#include "state/element_alarms.h"

namespace otnsim {

// A received level more than this far below the commissioned level is a
// low received power (hundredths of a dB)...
inline constexpr uint32_t kLowPowerCentiDb = 300;
// ... and more than this far below it a loss of signal.
inline constexpr uint32_t kLossOfSignalCentiDb = 2000;
// What a port without light reads: kNoLightCentiDbm (state/element_alarms.h),
// -60.00 dBm.

// What the rules see at one port.
struct PortConditions {
  bool rebooting = false;       // its element is rebooting
  bool adminDown = false;       // ifAdminStatus down
  bool lowerLayerDown = false;  // the layer below it is not up
  bool receivesLight = true;    // light reaches it (always for a port not linked)
  int32_t commissionedCentiDbm = 0;
  uint32_t degradeCentiDb = 0;  // extra loss of its received light
  bool transmitterFailed = false;
  bool linkedLive = false;       // linked, and its link is live
  bool farLossOfSignal = false;  // the port at the far end of its link loses its signal
};

// What follows from them.
struct PortVerdict {
  uint8_t alarms = 0;         // bit 1 << AlarmType of each alarm that holds
  int32_t operStatus = 1;     // ifOperStatus: up(1), down(2), lowerLayerDown(7)
  bool lossOfSignal = false;  // no light or too little, alarmed or suppressed
  bool rxDark = false;        // the received-power sensor reads kNoLightCentiDbm
  int32_t rxCentiDbm = 0;     // else it reads this
  bool txDark = false;        // the transmitter launches no light
  bool holds(AlarmType type) const { return (alarms & alarmBit(type)) != 0; }
  static constexpr uint8_t alarmBit(AlarmType type) {
    return static_cast<uint8_t>(1u << static_cast<uint32_t>(type));
  }
};

// Whether a port that receives light (or not) with this extra loss has lost
// its signal.
constexpr bool lossOfSignal(bool receivesLight, uint32_t degradeCentiDb) {
  return !receivesLight || degradeCentiDb > kLossOfSignalCentiDb;
}

// Whether a port's transmitter is lit.
constexpr bool transmitterLit(bool failed, bool adminDown, bool rebooting) {
  return !failed && !adminDown && !rebooting;
}

PortVerdict judgePort(const PortConditions& port);

}  // namespace otnsim
