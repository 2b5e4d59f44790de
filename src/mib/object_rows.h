// Helpers for writing registry rows, and the row tables of every MIB group.
//
// Each group keeps its rows in one constexpr table in its own file; mibRegistry
// (mib_registry.cc) points the registry at all of them. The helpers fill the
// null handler slots and the instance table of the common shapes, so that a
// table row states only what differs between objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "codec/oid.h"
#include "codec/tags.h"
#include "engine/accessors.h"
#include "engine/registry.h"
#include "state/element.h"

namespace otnsim {

// The view masks of this MIB. An object with mask 0 is visible to every
// request; kPrivateView lies inside every built-in read and write row.
inline constexpr uint32_t kOpenView = 0;
inline constexpr uint32_t kPrivateView = 0x0000FF00;
inline constexpr uint32_t kTopView = 0xF0000000;

// Storage of a 32-bit field of the current element.
template <auto Field>
StorageRef elementWord(Intent) {
  return {.address = &(currentElement().*Field)};
}

// Storage of one of the current element's counters.
template <auto Counter>
StorageRef elementCounter(Intent) {
  return {.address = &(currentElement().counters.*Counter)};
}

// Storage shared by every element: a value no Set changes.
template <auto& Value>
StorageRef sharedValue(Intent) {
  return {.address = const_cast<void*>(static_cast<const void*>(&Value))};
}

// A read-only scalar served by scalarGet from `storage` (nullptr: the
// placeholder of its tag).
constexpr MibObject readOnlyScalar(const Oid& parent, std::initializer_list<uint32_t> arcs,
                                   int32_t tag, uint32_t view, ScalarStorage storage = nullptr) {
  return {.name = child(parent, arcs),
          .tag = tag,
          .get = scalarGet,
          .readView = view,
          .writeView = view,
          .storage = storage,
          .instances = &scalarInstances};
}

// A read-only scalar that always answers the placeholder of its tag.
constexpr MibObject placeholderScalar(const Oid& parent, std::initializer_list<uint32_t> arcs,
                                      int32_t tag, uint32_t view) {
  return {.name = child(parent, arcs),
          .tag = tag,
          .get = placeholderGet,
          .readView = view,
          .writeView = view,
          .instances = &scalarInstances};
}

// A read-write scalar served by all four scalar accessors.
constexpr MibObject readWriteScalar(const Oid& parent, std::initializer_list<uint32_t> arcs,
                                    int32_t tag, uint32_t readView, uint32_t writeView,
                                    ScalarStorage storage) {
  return {.name = child(parent, arcs),
          .tag = tag,
          .access = kReadWrite,
          .test = scalarTest,
          .get = scalarGet,
          .commit = scalarCommit,
          .undo = scalarUndo,
          .readView = readView,
          .writeView = writeView,
          .storage = storage,
          .instances = &scalarInstances};
}

// A read-only column served by columnGet through `locator`.
constexpr MibObject readOnlyColumn(const Oid& entry, uint32_t column, int32_t tag, uint32_t view,
                                   ColumnLocator locator, InstanceTable* instances) {
  return {.name = child(entry, {column}),
          .tag = tag,
          .get = columnGet,
          .readView = view,
          .writeView = view,
          .locator = locator,
          .instances = instances};
}

// A read-write column served by the four column accessors.
constexpr MibObject readWriteColumn(const Oid& entry, uint32_t column, int32_t tag, uint32_t view,
                                    ColumnLocator locator, InstanceTable* instances) {
  return {.name = child(entry, {column}),
          .tag = tag,
          .access = kReadWrite,
          .test = columnTest,
          .get = columnGet,
          .commit = columnCommit,
          .undo = columnUndo,
          .readView = view,
          .writeView = view,
          .locator = locator,
          .instances = instances};
}

// A read-only column whose get handler makes each value itself.
constexpr MibObject generatedColumn(const Oid& entry, uint32_t column, int32_t tag, uint32_t view,
                                    Handler get, InstanceTable* instances) {
  return {.name = child(entry, {column}),
          .tag = tag,
          .get = get,
          .readView = view,
          .writeView = view,
          .instances = instances};
}

// A read-only column that answers the placeholder of its tag in every row.
constexpr MibObject placeholderColumn(const Oid& entry, uint32_t column, int32_t tag, uint32_t view,
                                      InstanceTable* instances) {
  return generatedColumn(entry, column, tag, view, placeholderGet, instances);
}

// True when every name sorts strictly after the one before it, in the order of
// compareOid (lexicographic, unsigned, a prefix before its extensions).
constexpr bool namesAscending(std::span<const MibObject> rows) {
  for (size_t i = 1; i < rows.size(); ++i) {
    const Oid& a = rows[i - 1].name;
    const Oid& b = rows[i].name;
    int32_t common = a.count < b.count ? a.count : b.count;
    int32_t k = 0;
    while (k < common && a.subIds[k] == b.subIds[k]) ++k;
    bool before = k < common ? a.subIds[k] < b.subIds[k] : a.count < b.count;
    if (!before) return false;
  }
  return true;
}

// The row tables of the groups, in the registry's static order, and their
// sizes: each group's table must have exactly its size (the group checks it
// at compile time), and together they make the whole registry.
inline constexpr size_t kSystemGroupRows = 11;
inline constexpr size_t kSnmpGroupRows = 9;
inline constexpr size_t kEnterpriseScalarRows = 46;
inline constexpr size_t kPortInventoryRows = 99;
inline constexpr size_t kDeviceScalarRows = 46;
inline constexpr size_t kRipInterfaceRows = 13;
inline constexpr size_t kTransmissionRows = 6;
inline constexpr size_t kRegistryRows = kSystemGroupRows + kSnmpGroupRows + kEnterpriseScalarRows +
                                        kPortInventoryRows + kDeviceScalarRows + kRipInterfaceRows +
                                        kTransmissionRows;
static_assert(kRegistryRows == 230);

// system group and sysORTable
std::span<const MibObject, kSystemGroupRows> systemGroupRows();
// snmp group and snmpSetSerialNo
std::span<const MibObject, kSnmpGroupRows> snmpGroupRows();
// placeholders under 1.3.6.1.4.1.7431.1
std::span<const MibObject, kEnterpriseScalarRows> enterpriseScalarRows();
// port tables and the profile selector
std::span<const MibObject, kPortInventoryRows> portInventoryRows();
// placeholders under 1.3.6.1.4.1.6352.1.2
std::span<const MibObject, kDeviceScalarRows> deviceScalarRows();
// 1.3.6.1.2.1.23.3.1
std::span<const MibObject, kRipInterfaceRows> ripInterfaceRows();
// placeholders under 1.3.6.1.2.1.10.23
std::span<const MibObject, kTransmissionRows> transmissionRows();

}  // namespace otnsim
