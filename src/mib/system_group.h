// The system group with its sysORTable (RFC 3418), the snmp group's
// statistics and switches, and snmpSetSerialNo.
//
// The texts hold at most 127 bytes; the built-in ones are GBK and served as
// stored. Every element starts from the shared texts and keeps its own copy
// of the writable ones once it writes one. The statistics, the switch and the
// serial number live in the element's state; this file only serves them.
#pragma once

#include <cstdint>

#include "codec/oid.h"
#include "engine/registry.h"
#include "state/fixed_text.h"

namespace otnsim {

// The system texts every element starts from, as the settings give them.
struct SystemTexts {
  FixedText<127> sysDescr;
  FixedText<127> sysContact;
  FixedText<127> sysName;
  FixedText<127> sysLocation;
};
extern SystemTexts systemTexts;

// The built-in texts (GBK), as systemTexts holds them before any setting.
SystemTexts builtInSystemTexts();

// Shared storages of the system group.
extern Oid sysObjectIDValue;
extern int32_t sysServicesValue;
extern uint32_t sysORLastChangeValue;

// One row of sysORTable.
struct SysOREntry {
  Oid sysORID;
  FixedText<127> sysORDescr;
  uint32_t sysORUpTime;
};
inline constexpr int32_t sysORCount = 3;
extern SysOREntry sysORTable[sysORCount];

// Rows 1 to sysORCount, shared by the three registered sysORTable columns;
// empty until initSystemGroup.
extern InstanceTable sysORIndex;

// Fills TimeTicks from the uptime clock, then sends one coldStart
// notification, whatever its result. Returns 0.
int32_t sysUpTimeGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// The sysORTable column (2 sysORID, 3 sysORDescr, 4 sysORUpTime) of row
// 1..sysORCount; a null address for any other row or column.
StorageRef sysORTableLocator(const MibObject* object, const InstanceIndex* instance, Intent intent);

// Accepts 1 (enabled) and 2 (disabled); anything else is wrongValue.
int32_t enableAuthenTrapsTest(const MibObject* object, const InstanceIndex* instance,
                              VarValue* value);

// snmpSetSerialNo, TestAndIncr (RFC 2579), 0 at start: accepts only the
// element's current serial number and rewrites the value to the next
// one (wrapping from 2147483647 to 0), which the commit then stores;
// anything else is inconsistentValue.
int32_t setSerialNoTest(const MibObject* object, const InstanceIndex* instance, VarValue* value);

}  // namespace otnsim
