// The whole registry: one pointer per object of every group, in the groups'
// static order (not OID order; sortRegistry establishes that).
#include <array>
#include <cstddef>
#include <span>

#include "mib/mib.h"
#include "mib/object_rows.h"

namespace otnsim {
namespace {

inline constexpr size_t kRegistrySize = 230;

using GroupRows = std::span<const MibObject> (*)();

// SNMPv2 snmpSetSerialNo (with the snmp group) stands before the private
// subtrees; the RIP table and the transmission placeholders stand last.
constexpr GroupRows kGroups[] = {
    systemGroupRows,  snmpGroupRows,    enterpriseScalarRows, portInventoryRows,
    deviceScalarRows, ripInterfaceRows, transmissionRows,
};

}  // namespace

const MibObject** mibRegistry() {
  // Filled once; the engine then sorts the same array in place, so later
  // calls hand back the sorted order.
  static std::array<const MibObject*, kRegistrySize + 1> registry = [] {
    std::array<const MibObject*, kRegistrySize + 1> entries{};
    size_t next = 0;
    for (GroupRows group : kGroups) {
      for (const MibObject& object : group()) {
        if (next < kRegistrySize) entries[next] = &object;
        ++next;
      }
    }
    // A group of the wrong size would leave a hole or be cut short; the
    // registry test checks the count, and the terminator stays in place.
    entries[kRegistrySize] = nullptr;
    return entries;
  }();
  return registry.data();
}

}  // namespace otnsim
