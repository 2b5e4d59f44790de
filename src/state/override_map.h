// Values that the control API has put in place of what an element would
// serve: instance OID -> value. An element without any holds no map at all.
// A map holds the approximate bytes of its entries of the process's memory
// budget (MemoryUse::kOverrides) and gives them back as entries go.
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

// Results of OverrideMap::put.
inline constexpr int kOverridePut = 0;
inline constexpr int kOverridesFull = 1;     // kMaxOverrides already, none of them `key`
inline constexpr int kOverrideNoMemory = 2;  // the memory budget refused the bytes

struct OverrideMap {
 public:
  using Values = std::map<std::vector<uint32_t>, OverrideValue, OidOrder>;

  OverrideMap() = default;
  OverrideMap(const OverrideMap&) = delete;
  OverrideMap& operator=(const OverrideMap&) = delete;
  ~OverrideMap();

  // Puts `value` in place of the instance `key`, replacing an override it
  // has. On kOverridesFull or kOverrideNoMemory nothing changes.
  [[nodiscard]] int put(std::span<const uint32_t> key, const OverrideValue& value);
  // Removes the override of `key`; false when there is none.
  bool erase(std::span<const uint32_t> key);
  // The override of `key`, or nullptr; valid until the map changes.
  const OverrideValue* find(std::span<const uint32_t> key) const;

  const Values& values() const { return values_; }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  // The bytes of the memory budget the map holds.
  uint64_t reserved() const { return reserved_; }

 private:
  Values values_;
  uint64_t reserved_ = 0;
};

// What an override of `key` to `value` counts against the memory budget:
// the sub-identifiers of the key, the value's bytes or sub-identifiers, and
// the map node with the heap blocks' headers.
uint64_t overrideMemory(std::span<const uint32_t> key, const OverrideValue& value);

}  // namespace otnsim
