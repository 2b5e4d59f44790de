#include "mib/alarms/alarm_objects.h"

namespace otnsim {
namespace {

// IANAItuEventType and IANAItuProbableCause values.
constexpr int32_t kCommunicationsAlarm = 2;
constexpr int32_t kEquipmentAlarm = 5;
constexpr int32_t kLossOfSignalCause = 8;
constexpr int32_t kDegradedSignalCause = 3;
constexpr int32_t kFarEndReceiverFailureCause = 4;
constexpr int32_t kTransmitterFailureCause = 67;

constexpr AlarmTypeInfo kTypes[kAlarmTypes] = {
    {AlarmType::kLossOfSignal, Severity::kCritical, kCommunicationsAlarm, kLossOfSignalCause,
     "lossOfSignal", "Loss of signal"},
    {AlarmType::kLowReceivedPower, Severity::kMajor, kCommunicationsAlarm, kDegradedSignalCause,
     "lowReceivedPower", "Low received power"},
    {AlarmType::kBackwardDefect, Severity::kMinor, kCommunicationsAlarm,
     kFarEndReceiverFailureCause, "backwardDefect", "Backward defect"},
    {AlarmType::kTransmitterFailure, Severity::kMajor, kEquipmentAlarm, kTransmitterFailureCause,
     "transmitterFailure", "Transmitter failure"},
};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
void civilFromDays(int64_t days, int64_t* year, uint32_t* month, uint32_t* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  *day = static_cast<uint32_t>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  *month = static_cast<uint32_t>(shifted < 10 ? shifted + 3 : shifted - 9);
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

const AlarmTypeInfo& alarmTypeInfo(AlarmType type) {
  const auto number = static_cast<int32_t>(type);
  return kTypes[number >= 1 && number <= kAlarmTypes ? number - 1 : 0];
}

void dateAndTime(int64_t wallSeconds, uint8_t (&out)[kDateAndTimeBytes]) {
  int64_t days = wallSeconds / 86400;
  int64_t seconds = wallSeconds % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  int64_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  civilFromDays(days, &year, &month, &day);
  if (year < 0) year = 0;
  if (year > 65535) year = 65535;
  out[0] = static_cast<uint8_t>(year >> 8);
  out[1] = static_cast<uint8_t>(year & 0xFF);
  out[2] = static_cast<uint8_t>(month);
  out[3] = static_cast<uint8_t>(day);
  out[4] = static_cast<uint8_t>(seconds / 3600);
  out[5] = static_cast<uint8_t>(seconds / 60 % 60);
  out[6] = static_cast<uint8_t>(seconds % 60);
  out[7] = 0;
  out[8] = '+';
  out[9] = 0;
  out[10] = 0;
}

void alarmInstance(const ActiveAlarm& alarm, uint32_t (&arcs)[kAlarmInstanceArcs]) {
  uint8_t date[kDateAndTimeBytes];
  dateAndTime(alarm.raisedWall, date);
  arcs[0] = 0;
  arcs[1] = kDateAndTimeBytes;
  for (int32_t i = 0; i < kDateAndTimeBytes; ++i) arcs[2 + i] = date[i];
  arcs[kAlarmInstanceArcs - 1] = alarm.index;
}

Oid alarmModelPointer(AlarmType type, uint32_t state) {
  return child(kAlarmModelEntry, {3, 0, static_cast<uint32_t>(type), state});
}

Oid alarmResource(uint16_t port) {
  return child(kIfIndexColumn, {port});
}

}  // namespace otnsim
