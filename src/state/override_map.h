// Values that the control API has put in place of what an element would
// serve: instance OID -> value. An element without any holds no map at all.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace otnsim {

// At most this many overridden instances per element.
inline constexpr size_t kMaxOverrides = 1024;
// An overriding OCTET STRING or Opaque holds at most this many bytes.
inline constexpr size_t kMaxOverrideBytes = 1024;

// One value in the forms of VarValue (codec/pdu.h), owning its bytes:
//   32-bit numbers: `number`; Counter64: `number` the high word, `low` the low;
//   OCTET STRING, Opaque, IpAddress: `bytes`; OBJECT IDENTIFIER: `subIds`.
struct OverrideValue {
  uint8_t tag = 0;
  int32_t number = 0;
  uint32_t low = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> subIds;
};

// Orders instance OIDs as the registry does (sub-identifiers unsigned, a
// prefix before its extensions), and finds one by a span without a copy.
struct OidOrder {
  using is_transparent = void;
  bool operator()(std::span<const uint32_t> a, std::span<const uint32_t> b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

struct OverrideMap {
  std::map<std::vector<uint32_t>, OverrideValue, OidOrder> values;
};

}  // namespace otnsim
