// One port of the inventory, as the port tables serve it.
#pragma once

#include <cstdint>

#include "state/fixed_text.h"

namespace otnsim {

// A port's kind; the code is also the arc of the kind's subtree under
// 1.3.6.1.4.1.7431.1.2.
enum PortKind : uint32_t { kOch = 2, kOms = 3, kOts = 4, kOsc = 5 };
inline constexpr int32_t kPortKinds = 4;
inline constexpr PortKind kKindOrder[kPortKinds] = {kOch, kOms, kOts, kOsc};

// Position of a kind in the per-kind arrays (OCh 0 to OSC 3).
constexpr int32_t kindSlot(PortKind kind) {
  return static_cast<int32_t>(kind) - kOch;
}

// The common fields serve the all-ports table (column in brackets); extra1
// to extra5 serve the kind's own table. OMS and OSC ports leave extra4 and
// extra5 at 0, since their tables have no column for them.
struct PortRecord {
  uint32_t attr2 = 0;       // [2] Gauge32
  uint32_t portNumber = 0;  // [1] Gauge32, the global number
  uint32_t portKind = 0;    // [3] INTEGER, a PortKind
  int32_t attr4 = 0;        // [4] INTEGER, writable
  int32_t attr5 = 0;        // [5] INTEGER
  int32_t attr7 = 0;        // [7] INTEGER
  int32_t attr8 = 0;        // [8] INTEGER
  int32_t attr11 = 0;       // [11] INTEGER
  FixedText<8> codeText;    // [6]
  FixedText<14> dateText;   // [9]
  FixedText<127> portName;  // [10] GBK, writable
  uint32_t extra1 = 0;
  uint32_t extra2 = 0;
  uint32_t extra3 = 0;
  uint32_t extra4 = 0;
  uint32_t extra5 = 0;
};

}  // namespace otnsim
