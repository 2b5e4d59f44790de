/*
 * Serves the port tables of the current element from the shared profile records and from the
 * element's own copies of them. The element's index profile decides which rows exist, and its
 * inventory profile decides which records fill them. A locator, or a prepared column reader, turns
 * the object's last arc into a record field and the first instance number into a port, and prefers
 * the element's copy to the shared record. A write to a port without a copy gets back only a plan,
 * which makeRecordCopy carries out at commit. The index tables have no rows until buildPortIndexes
 * has filled them.
 */
#include "mib/port_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "codec/tags.h"
#include "engine/uptime_clock.h"
#include "mib/mib.h"
#include "mib/standard_views/if_writes.h"
#include "mib/standard_views/links.h"
#include "state/element.h"
#include "state/memory_budget.h"
#include "state/private_copies.h"

namespace otnsim {
namespace {

// Index 0 is the empty set of an element that selects no profile.
PortIndexes profileIndexes[kProfileCount + 1];

// An index profile outside 0 to kProfileCount falls back to slot 0, so the select functions below
// return an empty table instead of reading past the array.
const PortIndexes& currentIndexes() {
  const int32_t profile = currentElement().indexProfile;
  return profileIndexes[profile >= 0 && profile <= kProfileCount ? profile : 0];
}

// The slot is a template argument so that each instantiation is a plain function without
// parameters, which is what InstanceTable::select is given below.
template <int32_t Slot>
const InstanceTable* kindIndex() {
  return &currentIndexes().kinds[Slot];
}
template <int32_t Slot>
const InstanceTable* kindSubIndex() {
  return &currentIndexes().subTables[Slot];
}
const InstanceTable* allPortsOfElement() {
  return &currentIndexes().allPorts;
}

constexpr char kGeneratedDate[] = "20000803143030";
// Added to an all-ports column so that one column number tells locateField which field table to
// search: column 3 arrives as 1003, while a kind table's column 3 stays 3. It has to stay above
// the highest column of the kind tables, now 101.
constexpr int32_t kAllPortsColumnBase = 1000;

// The last sub-identifier of the object's name is its column number. An empty name gives 0, a
// column that no field table lists.
uint32_t lastArc(const MibObject* object) {
  return object->name.count < 1 ? 0 : object->name.subIds[object->name.count - 1];
}

// The storage of one record field, sized by its type.
StorageRef storageOf(uint32_t& word) {
  return {.address = &word};
}
StorageRef storageOf(int32_t& word) {
  return {.address = &word};
}
// Text fields also carry their size N as the capacity; the two integer overloads set the address
// alone.
template <int32_t N>
StorageRef storageOf(FixedText<N>& text) {
  return {.address = text.bytes, .capacity = N};
}

using FieldOf = StorageRef (*)(PortRecord& record);
// Turns a member pointer into an ordinary function, so that the tables below can hold one function
// pointer type for fields of different types. The member's type picks the storageOf overload.
template <auto Member>
StorageRef field(PortRecord& record) {
  return storageOf(record.*Member);
}

// The record field that serves each column of a table.
struct ColumnField {
  uint32_t column;
  FieldOf field;
};

// clang-format off
constexpr ColumnField kCommonFields[] = {
    {1,   field<&PortRecord::portNumber>},  // Gauge32
    {2,   field<&PortRecord::attr2>},       // Gauge32
    {3,   field<&PortRecord::portKind>},
    {4,   field<&PortRecord::attr4>},       // writable
    {5,   field<&PortRecord::attr5>},
    {6,   field<&PortRecord::codeText>},
    {7,   field<&PortRecord::attr7>},
    {8,   field<&PortRecord::attr8>},
    {9,   field<&PortRecord::dateText>},
    {10,  field<&PortRecord::portName>},    // writable
    {11,  field<&PortRecord::attr11>},
};
// The same record field sits under different columns from kind to kind: extra3 is column 6 here,
// 101 for OMS, 5 for OTS and 1 for OSC. portName is also all-ports column 10, so both tables show
// the same stored text.
constexpr ColumnField kOchFields[] = {
    {1,   field<&PortRecord::extra4>},
    {2,   field<&PortRecord::extra5>},
    {3,   field<&PortRecord::extra1>},      // Gauge32
    {4,   field<&PortRecord::extra2>},      // Gauge32, writable
    {5,   field<&PortRecord::portName>},
    {6,   field<&PortRecord::extra3>},
};
// The columns jump from 3 to 101, which is why findField searches for the number instead of using
// it as an array index.
constexpr ColumnField kOmsFields[] = {
    {1,   field<&PortRecord::extra1>},      // Gauge32
    {2,   field<&PortRecord::extra2>},      // Gauge32
    {3,   field<&PortRecord::portName>},
    {101, field<&PortRecord::extra3>},
};
constexpr ColumnField kOtsFields[] = {
    {1,   field<&PortRecord::extra5>},
    {2,   field<&PortRecord::extra1>},      // Gauge32
    {3,   field<&PortRecord::extra2>},      // Gauge32
    {4,   field<&PortRecord::portName>},
    {5,   field<&PortRecord::extra3>},      // Gauge32
    {6,   field<&PortRecord::extra4>},      // Gauge32
};
constexpr ColumnField kOscFields[] = {
    {1,   field<&PortRecord::extra3>},
    {2,   field<&PortRecord::extra1>},      // Gauge32
    {3,   field<&PortRecord::extra2>},      // Gauge32
    {4,   field<&PortRecord::portName>},
};
// clang-format on

template <size_t N>
FieldOf findField(const ColumnField (&fields)[N], uint32_t column) {
  for (const ColumnField& entry : fields) {
    if (entry.column == column) return entry.field;
  }
  return nullptr;
}

FieldOf kindField(PortKind kind, uint32_t column) {
  switch (kind) {
    case kOch:
      return findField(kOchFields, column);
    case kOms:
      return findField(kOmsFields, column);
    case kOts:
      return findField(kOtsFields, column);
    case kOsc:
      return findField(kOscFields, column);
  }
  return nullptr;
}

// The shared record of global port `number` of `profile`, or nullptr.
const PortRecord* sharedRecord(const PortProfile& profile, int64_t number) {
  // The bounds are compared in 64 bits, so a large port number cannot wrap into a kind's range. In
  // profile 1, port 36 falls in the OTS range 35 to 38 and gives records[1].
  for (const PortKindRecords& ports : profile.kinds) {
    if (number >= ports.firstPort && number < int64_t{ports.firstPort} + ports.count) {
      return &ports.records[number - ports.firstPort];
    }
  }
  return nullptr;
}

// Makes the record copy a write planned (CopyPlan::copy: the profile in the
// upper 16 bits, the port below) in the current element, unless an earlier
// commit made it, and keeps `reserved` with the profile's copies.
StorageRef makeRecordCopy(const StorageRef& planned, MemoryReservation reserved) {
  // Undoes the packing in locateField: 0x00020051 is profile 2, port 81.
  const auto selector = static_cast<int32_t>(planned.copy.copy >> 16);
  const uint32_t number = planned.copy.copy & 0xFFFF;
  const PortProfile* profile = portProfile(selector);
  // A profile that exists also proves the selector is 1 or 2, so selector - 1 below is a valid
  // index.
  if (profile == nullptr) return {};
  const PortRecord* shared = sharedRecord(*profile, number);
  if (shared == nullptr) return {};
  std::unique_ptr<PortRecordCopies>& copies = currentElement().records[selector - 1];
  if (copies == nullptr) copies = std::make_unique<PortRecordCopies>();
  // try_emplace leaves an existing copy as it is. A second write to the same port in one request
  // therefore keeps what the first one stored instead of starting again from the shared record.
  PortRecord& record = copies->byPort.try_emplace(number, *shared).first->second;
  // The new reservation has to be merged before the shrink below, which sets the total to what the
  // holder and its copies really need.
  copies->reserved.take(std::move(reserved));
  // A plan counts the holder when there was none at the test pass; when an
  // earlier commit of the same request made it, its bytes go back.
  copies->reserved.shrinkTo(kRecordsHolderBytes + copies->byPort.size() * kRecordCopyBytes);
  // The plan holds an offset and not an address because the copy did not exist when the plan was
  // made.
  return {.address = reinterpret_cast<char*>(&record) + planned.copy.offset,
          .capacity = planned.capacity};
}

// The field of `column` in the port that `instance` names, when that port is
// of `kind` in the served inventory. Columns above kAllPortsColumnBase are
// the all-ports columns.
StorageRef locateField(PortKind kind, uint32_t column, const InstanceIndex* instance,
                       Intent intent) {
  // The first sub-identifier is the global port number; further ones, such as the second index of
  // a sub-table, are not looked at here.
  if (instance->count < 1) return {};
  const PortProfile* profile = servedProfile();
  if (profile == nullptr) return {};
  const PortKindRecords& ports = profile->kinds[kindSlot(kind)];
  const int64_t number = instance->subIds[0];
  // A port of another kind gets an empty reference: port 33 of profile 1 is an OMS port, so an OCh
  // column finds nothing there.
  if (number < ports.firstPort || number >= int64_t{ports.firstPort} + ports.count) return {};
  const FieldOf fieldOf = column > kAllPortsColumnBase
                              ? findField(kCommonFields, column - kAllPortsColumnBase)
                              : kindField(kind, column);
  if (fieldOf == nullptr) return {};
  PortRecord* own = ownRecord(number);
  const PortRecord* record = own != nullptr ? own : &ports.records[number - ports.firstPort];
  // Shared records are only read through this reference, and the plan of a
  // write keeps only the field's place in the record.
  const StorageRef storage = fieldOf(const_cast<PortRecord&>(*record));
  // Reads may point into a shared record, but a write gets a direct address only when the element
  // already owns the copy. Otherwise it would change the port for every element.
  if (intent == Intent::kRead || own != nullptr) return storage;
  const auto offset = static_cast<uint32_t>(static_cast<const char*>(storage.address) -
                                            reinterpret_cast<const char*>(record));
  const int32_t selector = currentElement().inventoryProfile;
  // Several writes planned in one request can each count the holder, as none of them has made it
  // yet; makeRecordCopy gives the surplus back.
  const bool holderMade = currentElement().records[selector - 1] != nullptr;
  // The address is left unset and nothing is allocated, so a request that fails its test pass
  // leaves the element's records unchanged. Port 33 of profile 1 is packed as 0x00010021; the port
  // has to fit in the lower 16 bits.
  return {.capacity = storage.capacity,
          .copy = {.make = makeRecordCopy,
                   .copy = static_cast<uint32_t>(selector) << 16 | static_cast<uint32_t>(number),
                   .offset = offset,
                   .bytes = static_cast<uint32_t>(kRecordCopyBytes +
                                                  (holderMade ? 0 : kRecordsHolderBytes))}};
}

// A port column's reader (ColumnReader): `source` the served profile,
// `own` the element's copies of its records (nullptr when it has none),
// `part` the kind slot of a kind table (-1: the all-ports table, any kind),
// `offset` and `capacity` the field's place in a record.
void* readPortField(const ColumnReader& reader, const InstanceIndex& instance) {
  // Has to find the same field as locateField does for a read, but the profile, the copies and the
  // field offset were already worked out by portColumnReader, so only the port is looked up per
  // row.
  if (instance.count < 1) return nullptr;
  const auto& profile = *static_cast<const PortProfile*>(reader.source);
  const int64_t number = instance.subIds[0];
  const PortKindRecords* ports = nullptr;
  if (reader.part >= 0) {
    ports = &profile.kinds[reader.part];
  } else {
    // The first kind whose ports end after the number, as allPortsLocator
    // takes it.
    for (const PortKindRecords& kind : profile.kinds) {
      if (number < int64_t{kind.firstPort} + kind.count) {
        ports = &kind;
        break;
      }
    }
    if (number < 1 || ports == nullptr) return nullptr;
  }
  if (number < ports->firstPort || number >= int64_t{ports->firstPort} + ports->count) {
    return nullptr;
  }
  const PortRecord* record = &ports->records[number - ports->firstPort];
  // The range check above has already ruled out numbers below 1. The limit matches ownRecord,
  // since copies are keyed by the 16-bit port number of a plan.
  if (reader.own != nullptr && number <= 0xFFFF) {
    const auto& copies = static_cast<const PortRecordCopies*>(reader.own)->byPort;
    const auto found = copies.find(static_cast<uint32_t>(number));
    if (found != copies.end()) record = &found->second;
  }
  // Shared records are only read through this address.
  return const_cast<char*>(reinterpret_cast<const char*>(record)) + reader.offset;
}

// The kind slot a kind table's locator serves, -1 for the all-ports
// table's, or -2 for any other locator.
int32_t locatorPart(ColumnLocator locator) {
  // The locator's address identifies the table. A result of -2 takes neither branch in
  // portColumnReader, which then reports that it has no reader.
  if (locator == allPortsLocator) return -1;
  if (locator == ochLocator) return kindSlot(kOch);
  if (locator == omsLocator) return kindSlot(kOms);
  if (locator == otsLocator) return kindSlot(kOts);
  if (locator == oscLocator) return kindSlot(kOsc);
  return -2;
}

}  // namespace

// The selecting tables have no rows of their own.
InstanceTable allPortsIndex{.select = allPortsOfElement};
// The slot numbers here and in the next three lines have to follow the order of
// PortProfile::kinds: OCh, OMS, OTS, OSC.
InstanceTable ochIndex{.select = kindIndex<0>}, ochSubIndex{.select = kindSubIndex<0>};
InstanceTable omsIndex{.select = kindIndex<1>}, omsSubIndex{.select = kindSubIndex<1>};
InstanceTable otsIndex{.select = kindIndex<2>}, otsSubIndex{.select = kindSubIndex<2>};
InstanceTable oscIndex{.select = kindIndex<3>}, oscSubIndex{.select = kindSubIndex<3>};

// Follows inventoryProfile, not indexProfile. Selecting 0 clears only the latter, so the rows
// disappear while this profile, its counts and its records remain.
const PortProfile* servedProfile() {
  return portProfile(currentElement().inventoryProfile);
}

// Returns nullptr when the port still uses the shared record. The copies are kept per profile, so
// the same port number in the other profile has a separate copy.
PortRecord* ownRecord(int64_t number) {
  ElementState& element = currentElement();
  const int32_t selector = element.inventoryProfile;
  if (selector < 1 || selector > kProfileCount) return nullptr;
  const std::unique_ptr<PortRecordCopies>& copies = element.records[selector - 1];
  if (copies == nullptr || number < 1 || number > 0xFFFF) return nullptr;
  const auto found = copies->byPort.find(static_cast<uint32_t>(number));
  return found != copies->byPort.end() ? &found->second : nullptr;
}

// The element's copy wins over the shared record, so callers see written values.
const PortRecord* servedRecord(int64_t number) {
  const PortProfile* profile = servedProfile();
  if (profile == nullptr || number < 1 || number > profile->totalPorts) return nullptr;
  if (const PortRecord* own = ownRecord(number)) return own;
  return sharedRecord(*profile, number);
}

StorageRef allPortsLocator(const MibObject* object, const InstanceIndex* instance, Intent intent) {
  if (instance->count < 1 || instance->subIds[0] < 1) return {};
  const uint32_t column = lastArc(object);
  // Also keeps the addition of kAllPortsColumnBase from wrapping: column 4294966297 plus 1000
  // would become 1 and be taken for a kind table's column.
  if (column > 11) return {};
  const PortProfile* profile = servedProfile();
  if (profile == nullptr) return {};
  for (int32_t slot = 0; slot < kPortKinds; ++slot) {
    const PortKindRecords& ports = profile->kinds[slot];
    // The upper bound is enough because the kinds follow each other without gaps from port 1. In
    // profile 2, port 85 is not below 81, the end of OCh, but is below 89, so it is OMS.
    if (instance->subIds[0] < int64_t{ports.firstPort} + ports.count) {
      return locateField(kKindOrder[slot], column + kAllPortsColumnBase, instance, intent);
    }
  }
  return {};
}

StorageRef ochLocator(const MibObject* object, const InstanceIndex* instance, Intent intent) {
  return locateField(kOch, lastArc(object), instance, intent);
}

StorageRef omsLocator(const MibObject* object, const InstanceIndex* instance, Intent intent) {
  return locateField(kOms, lastArc(object), instance, intent);
}

StorageRef otsLocator(const MibObject* object, const InstanceIndex* instance, Intent intent) {
  return locateField(kOts, lastArc(object), instance, intent);
}

StorageRef oscLocator(const MibObject* object, const InstanceIndex* instance, Intent intent) {
  return locateField(kOsc, lastArc(object), instance, intent);
}

// Resolves everything that does not depend on the row. The reader is a snapshot: it keeps the
// profile served now, and its own is nullptr if the element has no copies yet, so it has to be
// prepared again after a profile switch or a first write.
bool portColumnReader(const MibObject* object, ColumnReader* reader) {
  const int32_t part = locatorPart(object->locator);
  const uint32_t column = lastArc(object);
  FieldOf fieldOf = nullptr;
  if (part == -1) {
    fieldOf = column >= 1 && column <= 11 ? findField(kCommonFields, column) : nullptr;
  } else if (part >= 0) {
    fieldOf = kindField(kKindOrder[part], column);
  }
  const PortProfile* profile = servedProfile();
  // Past this check the inventory profile is 1 or 2, so the index into element.records below is
  // valid.
  if (fieldOf == nullptr || profile == nullptr) return false;
  // Only the field's place is taken from the probe; nothing reads it.
  static PortRecord probe;
  const StorageRef field = fieldOf(probe);
  const ElementState& element = currentElement();
  const PortRecordCopies* copies = element.records[element.inventoryProfile - 1].get();
  *reader = {.read = readPortField,
             .source = profile,
             .own = copies != nullptr && !copies->byPort.empty() ? copies : nullptr,
             .capacity = field.capacity,
             .offset = static_cast<uint32_t>(static_cast<const char*>(field.address) -
                                             reinterpret_cast<const char*>(&probe)),
             .part = part};
  return true;
}

// Ignores the instance: string columns give the same fixed date in every row, and other columns
// take a new draw on each read, so two reads of one row can differ.
int32_t randomColumnGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  value->tag = object->tag;
  if (object->tag == tag::kOctetString) {
    // The length leaves out the terminating zero byte.
    value->setBytes(kGeneratedDate, sizeof kGeneratedDate - 1);
    return errorStatus::noError;
  }
  value->value = randomDraw();
  value->data = 0;
  return errorStatus::noError;
}

