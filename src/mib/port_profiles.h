// The two built-in port profiles.
//
// A profile lists its ports kind by kind (OCh, OMS, OTS, OSC) and numbers
// them 1 to n through the kinds in that order; that global number is the row
// index of every port table. The built-in records are shared by every
// element: an element that writes a port column gets its own copy of that
// port's record in that profile, which then survives a switch to the other
// profile and back.
#pragma once

#include <cstdint>

#include "state/port_record.h"

namespace otnsim {

// The ports of one kind: `count` records from `records` on, numbered from
// `firstPort`.
struct PortKindRecords {
  int32_t count = 0;
  const PortRecord* records = nullptr;
  int32_t firstPort = 1;
};

struct PortProfile {
  int32_t totalPorts = 0;
  // Only the sum is used: the second index of every sub-table 4 runs from 1
  // to subIndexCountA + subIndexCountB.
  int32_t subIndexCountA = 0;
  int32_t subIndexCountB = 0;
  PortKindRecords kinds[kPortKinds] = {};  // OCh, OMS, OTS, OSC
};

// The profile that `selector` 1 (40 ports) or 2 (103 ports) chooses, or
// nullptr for any other selector.
const PortProfile* portProfile(int32_t selector);

}  // namespace otnsim
