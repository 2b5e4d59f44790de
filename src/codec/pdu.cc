#include "codec/pdu.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

// AddressSanitizer: g++ says so with __SANITIZE_ADDRESS__, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define OTNSIM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OTNSIM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(OTNSIM_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace otnsim {
namespace {

bool isNumber32(int32_t valueTag) {
  return valueTag == tag::kInteger || valueTag == tag::kCounter32 || valueTag == tag::kGauge32 ||
         valueTag == tag::kTimeTicks || valueTag == tag::kUInteger32;
}

bool isByteString(int32_t valueTag) {
  return valueTag == tag::kOctetString || valueTag == tag::kIpAddress || valueTag == tag::kOpaque ||
         valueTag == tag::kNsapAddress;
}

bool isEmptyValue(int32_t valueTag) {
  return valueTag == tag::kNull || valueTag == tag::kNoSuchObject ||
         valueTag == tag::kNoSuchInstance || valueTag == tag::kEndOfMibView;
}

// Released bindings that this thread keeps for reuse, linked through their
// first bytes. At most kMaxSpares: a GetBulk of kMaxBindings and its request,
// or a Set of kMaxBindings and its copy, come and go without the heap.
class SpareBindings {
 public:
  static constexpr int32_t kMaxSpares = 2 * kMaxBindings + 14;

  SpareBindings() = default;
  SpareBindings(const SpareBindings&) = delete;
  SpareBindings& operator=(const SpareBindings&) = delete;
  ~SpareBindings() {
    while (first_ != nullptr) ::operator delete(take());
    closed_ = true;
  }

  // A released binding's storage, or nullptr when none is kept.
  void* take() {
    Spare* spare = first_;
    if (spare == nullptr) return nullptr;
    reveal(spare);
    first_ = spare->next;
    --count_;
    return spare;
  }

  // Keeps `storage` (of sizeof(VarBind) bytes); false when the reserve is
  // full or already gone with its thread.
  bool keep(void* storage) {
    if (closed_ || count_ == kMaxSpares) return false;
    Spare* spare = new (storage) Spare{first_};
    first_ = spare;
    ++count_;
    hide(spare);
    return true;
  }

 private:
  struct Spare {
    Spare* next;
  };

  // Under AddressSanitizer a kept binding stays unreadable until it is taken
  // again, so a use after release is still reported. The link to the next
  // spare stays readable: the leak checker does not follow pointers held in
  // poisoned memory, and would take every spare behind the first for a leak.
  static void hide([[maybe_unused]] Spare* spare) {
#if defined(OTNSIM_ADDRESS_SANITIZER)
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(spare) + sizeof(Spare),
                              sizeof(VarBind) - sizeof(Spare));
#endif
  }
  static void reveal([[maybe_unused]] Spare* spare) {
#if defined(OTNSIM_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<char*>(spare) + sizeof(Spare),
                                sizeof(VarBind) - sizeof(Spare));
#endif
  }

  Spare* first_ = nullptr;
  int32_t count_ = 0;
  bool closed_ = false;
};

thread_local SpareBindings spareBindings;

static_assert(sizeof(VarBind) >= sizeof(void*) && alignof(VarBind) >= alignof(void*));

// Copies `count` (0 to kMaxSubIds) sub-identifiers. Moving four at a time
// keeps the compiler from expanding a copy of variable length into a string
// instruction, whose start-up costs more than a name's whole copy.
void copySubIds(uint32_t* to, const uint32_t* from, int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(to + i, from + i, 4 * sizeof(uint32_t));
  for (; i < count; ++i) to[i] = from[i];
}

// The link that a new binding goes into: the `next` of the last binding, or
// the list head.
std::unique_ptr<VarBind>* endOfList(Pdu* pdu) {
  std::unique_ptr<VarBind>* slot = &pdu->bindings;
  while (*slot) slot = &(*slot)->next;
  return slot;
}

// Creates a binding in the empty link `slot` and returns it.
VarBind* fillBinding(std::unique_ptr<VarBind>* slot, const uint32_t* name, int32_t nameLength,
                     const VarValue& value) {
  *slot = std::make_unique<VarBind>();
  VarBind* binding = slot->get();

  nameLength = std::clamp(nameLength, 0, kMaxSubIds);
  if (name == nullptr) nameLength = 0;
  copySubIds(binding->name.get(), name, nameLength);
  binding->nameLength = nameLength;

  binding->tag = static_cast<uint8_t>(value.tag);
  if (isNumber32(value.tag)) {
    std::memcpy(binding->valueData.reset(4, false), &value.value, 4);
    binding->valueLength = 4;
  } else if (isByteString(value.tag)) {
    int32_t length = value.data == 0 ? 0 : std::max(value.value, 0);
    uint8_t* bytes = binding->valueData.reset(length, false);
    if (length > 0) std::memcpy(bytes, value.bytes(), length);
    binding->valueLength = length;
  } else if (value.tag == tag::kObjectId) {
    // Always room for kMaxSubIds sub-identifiers (zero-filled), as the
    // decoder gives.
    int32_t count = value.data == 0 ? 0 : std::clamp(value.value, 0, kMaxSubIds);
    auto* subIds =
        reinterpret_cast<uint32_t*>(binding->valueData.reset(sizeof(uint32_t) * kMaxSubIds, true));
    copySubIds(subIds, value.subIds(), count);
    binding->valueLength = count;
  } else if (value.tag == tag::kCounter64) {
    uint32_t words[2] = {static_cast<uint32_t>(value.value), static_cast<uint32_t>(value.data)};
    std::memcpy(binding->valueData.reset(8, false), words, 8);
    binding->valueLength = 8;
  }
  // NULL, the exceptions and every other tag carry no bytes.
  return binding;
}

}  // namespace

