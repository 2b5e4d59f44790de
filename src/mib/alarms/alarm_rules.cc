#include "mib/alarms/alarm_rules.h"

namespace otnsim {

PortVerdict judgePort(const PortConditions& port) {
  PortVerdict verdict;
  verdict.lossOfSignal = lossOfSignal(port.receivesLight, port.degradeCentiDb);
  verdict.rxDark = verdict.lossOfSignal;
  verdict.rxCentiDbm = verdict.rxDark
                           ? kNoLightCentiDbm
                           : port.commissionedCentiDbm - static_cast<int32_t>(port.degradeCentiDb);
  verdict.txDark = !transmitterLit(port.transmitterFailed, port.adminDown, port.rebooting);

  // In the table's order: administratively down wins, then a lower layer
  // that is not up, then the port's own light.
  if (port.adminDown) {
    verdict.operStatus = 2;
  } else if (port.lowerLayerDown) {
    verdict.operStatus = 7;
  } else {
    verdict.operStatus = verdict.lossOfSignal ? 2 : 1;
  }
  // A rebooting element has no alarms; a management action suppresses every
  // alarm of its port.
  if (port.rebooting || port.adminDown) return verdict;
  if (port.transmitterFailed)
    verdict.alarms |= PortVerdict::alarmBit(AlarmType::kTransmitterFailure);
  // Consequent alarms: none while the layer below is not up.
  if (port.lowerLayerDown) return verdict;
  if (verdict.lossOfSignal) {
    verdict.alarms |= PortVerdict::alarmBit(AlarmType::kLossOfSignal);
  } else if (port.degradeCentiDb > kLowPowerCentiDb) {
    verdict.alarms |= PortVerdict::alarmBit(AlarmType::kLowReceivedPower);
  }
  if (port.linkedLive && port.farLossOfSignal && !verdict.lossOfSignal) {
    verdict.alarms |= PortVerdict::alarmBit(AlarmType::kBackwardDefect);
  }
  return verdict;
}

}  // namespace otnsim
