// ALARM-MIB (RFC 3877): the alarm models of the four alarm types, the
// current element's active alarms, their variables and statistics, and the
// alarms it cleared lately (the process's clear history).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec/tags.h"
#include "mib/alarms/alarm_rows.h"
#include "mib/alarms/clear_history.h"
#include "mib/object_rows.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "mib/standard_views/view_values.h"

namespace otnsim {
namespace {

constexpr Oid kAlarmObjects = child(kAlarmMib, {1});
constexpr Oid kModel = child(kAlarmObjects, {1});
constexpr Oid kActive = child(kAlarmObjects, {2});
constexpr Oid kActiveVariableEntry = child(kActive, {3, 1});
constexpr Oid kActiveStatsEntry = child(kActive, {4, 1});
constexpr Oid kClear = child(kAlarmObjects, {3});
constexpr Oid kClearEntry = child(kClear, {2, 1});
constexpr Oid kZeroDotZeroOid = oid({0, 0});
constexpr Oid kSysUpTimeInstance = oid({1, 3, 6, 1, 2, 1, 1, 3, 0});
constexpr Oid kSnmpTrapOidInstance = oid({1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0});

// InetAddressType, RowStatus and alarmActiveVariableValueType values.
constexpr int32_t kInetIpv4 = 1;
constexpr int32_t kInetIpv6 = 2;
constexpr int32_t kRowActive = 1;
constexpr int32_t kValueTimeTicks = 3;
constexpr int32_t kValueObjectId = 7;

// The variables of an active alarm's row, as its notification carries them
// in an SNMPv2-Trap-PDU: sysUpTime.0, snmpTrapOID.0, then the alarm's
// alarmActiveModelPointer and alarmActiveResourceId.
constexpr uint32_t kVariables = 4;
constexpr uint32_t kUptimeVariable = 1;
// Unsigned form of the byte count, so that it compares with suffix arcs without mixing signs.
constexpr uint32_t kDateArcs = kDateAndTimeBytes;

// setOidValue leaves the value pointing into this buffer, so an object identifier must be used
// before the next one is set on the same thread.
thread_local Oid oidBuffer;
// Shared by the getters that format a text and by setTextValue, which recognises the buffer by its
// address. Longer texts are cut to 159 characters and the NUL.
thread_local char textBuffer[160];
thread_local uint8_t addressBuffer[16];

void setNothing(VarValue* value) {
  setBytes(value, addressBuffer, 0);
}

// The element's address: InetAddressType and InetAddress.
void setAddressType(VarValue* value) {
  setNumber(value, tag::kInteger, currentElement().address.isV4() ? kInetIpv4 : kInetIpv6);
}

void setAddress(VarValue* value) {
  const IpAddress& address = currentElement().address;
  if (address.isV4()) {
    // An IPv4 address sits in the last four of the sixteen bytes, hence the offset 12.
    std::memcpy(addressBuffer, address.bytes + 12, 4);
    setBytes(value, addressBuffer, 4);
  } else {
    std::memcpy(addressBuffer, address.bytes, 16);
    setBytes(value, addressBuffer, 16);
  }
}

// "ots1: " and the type's text: the port's ifName while the element's
// profile has the port, else its number.
void setAlarmDescription(VarValue* value, AlarmType type, uint16_t port) {
  const char* text = alarmTypeInfo(type).description;
  PortPlace place;
  char name[16];
  // The order matters: writeIfName reads the place that placePort fills. A port that has a place
  // but yields no name also falls back to its number.
  if (placePort(viewedProfile(), port, &place) && writeIfName(place, name) > 0) {
    std::snprintf(textBuffer, sizeof textBuffer, "%s: %s", name, text);
  } else {
    std::snprintf(textBuffer, sizeof textBuffer, "port %u: %s", unsigned{port}, text);
  }
  setTextValue(value, textBuffer);
}

void setModelPointer(VarValue* value, AlarmType type, uint32_t state) {
  const Oid pointer = alarmModelPointer(type, state);
  setOidValue(value, pointer);
}

void setResource(VarValue* value, uint16_t port) {
  const Oid resource = alarmResource(port);
  setOidValue(value, resource);
}

// The alarm type of a model index, false for none.
bool modelType(uint32_t model, AlarmType* type) {
  // The range is checked before the cast, so that *type only ever receives 1 to kAlarmTypes; on
  // false it keeps the caller's value.
  if (model < 1 || model > static_cast<uint32_t>(kAlarmTypes)) return false;
  *type = static_cast<AlarmType>(model);
  return true;
}

// --- scalars

int32_t alarmScalarGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  const ElementAlarms* alarms = currentElement().alarms.get();
  // The key joins the last two arcs of the scalar's name, as group times 100 plus object: a name
  // ending in 2, 5 gives 205. A scalar added to alarmObjects needs its case here, or it answers
  // genErr.
  switch (object->name.subIds[object->name.count - 2] * 100 + lastArc(object)) {
    case 101:  // alarmModelLastChanged: the models never change
      setNumber(value, tag::kTimeTicks, 0);
      return errorStatus::noError;
    case 201:  // alarmActiveLastChanged
      // An element without an alarm record has had no change to report and reads 0.
      setNumber(value, tag::kTimeTicks, alarms != nullptr ? alarms->lastChanged : 0);
      return errorStatus::noError;
    case 205:  // alarmActiveOverflow: the table takes every alarm
      setNumber(value, tag::kCounter32, 0);
      return errorStatus::noError;
    case 301:  // alarmClearMaximum
      setNumber(value, tag::kGauge32, kMaxClearedAlarms);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

// --- alarmModelTable

int32_t modelGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  AlarmType type = AlarmType::kLossOfSignal;
  // The instance is the list arc, the model index and the state number. The count is tested first
  // because the two later arcs are read from it.
  if (instance->count != 3 || !modelType(instance->subIds[1], &type)) return errorStatus::genErr;
  const uint32_t state = instance->subIds[2];
  const bool clear = state == kModelStateClear;
  switch (lastArc(object)) {
    case 3:  // alarmModelNotificationId
      setOidValue(value, clear ? kAlarmClearState : kAlarmActiveState);
      return errorStatus::noError;
    case 4:  // alarmModelVarbindIndex: the notification itself tells the state
      setNumber(value, tag::kGauge32, 0);
      return errorStatus::noError;
    case 5:  // alarmModelVarbindValue
      setNumber(value, tag::kInteger, 0);
      return errorStatus::noError;
    case 6:  // alarmModelDescription
      std::snprintf(textBuffer, sizeof textBuffer, "%s%s", clear ? "Cleared: " : "",
                    alarmTypeInfo(type).description);
      setTextValue(value, textBuffer);
      return errorStatus::noError;
    case 7: {  // alarmModelSpecificPointer: the model's ituAlarmEntry row
      // Column 2 of the target row, then that row's index: the list arc 0, the model, and the
      // severity belonging to this state. A clear state therefore points at the row with the
      // cleared severity, not the type's own.
      const uint32_t arcs[] = {2, 0, static_cast<uint32_t>(type),
                               static_cast<uint32_t>(modelStateSeverity(type, state))};
      setOidValue(value, kItuAlarmEntry, arcs, 4);
      return errorStatus::noError;
    }
    case 8:  // alarmModelVarbindSubtree
      setOidValue(value, kZeroDotZeroOid);
      return errorStatus::noError;
    case 9:  // alarmModelResourcePrefix
      setOidValue(value, kIfIndexColumn);
      return errorStatus::noError;
    case 10:  // alarmModelRowStatus
      setNumber(value, tag::kInteger, kRowActive);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

// --- alarmActiveTable

int32_t activeGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  // The alarm is searched for again from the instance on each get, because the generated index
  // hands over arcs and not a pointer.
  const ActiveAlarm* alarm = activeAlarmAt(instance);
  if (alarm == nullptr) return errorStatus::genErr;
  switch (lastArc(object)) {
    case 4:  // alarmActiveEngineID: a community-based agent has none
    case 7:  // alarmActiveContextName: the default context
      setNothing(value);
      return errorStatus::noError;
    case 5:
      setAddressType(value);
      return errorStatus::noError;
    case 6:
      setAddress(value);
      return errorStatus::noError;
    case 8:  // alarmActiveVariables
      setNumber(value, tag::kGauge32, kVariables);
      return errorStatus::noError;
    case 9:  // alarmActiveNotificationID
      setOidValue(value, kAlarmActiveState);
      return errorStatus::noError;
    case 10:
      setResource(value, alarm->port);
      return errorStatus::noError;
    case 11:
      setAlarmDescription(value, alarm->type, alarm->port);
      return errorStatus::noError;
    case 12:  // alarmActiveLogPointer: no notification log
      setOidValue(value, kZeroDotZeroOid);
      return errorStatus::noError;
    case 13:
      setModelPointer(value, alarm->type, kModelStateActive);
      return errorStatus::noError;
    case 14: {  // alarmActiveSpecificPointer: its ituAlarmActiveTable row
      uint32_t arcs[kAlarmInstanceArcs];
      alarmInstance(*alarm, arcs);
      // The target row has the same index as this one, so the alarm's own instance arcs are
      // appended unchanged to column 1 of the other table.
      setOidValue(value, child(kItuAlarmActiveEntry, {1}), arcs, kAlarmInstanceArcs);
      return errorStatus::noError;
    }
    default:
      return errorStatus::genErr;
  }
}

// --- alarmActiveVariableTable: (0, alarmActiveIndex, variable)

const ActiveAlarm* alarmOfIndex(uint32_t index) {
  const ElementAlarms* alarms = currentElement().alarms.get();
  if (alarms == nullptr) return nullptr;
  // A linear scan, because the list is ordered by date and time before index, so the index alone
  // gives no order to search by.
  for (const ActiveAlarm& alarm : alarms->active) {
    if (alarm.index == index) return &alarm;
  }
  return nullptr;
}

// The variables a column has a value in: every one, the time ticks alone
// (sysUpTime), or the object identifiers.
enum class Variables { kEvery, kTicks, kIdentifiers };

bool holds(Variables which, uint32_t variable) {
  // The range test comes before the choice of column, so variable 0 or 5 is refused for each kind.
  if (variable < 1 || variable > kVariables) return false;
  switch (which) {
    case Variables::kTicks:
      return variable == kUptimeVariable;
    case Variables::kIdentifiers:
      return variable != kUptimeVariable;
    default:
      return true;
  }
}

// One generator per kind of column, so that a walk skips the variables a column has no value for.
// With alarms 5 and 7, the successor of (0, 5, 1) is (0, 5, 2) in the identifier column but (0, 7,
// 1) in the time ticks column.
template <Variables Which>
int variableInstances(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out, int mode) {
  const ElementAlarms* alarms = currentElement().alarms.get();
  if (alarms == nullptr) return -1;
  if (mode == kGeneratorExact) {
    // The length test must stay first: the others read suffix[0] to suffix[2].
    if (suffixLength != 3 || suffix[0] != 0 || !holds(Which, suffix[2]) ||
        alarmOfIndex(suffix[1]) == nullptr) {
      return -1;
    }
    *out = InstanceIndex{{0, suffix[1], suffix[2]}, 3};
    return 0;
  }
  // The least (index, variable) after the suffix, over the alarms in any order.
  bool found = false;
  InstanceIndex best;
  for (const ActiveAlarm& alarm : alarms->active) {
    for (uint32_t variable = 1; variable <= kVariables; ++variable) {
      if (!holds(Which, variable)) continue;
      const InstanceIndex candidate{{0, alarm.index, variable}, 3};
      // An empty suffix is a proper prefix of each candidate, so compareOid gives 1 and nothing is
      // skipped: the walk then begins at the lowest alarm index.
      if (compareOid(candidate.subIds, 3, suffix, suffixLength) <= 0) continue;
      // The list is not in index order, so the first match is not enough and the smallest one has
      // to be kept. `best` is read only once `found` is set.
      if (!found || compareOid(candidate.subIds, 3, best.subIds, 3) < 0) best = candidate;
      found = true;
      break;  // the alarm's later variables sort after this one
    }
  }
  if (!found) return -1;
  *out = best;
  return 0;
}

// The three tables differ only in the variables they admit. A column must be given the one that
// matches what variableGet can answer for it.
InstanceTable everyVariableIndex{.count = kGeneratorForm,
                                 .generator = variableInstances<Variables::kEvery>};
InstanceTable ticksVariableIndex{.count = kGeneratorForm,
                                 .generator = variableInstances<Variables::kTicks>};
InstanceTable identifierVariableIndex{.count = kGeneratorForm,
                                      .generator = variableInstances<Variables::kIdentifiers>};

int32_t variableGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  if (instance->count != 3) return errorStatus::genErr;
  const ActiveAlarm* alarm = alarmOfIndex(instance->subIds[1]);
  const uint32_t variable = instance->subIds[2];
  // The alarm may be absent for a given index, and the arcs below are built from it, so this test
  // has to precede them.
  if (alarm == nullptr || !holds(Variables::kEvery, variable)) return errorStatus::genErr;
  uint32_t arcs[kAlarmInstanceArcs];
  alarmInstance(*alarm, arcs);
  switch (lastArc(object)) {
    case 2:  // alarmActiveVariableID
      if (variable == kUptimeVariable) {
        setOidValue(value, kSysUpTimeInstance);
      } else if (variable == 2) {
        setOidValue(value, kSnmpTrapOidInstance);
      } else {
        // Variables 3 and 4 name columns 13 and 10 of this same alarm's row in alarmActiveTable,
        // so the alarm's instance arcs complete the identifier.
        setOidValue(value, child(kAlarmActiveEntry, {variable == 3 ? 13u : 10u}), arcs,
                    kAlarmInstanceArcs);
      }
      return errorStatus::noError;
    case 3:  // alarmActiveVariableValueType
      setNumber(value, tag::kInteger,
                variable == kUptimeVariable ? kValueTimeTicks : kValueObjectId);
      return errorStatus::noError;
    case 6:  // alarmActiveVariableTimeTicksVal: the uptime of the raise
      // The variable is not looked at here: ticksVariableIndex gives this column instances for
      // variable 1 alone.
      setNumber(value, tag::kTimeTicks, alarm->raisedUptime);
      return errorStatus::noError;
    case 10:  // alarmActiveVariableOidVal
      // Variable 1 would fall into the last branch; identifierVariableIndex keeps it out of this
      // column, leaving 2, 3 and 4.
      if (variable == 2) {
        setOidValue(value, kAlarmActiveState);
      } else if (variable == 3) {
        setModelPointer(value, alarm->type, kModelStateActive);
      } else {
        setResource(value, alarm->port);
      }
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

// --- alarmActiveStatsTable

int32_t activeStatsGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  const ElementAlarms* alarms = currentElement().alarms.get();
  // A default record stands in for a missing one, so that the row exists with its initial values
  // on an element without alarms. It is declared outside the `if` because `alarms` points to it
  // until the return.
  const ElementAlarms none;
  if (alarms == nullptr) alarms = &none;
  switch (lastArc(object)) {
    case 1:  // alarmActiveStatsActiveCurrent
      setNumber(value, tag::kGauge32, static_cast<int64_t>(alarms->active.size()));
      return errorStatus::noError;
    case 2:  // alarmActiveStatsActives (ZeroBasedCounter32, a Gauge32)
      setNumber(value, tag::kGauge32, alarms->raised);
      return errorStatus::noError;
    case 3:
      setNumber(value, tag::kTimeTicks, alarms->lastRaise);
      return errorStatus::noError;
    case 4:
      setNumber(value, tag::kTimeTicks, alarms->lastClear);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

// --- alarmClearTable: (0, 11, date and time, index) of the clear history's
// entries of the current element, by (clearedWall, index).

// The instance of a cleared alarm.
InstanceIndex clearedInstance(const ClearedAlarm& entry) {
  uint8_t date[kDateAndTimeBytes];
  dateAndTime(entry.clearedWall, date);
  InstanceIndex instance;
  // Fourteen arcs in all: the list arc 0, the length 11, one arc for each date byte, and the
  // index. The year takes two of the bytes, so 2024 appears as 7, 232.
  instance.subIds[0] = 0;
  instance.subIds[1] = kDateAndTimeBytes;
  for (int32_t i = 0; i < kDateAndTimeBytes; ++i) instance.subIds[2 + i] = date[i];
  instance.subIds[kAlarmInstanceArcs - 1] = entry.index;
  instance.count = kAlarmInstanceArcs;
  return instance;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, uint32_t month, uint32_t day) {
  // Years are counted from March, which puts a leap day at the very end: January and February
  // belong to the year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted by 399 first to round down; year
  // -1 lands in era -1, not 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // Gives 0 for 1 March and 306 for 1 January; the factor 153 over 5 spreads the 30 and 31 day
  // months without a table.
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01 the year becomes 1969, era 4 and day
  // 135080 of it: 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

// The second of the date and time a suffix names (its arcs 2 .. 12), exact
// when the suffix holds a whole date and time as dateAndTime writes it;
// else a second at or before every date and time that sorts after it
// (the start of its year), which the caller steps on from.
int64_t secondOf(const uint32_t* suffix, int32_t suffixLength, bool* exact) {
  *exact = false;
  // Without two arcs that fit in bytes there is no year to start from, so the walk begins before
  // every entry. Half of INT64_MIN leaves room for the caller's decrement, which would overflow
  // from INT64_MIN itself.
  if (suffixLength < 4 || suffix[2] > 255 || suffix[3] > 255) return INT64_MIN / 2;
  const int64_t year = suffix[2] * 256 + suffix[3];
  const int64_t start = daysFromCivil(year, 1, 1) * 86400;
  // From here on all eleven date arcs are present, so d[0] to d[10] may be read.
  if (suffixLength < 2 + kDateAndTimeBytes) return start;
  const uint32_t* d = suffix + 2;
  // These bounds only keep the arithmetic sensible; whether the day exists in its month is settled
  // by the comparison below.
  if (d[2] < 1 || d[2] > 12 || d[3] < 1 || d[3] > 31 || d[4] > 23 || d[5] > 59 || d[6] > 60) {
    return start;
  }
  const int64_t second =
      daysFromCivil(year, d[2], d[3]) * 86400 + d[4] * 3600 + d[5] * 60 + int64_t{d[6]};
  uint8_t written[kDateAndTimeBytes];
  // Writing the second out again and comparing all eleven arcs catches what the bounds let
  // through: 31 February 2023 computes as 3 March and so does not match. It also covers the arcs
  // after the seconds, which do not enter the sum.
  dateAndTime(second, written);
  *exact = std::equal(written, written + kDateAndTimeBytes, d);
  return *exact ? second : start;
}

// An exact request turns the arcs back into the history's key of element, second and index. A next
// request picks a key at or before the answer, then steps through the history until an instance
// sorts after the suffix.
int clearInstances(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out, int mode) {
  const uint32_t number = currentElement().number;
  ClearedAlarm entry;
  if (mode == kGeneratorExact) {
    bool exact = false;
    if (suffixLength != kAlarmInstanceArcs || suffix[0] != 0 || suffix[1] != kDateArcs) {
      return -1;
    }
    const int64_t second = secondOf(suffix, suffixLength, &exact);
    // `exact` is tested before the search, because otherwise `second` is merely the start of a
    // year and could hit an unrelated entry.
    if (!exact || !clearHistory.find(number, second, suffix[kAlarmInstanceArcs - 1], &entry)) {
      return -1;
    }
    *out = clearedInstance(entry);
    return 0;
  }
  // Where to start: the first entry, or the first of the second the suffix
  // names; then on to the first entry whose instance sorts after it.
  int64_t wall = INT64_MIN;
  uint32_t index = 0;
  // Each instance here starts with 0, 11, so a larger first or second arc leaves nothing after it.
  // A smaller second arc, or none, keeps the initial key and starts at the first entry.
  if (suffixLength > 0 && suffix[0] > 0) return -1;
  if (suffixLength > 1 && suffix[1] > kDateArcs) return -1;
  if (suffixLength > 1 && suffix[1] == kDateArcs) {
    bool exact = false;
    wall = secondOf(suffix, suffixLength, &exact);
    // Only a full instance of fourteen arcs supplies an index to continue after. A suffix that is
    // shorter, longer or inexact has to start before the whole second.
    if (exact && suffixLength == kAlarmInstanceArcs) {
      index = suffix[kAlarmInstanceArcs - 1];
    } else {
      // The key just before each entry of that second: for second 1000 it becomes (999,
      // 4294967295), so index 0 of second 1000 is still ahead.
      --wall;
      index = UINT32_MAX;
    }
  }
  // The comparison cannot be dropped: after an inexact suffix the walk starts at the beginning of
  // the year and meets entries that sort before the suffix. Feeding each entry's own key back
  // moves the walk forward.
  while (clearHistory.next(number, wall, index, &entry)) {
    const InstanceIndex candidate = clearedInstance(entry);
    if (compareOid(candidate.subIds, candidate.count, suffix, suffixLength) > 0) {
      *out = candidate;
      return 0;
    }
    wall = entry.clearedWall;
    index = entry.index;
  }
  return -1;
}

InstanceTable alarmClearIndex{.count = kGeneratorForm, .generator = clearInstances};

int32_t clearGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  bool exact = false;
  ClearedAlarm entry;
  if (instance->count != kAlarmInstanceArcs) return errorStatus::genErr;
  // Goes back from instance to history key as clearInstances does; an entry no longer found
  // answers genErr.
  const int64_t second = secondOf(instance->subIds, instance->count, &exact);
  if (!exact || !clearHistory.find(currentElement().number, second,
                                   instance->subIds[kAlarmInstanceArcs - 1], &entry)) {
    return errorStatus::genErr;
  }
  switch (lastArc(object)) {
    case 3:  // alarmClearEngineID
    case 6:  // alarmClearContextName
      setNothing(value);
      return errorStatus::noError;
    case 4:
      setAddressType(value);
      return errorStatus::noError;
    case 5:
      setAddress(value);
      return errorStatus::noError;
    case 7:  // alarmClearNotificationID
      setOidValue(value, kAlarmClearState);
      return errorStatus::noError;
    case 8:
      setResource(value, entry.port);
      return errorStatus::noError;
    case 9:  // alarmClearLogIndex: no notification log
      setNumber(value, tag::kGauge32, 0);
      return errorStatus::noError;
    case 10:
      setModelPointer(value, entry.type, kModelStateClear);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

constexpr uint32_t kView = kOpenView;
constexpr uint8_t kInt = tag::kInteger;
constexpr uint8_t kText = tag::kOctetString;
constexpr uint8_t kOid = tag::kObjectId;
constexpr uint8_t kGauge = tag::kGauge32;
// Does not clash with Variables::kTicks, whose enumeration is scoped.
constexpr uint8_t kTicks = tag::kTimeTicks;

// No test or commit handler is set and access keeps its read-only default. The write view is
// filled all the same, so that a write lookup can find the object instead of reporting it absent.
constexpr MibObject scalar(const Oid& parent, uint32_t arc, int32_t tag) {
  return {.name = child(parent, {arc}),
          .tag = tag,
          .get = alarmScalarGet,
          .readView = kView,
          .writeView = kView,
          .instances = &scalarInstances};
}

constexpr MibObject modelColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kAlarmModelEntry, column, tag, kView, modelGet, &alarmModelIndex);
}

constexpr MibObject activeColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kAlarmActiveEntry, column, tag, kView, activeGet, &alarmActiveIndex);
}

// The index is a parameter here, unlike in the other column helpers, because the columns of this
// table hold values for different variables.
constexpr MibObject variableColumn(uint32_t column, int32_t tag, InstanceTable* instances) {
  return generatedColumn(kActiveVariableEntry, column, tag, kView, variableGet, instances);
}

// The statistics are kept per alarm list, so the single row of alarmListIndex is the whole index.
constexpr MibObject statsColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kActiveStatsEntry, column, tag, kView, activeStatsGet, &alarmListIndex);
}

constexpr MibObject clearColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kClearEntry, column, tag, kView, clearGet, &alarmClearIndex);
}

