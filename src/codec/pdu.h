// PDU and variable-binding records, and the value descriptor that the codec,
// the engine and the MIB handlers exchange.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/tags.h"

namespace otnsim {

// A value as the engine and the handlers see it. Never owns what `data`
// points to.
//   INTEGER, Counter32, Gauge32, TimeTicks, UInteger32: `value` is the number.
//   OCTET STRING, BIT STRING, IpAddress, Opaque, NsapAddress: `value` is the
//     length in bytes, `data` the address of the bytes.
//   OBJECT IDENTIFIER: `value` is the number of sub-identifiers, `data` the
//     address of the uint32_t sub-identifiers.
//   Counter64: `value` is the high word, `data` holds the low word itself.
//   NULL and the exceptions: neither is used.
struct VarValue {
  int32_t tag = 0;
  int32_t value = 0;
  uintptr_t data = 0;

  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(data); }
  const uint32_t* subIds() const { return reinterpret_cast<const uint32_t*>(data); }
  void setBytes(const void* pointer, int32_t length) {
    data = reinterpret_cast<uintptr_t>(pointer);
    value = length;
  }
};

// A binding's name, kept inside the binding: room for kMaxSubIds
// sub-identifiers, of which the binding's nameLength are meaningful.
struct BindingName {
  uint32_t subIds[kMaxSubIds];

  uint32_t* get() { return subIds; }
  const uint32_t* get() const { return subIds; }
  uint32_t& operator[](int32_t i) { return subIds[i]; }
  const uint32_t& operator[](int32_t i) const { return subIds[i]; }
};

// A binding's value bytes. Values of up to kInlineBytes (an OBJECT IDENTIFIER
// with room for kMaxSubIds sub-identifiers, every number, most texts) live
// inside the binding; a longer one gets a heap buffer that this record owns.
// get() is nullptr while the binding has no bytes. The bytes are aligned for
// reading 32-bit words in place.
class ValueBytes {
 public:
  static constexpr int32_t kInlineBytes = 4 * kMaxSubIds;

  ValueBytes() = default;
  ValueBytes(const ValueBytes&) = delete;
  ValueBytes& operator=(const ValueBytes&) = delete;

  uint8_t* get() {
    return held_ == kNone ? nullptr : held_ == kInline ? inlineBytes() : heap_.get();
  }
  const uint8_t* get() const {
    return held_ == kNone ? nullptr : held_ == kInline ? inlineBytes() : heap_.get();
  }
  explicit operator bool() const { return held_ != kNone; }
  friend bool operator==(const ValueBytes& bytes, std::nullptr_t) { return !bytes; }

  // Drops any bytes held and makes room for `size` (0 or more) new ones,
  // zero-filled when `zeroFill`. Returns the room; a size of 0 gives an empty
  // but present value, as a zero-length text has.
  uint8_t* reset(int32_t size, bool zeroFill);
  // Drops any bytes held: get() is nullptr again.
  void reset();

 private:
  enum Held : uint8_t { kNone, kInline, kHeap };

  uint8_t* inlineBytes() { return reinterpret_cast<uint8_t*>(words_); }
  const uint8_t* inlineBytes() const { return reinterpret_cast<const uint8_t*>(words_); }

  std::unique_ptr<uint8_t[]> heap_;
  Held held_ = kNone;
  // Typed as words because an OBJECT IDENTIFIER's sub-identifiers are written
  // and read here as uint32_t; any value can still be seen as bytes.
  alignas(8) uint32_t words_[kMaxSubIds];
};

