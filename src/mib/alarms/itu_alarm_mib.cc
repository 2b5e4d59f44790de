// ITU-ALARM-MIB (RFC 3877): each alarm model's ITU view (per severity: its
// event type, probable cause and text), the ITU columns of the current
// element's active alarms and its counts by severity.
#include <array>
#include <cstdint>

#include "codec/tags.h"
#include "mib/alarms/alarm_rows.h"
#include "mib/object_rows.h"
#include "mib/standard_views/standard_views.h"
#include "mib/standard_views/view_values.h"

namespace otnsim {
namespace {

constexpr Oid kItuActiveStatsEntry = oid({1, 3, 6, 1, 2, 1, 121, 1, 2, 2, 1});
constexpr Oid kZeroDotZeroOid = oid({0, 0});

// ItuTrendIndication noChange: an alarm's severity never changes.
constexpr int32_t kNoChange = 2;

// The severities of ituAlarmActiveStatsTable's columns, in their order.
constexpr Severity kStatsSeverities[] = {Severity::kIndeterminate, Severity::kCritical,
                                         Severity::kMajor, Severity::kMinor, Severity::kWarning};

// ituAlarmTable's instance of each model state: (0, model, severity).
const std::array<InstanceIndex, 2 * kAlarmTypes>& ituRows() {
  static const auto rows = [] {
    std::array<InstanceIndex, 2 * kAlarmTypes> made{};
    for (uint32_t model = 1; model <= static_cast<uint32_t>(kAlarmTypes); ++model) {
      for (uint32_t state : {kModelStateClear, kModelStateActive}) {
        const auto severity =
            static_cast<uint32_t>(modelStateSeverity(static_cast<AlarmType>(model), state));
        made[(model - 1) * 2 + state - 1] = InstanceIndex{{0, model, severity}, 3};
      }
    }
    return made;
  }();
  return rows;
}

int ituInstances(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out, int mode) {
  return staticInstances(ituRows(), suffix, suffixLength, out, mode);
}

int32_t ituGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  if (instance->count != 3) return errorStatus::genErr;
  // The model state of the row's severity.
  uint32_t state = 0;
  for (const InstanceIndex& row : ituRows()) {
    if (row.subIds[1] == instance->subIds[1] && row.subIds[2] == instance->subIds[2]) {
      state = row.subIds[2] == static_cast<uint32_t>(Severity::kCleared) ? kModelStateClear
                                                                         : kModelStateActive;
    }
  }
  if (state == 0) return errorStatus::genErr;
  const auto type = static_cast<AlarmType>(instance->subIds[1]);
  const AlarmTypeInfo& info = alarmTypeInfo(type);
  switch (lastArc(object)) {
    case 2:  // ituAlarmEventType
      setNumber(value, tag::kInteger, info.eventType);
      return errorStatus::noError;
    case 3:  // ituAlarmProbableCause
      setNumber(value, tag::kInteger, info.probableCause);
      return errorStatus::noError;
    case 4:  // ituAlarmAdditionalText
      setTextValue(value, info.description);
      return errorStatus::noError;
    case 5: {  // ituAlarmGenericModel: the model's row of that state
      const Oid pointer = alarmModelPointer(type, state);
      setOidValue(value, pointer);
      return errorStatus::noError;
    }
    default:
      return errorStatus::genErr;
  }
}

int32_t ituActiveGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  if (activeAlarmAt(instance) == nullptr) return errorStatus::genErr;
  if (lastArc(object) == 1) {  // ituAlarmActiveTrendIndication
    setNumber(value, tag::kInteger, kNoChange);
    return errorStatus::noError;
  }
  // The detector (of security alarms), the service provider and the
  // service user: none.
  setOidValue(value, kZeroDotZeroOid);
  return errorStatus::noError;
}

int32_t ituStatsGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  const uint32_t column = lastArc(object);
  if (column < 1 || column > 10) return errorStatus::genErr;
  const Severity severity = kStatsSeverities[(column - 1) % 5];
  const ElementAlarms* alarms = currentElement().alarms.get();
  uint32_t count = 0;
  if (alarms != nullptr && column <= 5) {
    for (const ActiveAlarm& alarm : alarms->active) {
      if (alarmTypeInfo(alarm.type).severity == severity) ++count;
    }
  } else if (alarms != nullptr) {
    count = alarms->raisedBySeverity[static_cast<uint32_t>(severity)];
  }
  // The current counts are Gauge32, the counts since start ZeroBasedCounter32
  // (a Gauge32 too).
  setNumber(value, tag::kGauge32, count);
  return errorStatus::noError;
}

constexpr uint32_t kView = kOpenView;

constexpr MibObject ituColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kItuAlarmEntry, column, tag, kView, ituGet, &ituAlarmIndex);
}

constexpr MibObject activeColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kItuAlarmActiveEntry, column, tag, kView, ituActiveGet, &alarmActiveIndex);
}

constexpr MibObject statsColumn(uint32_t column) {
  return generatedColumn(kItuActiveStatsEntry, column, tag::kGauge32, kView, ituStatsGet,
                         &alarmListIndex);
}

// clang-format off
constexpr MibObject ituAlarmObjects[] = {
    ituColumn(2, tag::kInteger),        // ituAlarmEventType
    ituColumn(3, tag::kInteger),        // ituAlarmProbableCause
    ituColumn(4, tag::kOctetString),    // ituAlarmAdditionalText
    ituColumn(5, tag::kObjectId),       // ituAlarmGenericModel
    activeColumn(1, tag::kInteger),     // ituAlarmActiveTrendIndication
    activeColumn(2, tag::kObjectId),    // ituAlarmActiveDetector
    activeColumn(3, tag::kObjectId),    // ituAlarmActiveServiceProvider
    activeColumn(4, tag::kObjectId),    // ituAlarmActiveServiceUser
    statsColumn(1),                     // ituAlarmActiveStatsIndeterminateCurrent
    statsColumn(2),                     // ituAlarmActiveStatsCriticalCurrent
    statsColumn(3),                     // ituAlarmActiveStatsMajorCurrent
    statsColumn(4),                     // ituAlarmActiveStatsMinorCurrent
    statsColumn(5),                     // ituAlarmActiveStatsWarningCurrent
    statsColumn(6),                     // ituAlarmActiveStatsIndeterminates
    statsColumn(7),                     // ituAlarmActiveStatsCriticals
    statsColumn(8),                     // ituAlarmActiveStatsMajors
    statsColumn(9),                     // ituAlarmActiveStatsMinors
    statsColumn(10),                    // ituAlarmActiveStatsWarnings
};
// clang-format on

static_assert(namesAscending(ituAlarmObjects));

}  // namespace

InstanceTable ituAlarmIndex{.count = kGeneratorForm, .generator = ituInstances};

std::span<const MibObject> ituAlarmMibRows() {
  return ituAlarmObjects;
}

}  // namespace otnsim
