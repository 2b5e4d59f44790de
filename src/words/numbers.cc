/*
 * Strict readers for numbers, IPv4 addresses and keywords, shared by the other word parsers. The
 * decimal readers rest on readDigits, which checks the limit before each step so that nothing
 * overflows; the address and endpoint readers are built on parseDecimal in turn. Results are
 * gathered in locals and stored after the last check. sameWord and shownWord serve keyword
 * matching and error messages.
 */
#include "words/numbers.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace otnsim {
namespace {

// Digits only, at most `maximum`; false on anything else or past it.
bool readDigits(std::string_view text, uint64_t maximum, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests number * 10 + digit > maximum without computing it. With maximum 255 and number 25,
    // digit 5 passes (250 / 10 = 25) and digit 6 does not (249 / 10 = 24). The first test keeps
    // maximum - digit from wrapping below zero.
    if (digit > maximum || number > (maximum - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

// Leaves bytes outside A to Z alone and, unlike tolower, does not depend on the locale.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool parseDecimal(std::string_view text, uint32_t minimum, uint32_t maximum, uint32_t* value) {
  uint64_t number = 0;
  // Ten digits are enough for 4294967295; "00000000001" is refused for its length although its
  // value is 1.
  if (text.size() > 10) return false;
  if (!readDigits(text, maximum, &number) || number < minimum) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

bool parseSignedDecimal(std::string_view text, int64_t minimum, int64_t maximum, int64_t* value) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  // The magnitude of INT64_MIN is one past INT64_MAX.
  const uint64_t limit =
      negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
  uint64_t magnitude = 0;
  if (!readDigits(text, limit, &magnitude)) return false;
  // Negated while unsigned, where wrapping is defined: a magnitude of 2^63 becomes INT64_MIN
  // without signed overflow. "-0" reads as 0.
  const int64_t number =
      negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (number < minimum || number > maximum) return false;
  *value = number;
  return true;
}

bool parseFraction(std::string_view text, double minimum, double maximum, double* value) {
  // from_chars would take a leading '-', "inf" and "nan", so the first character is checked here.
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
  double number = 0;
  const auto [end, status] =
      std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::general);
  // The number must end where the text does: "0x10" stops after the 0 and is refused.
  if (status != std::errc() || end != text.data() + text.size()) return false;
  if (!std::isfinite(number) || !(number >= minimum && number <= maximum)) return false;
  *value = number;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parseHexOrDecimal(std::string_view text, uint32_t* value) {
  // A bare "0x" fails the size test and goes to parseDecimal, which refuses the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t number = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      const int digit = hexDigit(text[i]);
      if (digit < 0) return false;
      number = number * 16 + static_cast<uint64_t>(digit);
      // Checked at every digit, so the next multiplication stays far within 64 bits however many
      // digits follow.
      if (number > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
  }
  return parseDecimal(text, 0, 0xFFFFFFFFu, value);
}

bool parseIpv4(std::string_view text, uint32_t* address) {
  uint32_t hostOrder = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = text.find('.');
    const bool last = part == 3;
    // The first three parts need a dot after them and the fourth must have none, which refuses
    // both "1.2.3" and "1.2.3.4.5".
    if (last != (dot == std::string_view::npos)) return false;
    const std::string_view digits = text.substr(0, dot);
    uint32_t value = 0;
    // Leading zeros do not mean octal: "010" is 10.
    if (digits.size() > 3 || !parseDecimal(digits, 0, 255, &value)) return false;
    hostOrder = hostOrder << 8 | value;
    if (!last) text.remove_prefix(dot + 1);
  }
  *address = htonl(hostOrder);
  return true;
}

bool parseEndpoint(std::string_view text, uint32_t* address, uint16_t* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  uint32_t host = 0;
  uint32_t number = 0;
  if (!parseIpv4(text.substr(0, colon), &host)) return false;
  if (!parseDecimal(text.substr(colon + 1), 1, 65535, &number)) return false;
  *address = host;
  *port = static_cast<uint16_t>(number);
  return true;
}

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The limit counts bytes of the word, not of the output: 40 escaped bytes with the dots and quotes
// make 165 characters.
std::string shownWord(std::string_view word) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (size_t i = 0; i < word.size() && i < 40; ++i) {
    // Unsigned, since a negative char would give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(word[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '\'') {
      out += static_cast<char>(byte);
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  if (word.size() > 40) out += "...";
  return out + "'";
}

}  // namespace otnsim
