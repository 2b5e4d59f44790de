// The two ways of naming an element of a network, as types that do not mix:
// where it lives in this process (its index) and what users, the
// configuration and the control API call it (its number). A process whose
// network starts after `base` (elementBase) plays the elements base + 1 ..
// base + N; its index 0 is element number base + 1.
#pragma once

#include <compare>
#include <cstdint>

namespace otnsim {

// Where an element lives in the network of this process, from 0.
struct ElementIndex {
  constexpr explicit ElementIndex(uint32_t index) : value(index) {}
  uint32_t value;
  friend constexpr auto operator<=>(ElementIndex, ElementIndex) = default;
};

// What users and the API say: base + index + 1, from 1.
struct ElementNumber {
  constexpr explicit ElementNumber(uint32_t number) : value(number) {}
  uint32_t value;
  friend constexpr auto operator<=>(ElementNumber, ElementNumber) = default;
};

// The conversions, both ways. An index's number must not pass 2^32 - 1,
// and a number must lie above the base (Network checks both where numbers
// come in).
constexpr ElementNumber numberOf(ElementIndex index, uint32_t base) {
  return ElementNumber(base + index.value + 1);
}
constexpr ElementIndex indexOf(ElementNumber number, uint32_t base) {
  return ElementIndex(number.value - base - 1);
}

}  // namespace otnsim
