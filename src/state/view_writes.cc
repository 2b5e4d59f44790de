/*
 * Keeps the port entries of both profiles in one sorted run inside a single heap block, and finds
 * or adds them by binary search. Callers have reserve make or enlarge the block, then insert
 * places the entry; insert itself allocates nothing. The two counts mark where slot 0 ends and
 * slot 1 begins, so lookups and insertions derive their range from them through ports.
 */
#include "state/view_writes.h"

#include <algorithm>
#include <new>

namespace otnsim {
namespace {

// The bytes of a store with room for `room` entries: the header and the
// first entry, then the others.
size_t storeBytes(int32_t room) {
  // The class itself holds one entry, hence room - 1: room for 3 takes 24 + 2 * 12 = 48 bytes. A
  // `room` below 1 would wrap around, so make refuses it first.
  return sizeof(ViewWrites) + sizeof(PortWrites) * static_cast<size_t>(room - 1);
}

}  // namespace

std::unique_ptr<ViewWrites> ViewWrites::make(int32_t room) {
  if (room < 1 || room > kMaxEntries) return nullptr;
  void* storage = ::operator new(storeBytes(room), std::nothrow);
  if (storage == nullptr) return nullptr;
  std::unique_ptr<ViewWrites> writes(new (storage) ViewWrites);
  writes->room_ = static_cast<uint16_t>(room);
  // The entries after the first live in the storage past the header.
  for (int32_t i = 1; i < room; ++i) new (writes->entries() + i) PortWrites;
  return writes;
}

bool ViewWrites::reserve(std::unique_ptr<ViewWrites>* writes, int32_t more) {
  const int32_t used = *writes != nullptr ? (*writes)->used() : 0;
  const int32_t room = *writes != nullptr ? (*writes)->room() : 0;
  if (used + more <= room && *writes != nullptr) return true;
  if (used + more > kMaxEntries) return false;
  // Grown by about half again, so that n entries cost O(n) copies.
  const int32_t grown = std::min(kMaxEntries, std::max(used + more, room + room / 2 + 1));
  // Nothing of the old store is touched until this succeeds, so a failure leaves its entries and
  // extras in place.
  std::unique_ptr<ViewWrites> bigger = make(grown);
  if (bigger == nullptr) return false;
  if (*writes != nullptr) {
    ViewWrites& old = **writes;
    std::copy(old.entries(), old.entries() + used, bigger->entries());
    std::copy(std::begin(old.counts_), std::end(old.counts_), bigger->counts_);
    bigger->extras = std::move(old.extras);
  }
  *writes = std::move(bigger);
  return true;
}

std::span<PortWrites> ViewWrites::ports(int32_t slot) {
  return {entries() + (slot == 0 ? 0 : counts_[0]), counts_[slot]};
}

std::span<const PortWrites> ViewWrites::ports(int32_t slot) const {
  return {entries() + (slot == 0 ? 0 : counts_[0]), counts_[slot]};
}

namespace {

template <typename Entries>
auto findIn(Entries entries, int64_t number) -> decltype(entries.data()) {
  // Compared as 64-bit numbers, so 257 is not cut down to a byte and taken for port 1.
  const auto at =
      std::lower_bound(entries.begin(), entries.end(), number,
                       [](const PortWrites& entry, int64_t wanted) { return entry.port < wanted; });
  return at != entries.end() && at->port == number ? &*at : nullptr;
}

}  // namespace

PortWrites* ViewWrites::find(int32_t slot, int64_t number) {
  return findIn(ports(slot), number);
}

const PortWrites* ViewWrites::find(int32_t slot, int64_t number) const {
  return findIn(ports(slot), number);
}

PortWrites* ViewWrites::insert(int32_t slot, const PortWrites& entry) {
  if (used() >= room_) return nullptr;
  const std::span<PortWrites> mine = ports(slot);
  PortWrites* const at =
      std::lower_bound(mine.data(), mine.data() + mine.size(), entry.port,
                       [](const PortWrites& held, uint8_t port) { return held.port < port; });
  PortWrites* const end = entries() + used();
  // Shifts the later entries up by one, last first because the ranges overlap. For slot 0 that
  // moves slot 1's entries too, and raising counts_[0] below moves their start to match.
  std::copy_backward(at, end, end + 1);
  *at = entry;
  ++counts_[slot];
  return at;
}

}  // namespace otnsim
