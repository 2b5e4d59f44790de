#include "engine/operations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "codec/oid.h"
#include "codec/response_writer.h"
#include "engine/accessors.h"
#include "engine/overrides.h"
#include "engine/registry.h"
#include "state/element.h"
#include "state/memory_budget.h"

namespace otnsim {

namespace {

// The tag a Set value keeps when bindingToValue does not take the binding's
// value; no object has it, so such a value always meets wrongType.
constexpr int32_t kNoObjectTag = -1;

VarValue exception(uint8_t exceptionTag) {
  VarValue value;
  value.tag = exceptionTag;
  return value;
}

// Calls the get handler of a looked-up instance, unless the element
// overrides the instance's value (then that is served, and the handler is
// not called). On failure the response names this binding's position with
// genErr and the value becomes NULL; a later failure overwrites the position.
VarValue getValue(const MibObject& object, const InstanceIndex& index, int32_t position,
                  Pdu* response) {
  VarValue value;
  if (currentElement().overrides != nullptr && overriddenValue(object, index, &value)) {
    return value;
  }
  const int32_t status =
      object.get != nullptr ? object.get(&object, &index, &value) : errorStatus::genErr;
  if (status == errorStatus::noError) return value;
  response->errorStatus = errorStatus::genErr;
  response->errorIndex = position;
  return exception(tag::kNull);
}

// The engine's private copy of the entry and instance a lookup found, which
// the handlers receive. One is kept per request: each lookup overwrites it
// whole, and clearing 230 bytes for every binding costs more than the rest of
// a lookup's bookkeeping.
struct Found {
  MibObject object;
  InstanceIndex index;
};

// One GetNext step from `name`: appends the next instance with its value, or
// endOfMibView under `name`. When found, writes the instance OID (at most
// kMaxSubIds) to `instance` and *instanceLength; `instance` may be the array
// `name` points into, which is not read once the lookup is done. Returns the
// lookup's result.
int nextStep(const uint32_t* name, int32_t nameLength, uint32_t viewMask, int32_t position,
             Pdu* response, BindingAppender* bindings, Found* found, uint32_t* instance,
             int32_t* instanceLength) {
  if (lookupNext(name, nameLength, viewMask, &found->object, &found->index) != kFound) {
    bindings->append(name, nameLength, exception(tag::kEndOfMibView));
    return kEndOfView;
  }
  const MibObject& object = found->object;
  const InstanceIndex& index = found->index;
  const VarValue value = getValue(object, index, position, response);
  composeInstanceOid(object.name.subIds, object.name.count, index.subIds, index.count, instance,
                     instanceLength);
  bindings->append(instance, *instanceLength, value);
  return kFound;
}

void startResponse(Pdu* response) {
  response->errorStatus = errorStatus::noError;
  response->errorIndex = 0;
}

int32_t countBindings(const Pdu& pdu) {
  int32_t count = 0;
  for (const VarBind* binding = pdu.bindings.get(); binding != nullptr;
       binding = binding->next.get()) {
    ++count;
  }
  return count;
}

}  // namespace

int handleGet(const Pdu& request, Pdu* response, uint32_t viewMask) {
  startResponse(response);
  BindingAppender bindings(response);
  Found found;
  int32_t position = 0;
  for (const VarBind* binding = request.bindings.get(); binding != nullptr;
       binding = binding->next.get()) {
    ++position;
    VarValue value;
    switch (lookupExact(binding->name.get(), binding->nameLength, kModeRead, viewMask,
                        &found.object, &found.index)) {
      case kFound:
        value = getValue(found.object, found.index, position, response);
        break;
      case kNoSuchInstance:
        value = exception(tag::kNoSuchInstance);
        break;
      default:
        value = exception(tag::kNoSuchObject);
        break;
    }
    bindings.append(binding->name.get(), binding->nameLength, value);
  }
  return 0;
}

int handleGetNext(const Pdu& request, Pdu* response, uint32_t viewMask) {
  startResponse(response);
  BindingAppender bindings(response);
  Found found;
  int32_t position = 0;
  for (const VarBind* binding = request.bindings.get(); binding != nullptr;
       binding = binding->next.get()) {
    ++position;
    uint32_t instance[kMaxSubIds];
    int32_t instanceLength = 0;
    nextStep(binding->name.get(), binding->nameLength, viewMask, position, response, &bindings,
             &found, instance, &instanceLength);
  }
  return 0;
}

namespace {

// Appends a found instance: a binding list takes the composed name, a
// writer the entry's name and the index, whose encoding it keeps.
void appendFound(BindingAppender* bindings, const MibObject&, const InstanceIndex&,
                 const uint32_t* instance, int32_t instanceLength, const VarValue& value) {
  bindings->append(instance, instanceLength, value);
}
void appendFound(ResponseWriter* writer, const MibObject& object, const InstanceIndex& index,
                 const uint32_t*, int32_t, const VarValue& value) {
  writer->appendInstance(object.name.subIds, object.name.count, index.subIds, index.count, value);
}

// A repeater's reader of the column it walks, made when the repeater first
// reaches an entry (the registry position `madeFor`) and used for as long as
// it steps along that entry. `ready` is false where the reads must take
// getValue: no reader maker, another get handler, or overridden values.
struct RepeaterRead {
  int32_t madeFor;
  bool ready;
  ColumnReader reader;
};

[[gnu::noinline]] void makeRead(const MibObject& object, int32_t at, RepeaterRead* read) {
  read->madeFor = at;
  read->ready = object.reader != nullptr && object.get == columnGet &&
                currentElement().overrides == nullptr && object.reader(&object, &read->reader);
}

// getValue of the instance at registry position `at`, through the
// repeater's reader where it has one: the same value and the same failure.
// Without `read`, getValue itself.
inline VarValue readValue(const MibObject& object, const InstanceIndex& index, int32_t at,
                          int32_t position, Pdu* response, RepeaterRead* read) {
  if (read == nullptr) return getValue(object, index, position, response);
  if (read->madeFor != at) makeRead(object, at, read);
  if (!read->ready) return getValue(object, index, position, response);
  VarValue value;
  if (columnGetWith(read->reader, &object, &index, &value) == errorStatus::noError) return value;
  response->errorStatus = errorStatus::genErr;
  response->errorIndex = position;
  return exception(tag::kNull);
}

// bulkStep where the cursor cannot step along its rows: the search of
// lookupNextFrom, and the instance's name composed in full.
template <typename Sink>
[[gnu::noinline]] void bulkSearchStep(const uint32_t* name, int32_t nameLength, uint32_t viewMask,
                                      int32_t position, Pdu* response, Sink* bindings,
                                      NextCursor* cursor, RepeaterRead* read, uint32_t* instance,
                                      int32_t* instanceLength) {
  const MibObject* object = nullptr;
  InstanceIndex index;
  if (lookupNextFrom(name, nameLength, viewMask, cursor, &object, &index) != kFound) {
    bindings->append(name, nameLength, exception(tag::kEndOfMibView));
    return;
  }
  const VarValue value = readValue(*object, index, cursor->position, position, response, read);
  composeInstanceOid(object->name.subIds, object->name.count, index.subIds, index.count, instance,
                     instanceLength);
  appendFound(bindings, *object, index, instance, *instanceLength, value);
}

// One GetBulk step from `name`, as nextStep, through the search that goes on
// from `cursor` (lookupNextFrom; first nextRowAlong, which steps along the
// rows without a call): the get handler receives the registry entry itself,
// which a read never changes. With `read` the value is read through the
// repeater's reader (readValue).
template <typename Sink>
[[gnu::always_inline]] inline void bulkStep(const uint32_t* name, int32_t nameLength,
                                            uint32_t viewMask, int32_t position, Pdu* response,
                                            Sink* bindings, NextCursor* cursor, RepeaterRead* read,
                                            uint32_t* instance, int32_t* instanceLength) {
  const InstanceIndex* index = nextRowAlong(nameLength, cursor);
  if (index == nullptr) {
    bulkSearchStep(name, nameLength, viewMask, position, response, bindings, cursor, read, instance,
                   instanceLength);
    return;
  }
  const MibObject& object = *cursor->entry;
  const VarValue value = readValue(object, *index, cursor->position, position, response, read);
  const int32_t entryLength = cursor->nameLength;
  const int32_t count = index->count;
  if (instance == name && count >= 0 && count <= kMaxIndexSubIds &&
      entryLength + kMaxIndexSubIds <= kMaxSubIds) {
    // A step along the same entry's rows: the name in front of the row is
    // already in place, and the whole row record fits behind it.
    std::memcpy(instance + entryLength, index->subIds, sizeof index->subIds);
    *instanceLength = entryLength + count;
  } else {
    composeInstanceOid(object.name.subIds, object.name.count, index->subIds, count, instance,
                       instanceLength);
  }
  appendFound(bindings, object, *index, instance, *instanceLength, value);
}

template <typename Sink>
int getBulk(const Pdu& request, Pdu* response, uint32_t viewMask, Sink* bindings) {
  startResponse(response);
  const int32_t total = countBindings(request);
  const int32_t nonRepeaters = std::clamp(request.errorStatus, int32_t{0}, total);
  const int32_t maxRepetitions = std::max(request.errorIndex, int32_t{0});

  const VarBind* binding = request.bindings.get();
  for (int32_t position = 1; position <= nonRepeaters; ++position) {
    NextCursor cursor;
    uint32_t instance[kMaxSubIds];
    int32_t instanceLength = 0;
    bulkStep(binding->name.get(), binding->nameLength, viewMask, position, response, bindings,
             &cursor, static_cast<RepeaterRead*>(nullptr), instance, &instanceLength);
    binding = binding->next.get();
  }
  int32_t lookups = nonRepeaters;
  if (lookups >= kMaxBindings) return 0;

  // Only the repeaters that the budget can reach are taken: every repetition
  // walks them in request order, so the first one alone uses it up. Each
  // name is replaced in place by the instance it finds, and its cursor
  // remembers where that lies, so the next repetition steps on from there.
  // Into a writer the values are read through each repeater's column
  // reader; into a binding list (the answers that are rewritten afterwards)
  // through getValue, as a Get reads them.
  struct Repeater {
    uint32_t subIds[kMaxSubIds];
    int32_t count;
    NextCursor cursor;
    RepeaterRead read;
  };
  constexpr bool kThroughReaders = std::is_same_v<Sink, ResponseWriter>;
  // Only the repeaters in use are made.
  union Slot {
    Slot() {}
    Repeater repeater;
  };
  Slot slots[kMaxBindings];
  static_assert(sizeof(Slot) == sizeof(Repeater) && std::is_trivially_destructible_v<Repeater>);
  int32_t repeaters = 0;
  for (; binding != nullptr && repeaters < kMaxBindings - nonRepeaters;
       binding = binding->next.get()) {
    Repeater& name = *new (&slots[repeaters++].repeater) Repeater;
    name.count = std::clamp(binding->nameLength, int32_t{0}, kMaxSubIds);
    std::copy_n(binding->name.get(), name.count, name.subIds);
    name.read.madeFor = -1;
  }

  // Without repeaters a repetition makes no lookup, so the budget would never
  // end a loop of up to 2^31 - 1 empty repetitions.
  if (repeaters == 0) return 0;
  for (int32_t repetition = 0; repetition < maxRepetitions; ++repetition) {
    for (int32_t k = 0; k < repeaters; ++k) {
      Repeater& name = slots[k].repeater;
      bulkStep(name.subIds, name.count, viewMask, nonRepeaters + k + 1, response, bindings,
               &name.cursor, kThroughReaders ? &name.read : nullptr, name.subIds, &name.count);
      if (++lookups >= kMaxBindings) return 0;
    }
  }
  return 0;
}

}  // namespace

int handleGetBulk(const Pdu& request, Pdu* response, uint32_t viewMask) {
  BindingAppender bindings(response);
  return getBulk(request, response, viewMask, &bindings);
}

int handleGetBulkInto(const Pdu& request, Pdu* response, uint32_t viewMask,
                      ResponseWriter* writer) {
  return getBulk(request, response, viewMask, writer);
}

namespace {

// What pass 1 of a Set records for one binding, and the budget's bytes
// pass 3 reserves for the private copy its commit makes.
struct SetEntry {
  VarValue value;
  int lookup = kNoSuchObject;
  MibObject object;
  InstanceIndex index;
  MemoryReservation reserved;
};

// Pass 2 for one binding: 0 when it may be committed, else its error-status.
int32_t validate(SetEntry& entry) {
  const MibObject& object = entry.object;
  // An object without a test or a commit cannot take a value, whatever its
  // access claims.
  const bool writable = object.test != nullptr && object.commit != nullptr;
  if (entry.lookup == kFound) {
    if (object.access == kNotAccessible) return errorStatus::noAccess;
    if (object.access == kReadOnly || !writable) return errorStatus::notWritable;
    if (object.tag != entry.value.tag) return errorStatus::wrongType;
    const int32_t status = object.test(&entry.object, &entry.index, &entry.value);
    if (status == errorStatus::noError) {
      entry.object.located = locateForCommit(&entry.object, &entry.index);
    }
    return status;
  }
  if (entry.lookup == kNoSuchInstance && object.access == kReadCreate) {
    if (!writable) return errorStatus::inconsistentName;
    const int32_t status = object.test(&entry.object, &entry.index, &entry.value);
    return status == errorStatus::noError ? errorStatus::noError : errorStatus::inconsistentName;
  }
  return errorStatus::noCreation;
}

bool sameCopy(const CopyPlan& a, const CopyPlan& b) {
  return a.make == b.make && a.copy == b.copy;
}

// Pass 3: reserves the budget's bytes of every private copy that the commits
// will make, once for each copy, before anything is written: a Set the
// budget refuses changes nothing. Returns 0, or the position (from 1) of the
// binding whose copy was refused; the bytes reserved so far go back with
// the entries.
int32_t reserveCopies(SetEntry* entries, int32_t count) {
  for (int32_t p = 0; p < count; ++p) {
    const CopyPlan& plan = entries[p].object.located.copy;
    if (plan.make == nullptr) continue;
    bool reservedBefore = false;
    for (int32_t q = 0; q < p && !reservedBefore; ++q) {
      reservedBefore = sameCopy(entries[q].object.located.copy, plan);
    }
    if (reservedBefore) continue;
    entries[p].reserved = MemoryReservation::tryReserve(MemoryUse::kElementCopies, plan.bytes);
    if (!entries[p].reserved.ok()) return p + 1;
  }
  return 0;
}

// The commit of one binding: the private copy its storage needs is made
// first, from the bytes pass 3 reserved.
int32_t commitOne(SetEntry& entry) {
  StorageRef& located = entry.object.located;
  if (located.copy.make != nullptr) {
    located = located.copy.make(located, std::move(entry.reserved));
    if (located.address == nullptr) return errorStatus::commitFailed;
  }
  return entry.object.commit(&entry.object, &entry.index, &entry.value);
}

// Pass 4: commits in order, each binding to the storage that pass 2 located
// for it (MibObject::located), so that an earlier commit of the same request
// (a profile switch, say) cannot redirect a later one to another object; a
// failing commit undoes the earlier ones, first to last, until an undo fails.
void commitAll(SetEntry* entries, int32_t count, Pdu* response) {
  for (int32_t p = 0; p < count; ++p) {
    SetEntry& entry = entries[p];
    if (commitOne(entry) == errorStatus::noError) continue;
    int32_t status = errorStatus::commitFailed;
    for (int32_t q = 0; q < p; ++q) {
      SetEntry& done = entries[q];
      const Handler undo = done.object.undo;
      if (undo == nullptr || undo(&done.object, &done.index, &done.value) != errorStatus::noError) {
        status = errorStatus::undoFailed;
        break;
      }
    }
    response->errorStatus = status;
    response->errorIndex = p + 1;
    return;
  }
}

}  // namespace

int handleSet(const Pdu& request, Pdu* response, uint32_t viewMask) {
  const int32_t count = countBindings(request);
  if (count > kMaxBindings) {
    // The per-request tables hold kMaxBindings entries: a longer request is
    // refused whole, before anything is looked up.
    response->type = pduType::kResponse;
    response->bindings.reset();
    response->errorStatus = errorStatus::tooBig;
    response->errorIndex = 0;
    return -1;
  }
  copyPdu(request, response);
  response->type = pduType::kResponse;
  startResponse(response);

  SetEntry entries[kMaxBindings];
  int32_t position = 0;
  for (const VarBind* binding = request.bindings.get(); binding != nullptr;
       binding = binding->next.get()) {
    SetEntry& entry = entries[position++];
    entry.value.tag = kNoObjectTag;
    (void)bindingToValue(*binding, &entry.value);
    entry.lookup = lookupExact(binding->name.get(), binding->nameLength, kModeWrite, viewMask,
                               &entry.object, &entry.index);
  }

  for (int32_t p = 0; p < count; ++p) {
    const int32_t status = validate(entries[p]);
    if (status != errorStatus::noError) {
      response->errorStatus = status;
      response->errorIndex = p + 1;
      return -1;
    }
  }
  if (const int32_t refused = reserveCopies(entries, count); refused != 0) {
    response->errorStatus = errorStatus::resourceUnavailable;
    response->errorIndex = refused;
    return -1;
  }
  commitAll(entries, count, response);
  return 0;
}

}  // namespace otnsim
