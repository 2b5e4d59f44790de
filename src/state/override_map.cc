/*
 * Keeps the overrides and the process's memory budget in step: put, erase and the destructor
 * settle with the budget whatever they change, and reserved_ holds the running total. One size
 * function prices an entry when it goes in, is replaced or leaves, so the bytes given back equal
 * the bytes taken.
 */
#include "state/override_map.h"

#include "state/element.h"
#include "state/memory_budget.h"

namespace otnsim {
namespace {

constexpr uint64_t kBlockHeader = 2 * sizeof(void*);
// A red-black tree node: colour and three links before the entry.
constexpr uint64_t kNode = 4 * sizeof(void*) + sizeof(OverrideMap::Values::value_type);

uint64_t blockOf(size_t bytes) {
  // An empty vector counts as owning no heap block. With 8-byte pointers, 12 bytes count as 16 +
  // 12 = 28.
  return bytes == 0 ? 0 : kBlockHeader + bytes;
}

}  // namespace

uint64_t overrideMemory(std::span<const uint32_t> key, const OverrideValue& value) {
  return kBlockHeader + kNode + blockOf(key.size_bytes()) + blockOf(value.bytes.size()) +
         blockOf(value.subIds.size() * sizeof(uint32_t));
}

OverrideMap::~OverrideMap() {
  if (reserved_ != 0) memoryBudget().release(MemoryUse::kOverrides, reserved_);
}

int OverrideMap::put(std::span<const uint32_t> key, const OverrideValue& value) {
  const uint64_t wanted = overrideMemory(key, value);
  const auto it = values_.find(key);
  if (it == values_.end() && values_.size() >= kMaxOverrides) return kOverridesFull;
  const uint64_t before = it == values_.end() ? 0 : overrideMemory(key, it->second);
  // Only the growth is reserved, and before the map is touched, so a refusal leaves the old entry
  // and reserved_ as they were.
  if (wanted > before && !memoryBudget().reserve(MemoryUse::kOverrides, wanted - before)) {
    return kOverrideNoMemory;
  }
  if (wanted < before) memoryBudget().release(MemoryUse::kOverrides, before - wanted);
  reserved_ = reserved_ - before + wanted;
  if (it != values_.end()) {
    it->second = value;
  } else {
    values_.emplace(std::vector<uint32_t>(key.begin(), key.end()), value);
  }
  return kOverridePut;
}

bool OverrideMap::erase(std::span<const uint32_t> key) {
  const auto it = values_.find(key);
  if (it == values_.end()) return false;
  // Priced before the erase, which destroys the value that the size is read from.
  const uint64_t bytes = overrideMemory(key, it->second);
  values_.erase(it);
  memoryBudget().release(MemoryUse::kOverrides, bytes);
  reserved_ -= bytes;
  return true;
}

const OverrideValue* OverrideMap::find(std::span<const uint32_t> key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void OverrideMapDeleter::operator()(OverrideMap* map) const {
  delete map;
}

}  // namespace otnsim