// clang-format off
constexpr MibObject alarmObjects[] = {
    scalar(kModel, 1, kTicks),                // alarmModelLastChanged
    modelColumn(3,  kOid),                    // alarmModelNotificationId
    modelColumn(4,  kGauge),                  // alarmModelVarbindIndex
    modelColumn(5,  kInt),                    // alarmModelVarbindValue
    modelColumn(6,  kText),                   // alarmModelDescription
    modelColumn(7,  kOid),                    // alarmModelSpecificPointer
    modelColumn(8,  kOid),                    // alarmModelVarbindSubtree
    modelColumn(9,  kOid),                    // alarmModelResourcePrefix
    modelColumn(10, kInt),                    // alarmModelRowStatus
    scalar(kActive, 1, kTicks),               // alarmActiveLastChanged
    activeColumn(4,  kText),                  // alarmActiveEngineID
    activeColumn(5,  kInt),                   // alarmActiveEngineAddressType
    activeColumn(6,  kText),                  // alarmActiveEngineAddress
    activeColumn(7,  kText),                  // alarmActiveContextName
    activeColumn(8,  kGauge),                 // alarmActiveVariables
    activeColumn(9,  kOid),                   // alarmActiveNotificationID
    activeColumn(10, kOid),                   // alarmActiveResourceId
    activeColumn(11, kText),                  // alarmActiveDescription
    activeColumn(12, kOid),                   // alarmActiveLogPointer
    activeColumn(13, kOid),                   // alarmActiveModelPointer
    activeColumn(14, kOid),                   // alarmActiveSpecificPointer
    variableColumn(2,  kOid,   &everyVariableIndex),       // alarmActiveVariableID
    variableColumn(3,  kInt,   &everyVariableIndex),       // alarmActiveVariableValueType
    variableColumn(6,  kTicks, &ticksVariableIndex),       // alarmActiveVariableTimeTicksVal
    variableColumn(10, kOid,   &identifierVariableIndex),  // alarmActiveVariableOidVal
    statsColumn(1, kGauge),                   // alarmActiveStatsActiveCurrent
    statsColumn(2, kGauge),                   // alarmActiveStatsActives
    statsColumn(3, kTicks),                   // alarmActiveStatsLastRaise
    statsColumn(4, kTicks),                   // alarmActiveStatsLastClear
    scalar(kActive, 5, tag::kCounter32),      // alarmActiveOverflow
    scalar(kClear, 1, kGauge),                // alarmClearMaximum
    clearColumn(3,  kText),                   // alarmClearEngineID
    clearColumn(4,  kInt),                    // alarmClearEngineAddressType
    clearColumn(5,  kText),                   // alarmClearEngineAddress
    clearColumn(6,  kText),                   // alarmClearContextName
    clearColumn(7,  kOid),                    // alarmClearNotificationID
    clearColumn(8,  kOid),                    // alarmClearResourceId
    clearColumn(9,  kGauge),                  // alarmClearLogIndex
    clearColumn(10, kOid),                    // alarmClearModelPointer
};
// clang-format on

