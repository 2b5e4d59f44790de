// Which elements of the network a request names: "N", "N-M" or "all" (any
// letter case, as the configuration writes them: words/element_words.h), in
// element numbers base + 1 .. base + size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/element_id.h"

namespace otnsim {

struct ElementRange {
  ElementNumber first{1};  // first <= last
  ElementNumber last{1};

  uint32_t count() const { return last.value - first.value + 1; }

  // The numbers from first to last, in order: for (ElementNumber n : range).
  class Iterator {
   public:
    explicit Iterator(uint64_t number) : number_(number) {}
    ElementNumber operator*() const { return ElementNumber(static_cast<uint32_t>(number_)); }
    Iterator& operator++() {
      ++number_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return number_ != other.number_; }

   private:
    uint64_t number_;  // one past 2^32 - 1 ends a range that reaches it
  };
  Iterator begin() const { return Iterator(first.value); }
  Iterator end() const { return Iterator(uint64_t{last.value} + 1); }
};

// Reads `text` for a network of `size` elements numbered from base + 1.
// Returns false with *error naming what is wrong: a word that is no range
// (400 for the API) or a number beyond the network ("no element N ...",
// 404).
[[nodiscard]] bool parseElementRange(std::string_view text, uint32_t size, ElementRange* range,
                                     std::string* error, uint32_t base = 0);

// Reads one element number "N" (no range), as parseElementRange.
[[nodiscard]] bool parseElementNumber(std::string_view text, uint32_t size, ElementNumber* number,
                                      std::string* error, uint32_t base = 0);

}  // namespace otnsim
