#include "state/override_map.h"

#include "state/element.h"

namespace otnsim {

void OverrideMapDeleter::operator()(OverrideMap* map) const {
  delete map;
}

}  // namespace otnsim
