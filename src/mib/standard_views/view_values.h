// What the accessors of the standard views share to fill a value.
#pragma once

#include <cstdint>

#include "codec/pdu.h"
#include "codec/tags.h"
#include "engine/registry.h"

namespace otnsim {

// The column (or scalar) an object is: the last arc of its name.
inline uint32_t lastArc(const MibObject* object) {
  return object->name.subIds[object->name.count - 1];
}

// A 32-bit value of `tag` (a number beyond 32 bits keeps its low 32).
inline void setNumber(VarValue* value, int32_t tag, int64_t number) {
  value->tag = tag;
  value->value = static_cast<int32_t>(number);
  value->data = 0;
}

// An OCTET STRING of `length` bytes at `bytes`, which must outlive the value.
inline void setBytes(VarValue* value, const void* bytes, int32_t length) {
  value->tag = tag::kOctetString;
  value->setBytes(bytes, length);
}

}  // namespace otnsim