// One variable binding. Owns its name and its value bytes, both kept inside
// the record except for a value longer than ValueBytes::kInlineBytes.
//   32-bit numbers: 4 bytes in host order, valueLength 4.
//   Byte strings: the bytes, valueLength their count.
//   Counter64: 8 bytes, the high uint32_t then the low, valueLength 8.
//   OBJECT IDENTIFIER: uint32_t sub-identifiers, with room for kMaxSubIds;
//     valueLength is the number of sub-identifiers (0..kMaxSubIds), not of
//     bytes, however the binding was made. It is the `value` of the VarValue
//     that bindingToValue presents and appendBinding takes.
//   NULL, exceptions, unknown tags: no bytes; valueLength 0, or after
//     decoding the content length the message declared.
struct VarBind {
  std::unique_ptr<VarBind> next;
  BindingName name;
  int32_t nameLength = 0;
  uint8_t tag = 0;
  ValueBytes valueData;
  int32_t valueLength = 0;

  // Leaves the name's sub-identifiers unset: only nameLength of them are
  // ever read, and every writer sets them with the length.
  VarBind();
  VarBind(const VarBind&) = delete;
  VarBind& operator=(const VarBind&) = delete;
  // Unlinks the rest of the list iteratively, so a long list cannot exhaust
  // the stack.
  ~VarBind();

  // Bindings are taken from, and released into, a small reserve of released
  // ones that each thread keeps (enough for a full request and its
  // response), so that most bindings never reach the heap.
  static void* operator new(size_t size);
  static void operator delete(void* binding, size_t size);
};

// A PDU's header fields and its bindings. Owns its enterprise and bindings.
// In a GetBulkRequest-PDU, errorStatus holds non-repeaters and errorIndex
// max-repetitions. The trap fields are used by Trap-PDUs (0xA4) only.
struct Pdu {
  uint32_t type = 0;
  int32_t requestId = 0;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  std::unique_ptr<uint32_t[]> enterprise;
  int32_t enterpriseLength = 0;
  sockaddr_in agentAddress = {};  // only sin_addr is read or written
  int32_t genericTrap = 0;
  int32_t specificTrap = 0;
  uint32_t timeStamp = 0;
  std::unique_ptr<VarBind> bindings;
};

void freePdu(Pdu* pdu);

// Releases its Pdu through freePdu when it goes out of scope, on every path.
struct PduDeleter {
  void operator()(Pdu* pdu) const { freePdu(pdu); }
};
using PduPtr = std::unique_ptr<Pdu, PduDeleter>;

// A new Pdu of `type` with every other field zero and no bindings.
[[nodiscard]] PduPtr newPdu(uint32_t type);

// Appends a binding named by `nameLength` sub-identifiers at `name`, with a
// private copy of the name and of the value's bytes (see VarBind for the
// forms). A tag outside the value table (BIT STRING included) gets no bytes.
// `nameLength` and an OBJECT IDENTIFIER's count are clamped to 0..kMaxSubIds;
// a negative string length, or a null `data`, gives an empty value. An OBJECT
// IDENTIFIER's bytes always have room for kMaxSubIds sub-identifiers (zeros
// after the value), and its valueLength is the count kept.
void appendBinding(Pdu* pdu, const uint32_t* name, int32_t nameLength, const VarValue& value);

// Appends bindings to one Pdu in turn, as appendBinding does, without walking
// the list for each: it finds the list's end once and keeps it. Valid while
// nothing else adds bindings to that Pdu or removes any.
class BindingAppender {
 public:
  explicit BindingAppender(Pdu* pdu);
  void append(const uint32_t* name, int32_t nameLength, const VarValue& value);

 private:
  std::unique_ptr<VarBind>* end_;
};

// Presents a binding's value as a VarValue pointing into the binding (valid as
// long as the binding). Returns 0, or -1 for a tag outside the table (BIT
// STRING included) or for a binding without the bytes its tag needs (as a
// failed decode can leave behind), leaving `value` untouched. An OBJECT
// IDENTIFIER's `value` is valueLength, its count of sub-identifiers.
int bindingToValue(const VarBind& binding, VarValue* value);

// Makes `destination` (a Pdu with no bindings and no enterprise) a deep copy of
// `source`: each binding is made by appendBinding's rules from the value that
// bindingToValue presents, and one that cannot be presented keeps only its
// tag. Returns 0.
int copyPdu(const Pdu& source, Pdu* destination);

}  // namespace otnsim
