/*
 * Builds the sorted index rows of the interface stack, entity and LLDP tables for each profile,
 * and picks the matching set at each lookup. buildViewIndexes runs buildProfile once per profile
 * and set; that gathers rows in vectors and passes them to install, which sorts and copies them.
 * The exported tables reach these rows through select functions that read the current element, so
 * the right element must be current during a lookup. Remote LLDP rows are not stored: they are
 * generated on request from the local port rows and the state of the links.
 */
#include "mib/standard_views/view_indexes.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "state/element.h"

namespace otnsim {
namespace {

struct ViewIndexes {
  InstanceTable ifStack;
  InstanceTable entPhysical;
  InstanceTable entAlias;
  InstanceTable entContains;
  InstanceTable entSensor;
  InstanceTable lldpLocPort;
};

// By profile: index 0 is the empty set of an element that selects no
// profile; the chassis alone stands in its entity tables. The entity tables
// of an element that serves the sensors hold their entities too.
ViewIndexes viewIndexes[kProfileCount + 1];
ViewIndexes sensorViewIndexes[kProfileCount + 1];
// Gates the sensor set: while false, an element that serves the sensors still reads the plain
// tables.
bool sensorsBuilt = false;

const ViewIndexes& currentViewIndexes() {
  const ElementState& element = currentElement();
  const int32_t profile = element.indexProfile;
  // A profile number out of range falls back to the empty set, so the array access stays in
  // bounds.
  const int32_t at = profile >= 0 && profile <= kProfileCount ? profile : 0;
  return sensorsBuilt && (element.standardViews & kSensorView) != 0 ? sensorViewIndexes[at]
                                                                    : viewIndexes[at];
}

// The selector takes no argument, so the member pointer in the template says which table is
// wanted; each table gets its own function.
template <InstanceTable ViewIndexes::*Member>
const InstanceTable* selectView() {
  return &(currentViewIndexes().*Member);
}

// The count of parts is not checked against the room in subIds; the callers here pass one to
// three.
InstanceIndex row(std::initializer_list<uint32_t> parts) {
  InstanceIndex index;
  for (uint32_t part : parts) index.subIds[index.count++] = part;
  return index;
}

// Sorts `rows` and makes them the table's rows.
int install(std::vector<InstanceIndex> rows, InstanceTable* table) {
  // Rows arrive port by port, not in index order: with sensors, the entities come as 1001, 2001,
  // 3001, 1002.
  std::sort(rows.begin(), rows.end(), [](const InstanceIndex& a, const InstanceIndex& b) {
    return compareOid(a.subIds, a.count, b.subIds, b.count) < 0;
  });
  // Cleared ahead of the empty check, so that an empty set also replaces whatever an earlier build
  // installed.
  clearInstanceTable(table);
  if (rows.empty()) return 0;
  table->rows.reset(new (std::nothrow) InstanceIndex[rows.size()]);
  if (table->rows == nullptr) return -1;
  std::copy(rows.begin(), rows.end(), table->rows.get());
  table->count = static_cast<int32_t>(rows.size());
  return 0;
}

// Braced lists reject an implicit signed-to-unsigned conversion of a run-time value, hence this
// cast. Values are expected to be non-negative.
uint32_t u(int64_t value) {
  return static_cast<uint32_t>(value);
}

int buildProfile(const PortProfile* profile, bool sensors, ViewIndexes* indexes) {
  std::vector<InstanceIndex> stack, physical, alias, contains, sensor, lldp;
  physical.push_back(row({u(kChassisEntity)}));
  const int32_t total = profile != nullptr ? profile->totalPorts : 0;
  for (int32_t slot = 0; profile != nullptr && slot < kPortKinds; ++slot) {
    if (profile->kinds[slot].count == 0) continue;
    physical.push_back(row({u(kindModuleEntity(slot))}));
    contains.push_back(row({u(kChassisEntity), u(kindModuleEntity(slot))}));
  }
  std::vector<bool> hasUpper(static_cast<size_t>(total) + 1, false);
  // Every port gets a row (p, lower), with 0 as lower at the bottom. This loop must finish before
  // the next one, which adds (0, p) for each port that nothing rests on; a port that stands alone
  // therefore has both (p, 0) and (0, p).
  for (int32_t p = 1; p <= total; ++p) {
    const int32_t lower = lowerLayerOf(profile, p);
    stack.push_back(row({u(p), u(lower)}));
    if (lower != 0) hasUpper[static_cast<size_t>(lower)] = true;
  }
  for (int32_t p = 1; p <= total; ++p) {
    if (!hasUpper[static_cast<size_t>(p)]) stack.push_back(row({0, u(p)}));
    PortPlace place;
    if (!placePort(profile, p, &place)) continue;
    const uint32_t entity = u(kPortEntityBase + p);
    physical.push_back(row({entity}));
    alias.push_back(row({entity, 0}));
    contains.push_back(row({u(kindModuleEntity(kindSlot(place.kind))), entity}));
    if (sensors) {
      // Port 3 has entity 1003 and sensors 2003 and 3003, both contained in 1003. The three ranges
      // stay apart only while a profile has at most 1000 ports; port 1001 would share 2001 with
      // the receive sensor of port 1.
      for (int32_t base : {kReceiveSensorBase, kTransmitSensorBase}) {
        physical.push_back(row({u(base + p)}));
        sensor.push_back(row({u(base + p)}));
        contains.push_back(row({entity, u(base + p)}));
      }
    }
    if (place.kind == kOts || place.kind == kOsc) lldp.push_back(row({u(p)}));
  }
  if (install(std::move(stack), &indexes->ifStack) != 0) return -1;
  if (install(std::move(physical), &indexes->entPhysical) != 0) return -1;
  if (install(std::move(alias), &indexes->entAlias) != 0) return -1;
  if (install(std::move(contains), &indexes->entContains) != 0) return -1;
  if (install(std::move(sensor), &indexes->entSensor) != 0) return -1;
  if (install(std::move(lldp), &indexes->lldpLocPort) != 0) return -1;
  return 0;
}

// The instance (0, port, 1) of each fibre-facing port of the current
// element whose link is live, in port order.
bool liveRemote(uint32_t port) {
  FarEnd far;
  return processLinks.liveFarEnd(currentElement().number, port, &far);
}

// Returns 0 with *out set, or -1 when there is no such instance. The exact mode checks the one
// instance asked for; any other mode looks for the first live instance after the suffix.
int remoteInstances(const uint32_t* suffix, int32_t suffixLength, InstanceIndex* out, int mode) {
  const InstanceTable& ports = currentViewIndexes().lldpLocPort;
  if (mode == kGeneratorExact) {
    if (suffixLength != 3 || suffix[0] != 0 || suffix[2] != 1) return -1;
    const uint32_t port = suffix[1];
    // The max keeps the range from running backwards if count is negative.
    const bool local = std::any_of(ports.rows.get(), ports.rows.get() + std::max(ports.count, 0),
                                   [&](const InstanceIndex& r) { return r.subIds[0] == port; });
    if (!local || !liveRemote(port)) return -1;
    *out = row({0, port, 1});
    return 0;
  }
  // The port rows are sorted, so the first live candidate beyond the suffix is the next instance.
  // With ports 5 and 6 and suffix (0, 5, 1), port 5 compares equal and is skipped, and (0, 6, 1)
  // is returned if its link is live.
  for (int32_t at = 0; at < ports.count; ++at) {
    const InstanceIndex candidate = row({0, ports.rows[at].subIds[0], 1});
    if (compareOid(candidate.subIds, candidate.count, suffix, suffixLength) <= 0) continue;
    if (!liveRemote(candidate.subIds[1])) continue;
    *out = candidate;
    return 0;
  }
  return -1;
}

}  // namespace

InstanceTable ifStackIndex{.select = selectView<&ViewIndexes::ifStack>};
InstanceTable entPhysicalIndex{.select = selectView<&ViewIndexes::entPhysical>};
InstanceTable entAliasIndex{.select = selectView<&ViewIndexes::entAlias>};
InstanceTable entContainsIndex{.select = selectView<&ViewIndexes::entContains>};
InstanceTable entSensorIndex{.select = selectView<&ViewIndexes::entSensor>};
InstanceTable lldpLocPortIndex{.select = selectView<&ViewIndexes::lldpLocPort>};
InstanceTable lldpRemIndex{.count = kGeneratorForm, .generator = remoteInstances};

int32_t lowerLayerOf(const PortProfile* profile, int64_t number) {
  PortPlace place;
  if (!placePort(profile, number, &place)) return 0;
  const int32_t och = profile->kinds[kindSlot(kOch)].count;
  const int32_t oms = profile->kinds[kindSlot(kOms)].count;
  const int32_t ots = profile->kinds[kindSlot(kOts)].count;
  const int64_t i = place.position - 1;
  switch (place.kind) {
    case kOch:
      // With 5 OCh over 2 OMS, i from 0 to 4 gives positions 1, 1, 1, 2, 2. The count och cannot
      // be 0 here, since this port is itself an OCh, and i is 64 bits wide so the product does not
      // overflow.
      return oms == 0 ? 0 : portNumberOf(profile, kOms, static_cast<int32_t>(i * oms / och) + 1);
    case kOms:
      return place.position <= ots ? portNumberOf(profile, kOts, place.position) : 0;
    case kOts:
    case kOsc:
      return 0;
  }
  return 0;
}

int buildViewIndexes(bool sensors) {
  // Lowered first and set again only after every profile is built, so a failed build leaves
  // readers off a partly filled sensor set.
  sensorsBuilt = false;
  for (int32_t profile = 0; profile <= kProfileCount; ++profile) {
    if (buildProfile(portProfile(profile), false, &viewIndexes[profile]) != 0) return -1;
    if (sensors && buildProfile(portProfile(profile), true, &sensorViewIndexes[profile]) != 0) {
      return -1;
    }
  }
  sensorsBuilt = sensors;
  return 0;
}

}  // namespace otnsim
