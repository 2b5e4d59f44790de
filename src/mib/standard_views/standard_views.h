// The standard views a manager discovers: IF-MIB (RFC 2863), ENTITY-MIB
// (RFC 4133's columns), ENTITY-SENSOR-MIB (RFC 3433) and LLDP-MIB (IEEE 802.1AB), each
// a group of registry rows that describes the ports of the element's current
// profile. They are off by default: with none selected the registry holds
// only the agent's own groups.
//
// Their objects carry the open view mask (kOpenView), so every community's
// view sees them, and sort among the private objects by OID.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/registry.h"

namespace otnsim {

// The views, as bits of a set.
inline constexpr uint32_t kIfView = 1;
inline constexpr uint32_t kEntityView = 2;
inline constexpr uint32_t kSensorView = 4;
inline constexpr uint32_t kLldpView = 8;
inline constexpr uint32_t kAllViews = kIfView | kEntityView | kSensorView | kLldpView;

// The default trafficLoad, in percent of a port's speed.
inline constexpr uint32_t kDefaultTrafficLoad = 30;

// Reads LIST: `none`, `all`, or a comma-separated set of `if`, `entity`,
// `sensor`, `lldp` (no blanks, each at most once). Returns an empty string
// with *views set, or why the list is bad.
std::string parseStandardViews(std::string_view list, uint32_t* views);

// Installs the process's choice before start-up: the views served and the
// traffic load (0 to 100). `sensor` brings the entity rows of the sensors
// with it, so it implies `entity`.
void configureStandardViews(uint32_t views, uint32_t trafficLoad);
uint32_t standardViews();
uint32_t trafficLoad();

// The registry rows of each view.
std::span<const MibObject> ifMibRows();
std::span<const MibObject> entityMibRows();
std::span<const MibObject> entitySensorRows();
std::span<const MibObject> lldpMibRows();

// Appends a pointer to every row of the views in `views` to `out`.
void appendStandardViewRows(uint32_t views, std::vector<const MibObject*>* out);

// Builds the shared instance indexes of the views for both profiles (after
// buildPortIndexes). Returns 0, or -1 when rows could not be allocated.
int buildStandardViewIndexes();

}  // namespace otnsim
