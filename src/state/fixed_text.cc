/*
 * Aborts the process if a text overruns its storage at run time.
 */
#include "state/fixed_text.h"

#include <cstdlib>

namespace otnsim::detail {

void textDoesNotFit() {
  std::abort();
}

}  // namespace otnsim::detail
