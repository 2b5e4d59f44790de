// The port inventory's records and the two built-in port profiles.
//
// A profile lists its ports kind by kind (OCh, OMS, OTS, OSC) and numbers
// them 1 to n through the kinds in that order; that global number is the row
// index of every port table. The records are the profile's own and writable:
// a Set of a port column changes them for as long as the process runs, and the
// change survives a switch to the other profile and back.
#pragma once

#include <cstdint>

namespace otnsim {

// A port's kind; the code is also the arc of the kind's subtree under
// 1.3.6.1.4.1.7431.1.2.
enum PortKind : uint32_t { kOch = 2, kOms = 3, kOts = 4, kOsc = 5 };
inline constexpr int32_t kPortKinds = 4;

// Position of a kind in the per-kind arrays (OCh 0 to OSC 3).
constexpr int32_t kindSlot(PortKind kind) {
  return static_cast<int32_t>(kind) - kOch;
}

// One port. The common fields serve the all-ports table (column in
// brackets); extra1 to extra5 serve the kind's own table. OMS and OSC ports
// leave extra4 and extra5 at 0, since their tables have no column for them.
struct PortRecord {
  uint32_t attr2 = 0;       // [2] Gauge32
  uint32_t portNumber = 0;  // [1] Gauge32, the global number
  uint32_t portKind = 0;    // [3] INTEGER, a PortKind
  int32_t attr4 = 0;        // [4] INTEGER, writable
  int32_t attr5 = 0;        // [5] INTEGER
  int32_t attr7 = 0;        // [7] INTEGER
  int32_t attr8 = 0;        // [8] INTEGER
  int32_t attr11 = 0;       // [11] INTEGER
  char codeText[9] = {};    // [6] 8 characters
  char dateText[15] = {};   // [9] 14 characters
  char portName[128] = {};  // [10] GBK, writable, at most 127 bytes
  uint32_t extra1 = 0;
  uint32_t extra2 = 0;
  uint32_t extra3 = 0;
  uint32_t extra4 = 0;
  uint32_t extra5 = 0;
};

// The ports of one kind: `count` records from `records` on.
struct PortKindRecords {
  int32_t count = 0;
  PortRecord* records = nullptr;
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
