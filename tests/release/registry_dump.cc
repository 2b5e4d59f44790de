// Prints the private objects of the agent's registry, one a line, for the
// test that compares them with the MIB module:
//
//   1.3.6.1.4.1.7431.1.2.1.2.1.10 0x04 read-write column
//   OID (without instance)        tag  access     shape
//
// Only reads the registry data: nothing is sorted, started or sent.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "engine/registry.h"
#include "mib/mib.h"

namespace {

constexpr uint32_t kEnterprises[] = {1, 3, 6, 1, 4, 1};

bool isPrivate(const otnsim::Oid& name) {
  if (name.count <= static_cast<int32_t>(std::size(kEnterprises))) return false;
  for (size_t i = 0; i < std::size(kEnterprises); ++i) {
    if (name.subIds[i] != kEnterprises[i]) return false;
  }
  return true;
}

const char* accessName(int32_t access) {
  switch (access) {
    case otnsim::kReadOnly:
      return "read-only";
    case otnsim::kReadWrite:
      return "read-write";
    case otnsim::kReadCreate:
      return "read-create";
    default:
      return "not-accessible";
  }
}

}  // namespace

int main() {
  int printed = 0;
  for (const otnsim::MibObject** entry = otnsim::mibRegistry(); *entry != nullptr; ++entry) {
    const otnsim::MibObject& object = **entry;
    if (!isPrivate(object.name)) continue;
    for (int32_t i = 0; i < object.name.count; ++i) {
      std::printf(i == 0 ? "%u" : ".%u", static_cast<unsigned>(object.name.subIds[i]));
    }
    const bool scalar = object.instances == &otnsim::scalarInstances;
    std::printf(" 0x%02x %s %s\n", static_cast<unsigned>(object.tag), accessName(object.access),
                scalar ? "scalar" : "column");
    ++printed;
  }
  // An empty dump would make the comparison pass vacuously.
  return printed > 0 ? 0 : 1;
}
