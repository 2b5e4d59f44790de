#include "mib/port_tables.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <new>

#include "codec/tags.h"
#include "engine/uptime_clock.h"
#include "mib/mib.h"

namespace otnsim {

ActiveInventory activeInventory;
InstanceTable allPortsIndex;
InstanceTable ochIndex, ochSubIndex;
InstanceTable omsIndex, omsSubIndex;
InstanceTable otsIndex, otsSubIndex;
InstanceTable oscIndex, oscSubIndex;
int32_t profileSelector = 0;

// scalarGet serves the selector's storage as a byte string: on a
// little-endian host a value of 1 to 127 is one byte and 0 the empty string.
static_assert(std::endian::native == std::endian::little,
              "the profile selector is served as its storage's bytes, low byte first");

namespace {

InstanceTable* const kKindIndexes[kPortKinds] = {&ochIndex, &omsIndex, &otsIndex, &oscIndex};
InstanceTable* const kKindSubIndexes[kPortKinds] = {&ochSubIndex, &omsSubIndex, &otsSubIndex,
                                                    &oscSubIndex};

constexpr char kGeneratedDate[] = "20000803143030";
constexpr int32_t kAllPortsColumnBase = 1000;

uint32_t lastArc(const MibObject* object) {
  return object->name.count < 1 ? 0 : object->name.subIds[object->name.count - 1];
}

// clang-format off

// The field that serves all-ports column `column` (1 to 11).
void* commonField(PortRecord& record, uint32_t column) {
  switch (column) {
    case 1:  return &record.portNumber;  // Gauge32
    case 2:  return &record.attr2;       // Gauge32
    case 3:  return &record.portKind;
    case 4:  return &record.attr4;       // writable
    case 5:  return &record.attr5;
    case 6:  return record.codeText;
    case 7:  return &record.attr7;
    case 8:  return &record.attr8;
    case 9:  return record.dateText;
    case 10: return record.portName;     // writable
    case 11: return &record.attr11;
    default: return nullptr;
  }
}

// The field that serves column `column` of the kind's own table.
void* kindField(PortKind kind, PortRecord& record, uint32_t column) {
  switch (kind) {
    case kOch:
      switch (column) {
        case 1:   return &record.extra4;
        case 2:   return &record.extra5;
        case 3:   return &record.extra1;  // Gauge32
        case 4:   return &record.extra2;  // Gauge32, writable
        case 5:   return record.portName;
        case 6:   return &record.extra3;
        default:  return nullptr;
      }
    case kOms:
      switch (column) {
        case 1:   return &record.extra1;  // Gauge32
        case 2:   return &record.extra2;  // Gauge32
        case 3:   return record.portName;
        case 101: return &record.extra3;
        default:  return nullptr;
      }
    case kOts:
      switch (column) {
        case 1:   return &record.extra5;
        case 2:   return &record.extra1;  // Gauge32
        case 3:   return &record.extra2;  // Gauge32
        case 4:   return record.portName;
        case 5:   return &record.extra3;  // Gauge32
        case 6:   return &record.extra4;  // Gauge32
        default:  return nullptr;
      }
    case kOsc:
      switch (column) {
        case 1:   return &record.extra3;
        case 2:   return &record.extra1;  // Gauge32
        case 3:   return &record.extra2;  // Gauge32
        case 4:   return record.portName;
        default:  return nullptr;
      }
  }
  return nullptr;
}

// clang-format on

// Global number of the last port of the kinds before `slot`.
int64_t portsBefore(int32_t slot) {
  int64_t ports = 0;
  for (int32_t k = 0; k < slot; ++k) ports += activeInventory.kinds[k].count;
  return ports;
}

void* locateField(PortKind kind, uint32_t column, const InstanceIndex* instance) {
  if (instance->count < 1) return nullptr;
  int32_t slot = kindSlot(kind);
  const PortKindRecords& ports = activeInventory.kinds[slot];
  int64_t number = static_cast<int64_t>(instance->subIds[0]) - portsBefore(slot);
  if (ports.records == nullptr || number < 1 || number > ports.count) return nullptr;
  PortRecord& record = ports.records[number - 1];
  if (column > kAllPortsColumnBase) return commonField(record, column - kAllPortsColumnBase);
  return kindField(kind, record, column);
}

}  // namespace

void* allPortsLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated) {
  *allocated = 0;
  if (instance->count < 1 || instance->subIds[0] < 1) return nullptr;
  uint32_t column = lastArc(object);
  if (column > 11) return nullptr;
  static constexpr PortKind kKinds[kPortKinds] = {kOch, kOms, kOts, kOsc};
  int64_t last = 0;
  for (int32_t slot = 0; slot < kPortKinds; ++slot) {
    last += activeInventory.kinds[slot].count;
    if (instance->subIds[0] <= last) {
      return locateField(kKinds[slot], column + kAllPortsColumnBase, instance);
    }
  }
  return nullptr;
}

void* ochLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated) {
  *allocated = 0;
  return locateField(kOch, lastArc(object), instance);
}

void* omsLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated) {
  *allocated = 0;
  return locateField(kOms, lastArc(object), instance);
}

void* otsLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated) {
  *allocated = 0;
  return locateField(kOts, lastArc(object), instance);
}

void* oscLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated) {
  *allocated = 0;
  return locateField(kOsc, lastArc(object), instance);
}

int32_t randomColumnGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  value->tag = object->tag;
  if (object->tag == tag::kOctetString) {
    value->setBytes(kGeneratedDate, sizeof kGeneratedDate - 1);
    return errorStatus::noError;
  }
  value->value = randomDraw();
  value->data = 0;
  return errorStatus::noError;
}

int buildPortSubIndex(int32_t first, int32_t last, InstanceTable* index) {
  clearInstanceTable(index);
  int64_t perPort =
      static_cast<int64_t>(activeInventory.subIndexCountA) + activeInventory.subIndexCountB;
  int64_t ports = static_cast<int64_t>(last) - first + 1;
  if (first < 0 || perPort <= 0 || ports <= 0) return 0;
  int64_t count = ports * perPort;
  if (count > INT32_MAX) return -1;
  std::unique_ptr<InstanceIndex[]> rows(new (std::nothrow) InstanceIndex[count]);
  if (rows == nullptr) return -1;
  int64_t row = 0;
  for (int64_t port = first; port <= last; ++port) {
    for (int64_t j = 1; j <= perPort; ++j, ++row) {
      rows[row].subIds[0] = static_cast<uint32_t>(port);
      rows[row].subIds[1] = static_cast<uint32_t>(j);
      rows[row].count = 2;
    }
  }
  index->rows = std::move(rows);
  index->count = static_cast<int32_t>(count);
  return 0;
}

int rebuildPortIndexes() {
  int result = 0;
  int32_t total = 0;
  for (const PortKindRecords& ports : activeInventory.kinds) total += ports.count;
  fillInstanceRange(1, total, &allPortsIndex);
  int32_t first = 1;
  for (int32_t slot = 0; slot < kPortKinds; ++slot) {
    int32_t last = first + activeInventory.kinds[slot].count - 1;
    fillInstanceRange(first, last, kKindIndexes[slot]);
    if (buildPortSubIndex(first, last, kKindSubIndexes[slot]) != 0) result = -1;
    first = last + 1;
  }
  return result;
}

int applyPortProfile() {
  if (profileSelector == 0) {
    clearInstanceTable(&allPortsIndex);
    for (InstanceTable* index : kKindIndexes) clearInstanceTable(index);
    for (InstanceTable* index : kKindSubIndexes) clearInstanceTable(index);
    return 0;
  }
  const PortProfile* profile = portProfile(profileSelector);
  if (profile == nullptr) return 0;
  activeInventory.totalPorts = profile->totalPorts;
  activeInventory.subIndexCountA = profile->subIndexCountA;
  activeInventory.subIndexCountB = profile->subIndexCountB;
  for (int32_t slot = 0; slot < kPortKinds; ++slot)
    activeInventory.kinds[slot] = profile->kinds[slot];
  return rebuildPortIndexes();
}

int32_t profileSelectorCommit(const MibObject*, const InstanceIndex*, VarValue* value) {
  // scalarTest admits at most 127 bytes; anything else would not be served
  // back as the one byte the selector stands for.
  if (value->value < 0 || value->value > 127) return errorStatus::commitFailed;
  profileSelector = value->value;
  if (applyPortProfile() != 0) return errorStatus::commitFailed;
  return errorStatus::noError;
}

}  // namespace otnsim
