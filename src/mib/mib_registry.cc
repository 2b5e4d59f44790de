// The whole registry: one pointer per object of every group, in the groups'
// static order (not OID order; sortRegistry establishes that).
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "mib/mib.h"
#include "mib/object_rows.h"
#include "mib/standard_views/standard_views.h"

namespace otnsim {
namespace {

// Appends a group's rows; the group's span carries its size, so the whole
// array is exactly filled when the sizes add up.
template <size_t N>
size_t appendGroup(std::span<const MibObject, N> rows, const MibObject** out) {
  for (size_t i = 0; i < N; ++i) out[i] = &rows[i];
  return N;
}

}  // namespace

const MibObject** mibRegistry() {
  // Filled once; the engine then sorts the same array in place, so later
  // calls hand back the sorted order. SNMPv2 snmpSetSerialNo (with the snmp
  // group) stands before the private subtrees; the RIP table and the
  // transmission placeholders stand last.
  static std::array<const MibObject*, kRegistryRows + 1> registry = [] {
    std::array<const MibObject*, kRegistryRows + 1> entries{};
    size_t next = 0;
    next += appendGroup(systemGroupRows(), &entries[next]);
    next += appendGroup(snmpGroupRows(), &entries[next]);
    next += appendGroup(enterpriseScalarRows(), &entries[next]);
    next += appendGroup(portInventoryRows(), &entries[next]);
    next += appendGroup(deviceScalarRows(), &entries[next]);
    next += appendGroup(ripInterfaceRows(), &entries[next]);
    next += appendGroup(transmissionRows(), &entries[next]);
    entries[next] = nullptr;
    return entries;
  }();
  return registry.data();
}

const MibObject** mibRegistryWithViews(uint32_t views) {
  if (views == 0) return mibRegistry();
  static std::vector<const MibObject*> registry;
  registry.clear();
  for (const MibObject** entry = mibRegistry(); *entry != nullptr; ++entry) {
    registry.push_back(*entry);
  }
  appendStandardViewRows(views, &registry);
  registry.push_back(nullptr);
  return registry.data();
}

}  // namespace otnsim
