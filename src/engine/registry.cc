#include "engine/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace otnsim {

namespace {

const MibObject** installed = nullptr;
int32_t installedCount = 0;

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

// The index record of an unmatched suffix: at most its first 8 sub-identifiers.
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
  aLength = std::max(aLength, int32_t{0});
  bLength = std::max(bLength, int32_t{0});
  const int32_t common = std::min(aLength, bLength);
  for (int32_t i = 0; i < common; ++i) {
    if (a[i] < b[i]) return -2;
    if (a[i] > b[i]) return 2;
  }
  if (aLength < bLength) return -1;
  if (aLength > bLength) return 1;
  return 0;
}

int findObject(const uint32_t* oid, int32_t length, int32_t* position) {
  int32_t lo = 0;
  int32_t hi = installedCount - 1;
  int32_t mid = 0;
  int result = -1;
  while (lo <= hi && result <= 0) {
    mid = lo + (hi - lo) / 2;
    const Oid& name = installed[mid]->name;
    switch (compareOid(oid, length, name.subIds, name.count)) {
      case -2:
        hi = mid - 1;
        result = -1;
        break;
      case -1:
        hi = mid - 1;
        result = 0;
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
        break;
    }
  }
  *position = mid;
  return result;
}

int findInstanceRow(const MibObject* object, int32_t* row, const uint32_t* suffix,
                    int32_t suffixLength) {
  const InstanceTable* table = object->instances;
  int32_t count = 0;
  if (table != nullptr && table->rows != nullptr) count = std::max(table->count, int32_t{0});
  // Lower bound: the first row that does not sort before the suffix. The rows
  // ascend, so this is the row a front-to-back scan would stop at.
  int32_t lo = 0;
  int32_t hi = count;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const InstanceIndex& candidate = table->rows[mid];
    if (compareOid(candidate.subIds, rowLength(candidate), suffix, suffixLength) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *row = lo;
  if (lo == count) return -1;
  const InstanceIndex& found = table->rows[lo];
  return compareOid(found.subIds, rowLength(found), suffix, suffixLength) == 0 ? 0 : -1;
}

int lookupExact(const uint32_t* oid, int32_t length, int mode, uint32_t viewMask,
                MibObject* objectRecord, InstanceIndex* indexRecord) {
  *objectRecord = MibObject{};
  *indexRecord = InstanceIndex{};
  int32_t position = 0;
  const int found = findObject(oid, length, &position);
  if (found != 1 && found != 2) return kNoSuchObject;
  *objectRecord = *installed[position];

  uint32_t mask = 0;
  if (mode == kModeRead) {
    mask = objectRecord->readView;
  } else if (mode == kModeWrite) {
    mask = objectRecord->writeView;
  } else {
    return kNoSuchObject;
  }
  if (!isVisible(mask, viewMask)) return kNoSuchObject;
  if (found == 1) return kNoSuchInstance;

  const uint32_t* suffix = oid + objectRecord->name.count;
  const int32_t suffixLength = length - objectRecord->name.count;
  const InstanceTable* table = objectRecord->instances;
  if (table != nullptr && table->count == kGeneratorForm) {
    if (table->generator != nullptr &&
        table->generator(suffix, suffixLength, indexRecord, kGeneratorExact) == 0) {
      return kFound;
    }
    storeSuffix(suffix, suffixLength, indexRecord);
    return kNoSuchInstance;
  }
  int32_t row = 0;
  if (findInstanceRow(objectRecord, &row, suffix, suffixLength) == 0) {
    *indexRecord = table->rows[row];
    return kFound;
  }
  storeSuffix(suffix, suffixLength, indexRecord);
  return kNoSuchInstance;
}

int lookupNext(const uint32_t* oid, int32_t length, uint32_t viewMask, MibObject* objectRecord,
               InstanceIndex* indexRecord) {
  *objectRecord = MibObject{};
  *indexRecord = InstanceIndex{};
  int32_t position = 0;
  const int found = findObject(oid, length, &position);
  const int32_t start = found == -2 ? position + 1 : position;

  for (int32_t at = start; at < installedCount; ++at) {
    *objectRecord = *installed[at];
    const MibObject& object = *objectRecord;
    if (!isVisible(object.readView, viewMask)) continue;

    const uint32_t* suffix = oid;
    int32_t suffixLength = 0;
    if (compareOid(oid, length, object.name.subIds, object.name.count) == 1) {
      suffix = oid + object.name.count;
      suffixLength = length - object.name.count;
    }
    const InstanceTable* table = object.instances;
    if (table == nullptr) continue;
    if (table->count == kGeneratorForm) {
      if (table->generator == nullptr) continue;
      *indexRecord = InstanceIndex{};
      if (table->generator(suffix, suffixLength, indexRecord, kGeneratorNext) == 0) return kFound;
      continue;
    }
    if (table->count <= 0 || table->rows == nullptr) continue;

    int32_t row = 0;
    if (findInstanceRow(objectRecord, &row, suffix, suffixLength) == 0) ++row;
    if (row < table->count) {
      *indexRecord = table->rows[row];
      return kFound;
    }
  }
  *objectRecord = MibObject{};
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
  if (count <= 0 || count > INT32_MAX) return 0;
  table->rows.reset(new (std::nothrow) InstanceIndex[count]);
  if (table->rows == nullptr) return 0;
  for (int64_t k = 0; k < count; ++k) {
    table->rows[k].subIds[0] = static_cast<uint32_t>(int64_t{first} + k);
    table->rows[k].count = 1;
  }
  table->count = static_cast<int32_t>(count);
  return 0;
}

}  // namespace otnsim
