#include "state/element_lock.h"

namespace otnsim {
namespace {

// Each stripe on a cache line of its own, so that workers serving different
// elements do not share one.
struct alignas(64) Stripe {
  std::mutex mutex;
};
Stripe stripes[kElementLockStripes];

}  // namespace

std::mutex& elementLock(const ElementState& element) {
  return elementLock(element.number);
}

std::mutex& elementLock(uint32_t number) {
  return stripes[number % kElementLockStripes].mutex;
}

}  // namespace otnsim
