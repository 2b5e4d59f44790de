// The private copies of element state that writes make: the system texts and
// the port records an element has written. An element reads the shared value
// until it writes it, and from then on its own copy of just that value (one
// text, one port record of one profile), never of its neighbours.
//
// Each holder keeps, in `reserved`, the memory budget's bytes
// (MemoryUse::kElementCopies) of itself and of every copy it holds, and
// gives them back when it is freed: with its element, or when a restart
// replaces the element's state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "state/fixed_text.h"
#include "state/memory_budget.h"
#include "state/port_record.h"

namespace otnsim {

// The writable system texts an element has written; nullptr: it reads the
// shared one.
struct ElementTexts {
  std::unique_ptr<FixedText<127>> sysContact;
  std::unique_ptr<FixedText<127>> sysName;
  std::unique_ptr<FixedText<127>> sysLocation;
  MemoryReservation reserved;
};

// The records of one profile that an element has written, by global port
// number. Map nodes never move, so a record's address stays valid while
// other records are added.
struct PortRecordCopies {
  std::map<uint32_t, PortRecord> byPort;
  MemoryReservation reserved;
};

// What the budget counts for a heap block of `bytes`: the block and the
// allocator's header and rounding.
constexpr uint64_t heapBlockBytes(uint64_t bytes) {
  return bytes + 16;
}

// The budget's bytes of each holder and of each copy in it (a map node
// carries three links and its colour besides the key and the record).
inline constexpr uint64_t kTextsHolderBytes = heapBlockBytes(sizeof(ElementTexts));
inline constexpr uint64_t kTextCopyBytes = heapBlockBytes(sizeof(FixedText<127>));
inline constexpr uint64_t kRecordsHolderBytes = heapBlockBytes(sizeof(PortRecordCopies));
inline constexpr uint64_t kRecordCopyBytes =
    heapBlockBytes(32 + sizeof(std::pair<const uint32_t, PortRecord>));

}  // namespace otnsim
