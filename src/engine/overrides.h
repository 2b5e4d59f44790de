// The values the control API puts in place of an instance's own
// (state/override_map.h), as the read operations serve them.
#pragma once

#include "codec/pdu.h"
#include "engine/registry.h"
#include "state/override_map.h"

namespace otnsim {

// When the current element overrides the instance `index` of `object`,
// fills *value with the override and returns true; `data` then points into
// the element's map, valid until the map changes. Returns false otherwise
// (and at once when the element has no map).
bool overriddenValue(const MibObject& object, const InstanceIndex& index, VarValue* value);

// The override in the VarValue form, pointing into `stored`.
VarValue overrideAsValue(const OverrideValue& stored);

}  // namespace otnsim
