// PDU and variable-binding records, and the value descriptor that the codec,
// the engine and the MIB handlers exchange.
#pragma once

#include <netinet/in.h>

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

// One variable binding. Owns its name and its value bytes.
//   32-bit numbers: 4 bytes in host order, valueLength 4.
//   Byte strings: the bytes, valueLength their count.
//   Counter64: 8 bytes, the high uint32_t then the low, valueLength 8.
//   OBJECT IDENTIFIER: uint32_t sub-identifiers; valueLength is 4 per
//     sub-identifier when made by appendBinding, and the number of
//     sub-identifiers when made by the decoder (copyPdu converts).
//   NULL, exceptions, unknown tags: no bytes; valueLength 0, or after
//     decoding the content length the message declared.
struct VarBind {
  std::unique_ptr<VarBind> next;
  std::unique_ptr<uint32_t[]> name;
  int32_t nameLength = 0;
  uint8_t tag = 0;
  std::unique_ptr<uint8_t[]> valueData;
  int32_t valueLength = 0;

  VarBind() = default;
  VarBind(const VarBind&) = delete;
  VarBind& operator=(const VarBind&) = delete;
  // Unlinks the rest of the list iteratively, so a long list cannot exhaust
  // the stack.
  ~VarBind();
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
// after the value), so reading valueLength / 4 or valueLength sub-identifiers
// stays inside them.
void appendBinding(Pdu* pdu, const uint32_t* name, int32_t nameLength, const VarValue& value);

// Presents a binding's value as a VarValue pointing into the binding (valid as
// long as the binding). Returns 0, or -1 for a tag outside the table (BIT
// STRING included) or for a binding without the bytes its tag needs (as a
// failed decode can leave behind), leaving `value` untouched. An OBJECT
// IDENTIFIER's `value` is valueLength unchanged.
int bindingToValue(const VarBind& binding, VarValue* value);

// Makes `destination` (a Pdu with no bindings and no enterprise) a deep copy of
// `source`; decoded OBJECT IDENTIFIER values come out in appendBinding's form
// (valueLength 4 per sub-identifier). Returns 0.
int copyPdu(const Pdu& source, Pdu* destination);

}  // namespace otnsim
