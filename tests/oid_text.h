// OIDs as arc lists and as dotted text, for the unit tests' traces and
// expectations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otnsim::testsupport {

using Arcs = std::vector<uint32_t>;

inline Arcs concat(Arcs head, const Arcs& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

inline std::string dotted(const uint32_t* arcs, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(arcs[i]);
  }
  return text;
}
inline std::string dotted(const Arcs& arcs) {
  return dotted(arcs.data(), static_cast<int32_t>(arcs.size()));
}

}  // namespace otnsim::testsupport
