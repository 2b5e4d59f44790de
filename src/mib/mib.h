// The agent's MIB: the registry rows of every group and the start-up steps
// that prepare their tables.
#pragma once

#include <cstdint>

#include "engine/registry.h"

namespace otnsim {

// The whole registry, unsorted, null-terminated (230 entries). The array is
// static; useRegistry(mibRegistry()) then sortRegistry() prepare it.
const MibObject** mibRegistry();

// Start-up steps, in this order after sortRegistry. Each returns 0.
int initSystemGroup();
int applyPortProfile();
int buildRipInterfaceTable();

// Settings applied before start-up: the texts of sysDescr, sysContact and
// sysLocation (at most 127 bytes, served as stored).
extern char sysDescrText[128];
extern char sysContactText[128];
extern char sysLocationText[128];
// Accepted as a setting, never served nor printed.
extern char ripAuthenticationKey[128];

}  // namespace otnsim
