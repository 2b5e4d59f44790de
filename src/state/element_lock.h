// Requests to one element are served one at a time: whoever serves a request
// of an element, or changes it from outside the request path, holds that
// element's lock. The locks are striped: elements share a fixed set of
// mutexes, so a network of any size costs the same, and two elements that
// share a stripe merely wait for each other.
#pragma once

#include <cstdint>
#include <mutex>

#include "state/element.h"

namespace otnsim {

inline constexpr uint32_t kElementLockStripes = 4096;

// The lock of `element`, and the same lock by the element's number (for an
// element whose state is not made yet).
std::mutex& elementLock(const ElementState& element);
std::mutex& elementLock(uint32_t number);

}  // namespace otnsim
