// The instance indexes of the standard views: built once per profile at
// start-up and shared, selected by the current element's profile like the
// port tables' own.
#pragma once

#include <cstdint>

#include "engine/registry.h"
#include "mib/port_profiles.h"

namespace otnsim {

// entPhysicalIndex of each entity: the chassis, a module per kind, and per
// global port p the port itself and its received- and transmitted-power
// sensors.
inline constexpr int32_t kChassisEntity = 1;
constexpr int32_t kindModuleEntity(int32_t slot) {
  return 2 + slot;
}
inline constexpr int32_t kPortEntityBase = 1000;
inline constexpr int32_t kReceiveSensorBase = 2000;
inline constexpr int32_t kTransmitSensorBase = 3000;

// The layer below port `number` in `profile` (OCh over OMS over OTS), 0 at
// the bottom; and the ports above it. The i-th OCh (from 0) of n rests on
// OMS floor(i * m / n) of m; OMS j rests on OTS j while there is one; the
// OSC and the OTS stand alone.
int32_t lowerLayerOf(const PortProfile* profile, int64_t number);

// The selecting tables the rows name.
extern InstanceTable ifStackIndex;      // (higher, lower)
extern InstanceTable entPhysicalIndex;  // entities
extern InstanceTable entAliasIndex;     // (port entity, 0)
extern InstanceTable entContainsIndex;  // (parent, child)
extern InstanceTable entSensorIndex;    // sensor entities
extern InstanceTable lldpLocPortIndex;  // fibre-facing ports
extern InstanceTable lldpRemIndex;      // generated: (0, port, 1) per live link

// Builds the tables for both profiles; `sensors` adds a second set whose
// entity tables hold the sensor entities too, which elements serving the
// sensors read. Returns 0, or -1 when rows could not be allocated.
int buildViewIndexes(bool sensors);

}  // namespace otnsim
