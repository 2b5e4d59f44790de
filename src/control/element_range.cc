#include "control/element_range.h"

#include "agent/settings.h"

namespace otnsim {

bool parseElementNumber(std::string_view text, uint32_t size, uint32_t* number, std::string* error,
                        uint32_t base) {
  const std::string shown(text.substr(0, 24));
  const std::string span = std::to_string(base + 1) + " to " + std::to_string(base + size);
  if (!parseDecimal(text, 0, 0xFFFFFFFFu, number)) {
    *error = "bad element number '" + shown + "' (" + span + ")";
    return false;
  }
  if (*number <= base || *number - base > size) {
    *error = "no element " + shown + " (the network has elements " + span + ")";
    return false;
  }
  return true;
}

bool parseElementRange(std::string_view text, uint32_t size, ElementRange* range,
                       std::string* error, uint32_t base) {
  if (text == "all") {
    *range = {base + 1, base + size};
    return true;
  }
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    uint32_t number = 0;
    if (!parseElementNumber(text, size, &number, error, base)) return false;
    *range = {number, number};
    return true;
  }
  uint32_t first = 0, last = 0;
  if (!parseElementNumber(text.substr(0, dash), size, &first, error, base) ||
      !parseElementNumber(text.substr(dash + 1), size, &last, error, base)) {
    *error = "bad element range: " + *error + " (N, N-M or all)";
    return false;
  }
  if (first > last) {
    *error = "bad element range: " + std::to_string(first) + "-" + std::to_string(last) +
             " runs backwards";
    return false;
  }
  *range = {first, last};
  return true;
}

}  // namespace otnsim
