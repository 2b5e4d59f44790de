#include "codec/response_writer.h"

#include <algorithm>
#include <cstring>

namespace otnsim {
namespace {

// The encoder writes the community length in one byte.
constexpr int32_t kMaxEncodedCommunity = 127;

bool isNumber32(int32_t t) {
  // Counter32, Gauge32, TimeTicks and UInteger32 as bits above Counter32.
  constexpr uint32_t kApplicationNumbers =
      1u << (tag::kCounter32 - tag::kCounter32) | 1u << (tag::kGauge32 - tag::kCounter32) |
      1u << (tag::kTimeTicks - tag::kCounter32) | 1u << (tag::kUInteger32 - tag::kCounter32);
  const uint32_t above = static_cast<uint32_t>(t) - tag::kCounter32;
  return t == tag::kInteger || (above < 32 && ((kApplicationNumbers >> above) & 1) != 0);
}

bool isByteString(int32_t t) {
  return t == tag::kOctetString || t == tag::kIpAddress || t == tag::kOpaque ||
         t == tag::kNsapAddress;
}

bool isEmptyValue(uint8_t t) {
  return t == tag::kNull || t == tag::kNoSuchObject || t == tag::kNoSuchInstance ||
         t == tag::kEndOfMibView;
}

// The writer's fast paths copy in chunks of this many bytes, and may store
// this many past what they write.
constexpr int32_t kChunk = 16;

// buildInt (INTEGER) or buildUnsigned (the other 32-bit numbers) where at
// least kChunk bytes are free: the shortest content, with a leading 00 for
// an unsigned number whose first byte has its top bit set. The content is
// written with one eight-byte store, its bytes first.
[[gnu::always_inline]] inline uint8_t* putNumber32(uint8_t* cursor, int32_t* room, uint8_t t,
                                                   int32_t number) {
  const uint64_t bits = static_cast<uint32_t>(number);
  // INTEGER: one byte for every eight bits beyond the sign's copies;
  // unsigned: the significant bits and a zero sign bit, in whole bytes.
  const int32_t size = t == tag::kInteger
                           ? 4 - __builtin_clrsb(number) / 8
                           : (33 - __builtin_clz(static_cast<uint32_t>(bits | 1)) + 7) / 8;
  const uint64_t content = __builtin_bswap64(bits << (8 * (8 - size)));
  cursor[0] = t;
  cursor[1] = static_cast<uint8_t>(size);
  std::memcpy(cursor + 2, &content, sizeof content);
  *room -= 2 + size;
  return cursor + 2 + size;
}

// Writes the value a binding made by appendBinding from `value` carries, as
// encodeMessage writes it. appendBinding keeps the tag's low byte, and takes
// bytes only for the forms of the full tag; the encoder goes by the byte it
// kept, and fails where the form it needs has no bytes. nullptr on failure.
uint8_t* putValue(uint8_t* cursor, int32_t* room, const VarValue& value) {
  const int32_t full = value.tag;
  const uint8_t t = static_cast<uint8_t>(full);
  if (isEmptyValue(t)) return buildNull(cursor, room, t);
  if (t == tag::kInteger || isNumber32(t)) {
    if (!isNumber32(full)) return nullptr;
    if (*room >= kChunk) return putNumber32(cursor, room, t, value.value);
    if (t == tag::kInteger) return buildInt(cursor, room, t, value.value, 4);
    return buildUnsigned(cursor, room, t, static_cast<uint32_t>(value.value), 4);
  }
  if (t == tag::kCounter64) {
    if (full != tag::kCounter64) return nullptr;
    return buildUnsigned64(cursor, room, t, static_cast<uint32_t>(value.value),
                           static_cast<uint32_t>(value.data), 8);
  }
  if (t == tag::kBitString || isByteString(t)) {
    if (!isByteString(full)) return buildString(cursor, room, t, nullptr, 0);
    const int32_t length = value.data == 0 ? 0 : std::max(value.value, int32_t{0});
    return buildString(cursor, room, t, value.bytes(), length);
  }
  if (t == tag::kObjectId) {
    int32_t count = 0;
    if (full == tag::kObjectId && value.data != 0) count = std::clamp(value.value, 0, kMaxSubIds);
    const uint32_t none[1] = {0};
    return buildOid(cursor, room, t, count > 0 ? value.subIds() : none, count);
  }
  return nullptr;
}

// Copies `count` (0 to kMaxSubIds) arcs, four at a time where it can: a copy
// of variable length would otherwise become a string instruction, whose
// start-up costs more than a name's whole copy.
void copyArcs(uint32_t* to, const uint32_t* from, int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(to + i, from + i, 4 * sizeof(uint32_t));
  for (; i < count; ++i) to[i] = from[i];
}

int32_t headerSize(int32_t contentLength) {
  return 1 + (contentLength < 0x80 ? 1 : contentLength <= 0xFF ? 2 : 3);
}

int32_t intSize(int32_t value) {
  uint8_t item[6];
  int32_t room = sizeof item;
  return static_cast<int32_t>(buildInt(item, &room, tag::kInteger, value, 4) - item);
}

}  // namespace

ResponseWriter::ResponseWriter(uint8_t* buffer, int32_t capacity, int32_t communityLength,
                               int32_t requestId)
    : buffer_(buffer),
      capacity_(std::min(capacity, kMaxMessageSize)),
      requestId_(requestId),
      start_(area_),
      cursor_(area_),
      room_(kMaxMessageSize) {
  // Message header, version, community, PDU header, the three numbers with
  // error-status and error-index 0, list header.
  const int32_t expected = 4 + 3 + 2 + std::clamp(communityLength, 0, kMaxEncodedCommunity) + 4 +
                           intSize(requestId) + 3 + 3 + 4;
  if (buffer_ != nullptr && capacity_ - expected > 0) {
    start_ = buffer_ + expected;
    cursor_ = start_;
    room_ = capacity_ - expected;
  } else {
    inArea_ = true;
  }
}

// The bindings written so far go on in area_, where a message's whole size
// is room, as encodeMessage's second attempt has.
void ResponseWriter::moveToArea() {
  const int32_t written = static_cast<int32_t>(cursor_ - start_);
  std::memcpy(area_, start_, static_cast<size_t>(written));
  start_ = area_;
  cursor_ = area_ + written;
  room_ = kMaxMessageSize - written;
  inArea_ = true;
  names_ = OidMemo{};
}

void ResponseWriter::append(const uint32_t* name, int32_t nameLength, const VarValue& value) {
  if (failed_) return;
  static constexpr uint32_t kNoName[1] = {0};
  nameLength = std::clamp(nameLength, 0, kMaxSubIds);
  if (name == nullptr) {
    name = kNoName;
    nameLength = 0;
  }
  for (;;) {
    // Reserve the four-byte form now; the length is known only after the
    // name and value are written.
    int32_t room = room_;
    uint8_t* const header = cursor_;
    uint8_t* end = nullptr;
    if (room >= 4) {
      room -= 4;
      // The memo compares with the arcs it last saw, so those must stay as
      // they were: the caller may reuse its array for the next name.
      uint32_t* const arcs = arcs_[nextArcs_];
      copyArcs(arcs, name, nameLength);
      end = buildOid(header + 4, &room, tag::kObjectId, arcs, nameLength, &names_);
      if (end != nullptr) nextArcs_ ^= 1;
      if (end != nullptr) end = putValue(end, &room, value);
    }
    if (end != nullptr) {
      int32_t headerRoom = 4;
      if (buildSequenceHeader(header, &headerRoom, tag::kSequence,
                              static_cast<int32_t>(end - header - 4)) != nullptr) {
        cursor_ = end;
        room_ = room;
        return;
      }
    }
    if (inArea_) {
      failed_ = true;
      return;
    }
    moveToArea();
  }
}

// Makes `entry` (at least two arcs) the entry_ of the appendInstance calls
// that follow: a remembered one, or its content bytes kept in a slot when
// they fit a one-byte length; entry_ is nullptr otherwise.
void ResponseWriter::rememberEntry(const uint32_t* entry, int32_t entryLength) {
  for (int32_t i = 0; i < remembered_; ++i) {
    if (entries_[i].arcs == entry && entries_[i].length == entryLength) {
      entry_ = &entries_[i];
      return;
    }
  }
  entry_ = nullptr;
  uint8_t item[2 + sizeof entries_[0].content];
  int32_t room = sizeof item;
  const uint8_t* end = buildOid(item, &room, tag::kObjectId, entry, entryLength);
  if (end == nullptr || item[1] >= 0x80) return;
  int32_t slot = remembered_;
  if (slot < kRememberedEntries) {
    ++remembered_;
  } else {
    slot = replaced_;
    replaced_ = (replaced_ + 1) % kRememberedEntries;
  }
  RememberedEntry& kept = entries_[slot];
  kept.arcs = entry;
  kept.length = entryLength;
  kept.bytes = item[1];
  const auto bytes = static_cast<size_t>(kept.bytes);
  std::memcpy(kept.content, item + 2, bytes);
  const size_t chunks = (bytes + kChunk - 1) / kChunk * kChunk;
  std::memset(kept.content + bytes, 0, std::max(chunks, size_t{kChunk}) - bytes);
  entry_ = &kept;
}

// Writes the binding of the remembered entry followed by `index`, where the
// longest such name surely fits under a one-byte length, with room for the
// entry's bytes copied in whole chunks and for the widest number written in
// one store. Returns false, having written nothing that counts, anywhere
// else (append then decides).
[[gnu::always_inline]] inline bool ResponseWriter::putInstance(const RememberedEntry& entry,
                                                               const uint32_t* index,
                                                               int32_t indexLength,
                                                               const VarValue& value) {
  // The members are read once: every byte stored below could alias them.
  const int32_t entryBytes = entry.bytes;
  const uint8_t* const content = entry.content;
  const int32_t room = room_;
  uint8_t* const header = cursor_;
  const int32_t longest = entryBytes + 5 * indexLength;
  if (longest >= 0x80 || room < 4 + 2 + longest + kChunk) return false;
  uint8_t* p = header + 6;
  std::memcpy(p, content, kChunk);
  for (int32_t copied = kChunk; copied < entryBytes; copied += kChunk) {
    std::memcpy(p + copied, content + copied, kChunk);
  }
  p += entryBytes;
  // The entry's arcs hold the first sub-identifier (arcs 0 and 1), so the
  // index's arcs follow its bytes each in its own base-128 form.
  for (int32_t i = 0; i < indexLength; ++i) {
    const uint32_t arc = index[i];
    if (arc < 0x80) {
      *p++ = static_cast<uint8_t>(arc);
      continue;
    }
    int32_t groups = 1;
    while (groups < 5 && (arc >> (7 * groups)) != 0) ++groups;
    for (int32_t g = groups - 1; g >= 0; --g) {
      *p++ = static_cast<uint8_t>(((arc >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0));
    }
  }
  header[4] = tag::kObjectId;
  header[5] = static_cast<uint8_t>(p - header - 6);
  int32_t left = room - static_cast<int32_t>(p - header);
  // left is at least kChunk here, as putNumber32 needs.
  uint8_t* const end = isNumber32(value.tag)
                           ? putNumber32(p, &left, static_cast<uint8_t>(value.tag), value.value)
                           : putValue(p, &left, value);
  if (end == nullptr) return false;
  // buildSequenceHeader's form; a binding is far shorter than 64 KiB.
  const auto length = static_cast<uint32_t>(end - header - 4);
  header[0] = tag::kSequence;
  header[1] = 0x82;
  header[2] = static_cast<uint8_t>(length >> 8);
  header[3] = static_cast<uint8_t>(length);
  cursor_ = end;
  room_ = left;
  return true;
}

void ResponseWriter::appendInstance(const uint32_t* entry, int32_t entryLength,
                                    const uint32_t* index, int32_t indexLength,
                                    const VarValue& value) {
  // The same entry as the binding before (entry_ is set only for names of 2
  // to kMaxSubIds arcs).
  if (!failed_ && entry_ != nullptr && entry == entry_->arcs && entryLength == entry_->length &&
      index != nullptr && indexLength >= 0 && indexLength <= kMaxSubIds - entryLength &&
      putInstance(*entry_, index, indexLength, value)) {
    return;
  }
  appendOtherInstance(entry, entryLength, index, indexLength, value);
}

void ResponseWriter::appendOtherInstance(const uint32_t* entry, int32_t entryLength,
                                         const uint32_t* index, int32_t indexLength,
                                         const VarValue& value) {
  entryLength = entry == nullptr ? 0 : std::clamp(entryLength, 0, kMaxSubIds);
  indexLength = index == nullptr ? 0 : std::clamp(indexLength, 0, kMaxSubIds - entryLength);
  if (!failed_ && entryLength >= 2) {
    if (entry_ == nullptr || entry != entry_->arcs || entryLength != entry_->length) {
      rememberEntry(entry, entryLength);
    }
    if (entry_ != nullptr && putInstance(*entry_, index, indexLength, value)) return;
  }
  uint32_t name[kMaxSubIds];
  copyArcs(name, entry, entryLength);
  copyArcs(name + entryLength, index, indexLength);
  append(name, entryLength + indexLength, value);
}

// Layout, as encodeMessage writes it:
//   30 82 LL LL  02 01 VV  04 NN <community>  <type> L..  02 .. 02 .. 02 ..  30 L..  <bindings>
int ResponseWriter::finish(uint32_t type, int32_t errorStatus, int32_t errorIndex, int32_t version,
                           const uint8_t* community, int32_t communityLength, int32_t* length) {
  if (failed_ || buffer_ == nullptr || length == nullptr) return -1;
  if (version != 0 && version != 1) return -1;
  if (communityLength < 0 || communityLength > kMaxEncodedCommunity) return -1;
  if (communityLength > 0 && community == nullptr) return -1;
  if (capacity_ <= 0) return -1;

  uint8_t fields[18];
  int32_t fieldsRoom = sizeof fields;
  uint8_t* fieldsEnd = buildInt(fields, &fieldsRoom, tag::kInteger, requestId_, 4);
  if (fieldsEnd != nullptr)
    fieldsEnd = buildInt(fieldsEnd, &fieldsRoom, tag::kInteger, errorStatus, 4);
  if (fieldsEnd != nullptr)
    fieldsEnd = buildInt(fieldsEnd, &fieldsRoom, tag::kInteger, errorIndex, 4);
  if (fieldsEnd == nullptr) return -1;
  const int32_t fieldsLength = static_cast<int32_t>(fieldsEnd - fields);

  const int32_t bindingsLength = static_cast<int32_t>(cursor_ - start_);
  const int32_t listLength = headerSize(bindingsLength) + bindingsLength;
  const int32_t pduContent = fieldsLength + listLength;
  const int32_t pduLength = headerSize(pduContent) + pduContent;
  const int32_t messageContent = 3 + 2 + communityLength + pduLength;
  if (listLength > kMaxMessageSize || pduLength > kMaxMessageSize) return -1;
  if (4 + messageContent > capacity_) return -1;

  // The bindings take their final place first; the headers then fill what
  // is in front of them.
  const int32_t prefix = 4 + messageContent - bindingsLength;
  uint8_t* const bindings = buffer_ + prefix;
  if (bindingsLength > 0 && bindings != start_) {
    std::memmove(bindings, start_, static_cast<size_t>(bindingsLength));
  }
  int32_t room = prefix;
  uint8_t* cursor = buildSequenceHeader(buffer_, &room, tag::kSequence, messageContent);
  if (cursor != nullptr) cursor = buildInt(cursor, &room, tag::kInteger, version, 4);
  if (cursor != nullptr) {
    cursor = buildString(cursor, &room, tag::kOctetString, community, communityLength);
  }
  if (cursor != nullptr) {
    cursor = buildHeader(cursor, &room, static_cast<uint8_t>(type & 0xFF), pduContent);
  }
  if (cursor == nullptr || room < fieldsLength) return -1;
  std::memcpy(cursor, fields, static_cast<size_t>(fieldsLength));
  cursor += fieldsLength;
  room -= fieldsLength;
  cursor = buildHeader(cursor, &room, tag::kSequence, bindingsLength);
  if (cursor != bindings) return -1;
  *length = 4 + messageContent;
  return 0;
}

}  // namespace otnsim
