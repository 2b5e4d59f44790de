// Which elements a request names: "N", "N-M" or "all", numbered 1..size as
// the network numbers them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace otnsim {

struct ElementRange {
  uint32_t first = 1;  // element numbers, first <= last
  uint32_t last = 1;

  uint32_t count() const { return last - first + 1; }
};

// Reads `text` for a network of `size` elements. Returns false with *error
// naming what is wrong (not a number, 0, beyond the network, a range that
// runs backwards).
// The network's numbers run from base + 1 to base + size.
[[nodiscard]] bool parseElementRange(std::string_view text, uint32_t size, ElementRange* range,
                                     std::string* error, uint32_t base = 0);

// Reads one element number "N" (no range).
[[nodiscard]] bool parseElementNumber(std::string_view text, uint32_t size, uint32_t* number,
                                      std::string* error, uint32_t base = 0);

}  // namespace otnsim
