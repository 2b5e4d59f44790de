/*
 * Reads an ELEMENTS word into a first and last number, writing the range only once it is known to
 * be valid.
 */
#include "words/element_words.h"

#include "words/numbers.h"

namespace otnsim {

std::string parseRuleRange(std::string_view text, RuleRange* range, uint32_t minimum,
                           uint32_t maximum) {
  if (sameWord(text, "all")) {
    *range = {1, 0};
    return {};
  }
  const size_t dash = text.find('-');
  uint32_t first = 0;
  uint32_t last = 0;
  // Without a dash substr takes the whole text, so "7" gives {7, 7}; "5-" fails on its empty
  // second half. `minimum` must be at least 1, as a last of 0 means all.
  const bool read = parseDecimal(text.substr(0, dash), minimum, maximum, &first) &&
                    (dash == std::string_view::npos
                         ? (last = first, true)
                         : parseDecimal(text.substr(dash + 1), minimum, maximum, &last));
  if (!read) {
    return "bad element range " + shownWord(text) + " (N, N-M or all)";
  }
  if (last < first) {
    return "bad element range " + shownWord(text) + ": runs backwards (N-M with N <= M)";
  }
  *range = {first, last};
  return {};
}

}  // namespace otnsim