static_assert(namesAscending(alarmObjects));

// Every type's two states.
const InstanceIndex* modelRows() {
  // Built on the first call and then constant; initialisation of a function's static is
  // thread-safe, and the returned pointer stays valid for the life of the process.
  static const auto rows = [] {
    std::array<InstanceIndex, 2 * kAlarmTypes> made{};
    for (uint32_t model = 1; model <= static_cast<uint32_t>(kAlarmTypes); ++model) {
      for (uint32_t state : {kModelStateClear, kModelStateActive}) {
        // The slot takes the two state constants to be 1 and 2: model 3 fills slots 4 and 5.
        // staticInstances needs ascending rows, so the state numbers must rise in the same order.
        made[(model - 1) * 2 + state - 1] =
            InstanceIndex{{0, model, modelStateNumber(static_cast<AlarmType>(model), state)}, 3};
      }
    }
    return made;
  }();
  return rows.data();
}

int modelInstances(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out, int mode) {
  // The length must match the array built in modelRows, two rows for each type.
  return staticInstances({modelRows(), 2 * kAlarmTypes}, suffix, suffixLength, out, mode);
}

int listInstances(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out, int mode) {
  static const InstanceIndex kDefaultList{{0}, 1};
  return staticInstances({&kDefaultList, 1}, suffix, suffixLength, out, mode);
}

