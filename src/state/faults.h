// The faults a test can give an element: how its answers misbehave. An
// element without faults holds none of this (ElementState::faults is null).
#pragma once

#include <cstdint>

#include "codec/oid.h"
#include "state/memory_budget.h"

namespace otnsim {

// PDU types an error fault applies to (a bit each).
inline constexpr uint8_t kFaultOnGet = 1;
inline constexpr uint8_t kFaultOnGetNext = 2;
inline constexpr uint8_t kFaultOnGetBulk = 4;
inline constexpr uint8_t kFaultOnSet = 8;
inline constexpr uint8_t kFaultOnEvery = 15;

// The memory budget's bytes for one ElementFaults that the control API
// gave an element. They stay with the object they were reserved for: a
// copy starts without, and an assignment leaves the target's own.
struct FaultsMemory {
  FaultsMemory() = default;
  FaultsMemory(const FaultsMemory&) {}
  FaultsMemory& operator=(const FaultsMemory&) { return *this; }
  MemoryReservation reservation;
};

struct ElementFaults {
  // delay: each response leaves delayMs +- jitterMs after its request came.
  uint32_t delayMs = 0;
  uint32_t jitterMs = 0;
  // drop: this share of requests (0 to 100) is lost before the element sees
  // it. mute: the element serves every request and answers none.
  uint32_t dropPercent = 0;
  bool mute = false;
  // error: answers carry this error-status and error-index with the
  // request's bindings, instead of operating (0: no error fault).
  int32_t errorStatus = 0;
  int32_t errorIndex = 1;
  uint8_t errorOn = kFaultOnEvery;
  bool duplicate = false;
  bool wrongRequestId = false;
  // nonIncreasing: a GetNext or GetBulk that reaches this OID answers the
  // name it was asked for again (count 0: no such fault).
  Oid nonIncreasing = {};
  // truncate: responses cut to this many bytes (0: no such fault).
  uint32_t truncateBytes = 0;

  // The fault generator's state (drop, jitter), seeded from faultSeed and
  // the element's number, so that a run is repeatable.
  uint64_t random = 0;
  // Requests the drop fault lost.
  uint64_t dropped = 0;

  FaultsMemory memory;
};

}  // namespace otnsim
