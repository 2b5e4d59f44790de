#include "mib/system_group.h"

#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/uptime_clock.h"
#include "mib/mib.h"
#include "mib/object_rows.h"
#include "mib/text_template.h"
#include "notify/notification.h"
#include "state/counters.h"
#include "state/element.h"
#include "state/memory_budget.h"

namespace otnsim {

namespace {

// The built-in texts are GBK, written as escapes so that the source stays
// ASCII. Start-up replaces them from the configuration.
// "光传送网设备" (optical transport network equipment).
constexpr char kBuiltInSysDescr[] = "\xB9\xE2\xB4\xAB\xCB\xCD\xCD\xF8\xC9\xE8\xB1\xB8";
// "管理员" (administrator).
constexpr char kBuiltInSysContact[] = "\xB9\xDC\xC0\xED\xD4\xB1";
// "网管调试样机" (network-management test unit).
constexpr char kBuiltInSysName[] = "\xCD\xF8\xB9\xDC\xB5\xF7\xCA\xD4\xD1\xF9\xBB\xFA";
// "中心机房" (central equipment room).
constexpr char kBuiltInSysLocation[] = "\xD6\xD0\xD0\xC4\xBB\xFA\xB7\xBF";

template <int32_t N>
constexpr FixedText<N> constantText(const char* text) {
  FixedText<N> result;
  TextWriter<N>(result).put(text);
  return result;
}

}  // namespace

SystemTexts builtInSystemTexts() {
  return {constantText<127>(kBuiltInSysDescr), constantText<127>(kBuiltInSysContact),
          constantText<127>(kBuiltInSysName), constantText<127>(kBuiltInSysLocation)};
}

SystemTexts systemTexts = builtInSystemTexts();

Oid sysObjectIDValue = oid({1, 3, 6, 1, 4, 1, 6352, 1, 1});
int32_t sysServicesValue = 4;
uint32_t sysORLastChangeValue = 0;

SysOREntry sysORTable[sysORCount] = {
    {oid({1, 3, 6, 1, 2, 1}), constantText<127>("mib-2"), 0},
    {oid({1, 3, 6, 1, 2, 1}), constantText<127>("mib-3"), 0},
    {oid({1, 3, 6, 1, 2, 1}), constantText<127>("mib-4"), 0},
};
InstanceTable sysORIndex;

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

StorageRef sysORTableLocator(const MibObject* object, const InstanceIndex* instance, Intent) {
  if (instance->count < 1 || object->name.count < 1) return {};
  uint32_t row = instance->subIds[0];
  if (row < 1 || row > static_cast<uint32_t>(sysORCount)) return {};
  SysOREntry& entry = sysORTable[row - 1];
  switch (object->name.subIds[object->name.count - 1]) {
    case 2:
      return {.address = &entry.sysORID};
    case 3:
      return {.address = entry.sysORDescr.bytes, .capacity = entry.sysORDescr.kCapacity};
    case 4:
      return {.address = &entry.sysORUpTime};
    default:
      return {};
  }
}

int32_t enableAuthenTrapsTest(const MibObject*, const InstanceIndex*, VarValue* value) {
  if (value->value != 1 && value->value != 2) return errorStatus::wrongValue;
  return errorStatus::noError;
}

int32_t setSerialNoTest(const MibObject*, const InstanceIndex*, VarValue* value) {
  if (value->value != currentElement().snmpSetSerialNo) return errorStatus::inconsistentValue;
  value->value = value->value == INT32_MAX ? 0 : value->value + 1;
  return errorStatus::noError;
}

namespace {

// The shared text as this element reads it. A text with templates is
// expanded for the element into a buffer of this thread's, valid until the
// next reading of the same text.
using SharedText = FixedText<127> SystemTexts::*;
template <SharedText Text>
StorageRef elementReading() {
  thread_local FixedText<127> buffer;
  const FixedText<127>& shared = systemTexts.*Text;
  if (const FixedText<127>* expanded = expandForElement(shared, currentElement(), &buffer)) {
    return {.address = const_cast<char*>(expanded->bytes), .capacity = expanded->kCapacity};
  }
  return {.address = const_cast<char*>(shared.bytes), .capacity = shared.kCapacity};
}

StorageRef sysDescrStorage(Intent) {
  return elementReading<&SystemTexts::sysDescr>();
}

// A writable text: the element's own once it has written it, else the
// shared one. A write of a text the element has not written gets the plan of
// its copy, which the commit makes from the text as the element reads it
// then.
using OwnText = std::unique_ptr<FixedText<127>> ElementTexts::*;
constexpr OwnText kOwnTexts[] = {&ElementTexts::sysContact, &ElementTexts::sysName,
                                 &ElementTexts::sysLocation};
constexpr SharedText kSharedTexts[] = {&SystemTexts::sysContact, &SystemTexts::sysName,
                                       &SystemTexts::sysLocation};

StorageRef ownTextStorage(FixedText<127>& own) {
  return {.address = own.bytes, .capacity = own.kCapacity};
}

// Makes the text copy a write planned (CopyPlan::copy: the text's place in
// kOwnTexts) in the current element, unless an earlier commit made it, and
// keeps `reserved` with the element's texts.
StorageRef makeTextCopy(const StorageRef& planned, MemoryReservation reserved) {
  const uint32_t slot = planned.copy.copy;
  if (slot >= std::size(kOwnTexts)) return {};
  ElementState& element = currentElement();
  if (element.texts == nullptr) element.texts = std::make_unique<ElementTexts>();
  std::unique_ptr<FixedText<127>>& own = (*element.texts).*kOwnTexts[slot];
  if (own == nullptr) {
    thread_local FixedText<127> buffer;
    const FixedText<127>& shared = systemTexts.*kSharedTexts[slot];
    const FixedText<127>* expanded = expandForElement(shared, element, &buffer);
    own = std::make_unique<FixedText<127>>(expanded != nullptr ? *expanded : shared);
  }
  element.texts->reserved.take(std::move(reserved));
  uint64_t made = 0;
  for (const OwnText text : kOwnTexts) made += (*element.texts).*text != nullptr ? 1 : 0;
  // A plan counts the holder when there was none at the test pass; when an
  // earlier commit of the same request made it, its bytes go back.
  element.texts->reserved.shrinkTo(kTextsHolderBytes + made * kTextCopyBytes);
  return ownTextStorage(*own);
}

template <size_t Slot>
StorageRef writableText(Intent intent) {
  ElementState& element = currentElement();
  if (element.texts != nullptr) {
    if (const auto& own = (*element.texts).*kOwnTexts[Slot]; own != nullptr) {
      return ownTextStorage(*own);
    }
  }
  if (intent == Intent::kRead) return elementReading<kSharedTexts[Slot]>();
  return {.capacity = FixedText<127>::kCapacity,
          .copy = {.make = makeTextCopy,
                   .copy = Slot,
                   .bytes = static_cast<uint32_t>(
                       kTextCopyBytes + (element.texts != nullptr ? 0 : kTextsHolderBytes))}};
}

constexpr auto sysContactStorage = writableText<0>;
constexpr auto sysNameStorage = writableText<1>;
constexpr auto sysLocationStorage = writableText<2>;

constexpr Oid kSystem = oid({1, 3, 6, 1, 2, 1, 1});
constexpr Oid kSysOREntry = child(kSystem, {9, 1});
constexpr Oid kSnmp = oid({1, 3, 6, 1, 2, 1, 11});
constexpr Oid kSnmpSet = oid({1, 3, 6, 1, 6, 3, 1, 1, 6});

// clang-format off
constexpr MibObject systemGroupObjects[] = {
    //             parent    arcs  tag                view       storage
    readOnlyScalar(kSystem,  {1},  tag::kOctetString, kTopView,  sysDescrStorage),
    readOnlyScalar(kSystem,  {2},  tag::kObjectId,    kOpenView, sharedValue<sysObjectIDValue>),
    {.name = child(kSystem, {3}), .tag = tag::kTimeTicks, .get = sysUpTimeGet,
     .instances = &scalarInstances},
    //              parent   arcs  tag                read       write      storage
    readWriteScalar(kSystem, {4},  tag::kOctetString, kOpenView, kOpenView, sysContactStorage),
    readWriteScalar(kSystem, {5},  tag::kOctetString, kOpenView, kOpenView, sysNameStorage),
    readWriteScalar(kSystem, {6},  tag::kOctetString, kOpenView, kTopView,  sysLocationStorage),
    readOnlyScalar(kSystem,  {7},  tag::kInteger,     kOpenView, sharedValue<sysServicesValue>),
    readOnlyScalar(kSystem,  {8},  tag::kTimeTicks,   kOpenView, sharedValue<sysORLastChangeValue>),
    //             entry        column tag                view       locator            rows
    readOnlyColumn(kSysOREntry, 2,     tag::kObjectId,    kTopView,  sysORTableLocator, &sysORIndex),
    readOnlyColumn(kSysOREntry, 3,     tag::kOctetString, kOpenView, sysORTableLocator, &sysORIndex),
    readOnlyColumn(kSysOREntry, 4,     tag::kTimeTicks,   kOpenView, sysORTableLocator, &sysORIndex),
};

constexpr MibObject snmpGroupObjects[] = {
    //             parent  arcs  tag              view       storage
    readOnlyScalar(kSnmp,  {1},  tag::kCounter32, kOpenView, elementCounter<&AgentCounters::snmpInPkts>),
    readOnlyScalar(kSnmp,  {3},  tag::kCounter32, kOpenView, elementCounter<&AgentCounters::snmpInBadVersions>),
    readOnlyScalar(kSnmp,  {4},  tag::kCounter32, kOpenView, elementCounter<&AgentCounters::snmpInBadCommunityNames>),
    readOnlyScalar(kSnmp,  {5},  tag::kCounter32, kOpenView, elementCounter<&AgentCounters::snmpInBadCommunityUses>),
    readOnlyScalar(kSnmp,  {6},  tag::kCounter32, kOpenView, elementCounter<&AgentCounters::snmpInASNParseErrs>),
    {.name = child(kSnmp, {30}), .tag = tag::kInteger, .access = kReadWrite,
     .test = enableAuthenTrapsTest, .get = scalarGet, .commit = scalarCommit, .undo = scalarUndo,
     .storage = elementWord<&ElementState::enableAuthenTraps>, .instances = &scalarInstances},
    readOnlyScalar(kSnmp,  {31}, tag::kCounter32, kOpenView, elementCounter<&AgentCounters::snmpSilentDrops>),
    readOnlyScalar(kSnmp,  {32}, tag::kCounter32, kOpenView, elementCounter<&AgentCounters::snmpProxyDrops>),
    {.name = child(kSnmpSet, {1}), .tag = tag::kInteger, .access = kReadWrite,
     .test = setSerialNoTest, .get = scalarGet, .commit = scalarCommit, .undo = scalarUndo,
     .storage = elementWord<&ElementState::snmpSetSerialNo>, .instances = &scalarInstances},
};
// clang-format on

static_assert(std::size(systemGroupObjects) == kSystemGroupRows);
static_assert(std::size(snmpGroupObjects) == kSnmpGroupRows);
static_assert(namesAscending(systemGroupObjects));
static_assert(namesAscending(snmpGroupObjects));

}  // namespace

std::span<const MibObject, kSystemGroupRows> systemGroupRows() {
  return systemGroupObjects;
}
std::span<const MibObject, kSnmpGroupRows> snmpGroupRows() {
  return snmpGroupObjects;
}

}  // namespace otnsim
