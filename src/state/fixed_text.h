// Text storage whose size the compiler knows: at most N bytes, always
// followed by a NUL.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace otnsim {

namespace detail {
// Reached only when a constant text does not fit its storage; as it is not
// constexpr, such a text stops constant evaluation and cannot compile.
void textDoesNotFit();
}  // namespace detail

template <int32_t N>
struct FixedText {
  static_assert(N > 0);
  static constexpr int32_t kCapacity = N;

  char bytes[N + 1] = {};

  // The bytes before the first NUL, at most N.
  constexpr int32_t length() const {
    int32_t n = 0;
    while (n < N && bytes[n] != '\0') ++n;
    return n;
  }
  std::string_view view() const { return {bytes, static_cast<size_t>(length())}; }

  // Replaces the text at run time, cut to N bytes, and zero-fills the rest.
  void set(std::string_view text) {
    const size_t kept = text.size() < static_cast<size_t>(N) ? text.size() : N;
    std::memcpy(bytes, text.data(), kept);
    std::memset(bytes + kept, 0, sizeof bytes - kept);
  }
};

// Fills a FixedText piece by piece in constant evaluation; writing past the
// capacity does not compile.
template <int32_t N>
class TextWriter {
 public:
  constexpr explicit TextWriter(FixedText<N>& text) : text_(text) {}

  constexpr TextWriter& put(char c) {
    if (length_ >= N) detail::textDoesNotFit();
    text_.bytes[length_++] = c;
    return *this;
  }
  constexpr TextWriter& put(const char* text) {
    while (*text != '\0') put(*text++);
    return *this;
  }
  constexpr TextWriter& putTwoDigits(uint32_t number) {
    put(static_cast<char>('0' + number / 10 % 10));
    return put(static_cast<char>('0' + number % 10));
  }

 private:
  FixedText<N>& text_;
  int32_t length_ = 0;
};

}  // namespace otnsim