// The active alarms are kept in the table's order, which their instances
// follow (a date and time sorts as the second it names): a binary search
// for the first whose instance sorts after `suffix` (or at it, `orAt`).
const ActiveAlarm* activeFrom(const uint32_t* suffix, int32_t suffixLength, bool orAt,
                              uint32_t (&arcs)[kAlarmInstanceArcs]) {
  const ElementAlarms* alarms = currentElement().alarms.get();
  if (alarms == nullptr) return nullptr;
  // partition_point needs the list sorted by instance: an alarm inserted out of order would make
  // this search miss rows or repeat them in a walk.
  const auto at = std::partition_point(
      alarms->active.begin(), alarms->active.end(), [&](const ActiveAlarm& alarm) {
        alarmInstance(alarm, arcs);
        const int order = compareOid(arcs, kAlarmInstanceArcs, suffix, suffixLength);
        // With orAt the search stops at an equal instance, as an exact lookup needs; without it an
        // equal one is passed over, as a next lookup needs.
        return orAt ? order < 0 : order <= 0;
      });
  if (at == alarms->active.end()) return nullptr;
  // The search used `arcs` as scratch space and left the last alarm probed in it, which need not
  // be the one found, so they are written again.
  alarmInstance(*at, arcs);
  return &*at;
}

