#include "mib/system_group.h"

#include <iterator>

#include "agent/counters.h"
#include "engine/uptime_clock.h"
#include "mib/mib.h"
#include "mib/object_rows.h"
#include "notify/notification.h"

namespace otnsim {

// The built-in texts are GBK, written as escapes so that the source stays
// ASCII. Start-up overwrites the first three from the configuration.
// "光传送网设备" (optical transport network equipment).
char sysDescrText[128] = "\xB9\xE2\xB4\xAB\xCB\xCD\xCD\xF8\xC9\xE8\xB1\xB8";
// "管理员" (administrator).
char sysContactText[128] = "\xB9\xDC\xC0\xED\xD4\xB1";
// "网管调试样机" (network-management test unit).
char sysNameText[128] = "\xCD\xF8\xB9\xDC\xB5\xF7\xCA\xD4\xD1\xF9\xBB\xFA";
// "中心机房" (central equipment room).
char sysLocationText[128] = "\xD6\xD0\xD0\xC4\xBB\xFA\xB7\xBF";

Oid sysObjectIDValue = oid({1, 3, 6, 1, 4, 1, 6352, 1, 1});
int32_t sysServicesValue = 4;
uint32_t sysORLastChangeValue = 0;

SysOREntry sysORTable[sysORCount] = {
    {oid({1, 3, 6, 1, 2, 1}), "mib-2", 0},
    {oid({1, 3, 6, 1, 2, 1}), "mib-3", 0},
    {oid({1, 3, 6, 1, 2, 1}), "mib-4", 0},
};
InstanceTable sysORIndex;

int32_t snmpSetSerialNo = 0;

int initSystemGroup() {
  markStartTime();
  return fillInstanceRange(1, sysORCount, &sysORIndex);
}

int32_t sysUpTimeGet(const MibObject*, const InstanceIndex*, VarValue* value) {
  value->tag = tag::kTimeTicks;
  value->value = static_cast<int32_t>(uptimeNow());
  value->data = 0;
  // Every retrieval announces itself, before the response leaves.
  sendGenericNotification(kColdStart);
  return errorStatus::noError;
}

void* sysORTableLocator(const MibObject* object, const InstanceIndex* instance,
                        int32_t* allocated) {
  *allocated = 0;
  if (instance->count < 1 || object->name.count < 1) return nullptr;
  uint32_t row = instance->subIds[0];
  if (row < 1 || row > static_cast<uint32_t>(sysORCount)) return nullptr;
  SysOREntry& entry = sysORTable[row - 1];
  switch (object->name.subIds[object->name.count - 1]) {
    case 2:
      return &entry.sysORID;
    case 3:
      return entry.sysORDescr;
    case 4:
      return &entry.sysORUpTime;
    default:
      return nullptr;
  }
}

int32_t enableAuthenTrapsTest(const MibObject*, const InstanceIndex*, VarValue* value) {
  if (value->value != 1 && value->value != 2) return errorStatus::wrongValue;
  return errorStatus::noError;
}

int32_t setSerialNoTest(const MibObject*, const InstanceIndex*, VarValue* value) {
  if (value->value != snmpSetSerialNo) return errorStatus::inconsistentValue;
  value->value = value->value == INT32_MAX ? 0 : value->value + 1;
  return errorStatus::noError;
}

namespace {

constexpr Oid kSystem = oid({1, 3, 6, 1, 2, 1, 1});
constexpr Oid kSysOREntry = child(kSystem, {9, 1});
constexpr Oid kSnmp = oid({1, 3, 6, 1, 2, 1, 11});
constexpr Oid kSnmpSet = oid({1, 3, 6, 1, 6, 3, 1, 1, 6});

// clang-format off
constexpr MibObject systemGroupObjects[] = {
    //             parent    arcs  tag                view       storage
    readOnlyScalar(kSystem,  {1},  tag::kOctetString, kTopView,  sysDescrText),
    readOnlyScalar(kSystem,  {2},  tag::kObjectId,    kOpenView, &sysObjectIDValue),
    {.name = child(kSystem, {3}), .tag = tag::kTimeTicks, .get = sysUpTimeGet,
     .instances = &scalarInstances},
    //              parent   arcs  tag                read       write      storage
    readWriteScalar(kSystem, {4},  tag::kOctetString, kOpenView, kOpenView, sysContactText),
    readWriteScalar(kSystem, {5},  tag::kOctetString, kOpenView, kOpenView, sysNameText),
    readWriteScalar(kSystem, {6},  tag::kOctetString, kOpenView, kTopView,  sysLocationText),
    readOnlyScalar(kSystem,  {7},  tag::kInteger,     kOpenView, &sysServicesValue),
    readOnlyScalar(kSystem,  {8},  tag::kTimeTicks,   kOpenView, &sysORLastChangeValue),
    //             entry        column tag                view       locator            rows
    readOnlyColumn(kSysOREntry, 2,     tag::kObjectId,    kTopView,  sysORTableLocator, &sysORIndex),
    readOnlyColumn(kSysOREntry, 3,     tag::kOctetString, kOpenView, sysORTableLocator, &sysORIndex),
    readOnlyColumn(kSysOREntry, 4,     tag::kTimeTicks,   kOpenView, sysORTableLocator, &sysORIndex),
};

constexpr MibObject snmpGroupObjects[] = {
    //             parent  arcs  tag              view       storage
    readOnlyScalar(kSnmp,  {1},  tag::kCounter32, kOpenView, &agentCounters.snmpInPkts),
    readOnlyScalar(kSnmp,  {3},  tag::kCounter32, kOpenView, &agentCounters.snmpInBadVersions),
    readOnlyScalar(kSnmp,  {4},  tag::kCounter32, kOpenView, &agentCounters.snmpInBadCommunityNames),
    readOnlyScalar(kSnmp,  {5},  tag::kCounter32, kOpenView, &agentCounters.snmpInBadCommunityUses),
    readOnlyScalar(kSnmp,  {6},  tag::kCounter32, kOpenView, &agentCounters.snmpInASNParseErrs),
    {.name = child(kSnmp, {30}), .tag = tag::kInteger, .access = kReadWrite,
     .test = enableAuthenTrapsTest, .get = scalarGet, .commit = scalarCommit, .undo = scalarUndo,
     .storage = &enableAuthenTraps, .instances = &scalarInstances},
    readOnlyScalar(kSnmp,  {31}, tag::kCounter32, kOpenView, &agentCounters.snmpSilentDrops),
    readOnlyScalar(kSnmp,  {32}, tag::kCounter32, kOpenView, &agentCounters.snmpProxyDrops),
    {.name = child(kSnmpSet, {1}), .tag = tag::kInteger, .access = kReadWrite,
     .test = setSerialNoTest, .get = scalarGet, .commit = scalarCommit, .undo = scalarUndo,
     .storage = &snmpSetSerialNo, .instances = &scalarInstances},
};
// clang-format on

static_assert(std::size(systemGroupObjects) == 11);
static_assert(std::size(snmpGroupObjects) == 9);
static_assert(namesAscending(systemGroupObjects));
static_assert(namesAscending(snmpGroupObjects));

}  // namespace

std::span<const MibObject> systemGroupRows() {
  return systemGroupObjects;
}
std::span<const MibObject> snmpGroupRows() {
  return snmpGroupObjects;
}

}  // namespace otnsim
