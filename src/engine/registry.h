// The object registry: the managed objects the agent serves, their instances,
// and the exact and next lookups on which every operation rests.
//
// The registry is data: a null-terminated array of pointers to MibObject
// records that the managed-object code (or a test) hands to useRegistry. The
// engine sorts it once and then only reads it. Lookups allocate nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/oid.h"
#include "codec/pdu.h"
#include "state/memory_budget.h"

namespace otnsim {

// One instance suffix: the part of an instance OID after the object's name.
// 15 holds the longest index served (the alarm tables': a list name, a
// date and time and a number take 14) and makes the record 64 bytes.
inline constexpr int32_t kMaxIndexSubIds = 15;
struct InstanceIndex {
  uint32_t subIds[kMaxIndexSubIds] = {};
  int32_t count = 0;
};
static_assert(sizeof(InstanceIndex) == 64);

// Computed instances. Mode kGeneratorExact: fill `out` with the instance that
// the suffix names and return 0 if it exists. Mode kGeneratorNext: fill `out`
// with the first instance after the suffix (after nothing when empty) and
// return 0, or non-zero when there is none.
inline constexpr int kGeneratorExact = 0;
inline constexpr int kGeneratorNext = 1;
using InstanceGenerator = int (*)(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out,
                                  int mode);

// The instances of one object. `count` rows, ascending by compareOid; 0 or any
// negative count other than -1 means no instances; -1 marks the generator form.
// Owns its rows. A table whose `select` is set has no rows of its own: the
// lookups use the table that `select` returns for the current element (never
// nullptr, never itself a selecting table).
struct InstanceTable {
  std::unique_ptr<InstanceIndex[]> rows = nullptr;
  int32_t count = 0;
  InstanceGenerator generator = nullptr;
  const InstanceTable* (*select)() = nullptr;
};
inline constexpr int32_t kGeneratorForm = -1;

// The table whose rows serve `table` now.
inline const InstanceTable* activeTable(const InstanceTable* table) {
  return table != nullptr && table->select != nullptr ? table->select() : table;
}

struct MibObject;

// Get, test, commit and undo handlers. Returns 0 or an error-status. The
// object is always the engine's private copy of the registry entry.
using Handler = int32_t (*)(const MibObject* object, const InstanceIndex* instance,
                            VarValue* value);

struct StorageRef;

// The private copy that a write needs and the current element does not have
// yet, as a locator plans it for a write: `make` makes it in the current
// element, holding the budget's bytes `reserved` carries (at least `bytes`
// of MemoryUse::kElementCopies, or none when an earlier write of the same
// request reserved them for the same copy), and returns where the planned
// value lives in it; a null address when it cannot. `copy` names the copy
// and `offset` the value within it, both in the maker's terms: two plans
// with the same make and copy are of the same copy.
struct CopyPlan {
  StorageRef (*make)(const StorageRef& planned, MemoryReservation reserved) = nullptr;
  uint32_t copy = 0;
  uint32_t offset = 0;
  uint32_t bytes = 0;
};

// Where a value lives. `address` is nullptr when there is no such value, or
// when `copy.make` is set: the value then lives in a copy not made yet.
// For a text, `capacity` is the number of bytes the storage holds before the
// NUL that always follows them: a commit never writes more, and a get never
// reads further. `allocated` is set when the caller must release the storage
// with operator delete[].
struct StorageRef {
  void* address = nullptr;
  int32_t capacity = 0;
  bool allocated = false;
  CopyPlan copy = {};
};

// Intents of a storage request: a read may be served from shared storage; a
// write is given the current element's own storage or private copy when it
// has one, else the plan of the copy to make (StorageRef::copy). No request
// makes a copy.
enum class Intent { kRead, kWrite };

// The storage of a scalar in the current element (or shared by all).
using ScalarStorage = StorageRef (*)(Intent intent);

// The storage of one row's value of a column, picking the column by the last
// sub-identifier of the object's name; a null address when the row does not
// exist.
using ColumnLocator = StorageRef (*)(const MibObject* object, const InstanceIndex* instance,
                                     Intent intent);

// The reads of one column over many of its rows, prepared once by the
// object's ColumnReaderMaker. `read` gives, from what the maker resolved,
// the address of the storage that the object's locator gives for a read of
// the row that `instance` names, whose capacity is `capacity`: nullptr
// exactly where the locator gives a null address; it never allocates. The
// other fields are the maker's to fill. A reader stays valid only while the
// current element and everything its locator reads stay as they were when
// it was made: within one operation that writes nothing.
struct ColumnReader {
  void* (*read)(const ColumnReader& reader, const InstanceIndex& instance) = nullptr;
  const void* source = nullptr;
  const void* own = nullptr;
  int32_t capacity = 0;
  uint32_t offset = 0;
  int32_t part = 0;
};

// Prepares *reader for reads of `object` in the current element. Returns
// true, or false when the reads must go through the locator.
using ColumnReaderMaker = bool (*)(const MibObject* object, ColumnReader* reader);

// Values of MibObject::access.
inline constexpr int32_t kNotAccessible = 0;
inline constexpr int32_t kReadOnly = 1;
inline constexpr int32_t kReadWrite = 2;
inline constexpr int32_t kReadCreate = 3;

// One registry entry: a scalar, or one column of a table. Scalar accessors
// use `storage` (nullptr: the placeholder is served); column accessors use
// `locator`, and a column served by columnGet may also have a `reader`
// maker, with which a run of reads of the column (a GetBulk repeater's)
// skips the locator. Read-only objects have null test, commit and undo. The engine's
// private copy of a written object carries the storage its Set test pass
// found in `located`, which the commit then writes (the pass before the
// commits makes the copy a plan there names).
struct MibObject {
  Oid name = {};  // a scalar without the trailing 0, a column without the row
  int32_t tag = 0;
  int32_t access = kReadOnly;
  Handler test = nullptr;
  Handler get = nullptr;
  Handler commit = nullptr;
  Handler undo = nullptr;
  uint32_t readView = 0;
  uint32_t writeView = 0;
  // 0: served to every element. Else one bit of a group of objects that only
  // an element whose ElementState::standardViews holds the bit serves; to
  // the others the object is absent, whatever the view mask.
  uint32_t group = 0;
  ScalarStorage storage = nullptr;
  ColumnLocator locator = nullptr;
  ColumnReaderMaker reader = nullptr;
  InstanceTable* instances = nullptr;
  StorageRef located = {};
};

// The shared one-row table of every scalar: the instance .0.
extern InstanceTable scalarInstances;

// Installs `entries`, a null-terminated array of pointers that the caller
// keeps alive for as long as the engine is used, as the registry (nullptr: an
// empty one). Nothing is counted or sorted yet: until sortRegistry the engine
// sees no entry.
void useRegistry(const MibObject** entries);

// The array last given to useRegistry, so that a test can put it back.
const MibObject** currentRegistry();

// Counts the installed registry and sorts it in place by name. Returns 0.
int sortRegistry();

// Number of entries counted by sortRegistry, and entry `position` of the
// sorted registry.
int32_t objectCount();
const MibObject* registryEntry(int32_t position);

// Results of compareOid: a sorts before b (-2 at a differing sub-identifier,
// -1 as a proper prefix of b), equal (0), after b (1 when b is a proper prefix
// of a, 2 at a differing sub-identifier). Sub-identifiers compare unsigned.
int compareOid(const uint32_t* a, int32_t aLength, const uint32_t* b, int32_t bLength);

// Binary search of the sorted registry; writes the last position probed.
// Results: 1 the request equals the entry's name; 2 it extends it; -2 the
// request lies after the entry; -1 or 0 before it (0: it is a proper prefix).
int findObject(const uint32_t* oid, int32_t length, int32_t* position);

// Searches the object's rows for `suffix`. Returns 0 with *row at the equal
// row, or -1 with *row at the first row that sorts after the suffix (count
// when none does).
int findInstanceRow(const MibObject* object, int32_t* row, const uint32_t* suffix,
                    int32_t suffixLength);

// Results of lookupExact and lookupNext; modes of lookupExact.
inline constexpr int kFound = 0;
inline constexpr int kNoSuchInstance = 1;
inline constexpr int kNoSuchObject = 2;
inline constexpr int kEndOfView = 2;
inline constexpr int kModeRead = 1;
inline constexpr int kModeWrite = 2;

// Resolves an instance OID under `viewMask` (readView for kModeRead,
// writeView for kModeWrite; any other mode gives kNoSuchObject). Fills
// objectRecord with a copy of the entry and indexRecord with the instance.
// On kNoSuchInstance the index holds the unmatched suffix; a suffix longer
// than kMaxIndexSubIds is kept as its first kMaxIndexSubIds sub-identifiers.
// The request naming the object itself gives kNoSuchInstance with count 0.
// An object outside the view gives kNoSuchObject, as an absent one does.
int lookupExact(const uint32_t* oid, int32_t length, int mode, uint32_t viewMask,
                MibObject* objectRecord, InstanceIndex* indexRecord);

// Finds the first instance after `oid` of an object visible under `viewMask`
// (readView), whatever the object's access. Returns kFound with both records
// filled, or kEndOfView with both cleared.
int lookupNext(const uint32_t* oid, int32_t length, uint32_t viewMask, MibObject* objectRecord,
               InstanceIndex* indexRecord);

// Where a lookupNextFrom answer lies: the registry position of its entry
// and, for an entry with rows, the row and the rows array it was taken from
// (nullptr for a generated instance). Where the cursor may step along those
// rows (the registry's names do not nest), `end` is their count and `entry`
// and `nameLength` the entry and the length of its name; `end` is 0
// otherwise. A fresh cursor holds nothing.
struct NextCursor {
  int32_t position = -1;
  int32_t row = -1;
  const InstanceIndex* rows = nullptr;
  const MibObject* entry = nullptr;
  int32_t end = 0;
  int32_t nameLength = 0;
};

// lookupNext for the read operations, with the same results. *object is
// set to the registry entry itself (not a copy; valid while the registry
// is), or nullptr at kEndOfView; indexRecord and *cursor receive the
// instance and where it lies. A cursor may only be given back with `oid`
// the instance OID of its answer as composeInstanceOid makes it (or fresh,
// with any `oid`), under the same viewMask, while the registry and the
// current element stay as they were (within one operation that writes
// nothing): what the search confirmed of its entry then still holds (the
// entry is visible and served, and has those rows), so when the next row
// of the same rows is the answer the search would give, it is taken
// without a search (nextRowAlong), and a GetBulk repeater steps along a
// table from where it stood.
int lookupNextFrom(const uint32_t* oid, int32_t length, uint32_t viewMask, NextCursor* cursor,
                   const MibObject** object, InstanceIndex* indexRecord);

// Whether row a sorts before row b (their counts as far as the records hold
// them).
inline bool rowSortsBefore(const InstanceIndex& a, const InstanceIndex& b) {
  if (a.count == 1 && b.count == 1) return a.subIds[0] < b.subIds[0];
  const int32_t aLength = a.count < 0 ? 0 : a.count > kMaxIndexSubIds ? kMaxIndexSubIds : a.count;
  const int32_t bLength = b.count < 0 ? 0 : b.count > kMaxIndexSubIds ? kMaxIndexSubIds : b.count;
  const int32_t shorter = aLength < bLength ? aLength : bLength;
  for (int32_t i = 0; i < shorter; ++i) {
    if (a.subIds[i] != b.subIds[i]) return a.subIds[i] < b.subIds[i];
  }
  return aLength < bLength;
}

// The step of lookupNextFrom that needs no search: given a cursor (under the
// same conditions) and the length of the instance OID it answered, the row
// after the cursor's when that is certainly what the search would answer:
// the OID is the entry's name followed by the cursor's row in full (1 to
// kMaxIndexSubIds arcs, within kMaxSubIds), the row is its own lower bound
// in the rows (the row before it sorts before it), so that the search would
// find it equal, and a row follows it. Moves the cursor there and returns
// that row (in the rows array), or returns nullptr and leaves the cursor
// alone. The entry is cursor->entry.
inline const InstanceIndex* nextRowAlong(int32_t length, NextCursor* cursor) {
  const int32_t at = cursor->row;
  if (at < 0 || at + 1 >= cursor->end) return nullptr;
  const InstanceIndex* rows = cursor->rows;
  const int32_t count = rows[at].count;
  if (count < 1 || count > kMaxIndexSubIds || length != cursor->nameLength + count ||
      length > kMaxSubIds) {
    return nullptr;
  }
  if (at > 0 && !rowSortsBefore(rows[at - 1], rows[at])) return nullptr;
  cursor->row = at + 1;
  return &rows[at + 1];
}

// instanceOid = name followed by the index; instanceOid has room for
// kMaxSubIds. Returns 0.
int composeInstanceOid(const uint32_t* name, int32_t nameLength, const uint32_t* indexSubIds,
                       int32_t indexCount, uint32_t* instanceOid, int32_t* instanceLength);

// Empties a table, releasing its rows. Returns 0.
int clearInstanceTable(InstanceTable* table);

// Replaces a table's rows by the one-part rows first..last (last >= first - 1;
// last = first - 1 gives an empty table), releasing the old rows. Returns 0,
// or -1 (the table left empty) when the range cannot be counted in 32 bits or
// its rows cannot be allocated.
int fillInstanceRange(int32_t first, int32_t last, InstanceTable* table);

}  // namespace otnsim
