#include "control/element_range.h"

#include "agent/settings.h"

namespace otnsim {

bool parseElementNumber(std::string_view text, uint32_t size, uint32_t* number,
                        std::string* error) {
  const std::string shown(text.substr(0, 24));
  if (!parseDecimal(text, 0, 0xFFFFFFFFu, number)) {
    *error = "bad element number '" + shown + "' (1 to " + std::to_string(size) + ")";
    return false;
  }
  if (*number < 1 || *number > size) {
    *error =
        "no element " + shown + " (the network has elements 1 to " + std::to_string(size) + ")";
    return false;
  }
  return true;
}

bool parseElementRange(std::string_view text, uint32_t size, ElementRange* range,
                       std::string* error) {
  if (text == "all") {
    *range = {1, size};
    return true;
  }
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    uint32_t number = 0;
    if (!parseElementNumber(text, size, &number, error)) return false;
    *range = {number, number};
    return true;
  }
  uint32_t first = 0, last = 0;
  if (!parseElementNumber(text.substr(0, dash), size, &first, error) ||
      !parseElementNumber(text.substr(dash + 1), size, &last, error)) {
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
