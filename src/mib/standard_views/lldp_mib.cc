// LLDP-MIB (IEEE 802.1AB): the statistics scalars, the local system data and
// its port table (the fibre-facing ports, OTS and OSC), and a remote entry
// for every fibre-facing port whose link is live.
#include <cstdio>
#include <iterator>

#include "codec/tags.h"
#include "mib/object_rows.h"
#include "mib/standard_views/if_writes.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "mib/standard_views/view_indexes.h"
#include "mib/standard_views/view_values.h"
#include "mib/system_group.h"
#include "mib/text_template.h"

namespace otnsim {
namespace {

constexpr Oid kLldpObjects = oid({1, 0, 8802, 1, 1, 2, 1});
constexpr Oid kStatistics = child(kLldpObjects, {2});
constexpr Oid kLocal = child(kLldpObjects, {3});
constexpr Oid kLocPortEntry = child(kLocal, {7, 1});
// Columns hang directly below the entry OIDs, so the last arc of an object's name is its column
// number. The handlers below switch on that arc, which lets one handler serve a whole table.
constexpr Oid kRemEntry = child(kLldpObjects, {4, 1, 1});

// LldpChassisIdSubtype macAddress(4), LldpPortIdSubtype interfaceName(5),
// and LldpSystemCapabilitiesMap with only other(0) set.
constexpr int32_t kChassisIdMac = 4;
constexpr int32_t kPortIdName = 5;
// SNMP BITS count from the high-order end of the first octet, so bit 0 is 0x80.
const uint8_t kCapabilities[1] = {0x80};

// The buffers are per thread, so gets running on different threads do not overwrite each other's
// bytes. A later get on the same thread reuses them. The name and description sizes must match the
// array references that writeIfName and writeIfDescr take.
thread_local uint8_t addressBuffer[6];
thread_local char nameBuffer[16];
thread_local char descrBuffer[32];
thread_local FixedText<127> textBuffer;

// The address is derived from the element number alone; element 258 ends in the bytes 00 00 01 02.
// Local and remote gets both come here, so a neighbour is reported under the same chassis ID that
// it reports for itself.
void setChassis(VarValue* value, uint32_t element) {
  chassisAddress(element, addressBuffer);
  setBytes(value, addressBuffer, sizeof addressBuffer);
}

// A shared system text as element `element` reads it.
void setSystemText(VarValue* value, const FixedText<127>& text, const ElementState& element) {
  // A null result from the expansion falls back to the shared text as it stands, so the get still
  // has a value to serve.
  const FixedText<127>* shown = expandForElement(text, element, &textBuffer);
  if (shown == nullptr) shown = &text;
  setBytes(value, shown->bytes, shown->length());
}

// Counts at the time of the call and keeps no counter. Positions run from 1 until portNumberOf
// returns 0, which ends each kind; without a viewed profile the loop bodies never run and the
// count is 0.
uint32_t liveRemoteCount() {
  const PortProfile* profile = viewedProfile();
  uint32_t count = 0;
  for (PortKind kind : {kOts, kOsc}) {
    for (int32_t position = 1; profile != nullptr; ++position) {
      const int32_t port = portNumberOf(profile, kind, position);
      if (port == 0) break;
      FarEnd far;
      if (processLinks.liveFarEnd(currentElement().number, static_cast<uint32_t>(port), &far)) {
        ++count;
      }
    }
  }
  return count;
}

int32_t statisticsGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  switch (lastArc(object)) {
    case 1:  // lldpStatsRemTablesLastChangeTime: the element's own switches
      // Reads 0 until a profile switch has been dated.
      setNumber(value, tag::kTimeTicks, profileChangeTime());
      return errorStatus::noError;
    case 2:  // lldpStatsRemTablesInserts: the entries there are now
      setNumber(value, tag::kGauge32, liveRemoteCount());
      return errorStatus::noError;
    default:  // deletes, drops and ageouts
      setNumber(value, tag::kGauge32, 0);
      return errorStatus::noError;
  }
}

int32_t localGet(const MibObject* object, const InstanceIndex*, VarValue* value) {
  const ElementState& element = currentElement();
  switch (lastArc(object)) {
    case 1:
      setNumber(value, tag::kInteger, kChassisIdMac);
      return errorStatus::noError;
    case 2:
      setChassis(value, element.number);
      return errorStatus::noError;
    case 3:  // lldpLocSysName: sysName as this element reads it
      // A name written on this element takes precedence and is served byte for byte; only the
      // shared text goes through expansion.
      if (element.texts != nullptr && element.texts->sysName != nullptr) {
        setBytes(value, element.texts->sysName->bytes, element.texts->sysName->length());
      } else {
        setSystemText(value, systemTexts.sysName, element);
      }
      return errorStatus::noError;
    case 4:
      setSystemText(value, systemTexts.sysDescr, element);
      return errorStatus::noError;
    // Supported and enabled capabilities share one constant, so the two cannot differ.
    case 5:
    case 6:
      setBytes(value, kCapabilities, sizeof kCapabilities);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

int32_t localPortGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  PortPlace place;
  // The count is tested before subIds[0] is read, and the sub-identifier is the global port
  // number. placePort accepts ports of all four kinds, so keeping the rows to OTS and OSC ports
  // rests on the index.
  if (instance->count < 1 || !placePort(viewedProfile(), instance->subIds[0], &place)) {
    return errorStatus::genErr;
  }
  switch (lastArc(object)) {
    case 2:
      setNumber(value, tag::kInteger, kPortIdName);
      return errorStatus::noError;
    case 3:
      // writeIfName fills the buffer and returns the length without the terminating null, so the
      // text is served without it.
      setBytes(value, nameBuffer, writeIfName(place, nameBuffer));
      return errorStatus::noError;
    case 4:
      setBytes(value, descrBuffer, writeIfDescr(place, descrBuffer));
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

// Finds the far end from the current element's own port, then describes that port and its element
// from the link table and the shared texts. It does not read the far element's own state, so its
// lock is not needed.
int32_t remoteGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  // The lookup found the link live; the far element may switch profiles
  // before this get (under its own lock), so the link itself is served.
  FarEnd far;
  // The row index has three parts, and the second is the local port number. The count is tested
  // first so that subIds[1] is there to read.
  if (instance->count != 3 ||
      !processLinks.farEnd(currentElement().number, instance->subIds[1], &far)) {
    return errorStatus::genErr;
  }
  // The far port in a profile where it is of the link's kind: the far
  // element's current one while the link is live.
  PortPlace place{far.kind, 0};
  const int32_t current = processLinks.profileOf(far.end.element);
  // The current profile comes first so that a live link shows the port as its element has it now.
  // Profiles 1 and 2 are tried when the far element has just switched to one without the port or
  // with another kind there. If none fits, place keeps the link's kind with position 0.
  for (int32_t profile : {current, 1, 2}) {
    PortPlace candidate;
    if (placePort(portProfile(profile), far.end.port, &candidate) && candidate.kind == far.kind) {
      place = candidate;
      break;
    }
  }
  switch (lastArc(object)) {
    case 4:
      setNumber(value, tag::kInteger, kChassisIdMac);
      return errorStatus::noError;
    case 5:
      // Uses the far element's number, whereas localGet passes the current element's.
      setChassis(value, far.end.element);
      return errorStatus::noError;
    case 6:
      setNumber(value, tag::kInteger, kPortIdName);
      return errorStatus::noError;
    case 7:
      setBytes(value, nameBuffer, writeIfName(place, nameBuffer));
      return errorStatus::noError;
    case 8:
      setBytes(value, descrBuffer, writeIfDescr(place, descrBuffer));
      return errorStatus::noError;
    case 9:
    case 10: {
      // A temporary state carries the far element's number, address and port, so that the shared
      // text expands as it would for that element and not for the one being asked.
      ElementState remote;
      remote.number = far.end.element;
      processLinks.addressOf(far.end.element, &remote.address, &remote.port);
      setSystemText(value, lastArc(object) == 9 ? systemTexts.sysName : systemTexts.sysDescr,
                    remote);
      return errorStatus::noError;
    }
    case 11:
    case 12:
      setBytes(value, kCapabilities, sizeof kCapabilities);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

constexpr uint32_t kView = kOpenView;
constexpr uint8_t kInt = tag::kInteger;
constexpr uint8_t kText = tag::kOctetString;
constexpr uint8_t kGauge = tag::kGauge32;

// Builds a single-instance object at compile time; parent and arc together give its name. The arc
// must be one that the handler's switch knows, because localGet answers genErr for others while
// statisticsGet answers 0.
constexpr MibObject scalar(const Oid& parent, uint32_t arc, int32_t tag, Handler get) {
  return {.name = child(parent, {arc}),
          .tag = tag,
          .get = get,
          .readView = kView,
          .writeView = kView,
          .instances = &scalarInstances};
}

// clang-format off
constexpr MibObject lldpObjects[] = {
    scalar(kStatistics, 1, tag::kTimeTicks, statisticsGet),  // lldpStatsRemTablesLastChangeTime
    scalar(kStatistics, 2, kGauge, statisticsGet),           // lldpStatsRemTablesInserts
    scalar(kStatistics, 3, kGauge, statisticsGet),           // lldpStatsRemTablesDeletes
    scalar(kStatistics, 4, kGauge, statisticsGet),           // lldpStatsRemTablesDrops
    scalar(kStatistics, 5, kGauge, statisticsGet),           // lldpStatsRemTablesAgeouts
    scalar(kLocal, 1, kInt,  localGet),                      // lldpLocChassisIdSubtype
    scalar(kLocal, 2, kText, localGet),                      // lldpLocChassisId
    scalar(kLocal, 3, kText, localGet),                      // lldpLocSysName
    scalar(kLocal, 4, kText, localGet),                      // lldpLocSysDesc
    scalar(kLocal, 5, kText, localGet),                      // lldpLocSysCapSupported
    scalar(kLocal, 6, kText, localGet),                      // lldpLocSysCapEnabled
    generatedColumn(kLocPortEntry, 2, kInt,  kView, localPortGet, &lldpLocPortIndex),
    generatedColumn(kLocPortEntry, 3, kText, kView, localPortGet, &lldpLocPortIndex),
    generatedColumn(kLocPortEntry, 4, kText, kView, localPortGet, &lldpLocPortIndex),
    generatedColumn(kRemEntry, 4,  kInt,  kView, remoteGet, &lldpRemIndex),
    generatedColumn(kRemEntry, 5,  kText, kView, remoteGet, &lldpRemIndex),
    generatedColumn(kRemEntry, 6,  kInt,  kView, remoteGet, &lldpRemIndex),
    generatedColumn(kRemEntry, 7,  kText, kView, remoteGet, &lldpRemIndex),
    generatedColumn(kRemEntry, 8,  kText, kView, remoteGet, &lldpRemIndex),
    generatedColumn(kRemEntry, 9,  kText, kView, remoteGet, &lldpRemIndex),
    generatedColumn(kRemEntry, 10, kText, kView, remoteGet, &lldpRemIndex),
    generatedColumn(kRemEntry, 11, kText, kView, remoteGet, &lldpRemIndex),
    generatedColumn(kRemEntry, 12, kText, kView, remoteGet, &lldpRemIndex),
};
// clang-format on

static_assert(namesAscending(lldpObjects));

}  // namespace

// The table has static storage, so the span stays valid for the whole run. New rows must go in
// ascending OID order, or the static_assert above stops the build, and a new column also needs its
// own case in the handler.
std::span<const MibObject> lldpMibRows() {
  return lldpObjects;
}

}  // namespace otnsim
