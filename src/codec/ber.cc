#include "codec/ber.h"

#include <cstring>

#include "codec/tags.h"

namespace otnsim {
namespace {

constexpr int32_t kMaxLength = 0x7FFFFFFF;
constexpr int32_t kMaxBuildLength = 0xFFFF;

// Reads the identifier byte and the length of any item without judging the
// tag, and checks that the whole item lies within `remaining`. On success
// returns the content and sets *contentLength and *itemLength (header plus
// content).
const uint8_t* readItem(const uint8_t* cursor, int32_t remaining, uint8_t* tag,
                        int32_t* contentLength, int32_t* itemLength) {
  if (cursor == nullptr || remaining < 1) return nullptr;
  int32_t length = 0;
  const uint8_t* content = parseLength(cursor + 1, remaining - 1, &length);
  if (content == nullptr) return nullptr;
  const int64_t headerLength = content - cursor;
  if (headerLength + length > remaining) return nullptr;
  *tag = cursor[0];
  *contentLength = length;
  *itemLength = static_cast<int32_t>(headerLength + length);
  return content;
}

// Number of bytes in the shortest length form of `length` (at most 65535).
int32_t lengthSize(int32_t length) {
  return length < 0x80 ? 1 : length <= 0xFF ? 2 : 3;
}

// Number of bytes in the base-128 form of `value` (X.690 8.19.2).
int32_t base128Size(uint64_t value) {
  int32_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Writes the base-128 form of `value`, `size` bytes (its base128Size), at
// `out`; returns the cursor past it.
uint8_t* putBase128(uint8_t* out, uint64_t value, int32_t size) {
  for (int32_t i = size - 1; i >= 0; --i) {
    const auto group = static_cast<uint8_t>(value & 0x7F);
    out[i] = i + 1 < size ? static_cast<uint8_t>(group | 0x80) : group;
    value >>= 7;
  }
  return out + size;
}

// The longest OBJECT IDENTIFIER content: kMaxSubIds arcs give a first
// sub-identifier of at most 6 bytes (arc1 * 40 + arc2 can exceed 32 bits) and
// 30 more of at most 5 bytes each.
constexpr int32_t kMaxOidContent = 6 + 5 * (kMaxSubIds - 2);

// Writes the content of an OBJECT IDENTIFIER of `count` arcs (at most
// kMaxSubIds; with fewer than 2 the single byte 0x00) at `out`, at most
// kMaxOidContent bytes. Returns the cursor past it.
uint8_t* putOidContent(uint8_t* out, const uint32_t* subIds, int32_t count) {
  if (count < 2) {
    *out++ = 0x00;
    return out;
  }
  const uint64_t first = uint64_t{subIds[0]} * 40 + subIds[1];
  out = putBase128(out, first, base128Size(first));
  for (int32_t i = 2; i < count; ++i) {
    const uint32_t arc = subIds[i];
    if (arc < 0x80) {
      *out++ = static_cast<uint8_t>(arc);
    } else {
      out = putBase128(out, arc, base128Size(arc));
    }
  }
  return out;
}

// putOidContent that starts from the bytes of the leading arcs `memo`
// shares with this name, and leaves `memo` remembering this one at `out`.
uint8_t* putOidContent(uint8_t* out, const uint32_t* subIds, int32_t count, OidMemo* memo) {
  if (count < 2) {
    memo->count = 0;
    return putOidContent(out, subIds, count);
  }
  int32_t shared = 0;
  if (memo->count >= 2) {
    const int32_t most = count < memo->count ? count : memo->count;
    // Neighbouring names mostly differ in their last arc or two: one block
    // comparison first, then arc by arc.
    if (most > 2 && std::memcmp(subIds, memo->subIds, sizeof(uint32_t) * (most - 2)) == 0) {
      shared = most - 2;
    }
    while (shared < most && subIds[shared] == memo->subIds[shared]) ++shared;
  }
  uint8_t* cursor = out;
  int32_t arc = 2;
  if (shared >= 2) {
    // Arcs 0 and 1 make one sub-identifier: only whole ones are copied.
    std::memcpy(out, memo->content, memo->ends[shared - 1]);
    cursor = out + memo->ends[shared - 1];
    arc = shared;
  } else {
    const uint64_t first = uint64_t{subIds[0]} * 40 + subIds[1];
    cursor = putBase128(cursor, first, base128Size(first));
    memo->ends[0] = memo->ends[1] = static_cast<uint8_t>(cursor - out);
  }
  for (; arc < count; ++arc) {
    const uint32_t value = subIds[arc];
    if (value < 0x80) {
      *cursor++ = static_cast<uint8_t>(value);
    } else {
      cursor = putBase128(cursor, value, base128Size(value));
    }
    memo->ends[arc] = static_cast<uint8_t>(cursor - out);
  }
  memo->subIds = subIds;
  memo->count = count;
  memo->content = out;
  return cursor;
}

// Writes header and `count` content bytes, most significant first, taken
// from the low end of `value`, behind an optional leading 0x00.
uint8_t* putNumber(uint8_t* cursor, int32_t* room, uint8_t tag, uint64_t value, int32_t count,
                   bool leadingZero) {
  const int32_t contentLength = count + (leadingZero ? 1 : 0);
  if (cursor == nullptr || *room < 2 + contentLength) return nullptr;
  *cursor++ = tag;
  *cursor++ = static_cast<uint8_t>(contentLength);
  if (leadingZero) *cursor++ = 0x00;
  for (int32_t i = count - 1; i >= 0; --i) *cursor++ = static_cast<uint8_t>(value >> (8 * i));
  *room -= 2 + contentLength;
  return cursor;
}

// Shortest unsigned form of `value` over `width` bytes: 1 to `width` bytes
// plus a leading 0x00 when the first would have its top bit set.
uint8_t* putUnsigned(uint8_t* cursor, int32_t* room, uint8_t tag, uint64_t value, int32_t width) {
  int32_t count = width;
  while (count > 1 && ((value >> (8 * (count - 1))) & 0xFF) == 0) --count;
  const bool leadingZero = ((value >> (8 * (count - 1))) & 0x80) != 0;
  return putNumber(cursor, room, tag, value, count, leadingZero);
}

}  // namespace

const uint8_t* parseLength(const uint8_t* cursor, int32_t available, int32_t* length) {
  if (cursor == nullptr || available < 1) return nullptr;
  const uint8_t first = cursor[0];
  if (first < 0x80) {
    *length = first;
    return cursor + 1;
  }
  const int32_t count = first & 0x7F;
  // 0x80 is the indefinite form; more than four length bytes is refused.
  if (count == 0 || count > 4 || available < 1 + count) return nullptr;
  uint64_t value = 0;
  for (int32_t i = 1; i <= count; ++i) value = (value << 8) | cursor[i];
  if (value > static_cast<uint64_t>(kMaxLength)) return nullptr;
  *length = static_cast<int32_t>(value);
  return cursor + 1 + count;
}

const uint8_t* parseHeader(const uint8_t* cursor, int32_t* remaining, uint8_t* tag) {
  if (cursor == nullptr || *remaining < 1) return nullptr;
  // The high-tag-number form (X.690 8.1.2.4) never occurs in SNMP.
  if ((cursor[0] & 0x1F) == 0x1F) return nullptr;
  int32_t contentLength = 0;
  int32_t itemLength = 0;
  const uint8_t* content = readItem(cursor, *remaining, tag, &contentLength, &itemLength);
  if (content == nullptr) return nullptr;
  *remaining = contentLength;
  return content;
}

const uint8_t* parseInt(const uint8_t* cursor, int32_t* remaining, uint8_t* tag, int32_t* value,
                        int32_t valueSize) {
  if (valueSize != 4) return nullptr;
  int32_t length = 0;
  int32_t itemLength = 0;
  const uint8_t* content = readItem(cursor, *remaining, tag, &length, &itemLength);
  if (content == nullptr || length > 4) return nullptr;
  uint32_t result = length > 0 && (content[0] & 0x80) != 0 ? 0xFFFFFFFFu : 0;
  for (int32_t i = 0; i < length; ++i) result = (result << 8) | content[i];
  *value = static_cast<int32_t>(result);
  *remaining -= itemLength;
  return content + length;
}

const uint8_t* parseUnsigned(const uint8_t* cursor, int32_t* remaining, uint8_t* tag,
                             uint32_t* value, int32_t valueSize) {
  if (valueSize != 4) return nullptr;
  int32_t length = 0;
  int32_t itemLength = 0;
  const uint8_t* content = readItem(cursor, *remaining, tag, &length, &itemLength);
  if (content == nullptr || length > 5) return nullptr;
  if (length == 5 && content[0] != 0x00) return nullptr;
  int32_t first = length > 0 && content[0] == 0x00 ? 1 : 0;
  uint32_t result = 0;
  for (int32_t i = first; i < length; ++i) result = (result << 8) | content[i];
  *value = result;
  *remaining -= itemLength;
  return content + length;
}

const uint8_t* parseUnsigned64(const uint8_t* cursor, int32_t* remaining, uint8_t* tag,
                               uint32_t* high, uint32_t* low, int32_t valueSize) {
  if (valueSize != 8) return nullptr;
  int32_t length = 0;
  int32_t itemLength = 0;
  const uint8_t* content = readItem(cursor, *remaining, tag, &length, &itemLength);
  if (content == nullptr || length > 9) return nullptr;
  if (length == 9 && content[0] != 0x00) return nullptr;
  uint64_t result = length > 0 && (content[0] & 0x80) != 0 ? ~uint64_t{0} : 0;
  for (int32_t i = 0; i < length; ++i) result = (result << 8) | content[i];
  *high = static_cast<uint32_t>(result >> 32);
  *low = static_cast<uint32_t>(result);
  *remaining -= itemLength;
  return content + length;
}

const uint8_t* parseString(const uint8_t* cursor, int32_t* remaining, uint8_t* tag, uint8_t* area,
                           int32_t* length) {
  int32_t contentLength = 0;
  int32_t itemLength = 0;
  const uint8_t* content = readItem(cursor, *remaining, tag, &contentLength, &itemLength);
  if (content == nullptr || contentLength > *length) return nullptr;
  if (contentLength > 0) {
    if (area == nullptr) return nullptr;
    std::memcpy(area, content, contentLength);
  }
  *length = contentLength;
  *remaining -= itemLength;
  return content + contentLength;
}

const uint8_t* parseOid(const uint8_t* cursor, int32_t* remaining, uint8_t* tag, uint32_t* subIds,
                        int32_t* count) {
  const int32_t capacity = *count;
  if (subIds == nullptr || capacity < 1) return nullptr;
  int32_t length = 0;
  int32_t itemLength = 0;
  const uint8_t* content = readItem(cursor, *remaining, tag, &length, &itemLength);
  if (content == nullptr) return nullptr;

  int32_t arcs = 1;
  if (length == 0) {
    subIds[0] = 0;
  } else {
    int32_t encoded = 0;
    uint32_t current = 0;
    bool pending = false;
    for (int32_t i = 0; i < length; ++i) {
      // Sub-identifiers wider than 32 bits keep their low 32 bits.
      current = (current << 7) | (content[i] & 0x7F);
      pending = (content[i] & 0x80) != 0;
      if (pending) continue;
      if (encoded == capacity - 1) return nullptr;
      if (encoded == 0) {
        subIds[0] = (current / 40) & 0xFF;
        subIds[1] = (current % 40) & 0xFF;
        arcs = 2;
      } else {
        subIds[arcs++] = current;
      }
      ++encoded;
      current = 0;
    }
    if (pending) return nullptr;
  }
  *count = arcs;
  *remaining -= itemLength;
  return content + length;
}

uint8_t* buildLength(uint8_t* cursor, int32_t* room, int32_t length) {
  if (cursor == nullptr || length < 0 || length > kMaxBuildLength) return nullptr;
  const int32_t size = lengthSize(length);
  if (*room < size) return nullptr;
  if (size == 1) {
    *cursor++ = static_cast<uint8_t>(length);
  } else if (size == 2) {
    *cursor++ = 0x81;
    *cursor++ = static_cast<uint8_t>(length);
  } else {
    *cursor++ = 0x82;
    *cursor++ = static_cast<uint8_t>(length >> 8);
    *cursor++ = static_cast<uint8_t>(length);
  }
  *room -= size;
  return cursor;
}

uint8_t* buildHeader(uint8_t* cursor, int32_t* room, uint8_t tag, int32_t length) {
  if (cursor == nullptr || length < 0 || length > kMaxBuildLength) return nullptr;
  if (*room < 1 + lengthSize(length)) return nullptr;
  *cursor++ = tag;
  *room -= 1;
  return buildLength(cursor, room, length);
}

uint8_t* buildSequenceHeader(uint8_t* cursor, int32_t* room, uint8_t tag, int32_t length) {
  if (cursor == nullptr || length < 0 || length > kMaxBuildLength || *room < 4) return nullptr;
  *cursor++ = tag;
  *cursor++ = 0x82;
  *cursor++ = static_cast<uint8_t>(length >> 8);
  *cursor++ = static_cast<uint8_t>(length);
  *room -= 4;
  return cursor;
}

uint8_t* buildInt(uint8_t* cursor, int32_t* room, uint8_t tag, int32_t value, int32_t valueSize) {
  if (valueSize != 4) return nullptr;
  const uint32_t bits = static_cast<uint32_t>(value);
  int32_t count = 4;
  // Drop a leading byte while the top 9 bits of what is left agree (X.690 8.3.2).
  while (count > 1) {
    const uint32_t top9 = (bits >> (8 * count - 9)) & 0x1FF;
    if (top9 != 0 && top9 != 0x1FF) break;
    --count;
  }
  return putNumber(cursor, room, tag, bits, count, false);
}

uint8_t* buildUnsigned(uint8_t* cursor, int32_t* room, uint8_t tag, uint32_t value,
                       int32_t valueSize) {
  if (valueSize != 4) return nullptr;
  return putUnsigned(cursor, room, tag, value, 4);
}

uint8_t* buildUnsigned64(uint8_t* cursor, int32_t* room, uint8_t tag, uint32_t high, uint32_t low,
                         int32_t valueSize) {
  if (valueSize != 8) return nullptr;
  return putUnsigned(cursor, room, tag, (uint64_t{high} << 32) | low, 8);
}

uint8_t* buildString(uint8_t* cursor, int32_t* room, uint8_t tag, const uint8_t* bytes,
                     int32_t count) {
  if (cursor == nullptr || count < 0 || count > kMaxBuildLength) return nullptr;
  if (count > 0 && bytes == nullptr) return nullptr;
  if (*room < 1 + lengthSize(count) + count) return nullptr;
  cursor = buildHeader(cursor, room, tag, count);
  if (count > 0) std::memcpy(cursor, bytes, count);
  *room -= count;
  return cursor + count;
}

uint8_t* buildNull(uint8_t* cursor, int32_t* room, uint8_t tag) {
  return buildHeader(cursor, room, tag, 0);
}

uint8_t* buildOid(uint8_t* cursor, int32_t* room, uint8_t tag, const uint32_t* subIds,
                  int32_t count) {
  OidMemo none;
  return buildOid(cursor, room, tag, subIds, count, &none);
}

uint8_t* buildOid(uint8_t* cursor, int32_t* room, uint8_t tag, const uint32_t* subIds,
                  int32_t count, OidMemo* memo) {
  if (count > kMaxSubIds) count = kMaxSubIds;
  if (count >= 2 && subIds == nullptr) return nullptr;
  if (cursor == nullptr) return nullptr;
  if (*room >= 3 + kMaxOidContent) {
    // Room for the longest item: the content goes straight behind a one-byte
    // length, and moves up by one in the rare case that needs 81 LL.
    uint8_t* content = cursor + 2;
    const auto length = static_cast<int32_t>(putOidContent(content, subIds, count, memo) - content);
    cursor[0] = tag;
    if (length < 0x80) {
      cursor[1] = static_cast<uint8_t>(length);
    } else {
      std::memmove(content + 1, content, static_cast<size_t>(length));
      cursor[1] = 0x81;
      cursor[2] = static_cast<uint8_t>(length);
      ++content;
      memo->content = content;
    }
    *room -= static_cast<int32_t>(content - cursor) + length;
    return content + length;
  }
  // Near the end of the output the content is written aside first, so that
  // nothing is written unless the whole item fits.
  uint8_t area[kMaxOidContent];
  const auto length = static_cast<int32_t>(putOidContent(area, subIds, count, memo) - area);
  uint8_t* end = buildString(cursor, room, tag, area, length);
  // The bytes stay where they were copied to, not in `area`.
  if (end == nullptr) {
    memo->count = 0;
  } else {
    memo->content = end - length;
  }
  return end;
}

}  // namespace otnsim
