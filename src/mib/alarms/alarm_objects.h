// What the alarm views (ALARM-MIB, RFC 3877; ITU-ALARM-MIB, RFC 3877's
// companion) and the alarm notifications say of one alarm, in one place so
// that a notification and a Get made right after it agree: the instance of
// its alarmActiveTable row, its model, its resource, its date and time.
#pragma once

#include <cstdint>

#include "codec/oid.h"
#include "state/element_alarms.h"

namespace otnsim {

// ALARM-MIB and ITU-ALARM-MIB.
inline constexpr Oid kAlarmMib = oid({1, 3, 6, 1, 2, 1, 118});
inline constexpr Oid kAlarmActiveState = oid({1, 3, 6, 1, 2, 1, 118, 0, 2});
inline constexpr Oid kAlarmClearState = oid({1, 3, 6, 1, 2, 1, 118, 0, 3});
inline constexpr Oid kAlarmModelEntry = oid({1, 3, 6, 1, 2, 1, 118, 1, 1, 2, 1});
inline constexpr Oid kAlarmActiveEntry = oid({1, 3, 6, 1, 2, 1, 118, 1, 2, 2, 1});
inline constexpr Oid kItuAlarmMib = oid({1, 3, 6, 1, 2, 1, 121});
// ifIndex, the column whose instance names an alarm's resource.
inline constexpr Oid kIfIndexColumn = oid({1, 3, 6, 1, 2, 1, 2, 2, 1, 1});

// Each alarm type is one model (alarmModelIndex = the type's number) with
// two states: 1, clear, and 2, active at the type's severity.
inline constexpr uint32_t kModelStateClear = 1;
inline constexpr uint32_t kModelStateActive = 2;

struct AlarmTypeInfo {
  AlarmType type;
  Severity severity;
  int32_t eventType;      // IANAItuEventType
  int32_t probableCause;  // IANAItuProbableCause
  const char* name;       // as the control API and /metrics write it
  const char* description;
};

// The four types, by number - 1.
const AlarmTypeInfo& alarmTypeInfo(AlarmType type);

// DateAndTime (SNMPv2-TC) of `wallSeconds` in UTC, the 11-byte form with
// direction '+' and offset 0:00.
inline constexpr int32_t kDateAndTimeBytes = 11;
void dateAndTime(int64_t wallSeconds, uint8_t (&out)[kDateAndTimeBytes]);

// The instance of `alarm`'s row in alarmActiveTable (and ituAlarmActiveTable):
// the default list name (a zero-length string: one arc, 0), the date and
// time as a length-prefixed string (11 and its bytes) and the index.
inline constexpr int32_t kAlarmInstanceArcs = 1 + 1 + kDateAndTimeBytes + 1;
void alarmInstance(const ActiveAlarm& alarm, uint32_t (&arcs)[kAlarmInstanceArcs]);

// alarmActiveModelPointer: alarmModelNotificationId of the alarm's model in
// `state` (kModelStateActive for an active alarm, kModelStateClear in the
// clear notification): 1.3.6.1.2.1.118.1.1.2.1.3.0.MODEL.STATE.
Oid alarmModelPointer(AlarmType type, uint32_t state);

// alarmActiveResourceId: ifIndex.PORT.
Oid alarmResource(uint16_t port);

// Sends alarmActiveState (raised) or alarmClearState for `alarm` of the
// current element, when it serves the alarm views (kAlarmView; without
// them it keeps its alarms but notifies none): sysUpTime.0 (the element's uptime now),
// snmpTrapOID.0, then alarmActiveModelPointer and alarmActiveResourceId of the alarm's row, within
// the element's notification budget. Returns 0 (also when the element does not serve the alarm
// views), or -1 when nothing could be sent or the budget held a datagram back.
int sendAlarmNotification(const ActiveAlarm& alarm, bool raised);

}  // namespace otnsim
