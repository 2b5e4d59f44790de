// Generic value accessors: handlers that serve an object from its storage
// (scalars) or from the address its ColumnLocator gives (table columns), and
// the placeholder values of objects the agent does not model.
//
// Storage forms by the object's tag: one 32-bit word (INTEGER, Counter32,
// Gauge32, TimeTicks, UInteger32); two words, high first (Counter64); a
// NUL-terminated byte string (OCTET STRING, BIT STRING, Opaque; writable ones
// have room for 128 bytes); four octets (IpAddress); an Oid (OBJECT IDENTIFIER).
#pragma once

#include <cstdint>

#include "engine/registry.h"

namespace otnsim {

// The four bytes "wxyz" and the one-arc OID 1 served as placeholders.
extern const uint8_t placeholderText[4];
extern const Oid placeholderOid;

int32_t placeholderGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t scalarGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t scalarTest(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t scalarCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t scalarUndo(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t columnGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t columnTest(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t columnCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t columnUndo(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// The DisplayString rule of RFC 2579 (NVT ASCII: no byte above 0x7F, CR only
// before LF or NUL). Returns 0 when valid, -1 when not.
int isDisplayString(const uint8_t* bytes, int32_t length);

}  // namespace otnsim