// Builds the rows (port, j) with j from 1 to perPort, ordered by port and then by j. Ports 33 to
// 34 with 17 per port give 34 rows, 33.1 to 33.17 and then 34.1 to 34.17. An empty range returns 0
// with a cleared table; -1 means too many rows or no memory.
int buildPortSubIndex(int32_t first, int32_t last, int32_t perPort, InstanceTable* index) {
  clearInstanceTable(index);
  // Widened before the subtraction, so neither this nor the product below can overflow; the
  // product is then checked against the 32-bit row count.
  const int64_t ports = static_cast<int64_t>(last) - first + 1;
  if (first < 0 || perPort <= 0 || ports <= 0) return 0;
  const int64_t count = ports * perPort;
  if (count > INT32_MAX) return -1;
  std::unique_ptr<InstanceIndex[]> rows(new (std::nothrow) InstanceIndex[count]);
  if (rows == nullptr) return -1;
  int64_t row = 0;
  // A 64-bit counter lets the loop end even when last is INT32_MAX.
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

// Fills slots 1 to kProfileCount and leaves slot 0 empty for elements without a profile. Each of
// these selectors needs a profile, as the pointer is used directly. On -1 the tables built so far
// stay filled.
int buildPortIndexes() {
  for (int32_t selector = 1; selector <= kProfileCount; ++selector) {
    const PortProfile& profile = *portProfile(selector);
    PortIndexes& indexes = profileIndexes[selector];
    if (fillInstanceRange(1, profile.totalPorts, &indexes.allPorts) != 0) return -1;
    // Both profiles have 16 + 1, so every port gets 17 rows in its sub-table.
    const int32_t perPort = profile.subIndexCountA + profile.subIndexCountB;
    for (int32_t slot = 0; slot < kPortKinds; ++slot) {
      const PortKindRecords& ports = profile.kinds[slot];
      const int32_t last = ports.firstPort + ports.count - 1;
      if (fillInstanceRange(ports.firstPort, last, &indexes.kinds[slot]) != 0) return -1;
      if (buildPortSubIndex(ports.firstPort, last, perPort, &indexes.subTables[slot]) != 0) {
        return -1;
      }
    }
  }
  return 0;
}

void selectPortProfile(int32_t selector) {
  ElementState& element = currentElement();
  // Stored before the checks, so the selector reads back as written even when it names no profile.
  // Selecting 5 reads back as 5 while the rows and records stay those of the previous profile.
  element.profileSelector = selector;
  if (selector == 0) {
    // inventoryProfile is kept on purpose of the state split: only the rows go away, and the
    // element's copies are untouched.
    element.indexProfile = 0;
    processLinks.noteProfile(element.number, 0);
    return;
  }
  if (portProfile(selector) == nullptr) return;
  element.inventoryProfile = selector;
  element.indexProfile = selector;
  processLinks.noteProfile(element.number, selector);
}

int32_t profileSelectorGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  // One byte per selector value: the byte is the value itself.
  static constexpr auto kSelectorBytes = [] {
    std::array<uint8_t, 128> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
  }();
  // The clamp keeps the index within the 128-byte table.
  const int32_t selector = std::clamp(currentElement().profileSelector, 0, 127);
  value->tag = object->tag;
  // Selector 0 is served as an empty string, any other as one byte.
  value->setBytes(&kSelectorBytes[static_cast<size_t>(selector)], selector == 0 ? 0 : 1);
  return errorStatus::noError;
}

