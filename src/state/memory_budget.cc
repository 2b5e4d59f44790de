/*
 * Accounts for memory by use against one process-wide limit, and works out a default limit from
 * the cgroup files and physical memory. A MemoryReservation takes bytes from the budget, either by
 * asking, which can be refused, or by charging regardless, and hands them back through reset() or
 * shrinkTo(). The counters are relaxed atomics: each is exact, but a reader may see the total and
 * the per-use figures at slightly different moments.
 */
#include "state/memory_budget.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>

#include "state/console.h"

namespace otnsim {
namespace {

constexpr int64_t kReportIntervalNs = 60'000'000'000;

// The monotonic clock keeps the report interval right when the wall clock is set.
int64_t monotonicNs() {
  timespec now = {};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The first line of `path` as a number of bytes, or 0 when it is absent,
// "max" or not a number.
uint64_t readLimitFile(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return 0;
  uint64_t value = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') return 0;
    // The bound allows for a digit of 9 whatever the digit is, so the next step cannot overflow.
    // Numbers from 18446744073709551610 up therefore read as 0, no limit.
    if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10) return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// The smallest limit in the file `name` of the cgroup directory
// mount + path or of one of its ancestors up to mount itself; 0 when none
// sets one. A limit set higher up bounds the cgroups below it.
uint64_t smallestLimitUp(const std::string& mount, std::string path, const char* name) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  uint64_t smallest = 0;
  // For "/a/b" this reads the file in mount/a/b, then mount/a, then mount, where no slash is left
  // and the loop ends.
  for (;;) {
    const uint64_t limit = readLimitFile((mount + path + "/" + name).c_str());
    if (limit != 0 && (smallest == 0 || limit < smallest)) smallest = limit;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) break;
    path.resize(slash);
  }
  return smallest;
}

}  // namespace

uint64_t cgroupMemoryLimit(const std::string& mount, const std::string& selfCgroup) {
  // Lines of /proc/self/cgroup: "0::PATH" (v2), "N:CONTROLLERS:PATH" (v1).
  std::string unified;
  std::string memory;
  bool unifiedSeen = false;
  bool memorySeen = false;
  size_t at = 0;
  while (at < selfCgroup.size()) {
    size_t end = selfCgroup.find('\n', at);
    if (end == std::string::npos) end = selfCgroup.size();
    const std::string line = selfCgroup.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find(':');
    // With no first colon, `second` takes npos too, so one test skips lines lacking either. The
    // path is everything after the second colon and may hold colons itself.
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      unified = path;
      unifiedSeen = true;
    }
    // Compares whole names between commas: "cpu,memory" is tried at 0 and 4, then `from` becomes
    // 11 and passes the size of 10. An empty list gets one pass that matches nothing.
    for (size_t from = 0; from <= controllers.size();) {
      size_t comma = controllers.find(',', from);
      if (comma == std::string::npos) comma = controllers.size();
      if (controllers.compare(from, comma - from, "memory") == 0) {
        memory = path;
        memorySeen = true;
      }
      from = comma + 1;
    }
  }
  // The v2 file is tried first and v1 only when it gives no limit. Where no matching line was
  // seen, the empty path still reads the file at the mount itself.
  uint64_t limit = smallestLimitUp(mount, unifiedSeen ? unified : "", "memory.max");
  if (limit == 0) {
    limit = smallestLimitUp(mount + "/memory", memorySeen ? memory : "", "memory.limit_in_bytes");
  }
  return limit;
}

const char* memoryUseName(MemoryUse use) {
  switch (use) {
    case MemoryUse::kElementCopies:
      return "element_copies";
    case MemoryUse::kOverrides:
      return "overrides";
    case MemoryUse::kHeldResponses:
      return "held_responses";
    case MemoryUse::kRangeActions:
      return "range_actions";
    case MemoryUse::kAnswers:
      return "answers";
    case MemoryUse::kRecorder:
      return "recorder";
  }
  return "unknown";
}

