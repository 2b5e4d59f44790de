// A network of elements in one process (its shape in agent/network_shape.h):
// the elements, where each answers, and how a datagram finds its element.
//
// An element's state (state/element.h) is made at its first touch. Until
// then the element costs a slot: a pointer that stays null, and the record
// of what its start-up coldStart did if that went first. Everything else an
// untouched element shows (its number, address, port, uptime origin and
// offset, profile, counters at 0, a full notification bucket) follows from
// its index, the shape and the ElementStart, so a reader that only looks
// gets the same from a fresh copy as from made state (read()). Elements that
// a fault or clock rule covers are made at start-up, as their rules act then.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/element_factory.h"
#include "agent/network_shape.h"
#include "state/element.h"
#include "state/element_id.h"
#include "state/element_lock.h"
#include "state/memory_budget.h"

namespace otnsim {

// What an element's start-up coldStart did while its state was not made:
// its notification bucket afterwards and the datagrams sent and held back.
// A plain record (the bucket's bytes), so that slots nobody wrote stay
// untouched pages.
struct ColdStartRecord {
  alignas(TokenBucket) unsigned char bucket[sizeof(TokenBucket)];
  uint32_t sent;
  uint32_t dropped;
};

// The memory budget's bytes of one made element (MemoryUse::kElementCopies).
inline constexpr uint64_t kMadeElementBytes = heapBlockBytes(sizeof(ElementState));

class Network {
 public:
  Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Lays out the elements of `shape`, numbered base + 1 .. base + N; each
  // is placed by placeElement (address, port and, with start.ownBudget, its
  // own notification budget) when it is made. A network of one element is
  // the process's own element, placed now. Creating again drops every
  // element made before.
  void create(const NetworkShape& shape, const ElementStart& start = {});

  // Start-up: from here on an element made is started as startElement
  // starts it with `start` (kept in place of create's; the rules it points
  // to must outlive the network), its uptime origin now. Starts the elements made
  // so far and makes and starts every element a fault or clock rule covers.
  void start(const ElementStart& start);

  uint32_t size() const { return size_; }
  // The clock reading start() took as every element's uptime origin (0
  // before start()).
  uint32_t startReading() const { return started_ ? startTime_ : 0; }
  const NetworkShape& shape() const { return shape_; }

  // The element at `index` (below size()), made now if it was not (for
  // start-up, port mode's sockets and the control API).
  ElementState& element(ElementIndex index);

  // The same for a request. A new element's bytes are charged to the memory
  // budget (MemoryUse::kElementCopies, kMadeElementBytes, for as long as the
  // network lives) but never refused: the element count bounds them, and at
  // the limit the budget refuses the growth that follows (copies, overrides,
  // held responses) while the element goes on serving. Never nullptr.
  ElementState* touch(ElementIndex index);

  // The same for a change the control API makes to a range of elements:
  // the bytes of a new element are reserved in the budget, and when it
  // refuses them, nullptr (the budget counts the refusal).
  ElementState* tryTouch(ElementIndex index);

  // Calls action(state) with the element at `index` current and its lock
  // held: its made state, else a fresh copy of what it would be, which is
  // dropped afterwards. For readers only: what action changes in a copy is
  // lost.
  template <typename Action>
  auto read(ElementIndex index, Action&& action) {
    std::lock_guard lock(elementLock(numberOf(index).value));
    if (ElementState* made = madeState(index)) {
      ElementScope scope(*made);
      return action(*made);
    }
    ElementState fresh;
    freshCopy(index, &fresh);
    ElementScope scope(fresh);
    return action(fresh);
  }

  // Makes *state what the element at `index` is while untouched: fresh
  // (placed, and started once start() has run), with what its coldStart did
  // once it went. Call with the element's lock held. All elements a rule
  // does not cover are alike but for what follows from the index.
  void freshCopy(ElementIndex index, ElementState* state) const;

  // Whether the element's state is made, and how many are.
  bool isMade(ElementIndex index) const { return madeState(index) != nullptr; }
  uint32_t madeCount() const;
  // The k-th element made (k below madeCount()); the state lives as long
  // as the network.
  ElementState& made(uint32_t k);

  // Sends the start-up coldStart of the element at `index`, with its lock
  // held: from its state when made, else from a fresh copy, keeping what
  // the notification did in the element's record. Elements must go in
  // index order, each once.
  void sendColdStart(ElementIndex index);

  // Whether element `number` is one of this process's, and the index and
  // number of each other.
  bool contains(ElementNumber number) const {
    return number.value > shape_.base && number.value - shape_.base <= size_;
  }
  ElementIndex indexOf(ElementNumber number) const { return otnsim::indexOf(number, shape_.base); }
  ElementNumber numberOf(ElementIndex index) const { return otnsim::numberOf(index, shape_.base); }

  // The element answering on `address` in address mode, made now as touch()
  // makes it; nullptr when none answers there. The IPv4 form (network byte
  // order) serves a network on an IPv4 range, the IPv6 form one on an IPv6
  // range (index: the difference of the low 64 bits from the first address,
  // below the element count).
  ElementState* elementAt(uint32_t address);
  ElementState* elementAt(const in6_addr& address);

 private:
  struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
  };

  ElementState* madeState(ElementIndex index) const;
  // How make() accounts for a new element in the memory budget.
  enum class Accounting : uint8_t { kNone, kCharged, kReserved };
  ElementState* make(ElementIndex index, Accounting accounting);

  NetworkShape shape_;
  uint32_t size_ = 0;
  ElementStart start_;    // as create() got it
  ElementStart running_;  // as start() got it (read after started_)
  // Set once by start(), after startTime_ (read it after started_).
  std::atomic<bool> started_{false};
  uint32_t startTime_ = 0;
  // Zeroed blocks from calloc: pages no element has used stay unmapped.
  std::unique_ptr<ElementState*[], FreeDeleter> states_;
  std::unique_ptr<ColdStartRecord[], FreeDeleter> coldStarts_;
  // Indexes below this have sent their coldStart. It passes an index with
  // that element's lock held, so under the lock it says whether the
  // element's coldStart went.
  std::atomic<uint32_t> coldStartsSent_{0};

  mutable std::mutex madeMutex_;
  std::vector<std::unique_ptr<ElementState>> made_;
  MemoryReservation reserved_;
};

// The network the agent serves, once start-up has made it (nullptr before),
// for the parts of the agent that act on elements from outside a request.
Network* servedNetwork();
void setServedNetwork(Network* network);

// Set by the datagram loop once its sockets are bound and every element has
// started (from any thread; read from any thread).
void markServing();
bool snmpServing();

}  // namespace otnsim
