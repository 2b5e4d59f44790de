/*
 * Turns the text of an element number or range into numbers checked against the network, whose
 * elements run from base + 1 to base + size. Both parsers read the words first and test the bounds
 * after, and write their result only on success; on failure they return false with the reason in
 * `error`.
 */
#include "control/element_range.h"

#include "words/element_words.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

// Added in 64 bits, so a base near the top of the 32-bit range cannot wrap in the message.
std::string span(uint32_t size, uint32_t base) {
  return std::to_string(uint64_t{base} + 1) + " to " + std::to_string(uint64_t{base} + size);
}

// The first test keeps the unsigned subtraction from wrapping, and subtracting avoids a base +
// size that could overflow. With base 100 and size 50, 150 passes (50 <= 50) and 151 does not.
bool inNetwork(uint32_t number, uint32_t size, uint32_t base) {
  return number > base && number - base <= size;
}

std::string noElement(uint32_t number, uint32_t size, uint32_t base) {
  return "no element " + std::to_string(number) + " (the network has elements " + span(size, base) +
         ")";
}

}  // namespace

bool parseElementNumber(std::string_view text, uint32_t size, ElementNumber* number,
                        std::string* error, uint32_t base) {
  uint32_t value = 0;
  if (!parseDecimal(text, 0, 0xFFFFFFFFu, &value)) {
    *error = "bad element number " + shownWord(text.substr(0, 24)) + " (" + span(size, base) + ")";
    return false;
  }
  if (!inNetwork(value, size, base)) {
    *error = noElement(value, size, base);
    return false;
  }
  *number = ElementNumber(value);
  return true;
}

bool parseElementRange(std::string_view text, uint32_t size, ElementRange* range,
                       std::string* error, uint32_t base) {
  RuleRange words;
  if (std::string fault = parseRuleRange(text, &words, 0, 0xFFFFFFFFu); !fault.empty()) {
    *error = fault;
    return false;
  }
  // "0" and "0-M" read as numbers, so that they are beyond the network as
  // any other number is; "all" is the whole network.
  if (words.first != 0 && words.all()) {
    *range = {numberOf(ElementIndex(0), base), numberOf(ElementIndex(size - 1), base)};
    return true;
  }
  // With both ends inside, every number between them is too.
  for (uint32_t number : {words.first, words.last}) {
    if (!inNetwork(number, size, base)) {
      *error = noElement(number, size, base);
      return false;
    }
  }
  *range = {ElementNumber(words.first), ElementNumber(words.last)};
  return true;
}

}  // namespace otnsim
