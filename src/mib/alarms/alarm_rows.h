// What the two alarm views (alarm_mib.cc, itu_alarm_mib.cc) share: the
// instances of their tables and the values every row fills the same way.
// Everything reads the current element, under its lock.
#pragma once

#include <cstdint>
#include <span>

#include "codec/pdu.h"
#include "engine/registry.h"
#include "mib/alarms/alarm_objects.h"

namespace otnsim {

// The tables' instances.
extern InstanceTable alarmListIndex;    // the default list alone: (0)
extern InstanceTable alarmModelIndex;   // (0, model, state): every type's two states
extern InstanceTable ituAlarmIndex;     // (0, model, severity): cleared and the type's own
extern InstanceTable alarmActiveIndex;  // generated: alarmInstance of each active alarm

// The current element's active alarm whose alarmActiveTable instance is
// `instance`; nullptr when there is none.
const ActiveAlarm* activeAlarmAt(const InstanceIndex* instance);

// The static rows of a table whose instances never change, and the
// generator form that serves them.
int staticInstances(std::span<const InstanceIndex> rows, const uint32_t* suffix,
                    int32_t suffixLength, InstanceIndex* out, int mode);

// An OBJECT IDENTIFIER value: `prefix` then `arcs` (at most kMaxSubIds in
// all), held in this thread's buffer until the next call.
void setOidValue(VarValue* value, const Oid& prefix, const uint32_t* arcs = nullptr,
                 int32_t count = 0);
// A text value held in this thread's buffer until the next call.
void setTextValue(VarValue* value, const char* text);

// ituAlarmActiveTrendIndication's first column: the specific pointer of an
// active alarm's row (ITU-ALARM-MIB's ituAlarmActiveEntry).
inline constexpr Oid kItuAlarmActiveEntry = oid({1, 3, 6, 1, 2, 1, 121, 1, 2, 1, 1});
// ituAlarmEntry, whose ituAlarmEventType (column 2) the models point to.
inline constexpr Oid kItuAlarmEntry = oid({1, 3, 6, 1, 2, 1, 121, 1, 1, 1, 1});

// The severity of each state of a type's model: cleared for the clear state.
Severity modelStateSeverity(AlarmType type, uint32_t state);

}  // namespace otnsim
