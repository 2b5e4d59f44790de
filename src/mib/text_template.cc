/*
 * Two walks over a template follow the same rules: one writes the expansion for an element, the
 * other only adds up how long it could get. Both take a recognised sequence as a pair and a last
 * or unrecognised % as one plain byte, so a new sequence has to go into both switches. Reading a
 * text from its storage expands nothing.
 */
#include "mib/text_template.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace otnsim {
namespace {

constexpr int32_t kLongestAddress = 15;  // 255.255.255.255
constexpr int32_t kLongestPort = 5;      // 65535

int32_t digits(uint32_t number) {
  int32_t count = 1;
  while (number >= 10) {
    number /= 10;
    ++count;
  }
  return count;
}

}  // namespace

const FixedText<127>* expandForElement(const FixedText<127>& text, const ElementState& element,
                                       FixedText<127>* buffer) {
  const std::string_view source = text.view();
  if (source.find('%') == std::string_view::npos) return nullptr;
  char expanded[FixedText<127>::kCapacity + kLongestAddress + 1];
  size_t length = 0;
  auto put = [&](std::string_view piece) {
    // Cuts at 127 bytes without ending the walk: with 125 bytes written, a five-digit port keeps
    // its first two digits and later pieces add nothing.
    const size_t room = FixedText<127>::kCapacity - length;
    const size_t kept = piece.size() < room ? piece.size() : room;
    std::memcpy(expanded + length, piece.data(), kept);
    length += kept;
  };
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] != '%' || i + 1 == source.size()) {
      put(source.substr(i, 1));
      continue;
    }
    char piece[INET6_ADDRSTRLEN] = {};
    switch (source[i + 1]) {
      case 'n':
        std::snprintf(piece, sizeof piece, "%u", element.number);
        break;
      case 'a': {
        const std::string text = addressText(element.address);
        std::snprintf(piece, sizeof piece, "%s", text.c_str());
        break;
      }
      case 'p':
        std::snprintf(piece, sizeof piece, "%u", static_cast<unsigned>(element.port));
        break;
      case '%':
        piece[0] = '%';
        break;
      default:
        // Only the % is written and i stays on it, so the next byte goes through the loop as
        // ordinary text.
        put(source.substr(i, 1));
        continue;
    }
    put(piece);
    ++i;
  }
  buffer->set(std::string_view(expanded, length));
  return buffer;
}

// The sum is not cut at 127. With maxNumber 1200, "NE-%n" gives 3 + 4 = 7.
int32_t longestExpansion(std::string_view text, uint32_t maxNumber) {
  if (text.find('%') == std::string_view::npos) return static_cast<int32_t>(text.size());
  int32_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      ++length;
      continue;
    }
    switch (text[i + 1]) {
      case 'n':
        length += digits(maxNumber);
        break;
      case 'a':
        length += kLongestAddress;
        break;
      case 'p':
        length += kLongestPort;
        break;
      case '%':
        length += 1;
        break;
      default:
        ++length;
        continue;
    }
    ++i;
  }
  return length;
}

std::string_view readText(const StorageRef& storage) {
  if (storage.address == nullptr) return {};
  const char* text = static_cast<const char*>(storage.address);
  return {text, strnlen(text, static_cast<size_t>(storage.capacity))};
}

}  // namespace otnsim
