// Generic value accessors: handlers that serve an object from its storage
// (scalars) or from the address its ColumnLocator gives (table columns), and
// the placeholder values of objects the agent does not model.
//
// Storage forms by the object's tag: one 32-bit word (INTEGER, Counter32,
// Gauge32, TimeTicks, UInteger32); two words, high first (Counter64); a byte
// string of StorageRef::capacity bytes and a NUL (OCTET STRING, BIT STRING,
// Opaque); four octets (IpAddress); an Oid (OBJECT IDENTIFIER).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/registry.h"

namespace otnsim {

// The four bytes "wxyz" and the one-arc OID 1 served as placeholders.
extern const uint8_t placeholderText[4];
extern const Oid placeholderOid;

// Every accessor goes by the object's tag. A get fills `value` only on
// success; texts, addresses and OIDs are not copied: `data` points at the
// storage (or the placeholder), and appendBinding copies them. A stored text
// is the bytes before its first NUL, at most the storage's capacity.
// Results: 0, genErr for a tag without a storage form (NULL, NsapAddress,
// others), badValue from a test, wrongType from a commit of such a tag.

// The placeholder of the object's tag: 0 for numbers (both halves of a
// Counter64), "wxyz" for texts and IpAddress, the OID 1; genErr otherwise.
int32_t placeholderGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// Serve `storage`; a null storage serves the placeholder.
int32_t scalarGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// Tests check the value only, never the storage: a text must be at most 127
// bytes and a DisplayString, an IpAddress exactly 4 bytes (badValue
// otherwise); numbers and OIDs are accepted. A text, IpAddress or OID value
// must carry the object's tag (wrongType otherwise), since only then does
// `data` point at bytes of that form.
int32_t scalarTest(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// Write the value into the storage the Set test pass located
// (MibObject::located), else into `storage` located now; a copy planned
// there is made first, from bytes reserved then (resourceUnavailable when
// the memory budget refuses them). genErr when there is no storage. A text
// is copied up to
// its first NUL and zero-filled to its length, with a NUL after it. A value
// the storage cannot hold (a text over 127 bytes or over the storage's
// capacity, an address not 4 bytes long, an OID over kMaxSubIds) gives genErr
// and writes nothing.
int32_t scalarCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// Undo is not supported: always undoFailed, nothing changed.
int32_t scalarUndo(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// As the scalar ones, on the storage the object's locator gives for the row
// (a commit: the one its test pass located, as scalarCommit); genErr when
// there is no locator or no such row. A storage the locator
// allocated is released by columnTest and columnCommit before they return,
// and by columnGet at its next call: the value it served may point into that
// storage until the engine has appended it.
int32_t columnGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);
// The get of every accessor from storage located already: 0 or genErr, as
// above.
int32_t getFromStorage(const MibObject* object, const StorageRef& storage, VarValue* value);

// columnGet through `reader`, which the object's reader maker prepared: the
// same value and result, without asking the locator. (A storage an earlier
// columnGet holds is kept until the next columnGet.)
inline int32_t columnGetWith(const ColumnReader& reader, const MibObject* object,
                             const InstanceIndex* instance, VarValue* value) {
  void* const address = reader.read(reader, *instance);
  if (address == nullptr) return errorStatus::genErr;
  switch (object->tag) {
    case tag::kInteger:
    case tag::kCounter32:
    case tag::kGauge32:
    case tag::kTimeTicks:
    case tag::kUInteger32:
      // The one-word form, as getFromStorage reads it.
      std::memcpy(&value->value, address, sizeof value->value);
      value->tag = object->tag;
      return errorStatus::noError;
    default:
      return getFromStorage(object, {.address = address, .capacity = reader.capacity}, value);
  }
}
int32_t columnTest(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t columnCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t columnUndo(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// The storage a commit of the object (a scalar, or the row's column) must
// write, located now for writing: the element's own storage, or the plan of
// the private copy the write needs (StorageRef::copy; nothing is made here),
// or a null address when there is none or it was allocated for one call. The
// Set test pass keeps it in its copy of the object (MibObject::located), so
// that the commit writes the very storage that was tested, whatever the
// request's earlier commits change.
StorageRef locateForCommit(const MibObject* object, const InstanceIndex* instance);

// The DisplayString rule of RFC 2579 (NVT ASCII: no byte above 0x7F, CR only
// before LF or NUL). Returns 0 when valid, -1 when not.
int isDisplayString(const uint8_t* bytes, int32_t length);

}  // namespace otnsim
