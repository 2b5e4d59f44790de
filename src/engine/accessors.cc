#include "engine/accessors.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace otnsim {

const uint8_t placeholderText[4] = {'w', 'x', 'y', 'z'};
const Oid placeholderOid = oid({1});

namespace {

// A writable text takes at most this many bytes, whatever its storage holds.
constexpr int32_t kMaxTextLength = 127;

enum class Form { kWord, kDoubleWord, kText, kAddress, kObjectId, kNone };

Form formOf(int32_t objectTag) {
  switch (objectTag) {
    case tag::kInteger:
    case tag::kCounter32:
    case tag::kGauge32:
    case tag::kTimeTicks:
    case tag::kUInteger32:
      return Form::kWord;
    case tag::kCounter64:
      return Form::kDoubleWord;
    case tag::kOctetString:
    case tag::kBitString:
    case tag::kOpaque:
      return Form::kText;
    case tag::kIpAddress:
      return Form::kAddress;
    case tag::kObjectId:
      return Form::kObjectId;
    default:
      return Form::kNone;
  }
}

// A value whose `data` points at bytes or sub-identifiers can only be read in
// the object's form when it carries the object's tag.
bool pointsInForm(Form form, int32_t objectTag, const VarValue& value) {
  if (form != Form::kText && form != Form::kAddress && form != Form::kObjectId) return true;
  return value.tag == objectTag;
}

int32_t getFrom(const MibObject* object, const StorageRef& located, VarValue* value) {
  void* storage = located.address;
  VarValue result = *value;
  switch (formOf(object->tag)) {
    case Form::kWord:
      std::memcpy(&result.value, storage, sizeof result.value);
      break;
    case Form::kDoubleWord: {
      uint32_t words[2];
      std::memcpy(words, storage, sizeof words);
      result.value = static_cast<int32_t>(words[0]);
      result.data = words[1];
      break;
    }
    case Form::kText: {
      // The text ends at its first NUL and never past the storage.
      const char* text = static_cast<const char*>(storage);
      const size_t capacity = static_cast<size_t>(std::clamp(located.capacity, 0, kMaxMessageSize));
      result.setBytes(text, static_cast<int32_t>(strnlen(text, capacity)));
      break;
    }
    case Form::kAddress:
      result.setBytes(storage, 4);
      break;
    case Form::kObjectId: {
      const Oid* stored = static_cast<const Oid*>(storage);
      result.data = reinterpret_cast<uintptr_t>(stored->subIds);
      result.value = std::clamp(stored->count, int32_t{0}, kMaxSubIds);
      break;
    }
    case Form::kNone:
      return errorStatus::genErr;
  }
  result.tag = object->tag;
  *value = result;
  return errorStatus::noError;
}

int32_t testValue(const MibObject* object, const VarValue& value) {
  const Form form = formOf(object->tag);
  if (form == Form::kNone) return errorStatus::genErr;
  if (!pointsInForm(form, object->tag, value)) return errorStatus::wrongType;
  if (form == Form::kText) {
    if (value.value < 0 || value.value > kMaxTextLength) return errorStatus::badValue;
    if (isDisplayString(value.bytes(), value.value) != 0) return errorStatus::badValue;
  }
  if (form == Form::kAddress && value.value != 4) return errorStatus::badValue;
  return errorStatus::noError;
}

// Checks everything before writing, so a refused commit leaves the storage as
// it was. The length checks repeat the test's: a commit handler may be called
// after a test of its object's own.
int32_t commitTo(const MibObject* object, const StorageRef& located, const VarValue& value) {
  void* storage = located.address;
  const Form form = formOf(object->tag);
  if (form == Form::kNone) return errorStatus::wrongType;
  if (!pointsInForm(form, object->tag, value)) return errorStatus::wrongType;
  switch (form) {
    case Form::kWord:
      std::memcpy(storage, &value.value, sizeof value.value);
      break;
    case Form::kDoubleWord: {
      const uint32_t words[2] = {static_cast<uint32_t>(value.value),
                                 static_cast<uint32_t>(value.data)};
      std::memcpy(storage, words, sizeof words);
      break;
    }
    case Form::kText: {
      if (value.value < 0 || value.value > kMaxTextLength) return errorStatus::genErr;
      if (value.value > located.capacity) return errorStatus::genErr;
      if (value.value > 0 && value.bytes() == nullptr) return errorStatus::genErr;
      char* text = static_cast<char*>(storage);
      const size_t length = static_cast<size_t>(value.value);
      // Bytes after an embedded NUL become NULs: the text ends at the first.
      const uint8_t* end = std::find(value.bytes(), value.bytes() + length, uint8_t{0});
      const size_t kept = static_cast<size_t>(end - value.bytes());
      if (kept > 0) std::memcpy(text, value.bytes(), kept);
      std::memset(text + kept, 0, length - kept + 1);
      break;
    }
    case Form::kAddress:
      if (value.value != 4 || value.bytes() == nullptr) return errorStatus::genErr;
      std::memcpy(storage, value.bytes(), 4);
      break;
    case Form::kObjectId: {
      if (value.value < 0 || value.value > kMaxSubIds) return errorStatus::genErr;
      if (value.value > 0 && value.subIds() == nullptr) return errorStatus::genErr;
      Oid* stored = static_cast<Oid*>(storage);
      *stored = Oid{};
      std::copy_n(value.subIds(), value.value, stored->subIds);
      stored->count = value.value;
      break;
    }
    case Form::kNone:
      break;
  }
  return errorStatus::noError;
}

// The storage a write goes to, given where it was located: a planned copy
// is made now, from bytes reserved now (the Set engine makes its copies
// before the commits, so only a commit called on its own gets here).
// Returns 0, resourceUnavailable when the budget refuses the copy, or genErr
// when there is no storage.
int32_t writeTarget(const StorageRef& located, StorageRef* target) {
  *target = located;
  if (located.copy.make != nullptr) {
    MemoryReservation reserved =
        MemoryReservation::tryReserve(MemoryUse::kElementCopies, located.copy.bytes);
    if (!reserved.ok()) return errorStatus::resourceUnavailable;
    *target = located.copy.make(located, std::move(reserved));
  }
  return target->address != nullptr ? errorStatus::noError : errorStatus::genErr;
}

// Releases a storage a locator allocated for one call.
struct LocatorRelease {
  void operator()(void* storage) const { ::operator delete[](storage); }
};
using LocatedStorage = std::unique_ptr<void, LocatorRelease>;

// The allocated storage of the last columnGet. The value it returned may
// point into it, so it lives until the next columnGet, by which time the
// engine has appended that value to its response.
thread_local LocatedStorage heldByGet;

// Asks the object's locator for the row's storage. An allocated one is handed
// to *owner, which releases it.
StorageRef locate(const MibObject* object, const InstanceIndex* instance, Intent intent,
                  LocatedStorage* owner) {
  if (object->locator == nullptr) return {};
  StorageRef storage = object->locator(object, instance, intent);
  if (storage.address != nullptr && storage.allocated) owner->reset(storage.address);
  return storage;
}

}  // namespace

