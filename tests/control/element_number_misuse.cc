// Compiled, never run: the ctests element_id.* build it three ways. As it
// stands it is right and compiles; with OTNSIM_INDEX_AS_NUMBER it hands an
// index plus one to onElement, which wants an element number (the fault
// that once crashed GET /v1/elements on a network with a base), and with
// OTNSIM_NUMBER_AS_INDEX it looks an element up by its number. Neither may
// compile.
#include "control/routes.h"

namespace otnsim {

void visitElement(const ControlContext& context, uint32_t k) {
#if defined(OTNSIM_INDEX_AS_NUMBER)
  onElement(context, k + 1, [](ElementState&) {});
#elif defined(OTNSIM_NUMBER_AS_INDEX)
  (void)context.network->element(ElementNumber(k + 1));
#else
  onElement(context, context.network->numberOf(ElementIndex(k)), [](ElementState&) {});
  (void)context.network->element(ElementIndex(k));
#endif
}

}  // namespace otnsim