int32_t profileSelectorCommit(const MibObject*, const InstanceIndex*, VarValue* value) {
  // scalarTest admits at most 127 bytes; anything else would not be served
  // back as the one byte the selector stands for.
  if (value->value < 0 || value->value > 127) return errorStatus::commitFailed;
  // Read before the selection, so that only a real change of rows is reported. Selecting the same
  // profile again, or a number without a profile, reports nothing.
  const int32_t before = currentElement().indexProfile;
  selectPortProfile(value->value);
  if (currentElement().indexProfile != before) noteProfileSwitch();
  return errorStatus::noError;
}

namespace {
// A reference needs an address to point to, so an element without a profile is served this
// constant zero.
constexpr int32_t kNoPorts = 0;
}  // namespace

// The intent is ignored and the address points to a constant, so it may only be read through; the
// const_cast is there to fit StorageRef.
StorageRef totalPortsStorage(Intent) {
  const PortProfile* profile = servedProfile();
  const int32_t* total = profile != nullptr ? &profile->totalPorts : &kNoPorts;
  return {.address = const_cast<int32_t*>(total)};
}

template <PortKind Kind>
StorageRef kindCountStorage(Intent) {
  const PortProfile* profile = servedProfile();
  const int32_t* count = profile != nullptr ? &profile->kinds[kindSlot(Kind)].count : &kNoPorts;
  return {.address = const_cast<int32_t*>(count)};
}
// The template's body is in this source file, so other sources can link only to the kinds
// instantiated here. A new kind needs its own line.
template StorageRef kindCountStorage<kOch>(Intent);
template StorageRef kindCountStorage<kOms>(Intent);
template StorageRef kindCountStorage<kOts>(Intent);
template StorageRef kindCountStorage<kOsc>(Intent);

}  // namespace otnsim
