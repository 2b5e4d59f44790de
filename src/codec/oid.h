// Object identifier values.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "codec/tags.h"

namespace otnsim {

// Up to 32 unsigned 32-bit sub-identifiers and their count. Sub-identifiers
// beyond `count` are 0.
struct Oid {
  uint32_t subIds[kMaxSubIds] = {};
  int32_t count = 0;
};

// Builds an Oid from a list of arcs at compile time: oid({1, 3, 6, 1}).
// Arcs beyond kMaxSubIds are dropped.
constexpr Oid oid(std::initializer_list<uint32_t> arcs) {
  Oid result;
  for (uint32_t arc : arcs) {
    if (result.count == kMaxSubIds) break;
    result.subIds[result.count++] = arc;
  }
  return result;
}

// `parent` followed by `arcs`.
constexpr Oid child(const Oid& parent, std::initializer_list<uint32_t> arcs) {
  Oid result = parent;
  for (uint32_t arc : arcs) {
    if (result.count == kMaxSubIds) break;
    result.subIds[result.count++] = arc;
  }
  return result;
}

}  // namespace otnsim
