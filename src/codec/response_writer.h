// A Response message written as its bindings are made: each binding is
// encoded into the output when it is appended, with no binding list between
// the operation and the bytes. The message is byte for byte the one that
// appendBinding of the same bindings and encodeMessage would give, and it
// fails where encodeMessage would.
#pragma once

#include <cstdint>

#include "codec/ber.h"
#include "codec/pdu.h"
#include "codec/tags.h"

namespace otnsim {

class ResponseWriter {
 public:
  // Writes into `buffer` of `capacity` bytes (at most kMaxMessageSize are
  // used). The bindings go behind room for the headers that a message with
  // this community length and request-id, no error and over 255 bytes of
  // bindings has; finish moves them when the headers come out otherwise.
  ResponseWriter(uint8_t* buffer, int32_t capacity, int32_t communityLength, int32_t requestId);
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;

  // Appends the binding that appendBinding would make of `name` and `value`
  // (the same clamps and forms). Bindings that no longer fit in the buffer
  // continue in the writer's own area of kMaxMessageSize bytes, as
  // encodeMessage's do; once one fits nowhere or cannot be encoded, the
  // message is failed and later bindings are ignored. `value`'s bytes are
  // read before this returns.
  void append(const uint32_t* name, int32_t nameLength, const VarValue& value);

  // append of the name `entry` (entryLength arcs) followed by `index`
  // (indexLength arcs), kept to kMaxSubIds arcs. The entry's arcs must stay
  // in place, unchanged, while the writer is in use: their encoding is kept
  // (for the last few entries) and reused whenever the same entry comes
  // again.
  void appendInstance(const uint32_t* entry, int32_t entryLength, const uint32_t* index,
                      int32_t indexLength, const VarValue& value);

  // Writes the message: version, community, a PDU of `type` with the
  // request-id given at construction, `errorStatus` and `errorIndex`, and
  // the bindings appended. On success returns 0 with the message at the
  // buffer's start and its length in *length; returns -1, *length
  // unchanged, whenever encodeMessage of the same Pdu with the same capacity
  // would fail.
  [[nodiscard]] int finish(uint32_t type, int32_t errorStatus, int32_t errorIndex, int32_t version,
                           const uint8_t* community, int32_t communityLength, int32_t* length);

 private:
  // The content bytes of one entry name, zero-filled to a whole chunk.
  struct RememberedEntry {
    const uint32_t* arcs;
    int32_t length;
    int32_t bytes;
    uint8_t content[kMaxSubIds * 5];
  };
  void moveToArea();
  void rememberEntry(const uint32_t* entry, int32_t entryLength);
  bool putInstance(const RememberedEntry& entry, const uint32_t* index, int32_t indexLength,
                   const VarValue& value);
  // appendInstance of another entry than the last one, or where the fast
  // form does not fit.
  [[gnu::noinline]] void appendOtherInstance(const uint32_t* entry, int32_t entryLength,
                                             const uint32_t* index, int32_t indexLength,
                                             const VarValue& value);

  uint8_t* const buffer_;
  const int32_t capacity_;
  const int32_t requestId_;
  uint8_t* start_;  // where the bindings begin: in the buffer, or area_
  uint8_t* cursor_;
  int32_t room_;
  bool inArea_ = false;
  bool failed_ = false;
  OidMemo names_;
  // The arcs of the last name written, which names_ points at, and of the
  // one being written: they take turns.
  uint32_t arcs_[2][kMaxSubIds];
  int32_t nextArcs_ = 0;
  // The content bytes of entry names appendInstance has seen, by where
  // their arcs lie: a GetBulk's repeaters take turns between up to
  // kRememberedEntries columns without encoding their names again.
  static constexpr int32_t kRememberedEntries = 8;
  RememberedEntry entries_[kRememberedEntries];
  int32_t remembered_ = 0;                  // slots in use, from the first
  int32_t replaced_ = 0;                    // the slot a new entry takes once all are in use
  const RememberedEntry* entry_ = nullptr;  // the one appendInstance used last
  uint8_t area_[kMaxMessageSize];
};

}  // namespace otnsim