int32_t placeholderGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  switch (formOf(object->tag)) {
    case Form::kWord:
      value->value = 0;
      break;
    case Form::kDoubleWord:
      value->value = 0;
      value->data = 0;
      break;
    case Form::kText:
    case Form::kAddress:
      value->setBytes(placeholderText, sizeof placeholderText);
      break;
    case Form::kObjectId:
      value->setBytes(placeholderOid.subIds, placeholderOid.count);
      break;
    case Form::kNone:
      return errorStatus::genErr;
  }
  value->tag = object->tag;
  return errorStatus::noError;
}

int32_t scalarGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  if (object->storage == nullptr) return placeholderGet(object, instance, value);
  const StorageRef storage = object->storage(Intent::kRead);
  if (storage.address == nullptr) return errorStatus::genErr;
  return getFrom(object, storage, value);
}

int32_t scalarTest(const MibObject* object, const InstanceIndex*, VarValue* value) {
  return testValue(object, *value);
}

int32_t scalarCommit(const MibObject* object, const InstanceIndex*, VarValue* value) {
  if (object->located.address != nullptr) return commitTo(object, object->located, *value);
  if (object->storage == nullptr) return errorStatus::genErr;
  StorageRef storage;
  const int32_t status = writeTarget(object->storage(Intent::kWrite), &storage);
  if (status != errorStatus::noError) return status;
  return commitTo(object, storage, *value);
}

int32_t scalarUndo(const MibObject*, const InstanceIndex*, VarValue*) {
  return errorStatus::undoFailed;
}

int32_t columnGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  heldByGet.reset();
  LocatedStorage owner;
  const StorageRef storage = locate(object, instance, Intent::kRead, &owner);
  if (storage.address == nullptr) return errorStatus::genErr;
  const int32_t status = getFrom(object, storage, value);
  if (status == errorStatus::noError) heldByGet = std::move(owner);
  return status;
}

int32_t getFromStorage(const MibObject* object, const StorageRef& storage, VarValue* value) {
  return getFrom(object, storage, value);
}

int32_t columnTest(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  LocatedStorage owner;
  if (locate(object, instance, Intent::kRead, &owner).address == nullptr) {
    return errorStatus::genErr;
  }
  return testValue(object, *value);
}

int32_t columnCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  // The storage the test pass located, when the engine kept it; else the
  // row's storage now.
  if (object->located.address != nullptr) return commitTo(object, object->located, *value);
  LocatedStorage owner;
  StorageRef storage;
  const int32_t status = writeTarget(locate(object, instance, Intent::kWrite, &owner), &storage);
  if (status != errorStatus::noError) return status;
  return commitTo(object, storage, *value);
}

StorageRef locateForCommit(const MibObject* object, const InstanceIndex* instance) {
  if (object->locator == nullptr) {
    return object->storage != nullptr ? object->storage(Intent::kWrite) : StorageRef{};
  }
  StorageRef storage = object->locator(object, instance, Intent::kWrite);
  // Storage made for one call cannot outlive the pass that located it.
  if (storage.allocated) {
    ::operator delete[](storage.address);
    return {};
  }
  return storage;
}

int32_t columnUndo(const MibObject*, const InstanceIndex*, VarValue*) {
  return errorStatus::undoFailed;
}

int isDisplayString(const uint8_t* bytes, int32_t length) {
  if (length > 0 && bytes == nullptr) return -1;
  for (int32_t i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) return -1;
    if (bytes[i] != '\r') continue;
    if (i + 1 == length) return -1;
    if (bytes[i + 1] != '\n' && bytes[i + 1] != 0) return -1;
    ++i;
  }
  return 0;
}

}  // namespace otnsim
