/*
 * Turns one alarm into the identifiers, timestamp bytes and notification that managers see. The
 * row instance is built from the alarm's raise time and index, and the notification code appends
 * it to a column's OID. Sending pairs two such names with pointers to the alarm's model and port,
 * encodes them into a stack buffer and hands the result on for distribution. The alarm type table
 * is constant, and the current element is consulted just to decide whether to send.
 */
#include "mib/alarms/alarm_objects.h"

#include <ctime>

#include "codec/tags.h"
#include "engine/uptime_clock.h"
#include "mib/standard_views/standard_views.h"
#include "notify/notification.h"
#include "state/element.h"

namespace otnsim {
namespace {

// IANAItuEventType and IANAItuProbableCause (IANA-ITU-ALARM-TC-MIB).
constexpr int32_t kCommunicationsAlarm = 2;
constexpr int32_t kEquipmentAlarm = 5;
constexpr int32_t kDegradedSignal = 3;
constexpr int32_t kFarEndReceiverFailure = 4;
constexpr int32_t kLossOfSignalCause = 8;
constexpr int32_t kTransmitterFailureCause = 67;

// Rows must stay in the order of the types' numbers: alarmTypeInfo indexes by number - 1 and does
// not compare the type field.
constexpr AlarmTypeInfo kAlarmTypeInfo[kAlarmTypes] = {
    // type                           severity            event type            probable cause
    {AlarmType::kLossOfSignal, Severity::kCritical, kCommunicationsAlarm, kLossOfSignalCause,
     "lossOfSignal", "Loss of signal: the port receives no light"},
    {AlarmType::kLowReceivedPower, Severity::kMajor, kCommunicationsAlarm, kDegradedSignal,
     "lowReceivedPower",
     "Low received power: the port receives more than 3 dB less than commissioned"},
    {AlarmType::kBackwardDefect, Severity::kMinor, kCommunicationsAlarm, kFarEndReceiverFailure,
     "backwardDefect", "Backward defect: the far end of the port's link receives no signal"},
    {AlarmType::kTransmitterFailure, Severity::kMajor, kEquipmentAlarm, kTransmitterFailureCause,
     "transmitterFailure", "Transmitter failure: the port launches no light"},
};

// alarmActiveTable's columns that the notifications carry.
constexpr uint32_t kResourceIdColumn = 10;
constexpr uint32_t kModelPointerColumn = 13;
constexpr uint32_t kModelNotificationIdColumn = 3;

// Gives 26 arcs: 11 of the entry, 1 for the column and 14 of the row's instance.
Oid columnInstance(uint32_t column, const ActiveAlarm& alarm) {
  Oid name = child(kAlarmActiveEntry, {column});
  uint32_t arcs[kAlarmInstanceArcs];
  alarmInstance(alarm, arcs);
  for (uint32_t arc : arcs) name.subIds[name.count++] = arc;
  return name;
}

}  // namespace

const AlarmTypeInfo& alarmTypeInfo(AlarmType type) {
  const auto number = static_cast<int32_t>(type);
  // Type 2 reads row 1; a number outside 1 to kAlarmTypes falls back to row 0, so the index stays
  // in bounds.
  return kAlarmTypeInfo[number >= 1 && number <= kAlarmTypes ? number - 1 : 0];
}

void dateAndTime(int64_t wallSeconds, uint8_t (&out)[kDateAndTimeBytes]) {
  const auto seconds = static_cast<time_t>(wallSeconds);
  std::tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) utc = std::tm{};
  // tm_year counts from 1900: 124 becomes 2024, written high byte first as 7, 232.
  const int32_t year = utc.tm_year + 1900;
  // SNMPv2-TC DateAndTime: year (2 bytes), month, day, hour, minutes,
  // seconds, deci-seconds, direction from UTC, hours and minutes from UTC.
  out[0] = static_cast<uint8_t>((year >> 8) & 0xFF);
  out[1] = static_cast<uint8_t>(year & 0xFF);
  // tm_mon runs from 0, DateAndTime's month from 1.
  out[2] = static_cast<uint8_t>(utc.tm_mon + 1);
  out[3] = static_cast<uint8_t>(utc.tm_mday);
  out[4] = static_cast<uint8_t>(utc.tm_hour);
  out[5] = static_cast<uint8_t>(utc.tm_min);
  out[6] = static_cast<uint8_t>(utc.tm_sec);
  out[7] = 0;
  out[8] = '+';
  out[9] = 0;
  out[10] = 0;
}

void alarmInstance(const ActiveAlarm& alarm, uint32_t (&arcs)[kAlarmInstanceArcs]) {
  uint8_t when[kDateAndTimeBytes];
  dateAndTime(alarm.raisedWall, when);
  arcs[0] = 0;  // the default list: a zero-length alarmListName
  arcs[1] = kDateAndTimeBytes;
  for (int32_t i = 0; i < kDateAndTimeBytes; ++i) arcs[2 + i] = when[i];
  // The time has whole seconds only, so for alarms raised in the same second this is the one arc
  // that can differ.
  arcs[2 + kDateAndTimeBytes] = alarm.index;
}

Oid alarmModelPointer(AlarmType type, uint32_t state) {
  return child(kAlarmModelEntry,
               {kModelNotificationIdColumn, 0, static_cast<uint32_t>(type), state});
}

Oid alarmResource(uint16_t port) {
  return child(kIfIndexColumn, {port});
}

int sendAlarmNotification(const ActiveAlarm& alarm, bool raised) {
  if ((currentElement().standardViews & kAlarmView) == 0) return 0;
  const Oid names[2] = {columnInstance(kModelPointerColumn, alarm),
                        columnInstance(kResourceIdColumn, alarm)};
  // The state differs between raise and clear, but the row names do not: both use the raise time.
  const Oid pointer = alarmModelPointer(alarm.type, raised ? kModelStateActive : kModelStateClear);
  const Oid resource = alarmResource(alarm.port);
  VarValue values[2];
  values[0].tag = tag::kObjectId;
  // The values point into the local OIDs, which must outlive buildNotification; the value field
  // carries the arc count.
  values[0].data = reinterpret_cast<uintptr_t>(pointer.subIds);
  values[0].value = pointer.count;
  values[1].tag = tag::kObjectId;
  values[1].data = reinterpret_cast<uintptr_t>(resource.subIds);
  values[1].value = resource.count;
  uint8_t message[kMaxMessageSize];
  // Passed in as the buffer's capacity, then used as the length of the built message.
  int32_t length = kMaxMessageSize;
  if (buildNotification(raised ? kAlarmActiveState : kAlarmClearState, names, values, 2, message,
                        &length) != 0) {
    return -1;
  }
  return distributeNotification(message, length, 0);
}

}  // namespace otnsim
