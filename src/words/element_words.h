// Which elements a configuration line or a control request names: an
// ELEMENTS word, "N", "N-M" or "all" (any letter case), in element numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace otnsim {

// The numbers an ELEMENTS word gives. "all" is first 1, last 0: up to the
// last element of whatever network there is.
struct RuleRange {
  uint32_t first = 1;
  uint32_t last = 0;

  bool all() const { return last == 0; }
};

// Reads an ELEMENTS word whose numbers run from `minimum` to `maximum`,
// N <= M. Returns "" or what is wrong ("bad element range 'X' (N, N-M or
// all)", or that it runs backwards), leaving *range as it was.
std::string parseRuleRange(std::string_view text, RuleRange* range, uint32_t minimum,
                           uint32_t maximum);

}  // namespace otnsim
