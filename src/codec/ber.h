// BER items (X.690): lengths, headers, integers, strings, NULL and object
// identifiers, read from and written into caller-owned buffers.
//
// Every primitive works on a cursor and a remaining count owned by the caller.
// For a parser the count is the number of readable bytes from the cursor on;
// for a builder it is the room left in the output buffer. Each returns the
// cursor just past what it read or wrote and subtracts exactly those bytes from
// the count, or returns nullptr on failure. After a failure the count and any
// bytes written are of no further use: callers abandon the whole message.
//
// Parsers report the identifier byte they find without checking it; only
// parseHeader refuses the high-tag-number form. None of them allocates.
#pragma once

#include <cstdint>

#include "codec/tags.h"

namespace otnsim {

// Reads a definite length: one byte below 0x80, or 0x81..0x84 followed by 1 to
// 4 big-endian bytes. `available` is the number of readable bytes at `cursor`.
// Fails on 0x80 (indefinite), on 0x85 and above, when the length bytes run
// past `available`, and on a length above 2^31 - 1 (larger than any buffer).
// Does not touch any remaining count; the callers account for the bytes.
[[nodiscard]] const uint8_t* parseLength(const uint8_t* cursor, int32_t available, int32_t* length);

// Reads tag and length of a constructed or primitive item. On success returns
// the cursor at the first content byte and replaces *remaining by the content
// length. Fails on the high-tag-number form (low five bits all ones) and when
// header plus content exceed *remaining.
[[nodiscard]] const uint8_t* parseHeader(const uint8_t* cursor, int32_t* remaining, uint8_t* tag);

// Reads a two's-complement integer of 0 to 4 content bytes (0 bytes give 0).
// `valueSize` must be 4.
[[nodiscard]] const uint8_t* parseInt(const uint8_t* cursor, int32_t* remaining, uint8_t* tag,
                                      int32_t* value, int32_t valueSize);

// Reads an unsigned integer of 0 to 5 content bytes; a 5-byte content must
// start with 0x00. Never sign-extends: 02 01 FF gives 255. `valueSize` must be 4.
[[nodiscard]] const uint8_t* parseUnsigned(const uint8_t* cursor, int32_t* remaining, uint8_t* tag,
                                           uint32_t* value, int32_t valueSize);

// Reads a 64-bit unsigned of 0 to 9 content bytes; a 9-byte content must start
// with 0x00. A first content byte with its top bit set sign-extends: 02 01 FF
// gives 2^64 - 1. `valueSize` must be 8.
[[nodiscard]] const uint8_t* parseUnsigned64(const uint8_t* cursor, int32_t* remaining,
                                             uint8_t* tag, uint32_t* high, uint32_t* low,
                                             int32_t valueSize);

// Copies the content into `area`. *length holds the area's capacity on entry
// and the content length on success. Fails when the content exceeds it.
[[nodiscard]] const uint8_t* parseString(const uint8_t* cursor, int32_t* remaining, uint8_t* tag,
                                         uint8_t* area, int32_t* length);

// Reads an OBJECT IDENTIFIER into `subIds`. *count holds the capacity in
// sub-identifiers on entry and the number of arcs on success. The first
// encoded sub-identifier v gives the arcs v / 40 and v % 40 (each kept to 8
// bits); an empty content gives the one-arc value 0. Sub-identifiers longer
// than 32 bits keep their low 32 bits. Fails when a sub-identifier is cut off
// by the end of the content, and when the content holds more than
// capacity - 1 encoded sub-identifiers (the first capacity - 1 are stored,
// but a name that cannot be held whole is refused rather than truncated).
[[nodiscard]] const uint8_t* parseOid(const uint8_t* cursor, int32_t* remaining, uint8_t* tag,
                                      uint32_t* subIds, int32_t* count);

// Writes `length` in its shortest form (1 to 3 bytes; at most 65535).
[[nodiscard]] uint8_t* buildLength(uint8_t* cursor, int32_t* room, int32_t length);

// Writes `tag` and `length` in its shortest form.
[[nodiscard]] uint8_t* buildHeader(uint8_t* cursor, int32_t* room, uint8_t tag, int32_t length);

// Writes `tag`, 0x82 and the length in two bytes: always 4 bytes, so that a
// header can be reserved in front of content written after it.
[[nodiscard]] uint8_t* buildSequenceHeader(uint8_t* cursor, int32_t* room, uint8_t tag,
                                           int32_t length);

// Writes `value` under `tag` in the shortest two's-complement form.
// `valueSize` must be 4.
[[nodiscard]] uint8_t* buildInt(uint8_t* cursor, int32_t* room, uint8_t tag, int32_t value,
                                int32_t valueSize);

// Writes `value` with 1 to 5 content bytes, a leading 0x00 exactly when the
// first byte would otherwise have its top bit set. `valueSize` must be 4.
[[nodiscard]] uint8_t* buildUnsigned(uint8_t* cursor, int32_t* room, uint8_t tag, uint32_t value,
                                     int32_t valueSize);

// The same rule over 64 bits, 1 to 9 content bytes. `valueSize` must be 8.
[[nodiscard]] uint8_t* buildUnsigned64(uint8_t* cursor, int32_t* room, uint8_t tag, uint32_t high,
                                       uint32_t low, int32_t valueSize);

// Writes `tag`, the length and `count` bytes unchanged (also BIT STRING).
[[nodiscard]] uint8_t* buildString(uint8_t* cursor, int32_t* room, uint8_t tag,
                                   const uint8_t* bytes, int32_t count);

// Writes `tag` and a zero length (NULL and the exception tags).
[[nodiscard]] uint8_t* buildNull(uint8_t* cursor, int32_t* room, uint8_t tag);

// Writes an OBJECT IDENTIFIER of `count` arcs. With fewer than 2 arcs the
// content is the single byte 0x00. At most kMaxSubIds arcs are written. The
// first sub-identifier, arc1 * 40 + arc2, is computed without overflow.
[[nodiscard]] uint8_t* buildOid(uint8_t* cursor, int32_t* room, uint8_t tag, const uint32_t* subIds,
                                int32_t count);

// What the last buildOid given this record wrote: its arcs, its content bytes
// in the output, and where the bytes of each arc end there. The next name
// that shares two or more leading arcs with it copies their bytes instead of
// encoding them again (the names of a GetBulk answer share most of theirs).
// The arcs and the written bytes must stay in place, unchanged, while the
// record is in use; a fresh record remembers nothing.
struct OidMemo {
  const uint32_t* subIds = nullptr;
  int32_t count = 0;  // arcs remembered; below 2, nothing
  const uint8_t* content = nullptr;
  uint8_t ends[kMaxSubIds] = {};  // ends[i]: content bytes through arc i (i >= 1)
};

// buildOid that copies what `memo` remembers where it can and then remembers
// this name; the bytes written are the same.
[[nodiscard]] uint8_t* buildOid(uint8_t* cursor, int32_t* room, uint8_t tag, const uint32_t* subIds,
                                int32_t count, OidMemo* memo);

}  // namespace otnsim
