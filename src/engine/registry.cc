#include "engine/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "state/element.h"

namespace otnsim {

namespace {

const MibObject** installed = nullptr;
int32_t installedCount = 0;

// Where the last lookup found its answer. A walk or a GetBulk looks next from
// the instance just answered, so its next request usually lies under the same
// entry and starts at the same row. findObject and findInstanceRow try these
// first and confirm them; without a confirmed match they search as if there
// were no hint, so the results never depend on earlier lookups.
//   positionHint: an entry position, used only when hintsUsable (the sorted
//     names strictly ascend and none is a prefix of another: then an entry
//     that equals or contains the request is the only one, and the one the
//     binary search finds).
//   rowsHint, rowHint: a row of the rows array at rowsHint.
// The hints are each thread's own, so that threads looking up at once (the
// request path and the control API) never see another's half-written hint.
bool hintsUsable = false;
thread_local int32_t positionHint = -1;
thread_local const InstanceIndex* rowsHint = nullptr;
thread_local int32_t rowHint = -1;

InstanceTable makeScalarInstances() {
  InstanceTable table;
  table.rows.reset(new InstanceIndex[1]);
  table.rows[0].subIds[0] = 0;
  table.rows[0].count = 1;
  table.count = 1;
  return table;
}

// A row's count as far as its record can hold it.
int32_t rowLength(const InstanceIndex& row) {
  return std::clamp(row.count, int32_t{0}, kMaxIndexSubIds);
}

bool isVisible(uint32_t objectMask, uint32_t viewMask) {
  return (objectMask & viewMask) == objectMask;
}

// Whether the current element serves the object's group; the plain rows
// (group 0) never read the element.
bool isServed(const MibObject& object) {
  return object.group == 0 || (object.group & currentElement().standardViews) == object.group;
}

// compareOid of a and b (lengths already at least 0), which are known to agree
// on their first `from` sub-identifiers; *common receives the length of their
// common prefix. The searches carry that prefix from probe to probe, so they
// do not walk the long shared beginnings of the registry's names again.
inline int compareFrom(const uint32_t* a, int32_t aLength, const uint32_t* b, int32_t bLength,
                       int32_t from, int32_t* common) {
  const int32_t shorter = std::min(aLength, bLength);
  int32_t i = std::min(from, shorter);
  while (i < shorter && a[i] == b[i]) ++i;
  *common = i;
  if (i < shorter) return a[i] < b[i] ? -2 : 2;
  if (aLength < bLength) return -1;
  if (aLength > bLength) return 1;
  return 0;
}

inline int compareInline(const uint32_t* a, int32_t aLength, const uint32_t* b, int32_t bLength) {
  int32_t common = 0;
  return compareFrom(a, std::max(aLength, int32_t{0}), b, std::max(bLength, int32_t{0}), 0,
                     &common);
}

void forgetHints() {
  positionHint = -1;
  rowsHint = nullptr;
  rowHint = -1;
}

// True when `suffix` equals row `at` of `rows` and the row before it (if any)
// sorts before the suffix: `at` is then the lower bound of the suffix in any
// ascending rows array.
bool isLowerBoundRow(const InstanceIndex* rows, int32_t at, const uint32_t* suffix,
                     int32_t suffixLength) {
  int32_t common = 0;
  const InstanceIndex& row = rows[at];
  if (compareFrom(row.subIds, rowLength(row), suffix, suffixLength, 0, &common) != 0) return false;
  if (at == 0) return true;
  const InstanceIndex& before = rows[at - 1];
  return compareFrom(before.subIds, rowLength(before), suffix, suffixLength, 0, &common) < 0;
}

// The index record of an unmatched suffix: at most its first kMaxIndexSubIds
// sub-identifiers.
void storeSuffix(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* index) {
  *index = InstanceIndex{};
  index->count = std::min(suffixLength, kMaxIndexSubIds);
  std::copy_n(suffix, index->count, index->subIds);
}

}  // namespace

InstanceTable scalarInstances = makeScalarInstances();

void useRegistry(const MibObject** entries) {
  installed = entries;
  installedCount = 0;
  hintsUsable = false;
  forgetHints();
}

const MibObject** currentRegistry() {
  return installed;
}

int sortRegistry() {
  installedCount = 0;
  if (installed == nullptr) return 0;
  while (installed[installedCount] != nullptr) ++installedCount;
  // Names are unique, so any sort gives the one strict order the lookups need.
  std::sort(installed, installed + installedCount, [](const MibObject* a, const MibObject* b) {
    return compareOid(a->name.subIds, a->name.count, b->name.subIds, b->name.count) < 0;
  });
  // In a sorted registry a name that is a prefix of another is a prefix of
  // its successor, so neighbours suffice.
  hintsUsable = true;
  for (int32_t i = 1; i < installedCount; ++i) {
    const Oid& before = installed[i - 1]->name;
    const Oid& after = installed[i]->name;
    if (compareOid(before.subIds, before.count, after.subIds, after.count) != -2) {
      hintsUsable = false;
    }
  }
  forgetHints();
  return 0;
}

int32_t objectCount() {
  return installedCount;
}

const MibObject* registryEntry(int32_t position) {
  if (position < 0 || position >= installedCount) return nullptr;
  return installed[position];
}

int compareOid(const uint32_t* a, int32_t aLength, const uint32_t* b, int32_t bLength) {
  return compareInline(a, aLength, b, bLength);
}

int findObject(const uint32_t* oid, int32_t length, int32_t* position) {
  length = std::max(length, int32_t{0});
  if (hintsUsable && positionHint >= 0 && positionHint < installedCount) {
    // Only equality matters here: does the hinted name equal or start `oid`?
    const Oid& name = installed[positionHint]->name;
    const int32_t nameLength = std::max(name.count, int32_t{0});
    if (nameLength <= length &&
        (nameLength == 0 ||
         std::memcmp(oid, name.subIds, sizeof(uint32_t) * static_cast<size_t>(nameLength)) == 0)) {
      *position = positionHint;
      return nameLength == length ? 1 : 2;
    }
  }
  int32_t lo = 0;
  int32_t hi = installedCount - 1;
  int32_t mid = 0;
  int result = -1;
  // The names still in lo..hi sort between the nearest probes below and above
  // them, so each shares with `oid` at least the shorter of the prefixes those
  // two probes share with it (no probe yet on a side: nothing shared).
  int32_t commonBelow = 0;
  int32_t commonAbove = 0;
  while (lo <= hi && result <= 0) {
    mid = lo + (hi - lo) / 2;
    const Oid& name = installed[mid]->name;
    int32_t common = 0;
    switch (compareFrom(oid, length, name.subIds, std::max(name.count, int32_t{0}),
                        std::min(commonBelow, commonAbove), &common)) {
      case -2:
        hi = mid - 1;
        result = -1;
        commonAbove = common;
        break;
      case -1:
        hi = mid - 1;
        result = 0;
        commonAbove = common;
        break;
      case 0:
        result = 1;
        break;
      case 1:
        result = 2;
        break;
      default:
        lo = mid + 1;
        result = -2;
        commonBelow = common;
        break;
    }
  }
  *position = mid;
  return result;
}

int findInstanceRow(const MibObject* object, int32_t* row, const uint32_t* suffix,
                    int32_t suffixLength) {
  const InstanceTable* table = activeTable(object->instances);
  int32_t count = 0;
  if (table != nullptr && table->rows != nullptr) count = std::max(table->count, int32_t{0});
  suffixLength = std::max(suffixLength, int32_t{0});
  if (count > 0 && table->rows.get() == rowsHint && rowHint >= 0 && rowHint < count &&
      isLowerBoundRow(rowsHint, rowHint, suffix, suffixLength)) {
    *row = rowHint;
    return 0;
  }
  // Lower bound: the first row that does not sort before the suffix. The rows
  // ascend, so this is the row a front-to-back scan would stop at.
  int32_t lo = 0;
  int32_t hi = count;
  int32_t common = 0;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const InstanceIndex& candidate = table->rows[mid];
    if (compareFrom(candidate.subIds, rowLength(candidate), suffix, suffixLength, 0, &common) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *row = lo;
  if (lo == count) return -1;
  const InstanceIndex& found = table->rows[lo];
  return compareFrom(found.subIds, rowLength(found), suffix, suffixLength, 0, &common) == 0 ? 0
                                                                                            : -1;
}

int lookupExact(const uint32_t* oid, int32_t length, int mode, uint32_t viewMask,
                MibObject* objectRecord, InstanceIndex* indexRecord) {
  *indexRecord = InstanceIndex{};
  int32_t position = 0;
  const int found = findObject(oid, length, &position);
  if (found != 1 && found != 2) {
    *objectRecord = MibObject{};
    return kNoSuchObject;
  }
  const MibObject& object = *installed[position];
  if (!isServed(object)) {
    *objectRecord = MibObject{};
    return kNoSuchObject;
  }
  *objectRecord = object;
  positionHint = position;

  uint32_t mask = 0;
  if (mode == kModeRead) {
    mask = object.readView;
  } else if (mode == kModeWrite) {
    mask = object.writeView;
  } else {
    return kNoSuchObject;
  }
  if (!isVisible(mask, viewMask)) return kNoSuchObject;
  if (found == 1) return kNoSuchInstance;

  const uint32_t* suffix = oid + object.name.count;
  const int32_t suffixLength = length - object.name.count;
  const InstanceTable* table = activeTable(object.instances);
  if (table != nullptr && table->count == kGeneratorForm) {
    if (table->generator != nullptr &&
        table->generator(suffix, suffixLength, indexRecord, kGeneratorExact) == 0) {
      return kFound;
    }
    storeSuffix(suffix, suffixLength, indexRecord);
    return kNoSuchInstance;
  }
  int32_t row = 0;
  if (findInstanceRow(&object, &row, suffix, suffixLength) == 0) {
    *indexRecord = table->rows[row];
    rowsHint = table->rows.get();
    rowHint = row;
    return kFound;
  }
  storeSuffix(suffix, suffixLength, indexRecord);
  return kNoSuchInstance;
}

namespace {

// The search of lookupNext: returns the entry that answers, with its
// instance in *indexRecord and where it lies in *cursor, or nullptr.
const MibObject* searchNext(const uint32_t* oid, int32_t length, uint32_t viewMask,
                            InstanceIndex* indexRecord, NextCursor* cursor) {
  int32_t position = 0;
  const int found = findObject(oid, length, &position);
  const int32_t start = found == -2 ? position + 1 : position;

  // The scan reads the registry in place.
  int32_t served = -1;
  for (int32_t at = start; at < installedCount; ++at) {
    const MibObject& object = *installed[at];
    if (!isVisible(object.readView, viewMask)) continue;
    if (object.group != 0) {
      // Read once a scan, at its first grouped row: a scan may pass many.
      if (served < 0) served = currentElement().standardViews;
      if ((object.group & static_cast<uint32_t>(served)) != object.group) continue;
    }

    // At the position found the relation to `oid` is already known: only
    // there can `oid` extend the entry's name (found == 2).
    const bool extends =
        at == position ? found == 2
                       : compareInline(oid, length, object.name.subIds, object.name.count) == 1;
    const uint32_t* suffix = oid;
    int32_t suffixLength = 0;
    if (extends) {
      suffix = oid + object.name.count;
      suffixLength = length - object.name.count;
    }
    const InstanceTable* table = activeTable(object.instances);
    if (table == nullptr) continue;
    if (table->count == kGeneratorForm) {
      if (table->generator == nullptr) continue;
      *indexRecord = InstanceIndex{};
      if (table->generator(suffix, suffixLength, indexRecord, kGeneratorNext) == 0) {
        positionHint = at;
        *cursor = NextCursor{.position = at, .row = -1, .rows = nullptr};
        return &object;
      }
      continue;
    }
    if (table->count <= 0 || table->rows == nullptr) continue;

    int32_t row = 0;
    if (findInstanceRow(&object, &row, suffix, suffixLength) == 0) ++row;
    if (row < table->count) {
      *indexRecord = table->rows[row];
      positionHint = at;
      rowsHint = table->rows.get();
      rowHint = row;
      // Stepping along these rows is sure only where no name contains
      // another's: then the entry that an instance OID under it extends is
      // the one that findObject finds.
      const bool steps = hintsUsable && object.name.count >= 0 && object.name.count <= kMaxSubIds;
      *cursor = NextCursor{.position = at,
                           .row = row,
                           .rows = rowsHint,
                           .entry = &object,
                           .end = steps ? table->count : 0,
                           .nameLength = object.name.count};
      return &object;
    }
  }
  *cursor = NextCursor{};
  return nullptr;
}

}  // namespace

int lookupNext(const uint32_t* oid, int32_t length, uint32_t viewMask, MibObject* objectRecord,
               InstanceIndex* indexRecord) {
  NextCursor cursor;
  const MibObject* found = searchNext(oid, length, viewMask, indexRecord, &cursor);
  if (found == nullptr) {
    *objectRecord = MibObject{};
    *indexRecord = InstanceIndex{};
    return kEndOfView;
  }
  // The caller's record receives one copy, of the entry that answers.
  *objectRecord = *found;
  return kFound;
}

int lookupNextFrom(const uint32_t* oid, int32_t length, uint32_t viewMask, NextCursor* cursor,
                   const MibObject** object, InstanceIndex* indexRecord) {
  if (const InstanceIndex* row = nextRowAlong(length, cursor)) {
    *indexRecord = *row;
    positionHint = cursor->position;
    rowsHint = cursor->rows;
    rowHint = cursor->row;
    *object = cursor->entry;
    return kFound;
  }
  *object = searchNext(oid, length, viewMask, indexRecord, cursor);
  if (*object != nullptr) return kFound;
  *indexRecord = InstanceIndex{};
  return kEndOfView;
}

int composeInstanceOid(const uint32_t* name, int32_t nameLength, const uint32_t* indexSubIds,
                       int32_t indexCount, uint32_t* instanceOid, int32_t* instanceLength) {
  nameLength = std::clamp(nameLength, int32_t{0}, kMaxSubIds);
  indexCount = std::clamp(indexCount, int32_t{0}, kMaxSubIds - nameLength);
  std::copy_n(name, nameLength, instanceOid);
  std::copy_n(indexSubIds, indexCount, instanceOid + nameLength);
  *instanceLength = nameLength + indexCount;
  return 0;
}

int clearInstanceTable(InstanceTable* table) {
  table->rows.reset();
  table->count = 0;
  return 0;
}

int fillInstanceRange(int32_t first, int32_t last, InstanceTable* table) {
  clearInstanceTable(table);
  const int64_t count = int64_t{last} - int64_t{first} + 1;
  // A range too large to count in 32 bits, or an allocation failure, leaves
  // the table empty: its instances then answer noSuchInstance rather than
  // anything half-built.
  if (count == 0) return 0;
  if (count < 0 || count > INT32_MAX) return -1;
  table->rows.reset(new (std::nothrow) InstanceIndex[count]);
  if (table->rows == nullptr) return -1;
  for (int64_t k = 0; k < count; ++k) {
    table->rows[k].subIds[0] = static_cast<uint32_t>(int64_t{first} + k);
    table->rows[k].count = 1;
  }
  table->count = static_cast<int32_t>(count);
  return 0;
}

}  // namespace otnsim