int activeInstances(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out, int mode) {
  uint32_t arcs[kAlarmInstanceArcs];
  const bool exact = mode == kGeneratorExact;
  if (activeFrom(suffix, suffixLength, exact, arcs) == nullptr) return -1;
  // activeFrom returns the first alarm at or after the suffix, so an exact request still has to
  // check that it is the same instance.
  if (exact && compareOid(arcs, kAlarmInstanceArcs, suffix, suffixLength) != 0) return -1;
  *out = InstanceIndex{};
  std::copy_n(arcs, kAlarmInstanceArcs, out->subIds);
  out->count = kAlarmInstanceArcs;
  return 0;
}

}  // namespace

// Used by address in the constant tables above although defined only here, which works because the
// address of a static object is a constant expression.
InstanceTable alarmListIndex{.count = kGeneratorForm, .generator = listInstances};
InstanceTable alarmModelIndex{.count = kGeneratorForm, .generator = modelInstances};
InstanceTable alarmActiveIndex{.count = kGeneratorForm, .generator = activeInstances};

// Returns a pointer into the current element's list, valid only while that list is left unchanged.
// A partial instance gives nullptr even if an alarm sorts right after it, since the full arcs must
// compare equal.
const ActiveAlarm* activeAlarmAt(const InstanceIndex* instance) {
  uint32_t arcs[kAlarmInstanceArcs];
  const ActiveAlarm* alarm = activeFrom(instance->subIds, instance->count, true, arcs);
  if (alarm == nullptr ||
      compareOid(arcs, kAlarmInstanceArcs, instance->subIds, instance->count) != 0) {
    return nullptr;
  }
  return alarm;
}