// Adds to the total only if the sum stays within the limit, by compare-and-swap, so concurrent
// callers cannot pass it together. A failed swap reloads `total` and the check runs again.
bool MemoryBudget::reserve(MemoryUse use, uint64_t bytes) {
  const auto slot = static_cast<size_t>(use);
  const uint64_t limit = limit_.load(std::memory_order_relaxed);
  uint64_t total = total_.load(std::memory_order_relaxed);
  do {
    // A limit of 0 means none. Testing `bytes` first keeps the subtraction from wrapping: with
    // limit 100 and total 70, 30 bytes are granted and 40 refused, as 70 > 60.
    if (limit != 0 && (bytes > limit || total > limit - bytes)) {
      refused_[slot].fetch_add(1, std::memory_order_relaxed);
      refusedTotal_.fetch_add(1, std::memory_order_relaxed);
      reportIfDue();
      return false;
    }
  } while (!total_.compare_exchange_weak(total, total + bytes, std::memory_order_relaxed));
  used_[slot].fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

// Does not look at the limit, so the total may go past it; reserve() then refuses until enough is
// released.
void MemoryBudget::charge(MemoryUse use, uint64_t bytes) {
  total_.fetch_add(bytes, std::memory_order_relaxed);
  used_[static_cast<size_t>(use)].fetch_add(bytes, std::memory_order_relaxed);
}

// `bytes` must have been counted under the same use before, or the unsigned counters wrap below
// zero.
void MemoryBudget::release(MemoryUse use, uint64_t bytes) {
  used_[static_cast<size_t>(use)].fetch_sub(bytes, std::memory_order_relaxed);
  total_.fetch_sub(bytes, std::memory_order_relaxed);
}

uint64_t MemoryBudget::used(MemoryUse use) const {
  return used_[static_cast<size_t>(use)].load(std::memory_order_relaxed);
}

uint64_t MemoryBudget::refusals(MemoryUse use) const {
  return refused_[static_cast<size_t>(use)].load(std::memory_order_relaxed);
}

// Meant for when no reservation holds bytes: one that does would later release them from counters
// already zeroed.
void MemoryBudget::reset() {
  limit_.store(0, std::memory_order_relaxed);
  total_.store(0, std::memory_order_relaxed);
  for (auto& slot : used_) slot.store(0, std::memory_order_relaxed);
  for (auto& slot : refused_) slot.store(0, std::memory_order_relaxed);
  refusedTotal_.store(0, std::memory_order_relaxed);
  reportedNs_.store(0, std::memory_order_relaxed);
}

// The first refusal is reported at once, later ones at most once a minute;
// one thread wins each report.
void MemoryBudget::reportIfDue() {
  const int64_t nowNs = monotonicNs();
  int64_t last = reportedNs_.load(std::memory_order_relaxed);
  if (last != 0 && nowNs - last < kReportIntervalNs) return;
  // Threads that saw the same `last` compete here, and the losers return silently. The strong form
  // matters because a spurious failure would drop the report.
  if (!reportedNs_.compare_exchange_strong(last, nowNs, std::memory_order_relaxed)) return;
  consoleErr("otnsim: over memoryLimit (" + std::to_string(limit()) +
             " bytes), growth refused so far: " +
             std::to_string(refusedTotal_.load(std::memory_order_relaxed)) + "\n");
}

MemoryBudget& memoryBudget() {
  // Built on first call, which the language makes thread-safe, so static objects elsewhere can use
  // it while they are constructed.
  static MemoryBudget budget;
  return budget;
}

MemoryReservation MemoryReservation::tryReserve(MemoryUse use, uint64_t bytes) {
  MemoryReservation reservation;
  reservation.use_ = use;
  reservation.granted_ = memoryBudget().reserve(use, bytes);
  // A refused reservation holds 0 bytes, so its reset() releases nothing.
  reservation.bytes_ = reservation.granted_ ? bytes : 0;
  return reservation;
}

MemoryReservation MemoryReservation::charge(MemoryUse use, uint64_t bytes) {
  MemoryReservation reservation;
  reservation.use_ = use;
  memoryBudget().charge(use, bytes);
  reservation.granted_ = true;
  reservation.bytes_ = bytes;
  return reservation;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    // Gives back what this one held before taking over the other's bytes. The other is then
    // emptied, so the bytes are released once.
    reset();
    use_ = other.use_;
    bytes_ = other.bytes_;
    granted_ = other.granted_;
    other.bytes_ = 0;
    other.granted_ = false;
  }
  return *this;
}

void MemoryReservation::reset() {
  if (bytes_ != 0) memoryBudget().release(use_, bytes_);
  bytes_ = 0;
  granted_ = false;
}

// Merges two holdings without touching the budget, as the bytes are already counted. Both should
// be of one use: unless this one is empty it keeps its own, and the sum is later released under
// that.
void MemoryReservation::take(MemoryReservation&& other) {
  if (&other == this || other.bytes_ == 0) return;
  if (bytes_ == 0) use_ = other.use_;
  bytes_ += other.bytes_;
  granted_ = true;
  other.bytes_ = 0;
  other.granted_ = false;
}

// Only ever lowers the holding; a larger `bytes` changes nothing.
void MemoryReservation::shrinkTo(uint64_t bytes) {
  if (bytes_ <= bytes) return;
  memoryBudget().release(use_, bytes_ - bytes);
  bytes_ = bytes;
}

uint64_t defaultMemoryLimit() {
  std::string self;
  {
    std::ifstream in("/proc/self/cgroup");
    char buffer[4096];
    // A few lines; a bound all the same.
    while (in && self.size() < 64 * 1024) {
      in.read(buffer, sizeof buffer);
      // The last read usually comes up short and fails the stream, yet gcount() still tells how
      // much arrived, so it is appended before the loop tests again.
      self.append(buffer, static_cast<size_t>(in.gcount()));
    }
  }
  uint64_t limit = cgroupMemoryLimit("/sys/fs/cgroup", self);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uint64_t physical = pages > 0 && pageSize > 0
                                ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                : 0;
  // cgroup v1 reports "no limit" as a huge number.
  if (limit == 0 || (physical != 0 && limit > physical)) limit = physical;
  // Four fifths, divided first so that the product cannot overflow. When neither figure is known
  // this is 0, which reserve() takes as no limit.
  return limit / 5 * 4;
}

// Accepts digits with at most one unit letter, in powers of 1024: "512m" gives 536870912. Signs,
// spaces and fractions are refused, and *bytes is written only on success.
bool parseMemorySize(const std::string& text, uint64_t* bytes) {
  if (text.empty()) return false;
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const auto digit = static_cast<uint64_t>(text[digits] - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
    ++digits;
  }
  if (digits == 0 || text.size() - digits > 1) return false;
  uint64_t unit = 1;
  if (digits < text.size()) {
    switch (text[digits]) {
      case 'k':
      case 'K':
        unit = 1ull << 10;
        break;
      case 'm':
      case 'M':
        unit = 1ull << 20;
        break;
      case 'g':
      case 'G':
        unit = 1ull << 30;
        break;
      default:
        return false;
    }
  }
  // Checked before multiplying, since a count that fits by itself may overflow once scaled.
  if (value > std::numeric_limits<uint64_t>::max() / unit) return false;
  *bytes = value * unit;
  return true;
}

}  // namespace otnsim
