/*
 * Tracks the element each thread serves, falling back to one process-wide element when none is
 * selected.
 */
#include "state/element.h"

namespace otnsim {
namespace {

ElementState ownElement;
thread_local ElementState* current = nullptr;

}  // namespace

ElementState& currentElement() {
  return current != nullptr ? *current : ownElement;
}

ElementState& processElement() {
  return ownElement;
}

// Remembers the outer selection, so nested scopes must end in reverse order.
ElementScope::ElementScope(ElementState& element) : previous_(current) {
  current = &element;
}

ElementScope::~ElementScope() {
  current = previous_;
}

void resetProcessElement() {
  // Assigns in place, so references from processElement() stay valid.
  ownElement = ElementState{};
}

}  // namespace otnsim
