// What a notification and the alarm tables say of one alarm: its date and
// time (SNMPv2-TC), its row's instance, its model and resource, and the
// types' severities and IANA codes (IANA-ITU-ALARM-TC-MIB).
#include "mib/alarms/alarm_objects.h"

#include <gtest/gtest.h>

#include <vector>

namespace otnsim {
namespace {

// Takes only the first count sub-identifiers, so a mismatch in length fails the comparison as
// surely as a wrong arc does.
std::vector<uint32_t> arcsOf(const Oid& name) {
  return {name.subIds, name.subIds + name.count};
}

TEST(AlarmObjectsTest, DateAndTimeIsUtcInElevenBytes) {
  struct Case {
    int64_t seconds;
    std::vector<uint8_t> bytes;
  };
  // The year is the first two bytes, high byte first: 0x07EA is 7 * 256 + 234 = 2026, and 0x07B2
  // is 1970. The eighth byte, deci-seconds, stays 0 because the input is whole seconds. The last
  // case is the final second of a leap day, where a wrong leap rule would give March 1.
  const Case cases[] = {
      {0, {0x07, 0xB2, 1, 1, 0, 0, 0, 0, '+', 0, 0}},
      // 2026-12-26 11:30:45 UTC
      {1798284645, {0x07, 0xEA, 12, 26, 11, 30, 45, 0, '+', 0, 0}},
      // 2024-02-29 23:59:59 UTC
      {1709251199, {0x07, 0xE8, 2, 29, 23, 59, 59, 0, '+', 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    uint8_t out[kDateAndTimeBytes];
    dateAndTime(c.seconds, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kDateAndTimeBytes), c.bytes);
  }
}

TEST(AlarmObjectsTest, AnAlarmNamesItsRowModelAndResource) {
  ActiveAlarm alarm;
  alarm.index = 7;
  alarm.raisedWall = 0;
  alarm.port = 35;
  alarm.type = AlarmType::kBackwardDefect;
  uint32_t arcs[kAlarmInstanceArcs];
  alarmInstance(alarm, arcs);
  // Fourteen arcs: 0 is the length of the empty list name, 11 the length of the date string, then
  // its eleven bytes (7, 178 is 1970) and last the alarm's index, 7.
  EXPECT_EQ(std::vector<uint32_t>(arcs, arcs + kAlarmInstanceArcs),
            (std::vector<uint32_t>{0, 11, 7, 178, 1, 1, 0, 0, 0, 0, '+', 0, 0, 7}));
  // After the entry and column 3 come the empty list name (0), the model's number (3) and the
  // state (2, active).
  EXPECT_EQ(arcsOf(alarmModelPointer(AlarmType::kBackwardDefect, kModelStateActive)),
            (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 118, 1, 1, 2, 1, 3, 0, 3, 2}));
  EXPECT_EQ(arcsOf(alarmResource(35)), (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 35}));
}

TEST(AlarmObjectsTest, TypesCarryTheirSeverityAndIanaCodes) {
  struct Case {
    AlarmType type;
    Severity severity;
    int32_t eventType, probableCause;
  };
  // communicationsAlarm(2), equipmentAlarm(5); lossOfSignal(8),
  // degradedSignal(3), farEndReceiverFailure(4), transmitterFailure(67).
  const Case cases[] = {
      {AlarmType::kLossOfSignal, Severity::kCritical, 2, 8},
      {AlarmType::kLowReceivedPower, Severity::kMajor, 2, 3},
      {AlarmType::kBackwardDefect, Severity::kMinor, 2, 4},
      {AlarmType::kTransmitterFailure, Severity::kMajor, 5, 67},
  };
  for (const Case& c : cases) {
    const AlarmTypeInfo& info = alarmTypeInfo(c.type);
    SCOPED_TRACE(info.name);
    // Shows that the lookup returned the entry of the type asked for, not a neighbour's.
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.severity, c.severity);
    EXPECT_EQ(info.eventType, c.eventType);
    EXPECT_EQ(info.probableCause, c.probableCause);
  }
}

}  // namespace
}  // namespace otnsim
