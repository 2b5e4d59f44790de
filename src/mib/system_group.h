// The system group with its sysORTable (RFC 3418), the snmp group's
// statistics and switches, and snmpSetSerialNo.
//
// The texts are 128-byte buffers holding at most 127 bytes and a zero byte;
// the built-in ones are GBK and served as stored. The statistics live in
// agentCounters and snmpEnableAuthenTraps in enableAuthenTraps; this file
// only serves them.
#pragma once

#include <cstdint>

#include "codec/oid.h"
#include "engine/registry.h"

namespace otnsim {

// Storages of the system group (sysDescrText, sysContactText and
// sysLocationText are declared in mib/mib.h).
extern char sysNameText[128];
extern Oid sysObjectIDValue;
extern int32_t sysServicesValue;
extern uint32_t sysORLastChangeValue;

// One row of sysORTable.
struct SysOREntry {
  Oid sysORID;
  char sysORDescr[128];
  uint32_t sysORUpTime;
};
inline constexpr int32_t sysORCount = 3;
extern SysOREntry sysORTable[sysORCount];

// Rows 1 to sysORCount, shared by the three registered sysORTable columns;
// empty until initSystemGroup.
extern InstanceTable sysORIndex;

// TestAndIncr (RFC 2579): 0 at start.
extern int32_t snmpSetSerialNo;

// Fills TimeTicks from the uptime clock, then sends one coldStart
// notification, whatever its result. Returns 0.
int32_t sysUpTimeGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// The sysORTable column (2 sysORID, 3 sysORDescr, 4 sysORUpTime) of row
// 1..sysORCount; nullptr for any other row or column. *allocated = 0.
void* sysORTableLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated);

// Accepts 1 (enabled) and 2 (disabled); anything else is wrongValue.
int32_t enableAuthenTrapsTest(const MibObject* object, const InstanceIndex* instance,
                              VarValue* value);

// Accepts only the current serial number and rewrites the value to the next
// one (wrapping from 2147483647 to 0), which the commit then stores;
// anything else is inconsistentValue.
int32_t setSerialNoTest(const MibObject* object, const InstanceIndex* instance, VarValue* value);

}  // namespace otnsim
