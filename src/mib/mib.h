// The agent's MIB: the registry rows of every group and the start-up steps
// that prepare their tables.
#pragma once

#include <cstdint>

#include "engine/registry.h"

namespace otnsim {

// The whole registry, unsorted, null-terminated (230 entries). The array is
// static; useRegistry(mibRegistry()) then sortRegistry() prepare it.
const MibObject** mibRegistry();

// The registry with the rows of the standard views in `views` added
// (standard_views/standard_views.h), null-terminated; mibRegistry() itself
// for none. The array is static and rebuilt by each call, which makes the
// previous result invalid.
const MibObject** mibRegistryWithViews(uint32_t views);

// Start-up steps, in this order after sortRegistry. Each returns 0, or -1
// when its tables could not be allocated.
int initSystemGroup();
int buildPortIndexes();
int buildRipInterfaceTable();

// Accepted as a setting, never served nor printed.
extern char ripAuthenticationKey[128];

}  // namespace otnsim
