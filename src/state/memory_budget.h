// One memory budget for the whole process: every store that outside input
// can make grow (requests, control-API calls, faults) reserves its bytes
// here first, and is refused, not the process, at the limit.
//
// Reservations are approximate sizes of what is kept (the payload and the
// container's per-entry overhead), not allocator-exact figures: the budget
// bounds what input can drive, it does not account for the heap.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace otnsim {

// What the bytes are for.
enum class MemoryUse : uint8_t {
  kElementCopies,  // private copies of element state made by writes
  kOverrides,      // values the control API puts in place of an element's own
  kHeldResponses,  // responses held back by delay and duplicate faults
  kRangeActions,   // state an action over a range of elements builds
  kAnswers,        // answer buffers of the control API
  kRecorder,       // the flight recorder's rings
};
inline constexpr int kMemoryUses = 6;

// The name of `use` in metrics and messages ("element_copies", ...).
const char* memoryUseName(MemoryUse use);

class MemoryBudget {
 public:
  // 0 means no limit.
  void setLimit(uint64_t bytes) { limit_.store(bytes, std::memory_order_relaxed); }
  uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }

  // Reserves `bytes` for `use` and returns true, or, when that would pass
  // the limit, reserves nothing, counts the refusal and returns false.
  [[nodiscard]] bool reserve(MemoryUse use, uint64_t bytes);
  // Counts `bytes` for `use` whatever the limit: for growth that something
  // else bounds, which the budget must see so that other growth is refused
  // sooner (used() may pass the limit).
  void charge(MemoryUse use, uint64_t bytes);
  // Gives back bytes reserved earlier for `use`.
  void release(MemoryUse use, uint64_t bytes);

  uint64_t used() const { return total_.load(std::memory_order_relaxed); }
  uint64_t used(MemoryUse use) const;
  uint64_t refusals(MemoryUse use) const;

  // Back to nothing used, nothing refused, no limit (for tests).
  void reset();

 private:
  std::atomic<uint64_t> limit_{0};
  std::atomic<uint64_t> total_{0};
  std::atomic<uint64_t> used_[kMemoryUses] = {};
  std::atomic<uint64_t> refused_[kMemoryUses] = {};
  std::atomic<uint64_t> refusedTotal_{0};
  std::atomic<int64_t> reportedNs_{0};

  void reportIfDue();
};

// The process's budget.
MemoryBudget& memoryBudget();

// Holds bytes of the process's budget for as long as it lives (or until
// released): a store keeps one beside what it keeps.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  // Check ok() (or use tryReserve) to learn whether the bytes were granted.
  static MemoryReservation tryReserve(MemoryUse use, uint64_t bytes);
  // Holds bytes counted with MemoryBudget::charge: always granted.
  static MemoryReservation charge(MemoryUse use, uint64_t bytes);
  MemoryReservation(MemoryReservation&& other) noexcept { *this = std::move(other); }
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  ~MemoryReservation() { reset(); }

  bool ok() const { return granted_; }
  uint64_t bytes() const { return bytes_; }
  void reset();

  // Adds the bytes `other` holds (reserved for the same use) to this one's;
  // `other` is left holding nothing. A store that grows keeps one
  // reservation for all it holds.
  void take(MemoryReservation&& other);
  // Gives back what this one holds beyond `bytes`.
  void shrinkTo(uint64_t bytes);

 private:
  MemoryUse use_ = MemoryUse::kElementCopies;
  uint64_t bytes_ = 0;
  bool granted_ = false;
};

// The default limit: 80 % of the memory limit of the process's cgroup when
// one is set (cgroup v2 memory.max, or v1 memory.limit_in_bytes, on the
// process's own cgroup or an ancestor), else 80 % of physical memory.
uint64_t defaultMemoryLimit();

// The smallest memory limit on the cgroup that `selfCgroup` (the text of
// /proc/self/cgroup) names, or on its ancestors, read from the cgroup file
// systems under `mount` (/sys/fs/cgroup): v2 first, then v1's memory
// controller under mount/memory. 0 when none is set.
uint64_t cgroupMemoryLimit(const std::string& mount, const std::string& selfCgroup);

// Reads a size: decimal digits with an optional K, M or G (powers of 1024,
// either case). False when it is not one or passes 2^64 - 1.
[[nodiscard]] bool parseMemorySize(const std::string& text, uint64_t* bytes);

}  // namespace otnsim
