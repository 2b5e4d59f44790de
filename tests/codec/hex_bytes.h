// Byte-vector helpers for tests: write and read bytes as spaced hex text.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace otnsim {

using Bytes = std::vector<uint8_t>;

// "30 82 00 29" for {0x30, 0x82, 0x00, 0x29}.
inline std::string hexBytes(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

inline std::string hexBytes(const Bytes& bytes) {
  return hexBytes(bytes.data(), bytes.size());
}

// Reads pairs of hex digits; spaces, slashes and other non-hex characters
// between pairs are ignored. A dangling last digit is dropped.
inline Bytes fromHex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes bytes;
  int high = -1;
  for (char c : text) {
    const int d = digit(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return bytes;
}

// A heap copy of exactly bytes.size() bytes, so that AddressSanitizer flags a
// read even one byte past the end (a vector may hold spare capacity).
inline std::unique_ptr<uint8_t[]> exactCopy(const Bytes& bytes) {
  auto copy = std::make_unique<uint8_t[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

}  // namespace otnsim