// Scans from the front, so for a next request `rows` must be ascending: the first row after the
// suffix is taken as the nearest. For the suffix (0, 2), the model rows give no exact match, while
// next gives the first state of model 2.
int staticInstances(std::span<const InstanceIndex> rows, const uint32_t* suffix,
                    int32_t suffixLength, InstanceIndex* out, int mode) {
  for (const InstanceIndex& row : rows) {
    const int order = compareOid(row.subIds, row.count, suffix, suffixLength);
    if (mode == kGeneratorExact ? order == 0 : order > 0) {
      *out = row;
      return 0;
    }
  }
  return -1;
}

void setOidValue(VarValue* value, const Oid& prefix, const uint32_t* arcs, int32_t count) {
  oidBuffer = prefix;
  // Arcs that would exceed kMaxSubIds are dropped, so the buffer cannot overrun; with a count of 0
  // the value is the prefix alone.
  for (int32_t i = 0; i < count && oidBuffer.count < kMaxSubIds; ++i) {
    oidBuffer.subIds[oidBuffer.count++] = arcs[i];
  }
  value->tag = tag::kObjectId;
  value->data = reinterpret_cast<uintptr_t>(oidBuffer.subIds);
  // The length is the number of sub-identifiers, not of bytes.
  value->value = oidBuffer.count;
}

void setTextValue(VarValue* value, const char* text) {
  // Callers may already have formatted into textBuffer. Copying it onto itself with snprintf would
  // be undefined, as source and destination overlap, so the copy is skipped.
  if (text != textBuffer) std::snprintf(textBuffer, sizeof textBuffer, "%s", text);
  setBytes(value, textBuffer, static_cast<int32_t>(std::strlen(textBuffer)));
}

// The clear state has one severity whatever the type; other states take the type's. modelGet puts
// the result in the index of the row it points to.
Severity modelStateSeverity(AlarmType type, uint32_t state) {
  return state == kModelStateClear ? Severity::kCleared : alarmTypeInfo(type).severity;
}

std::span<const MibObject> alarmMibRows() {
  return alarmObjects;
}

}  // namespace otnsim