uint8_t* ValueBytes::reset(int32_t size, bool zeroFill) {
  size = std::max(size, int32_t{0});
  if (size <= kInlineBytes) {
    heap_.reset();
    held_ = kInline;
  } else {
    heap_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
    held_ = kHeap;
  }
  uint8_t* bytes = get();
  if (zeroFill) std::memset(bytes, 0, static_cast<size_t>(size));
  return bytes;
}

void ValueBytes::reset() {
  heap_.reset();
  held_ = kNone;
}

VarBind::VarBind() {}

void* VarBind::operator new(size_t size) {
  if (size == sizeof(VarBind)) {
    if (void* storage = spareBindings.take()) return storage;
  }
  return ::operator new(size);
}

void VarBind::operator delete(void* binding, size_t size) {
  if (binding == nullptr) return;
  if (size == sizeof(VarBind) && spareBindings.keep(binding)) return;
  ::operator delete(binding);
}

VarBind::~VarBind() {
  // Each step detaches the following node before the current one is
  // destroyed, so no destructor ever finds a non-empty `next`.
  std::unique_ptr<VarBind> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

void freePdu(Pdu* pdu) {
  if (pdu == nullptr) return;
  pdu->bindings.reset();
  pdu->enterprise.reset();
  delete pdu;
}

PduPtr newPdu(uint32_t type) {
  PduPtr pdu(new Pdu{});
  pdu->type = type;
  return pdu;
}

void appendBinding(Pdu* pdu, const uint32_t* name, int32_t nameLength, const VarValue& value) {
  if (pdu == nullptr) return;
  fillBinding(endOfList(pdu), name, nameLength, value);
}

BindingAppender::BindingAppender(Pdu* pdu) : end_(pdu == nullptr ? nullptr : endOfList(pdu)) {}

void BindingAppender::append(const uint32_t* name, int32_t nameLength, const VarValue& value) {
  if (end_ == nullptr) return;
  end_ = &fillBinding(end_, name, nameLength, value)->next;
}

int bindingToValue(const VarBind& binding, VarValue* value) {
  const uint8_t* bytes = binding.valueData.get();
  const int32_t t = binding.tag;
  // A binding left behind by a message that failed to decode can carry a
  // value tag without its bytes; it cannot be presented.
  if (isNumber32(t)) {
    if (bytes == nullptr || binding.valueLength < 4) return -1;
    std::memcpy(&value->value, bytes, 4);
  } else if (isByteString(t) || t == tag::kObjectId) {
    if (bytes == nullptr) return -1;
    value->setBytes(bytes, binding.valueLength);
  } else if (t == tag::kCounter64) {
    if (bytes == nullptr || binding.valueLength < 8) return -1;
    uint32_t words[2];
    std::memcpy(words, bytes, 8);
    value->value = static_cast<int32_t>(words[0]);
    value->data = words[1];
  } else if (!isEmptyValue(t)) {
    return -1;
  }
  value->tag = t;
  return 0;
}

int copyPdu(const Pdu& source, Pdu* destination) {
  if (destination == nullptr || destination == &source) return 0;
  *destination = Pdu{};
  destination->type = source.type;
  destination->requestId = source.requestId;
  destination->errorStatus = source.errorStatus;
  destination->errorIndex = source.errorIndex;

  if (source.enterprise) {
    int32_t length = std::clamp(source.enterpriseLength, 0, kMaxSubIds);
    destination->enterprise = std::make_unique<uint32_t[]>(kMaxSubIds);
    if (length > 0) {
      std::memcpy(destination->enterprise.get(), source.enterprise.get(),
                  sizeof(uint32_t) * length);
    }
    destination->enterpriseLength = length;
    destination->agentAddress = source.agentAddress;
    destination->genericTrap = source.genericTrap;
    destination->specificTrap = source.specificTrap;
    destination->timeStamp = source.timeStamp;
  }

  // Keeps its own end of the list, so a long source is copied in linear time.
  std::unique_ptr<VarBind>* slot = &destination->bindings;
  for (const VarBind* from = source.bindings.get(); from != nullptr; from = from->next.get()) {
    VarValue value;
    // A value that cannot be presented is copied as its tag alone: tag 0
    // gives a binding with no bytes, and the real tag is put back after.
    const bool presented = bindingToValue(*from, &value) == 0;
    VarBind* to = fillBinding(slot, from->name.get(), from->nameLength, value);
    if (!presented) to->tag = from->tag;
    slot = &to->next;
  }
  return 0;
}

}  // namespace otnsim
