/*
 * Keeps the elements of a network and makes each one's state when it is first needed. Lookups go
 * through madeState, which reads a slot without a lock; an empty slot leads to make, which fills a
 * state with freshCopy under the element's lock and publishes it. Elements are numbered from the
 * shape's base, and elementAt turns a datagram's address into an index. create must come first,
 * then start; a network of one bypasses the slots and uses the process's own element throughout.
 */
#include "agent/network.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/uptime_clock.h"
#include "notify/notification.h"

namespace otnsim {

// The bucket is copied as raw bytes to and from ColdStartRecord, which is valid only for such a
// type.
static_assert(std::is_trivially_copyable_v<TokenBucket>);
static_assert(sizeof(ElementState*) + sizeof(ColdStartRecord) <= 64,
              "an untouched element costs at most 64 bytes");

// Takes no lock and frees the earlier states, so no other thread may be using the network, and
// pointers to its elements end here.
void Network::create(const NetworkShape& shape, const ElementStart& start) {
  shape_ = shape;
  size_ = shape.elements;
  start_ = start;
  started_.store(false, std::memory_order_relaxed);
  coldStartsSent_.store(0, std::memory_order_relaxed);
  states_.reset();
  coldStarts_.reset();
  made_.clear();
  reserved_.reset();
  if (size_ == 1) {
    placeElement(shape, ElementIndex(0), start, &processElement());
    return;
  }
  states_.reset(static_cast<ElementState**>(std::calloc(size_, sizeof(ElementState*))));
  coldStarts_.reset(static_cast<ColdStartRecord*>(std::calloc(size_, sizeof(ColdStartRecord))));
  if (states_ == nullptr || coldStarts_ == nullptr) std::abort();
}

// Does nothing for a network of one.
void Network::start(const ElementStart& start) {
  if (size_ == 1) return;
  running_ = start;
  startTime_ = clockReading();
  // Stored after running_ and startTime_, so a thread that sees it set in freshCopy also sees both
  // of them.
  started_.store(true, std::memory_order_release);
  // The elements made before start-up, then those the rules act on; each
  // started once.
  std::vector<bool> started(size_, false);
  for (uint32_t k = 0, count = madeCount(); k < count; ++k) {
    ElementState& element = made(k);
    std::lock_guard lock(elementLock(element));
    ElementScope scope(element);
    startElement(running_);
    started[indexOf(ElementNumber(element.number)).value] = true;
  }
  // Without rules the pass over all indexes is skipped, and untouched elements stay unmade.
  if ((running_.faults == nullptr || running_.faults->empty()) &&
      (running_.clocks == nullptr || running_.clocks->empty())) {
    return;
  }
  for (uint32_t k = 0; k < size_; ++k) {
    if (started[k] || !rulesCover(running_, numberOf(ElementIndex(k)).value)) continue;
    ElementState& element = this->element(ElementIndex(k));
    std::lock_guard lock(elementLock(element));
    ElementScope scope(element);
    startElement(running_);
  }
}

// The acquire pairs with the release in make: whoever sees the pointer sees a filled state. The
// size test comes first because a network of one has no slots.
ElementState* Network::madeState(ElementIndex index) const {
  if (size_ == 1) return &processElement();
  return std::atomic_ref<ElementState*>(states_[index.value]).load(std::memory_order_acquire);
}

// The dereference holds because make returns nullptr only for a reserved element.
ElementState& Network::element(ElementIndex index) {
  if (ElementState* state = madeState(index)) return *state;
  return *make(index, Accounting::kNone);
}

ElementState* Network::touch(ElementIndex index) {
  if (ElementState* state = madeState(index)) return state;
  return make(index, Accounting::kCharged);
}

ElementState* Network::tryTouch(ElementIndex index) {
  if (ElementState* state = madeState(index)) return state;
  return make(index, Accounting::kReserved);
}

void Network::freshCopy(ElementIndex index, ElementState* state) const {
  if (started_.load(std::memory_order_acquire)) {
    freshElement(shape_, index, running_, startTime_, state);
  } else {
    placeElement(shape_, index, start_, state);
  }
  // Without this step a copy made after the coldStart would show a full bucket and no
  // notifications sent. It follows the fresh set-up, which would otherwise overwrite it.
  if (index.value < coldStartsSent_.load(std::memory_order_acquire)) {
    const ColdStartRecord& record = coldStarts_[index.value];
    std::memcpy(static_cast<void*>(&state->notificationBucket), record.bucket, sizeof(TokenBucket));
    state->notificationsSent = record.sent;
    state->notificationsDropped = record.dropped;
  }
}

// Memory is reserved before the element's lock is taken, so a refusal leaves the slot as it was.
ElementState* Network::make(ElementIndex index, Accounting accounting) {
  MemoryReservation bytes;
  if (accounting == Accounting::kReserved) {
    bytes = MemoryReservation::tryReserve(MemoryUse::kElementCopies, kMadeElementBytes);
    if (!bytes.ok()) return nullptr;
  } else if (accounting == Accounting::kCharged) {
    bytes = MemoryReservation::charge(MemoryUse::kElementCopies, kMadeElementBytes);
  }
  std::unique_ptr<ElementState> state;
  {
    std::lock_guard lock(elementLock(numberOf(index).value));
    // Another thread may have made it while this one waited for the lock.
    if (ElementState* made = madeState(index)) return made;
    state = std::make_unique<ElementState>();
    freshCopy(index, state.get());
    // Published only once freshCopy is done, since readers in madeState don't take the lock.
    std::atomic_ref<ElementState*>(states_[index.value])
        .store(state.get(), std::memory_order_release);
  }
  ElementState* published = state.get();
  // The element's lock is released by now, so make never holds both locks. The element can thus be
  // found by index slightly before madeCount includes it.
  std::lock_guard lock(madeMutex_);
  made_.push_back(std::move(state));
  reserved_.take(std::move(bytes));
  return published;
}

uint32_t Network::madeCount() const {
  if (size_ == 1) return 1;
  std::lock_guard lock(madeMutex_);
  return static_cast<uint32_t>(made_.size());
}

// The vector holds pointers, so the reference stays good when it grows after the lock is released.
ElementState& Network::made(uint32_t k) {
  if (size_ == 1) return processElement();
  std::lock_guard lock(madeMutex_);
  return *made_[k];
}

void Network::sendColdStart(ElementIndex index) {
  std::lock_guard lock(elementLock(numberOf(index).value));
  if (ElementState* made = madeState(index)) {
    ElementScope scope(*made);
    (void)sendGenericNotification(kColdStart);
  } else {
    ElementState fresh;
    freshCopy(index, &fresh);
    {
      ElementScope scope(fresh);
      (void)sendGenericNotification(kColdStart);
    }
    // A network of one has no records, but never gets here, as its state always counts as made.
    ColdStartRecord& record = coldStarts_[index.value];
    std::memcpy(record.bucket, static_cast<const void*>(&fresh.notificationBucket),
                sizeof(TokenBucket));
    record.sent = static_cast<uint32_t>(fresh.notificationsSent);
    record.dropped = static_cast<uint32_t>(fresh.notificationsDropped);
  }
  // Advances past this index only after the record is written. One number stands for all lower
  // indexes, which is why the elements must go in order.
  coldStartsSent_.store(index.value + 1, std::memory_order_release);
}

ElementState* Network::elementAt(uint32_t address) {
  const uint32_t base = shape_.address.v4();
  // Both addresses are turned to host order so that their difference is the index: the first
  // address plus 4 gives index 4.
  const uint64_t offset = uint64_t{ntohl(address)} - ntohl(base);
  if (ntohl(address) < ntohl(base) || offset >= size_) return nullptr;
  return touch(ElementIndex(static_cast<uint32_t>(offset)));
}

ElementState* Network::elementAt(const in6_addr& address) {
  uint64_t offset = 0;
  // The offset is compared in 64 bits before it is narrowed, so a distant address can't wrap onto
  // a valid index.
  if (!shape_.address.offsetOf(IpAddress::fromV6(address), &offset) || offset >= size_) {
    return nullptr;
  }
  return touch(ElementIndex(static_cast<uint32_t>(offset)));
}

namespace {
Network* served = nullptr;
std::atomic<bool> serving{false};
}  // namespace

Network* servedNetwork() {
  return served;
}

// The pointer is plain and not owned: set it before starting threads that read it, and keep the
// network alive while they run.
void setServedNetwork(Network* network) {
  served = network;
}

void markServing() {
  serving.store(true, std::memory_order_release);
}

// The acquire pairs with markServing's release, so a caller that gets true also sees what that
// thread did before.
bool snmpServing() {
  return serving.load(std::memory_order_acquire);
}

}  // namespace otnsim
