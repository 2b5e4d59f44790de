// IF-MIB (RFC 2863): ifNumber, ifTable, ifXTable and ifStackTable over the
// ports of the current profile, ifIndex being the global port number.
#include <iterator>

#include "codec/tags.h"
#include "engine/uptime_clock.h"
#include "mib/object_rows.h"
#include "mib/port_tables.h"
#include "mib/standard_views/if_writes.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "mib/standard_views/view_indexes.h"
#include "mib/standard_views/view_values.h"

namespace otnsim {
namespace {

// Answers reads of the interface tables from the port model, holding no counters or states of its
// own. The static row array ties each object name to a tag, an index and a handler. For a table
// column the handler places the port that the instance names, then switches on the last arc of the
// object's name. Statuses, aliases and up times come from the state that the handlers in
// if_writes.h change, so a write shows in the next read. Octet and packet counts are computed from
// uptime at each read.
constexpr Oid kInterfaces = oid({1, 3, 6, 1, 2, 1, 2});
constexpr Oid kIfEntry = child(kInterfaces, {2, 1});
constexpr Oid kIfMibObjects = oid({1, 3, 6, 1, 2, 1, 31, 1});
constexpr Oid kIfXEntry = child(kIfMibObjects, {1, 1});
constexpr Oid kIfStackEntry = child(kIfMibObjects, {2, 1});

// TruthValue and the enumerations the rows answer.
constexpr int32_t kTrue = 1;
constexpr int32_t kFalse = 2;
constexpr int32_t kActive = 1;
// The OSC is an Ethernet: its MTU. The optical layers carry no datagrams.
constexpr int32_t kOscMtu = 1500;

// At namespace scope because ifSpecific answers with its address, which has to stay valid after
// the handler returns.
const uint32_t kZeroDotZero[2] = {0, 0};

// The port that the instance's first sub-identifier names.
bool instancePort(const InstanceIndex* instance, PortPlace* place) {
  // The count is tested first, so an instance without sub-identifiers is refused before subIds[0]
  // is read. A false result leaves the place unusable, and both table handlers then answer genErr.
  return instance->count >= 1 && placePort(viewedProfile(), instance->subIds[0], place);
}

// Splits the number over two fields: the high 32 bits go to value, the low 32 to data. For example
// 5,000,000,000 (0x12A05F200) gives value 1 and data 705,032,704.
void setCounter64(VarValue* value, uint64_t number) {
  value->tag = tag::kCounter64;
  value->value = static_cast<int32_t>(static_cast<uint32_t>(number >> 32));
  value->data = static_cast<uint32_t>(number);
}

// Texts live until the engine has appended the binding.
thread_local char nameBuffer[16];
// One buffer per thread, so threads don't overwrite each other's text, but the next ifDescr read
// on the same thread does.
thread_local char descrBuffer[32];
thread_local uint8_t addressBuffer[6];

// Octets counted until now: the port's speed and the load over the time it
// has been up.
uint64_t octetsNow(PortKind kind, int64_t number) {
  // Time spent down is left out, so a count stands still while its port is down and goes on from
  // there afterwards. For a port that was down from tick 1000 to 1500, upTicksOf gives 1500 at
  // tick 2000.
  return octetsAfter(kind, trafficLoad(), upTicksOf(number, uptimeNow()));
}

uint32_t speedBps(PortKind kind) {
  // Widened to 64 bits before multiplying, as anything above 4294 Mb/s exceeds 32 bits. 1000 Mb/s
  // gives 1,000,000,000, while 100,000 Mb/s would give 100,000,000,000 and is held at
  // 4,294,967,295 instead of wrapping to a wrong lower speed.
  const uint64_t bps = uint64_t{speedMbpsOf(kind)} * 1'000'000;
  return bps > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bps);
}

// The cases must agree in number and tag with the ifColumn rows further down: a column without a
// case falls to the default and answers genErr.
int32_t ifEntryGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  PortPlace place;
  if (!instancePort(instance, &place)) return errorStatus::genErr;
  const int64_t number = instance->subIds[0];
  switch (lastArc(object)) {
    case 1:  // ifIndex
      setNumber(value, tag::kInteger, instance->subIds[0]);
      return errorStatus::noError;
    case 2:  // ifDescr
      value->tag = tag::kOctetString;
      // The text is written while the arguments are evaluated, so the buffer is filled before
      // setBytes receives it with the returned length.
      value->setBytes(descrBuffer, writeIfDescr(place, descrBuffer));
      return errorStatus::noError;
    case 3:
      setNumber(value, tag::kInteger, static_cast<uint32_t>(ifTypeOf(place.kind)));
      return errorStatus::noError;
    case 4:  // ifMtu
      setNumber(value, tag::kInteger, place.kind == kOsc ? kOscMtu : 0);
      return errorStatus::noError;
    case 5:
      setNumber(value, tag::kGauge32, speedBps(place.kind));
      return errorStatus::noError;
    case 6:  // ifPhysAddress: the OSC's Ethernet address, none for the others
      value->tag = tag::kOctetString;
      if (place.kind != kOsc) {
        // A zero length answers an empty string, and the buffer's old content doesn't matter.
        value->setBytes(addressBuffer, 0);
        return errorStatus::noError;
      }
      // This has to come before the next line, which replaces the second octet of the address just
      // filled in. With position 1 that octet becomes 0x51, so OSC ports at different positions
      // get different addresses.
      chassisAddress(currentElement().number, addressBuffer);
      addressBuffer[1] = static_cast<uint8_t>(0x50 + place.position);
      value->setBytes(addressBuffer, sizeof addressBuffer);
      return errorStatus::noError;
    case 7:
      setNumber(value, tag::kInteger, static_cast<uint32_t>(adminStatusOf(number)));
      return errorStatus::noError;
    case 8:
      setNumber(value, tag::kInteger, static_cast<uint32_t>(operStatusOf(number)));
      return errorStatus::noError;
    case 9: {  // ifLastChange: its last change, or the switch that made the row
      const uint32_t changed = lastChangeOf(number);
      const uint32_t created = profileChangeTime();
      // The later of the two times wins: a port last changed at 3000 under a profile switched to
      // at 5000 answers 5000.
      setNumber(value, tag::kTimeTicks, changed > created ? changed : created);
      return errorStatus::noError;
    }
    case 10:  // ifInOctets
    case 16:  // ifOutOctets
      // The cast keeps the low 32 bits, so the count wraps as a Counter32 does: 5,000,000,000
      // octets read 705,032,704 here and in full in ifHCInOctets. Both directions answer the same
      // number.
      setNumber(value, tag::kCounter32, static_cast<uint32_t>(octetsNow(place.kind, number)));
      return errorStatus::noError;
    case 11:  // ifInUcastPkts
    case 17:  // ifOutUcastPkts
      // Divided in 64 bits and only then cut to 32. Cutting first would make the packet count fall
      // back each time the octet count wrapped.
      setNumber(value, tag::kCounter32,
                static_cast<uint32_t>(octetsNow(place.kind, number) / kMeanFrameOctets));
      return errorStatus::noError;
    case 12:
    case 13:
    case 14:
    case 15:
    case 18:
    case 19:
    case 20:
      // The non-unicast, discard, error and unknown protocol counts are constant zeros, so a walk
      // still finds these columns filled.
      setNumber(value, tag::kCounter32, 0);
      return errorStatus::noError;
    case 21:  // ifOutQLen
      setNumber(value, tag::kGauge32, 0);
      return errorStatus::noError;
    case 22:  // ifSpecific
      value->tag = tag::kObjectId;
      // An object identifier is passed as the address of its sub-identifiers in data and their
      // number in value, so the 2 below must match the array's length.
      value->data = reinterpret_cast<uintptr_t>(kZeroDotZero);
      value->value = 2;
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

// Shares its index and its load figures with ifEntryGet, so both tables have the same rows and
// their counters agree. Its column numbers overlap those of ifTable, which is why it needs a
// switch of its own.
int32_t ifXEntryGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  PortPlace place;
  if (!instancePort(instance, &place)) return errorStatus::genErr;
  const bool fibreFacing = place.kind == kOts || place.kind == kOsc;
  const int64_t number = instance->subIds[0];
  switch (lastArc(object)) {
    case 1:  // ifName
      value->tag = tag::kOctetString;
      value->setBytes(nameBuffer, writeIfName(place, nameBuffer));
      return errorStatus::noError;
    case 2:
    case 3:
    case 4:
    case 5:
      setNumber(value, tag::kCounter32, 0);
      return errorStatus::noError;
    case 6:   // ifHCInOctets
    case 10:  // ifHCOutOctets
      setCounter64(value, octetsNow(place.kind, number));
      return errorStatus::noError;
    case 7:   // ifHCInUcastPkts
    case 11:  // ifHCOutUcastPkts
      setCounter64(value, octetsNow(place.kind, number) / kMeanFrameOctets);
      return errorStatus::noError;
    case 8:
    case 9:
    case 12:
    case 13:
      setCounter64(value, 0);
      return errorStatus::noError;
    case 14:
      // Until a manager writes it, this is enabled for a port with no layer below it and disabled
      // for the others.
      setNumber(value, tag::kInteger, static_cast<uint32_t>(linkTrapEnableOf(number)));
      return errorStatus::noError;
    case 15:  // ifHighSpeed
      setNumber(value, tag::kGauge32, speedMbpsOf(place.kind));
      return errorStatus::noError;
    case 16:
      // Answers 2 (false) until a value has been written.
      setNumber(value, tag::kInteger, static_cast<uint32_t>(promiscuousModeOf(number)));
      return errorStatus::noError;
    case 17:  // ifConnectorPresent
      setNumber(value, tag::kInteger, fibreFacing ? kTrue : kFalse);
      return errorStatus::noError;
    case 18: {  // ifAlias
      const FixedText<64>* alias = writtenAlias(number);
      value->tag = tag::kOctetString;
      // There is no alias array until the first alias write is tested under the viewed profile.
      // Until then each port answers an empty string.
      if (alias == nullptr) {
        value->setBytes(nameBuffer, 0);
      } else {
        value->setBytes(alias->bytes, alias->length());
      }
      return errorStatus::noError;
    }
    case 19:  // ifCounterDiscontinuityTime
      setNumber(value, tag::kTimeTicks, 0);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

int32_t ifStackStatusGet(const MibObject*, const InstanceIndex*, VarValue* value) {
  // Neither the object nor the instance is looked at: ifStackIndex decides which pairs exist, and
  // each one it yields is active.
  setNumber(value, tag::kInteger, kActive);
  return errorStatus::noError;
}

int32_t ifNumberGet(const MibObject*, const InstanceIndex*, VarValue* value) {
  const PortProfile* profile = viewedProfile();
  setNumber(value, tag::kInteger,
            profile == nullptr ? 0u : static_cast<uint32_t>(profile->totalPorts));
  return errorStatus::noError;
}

// ifTableLastChange and ifStackLastChange: rows change only with the profile.
int32_t profileChangeGet(const MibObject*, const InstanceIndex*, VarValue* value) {
  // Reads 0 as long as no profile switch has been noted.
  setNumber(value, tag::kTimeTicks, profileChangeTime());
  return errorStatus::noError;
}

constexpr uint32_t kView = kOpenView;
constexpr uint8_t kInt = tag::kInteger;
constexpr uint8_t kText = tag::kOctetString;
constexpr uint8_t kGauge = tag::kGauge32;
constexpr uint8_t kCounter = tag::kCounter32;
constexpr uint8_t kCounter64 = tag::kCounter64;
constexpr uint8_t kTicks = tag::kTimeTicks;

constexpr MibObject generatedScalar(const Oid& parent, std::initializer_list<uint32_t> arcs,
                                    int32_t tag, Handler get) {
  return {.name = child(parent, arcs),
          .tag = tag,
          .get = get,
          .readView = kView,
          .writeView = kView,
          .instances = &scalarInstances};
}

constexpr MibObject ifColumn(uint32_t column, int32_t tag) {
  // The column becomes the last arc of the name, which ifEntryGet reads back through lastArc to
  // choose its case.
  return generatedColumn(kIfEntry, column, tag, kView, ifEntryGet, &allPortsIndex);
}
constexpr MibObject ifXColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kIfXEntry, column, tag, kView, ifXEntryGet, &allPortsIndex);
}
// A column every write community may write (if_writes.h).
constexpr MibObject writable(MibObject row) {
  // Works on a copy of the row, so the get handler and index of the column stay as they were and
  // only the write side is added.
  row.access = kReadWrite;
  // The test also makes the port's entry or the alias array where the write needs one, so that
  // running out of memory is reported before anything is committed.
  row.test = ifWriteTest;
  row.commit = ifWriteCommit;
  // It answers undoFailed and restores nothing, so whatever can refuse a write belongs in the
  // test, not in the commit.
  row.undo = ifWriteUndo;
  return row;
}

// clang-format off
constexpr MibObject ifMibObjects[] = {
    generatedScalar(kInterfaces, {1}, kInt, ifNumberGet),
    ifColumn(1,  kInt),      // ifIndex
    ifColumn(2,  kText),     // ifDescr
    ifColumn(3,  kInt),      // ifType
    ifColumn(4,  kInt),      // ifMtu
    ifColumn(5,  kGauge),    // ifSpeed
    ifColumn(6,  kText),     // ifPhysAddress
    writable(ifColumn(7, kInt)),  // ifAdminStatus
    ifColumn(8,  kInt),      // ifOperStatus
    ifColumn(9,  kTicks),    // ifLastChange
    ifColumn(10, kCounter),  // ifInOctets
    ifColumn(11, kCounter),  // ifInUcastPkts
    ifColumn(12, kCounter),  // ifInNUcastPkts
    ifColumn(13, kCounter),  // ifInDiscards
    ifColumn(14, kCounter),  // ifInErrors
    ifColumn(15, kCounter),  // ifInUnknownProtos
    ifColumn(16, kCounter),  // ifOutOctets
    ifColumn(17, kCounter),  // ifOutUcastPkts
    ifColumn(18, kCounter),  // ifOutNUcastPkts
    ifColumn(19, kCounter),  // ifOutDiscards
    ifColumn(20, kCounter),  // ifOutErrors
    ifColumn(21, kGauge),    // ifOutQLen
    ifColumn(22, tag::kObjectId),  // ifSpecific
    ifXColumn(1,  kText),       // ifName
    ifXColumn(2,  kCounter),    // ifInMulticastPkts
    ifXColumn(3,  kCounter),    // ifInBroadcastPkts
    ifXColumn(4,  kCounter),    // ifOutMulticastPkts
    ifXColumn(5,  kCounter),    // ifOutBroadcastPkts
    ifXColumn(6,  kCounter64),  // ifHCInOctets
    ifXColumn(7,  kCounter64),  // ifHCInUcastPkts
    ifXColumn(8,  kCounter64),  // ifHCInMulticastPkts
    ifXColumn(9,  kCounter64),  // ifHCInBroadcastPkts
    ifXColumn(10, kCounter64),  // ifHCOutOctets
    ifXColumn(11, kCounter64),  // ifHCOutUcastPkts
    ifXColumn(12, kCounter64),  // ifHCOutMulticastPkts
    ifXColumn(13, kCounter64),  // ifHCOutBroadcastPkts
    writable(ifXColumn(14, kInt)),   // ifLinkUpDownTrapEnable
    ifXColumn(15, kGauge),      // ifHighSpeed
    writable(ifXColumn(16, kInt)),   // ifPromiscuousMode
    ifXColumn(17, kInt),        // ifConnectorPresent
    writable(ifXColumn(18, kText)),  // ifAlias
    ifXColumn(19, kTicks),      // ifCounterDiscontinuityTime
    generatedColumn(kIfStackEntry, 3, kInt, kView, ifStackStatusGet, &ifStackIndex),
    generatedScalar(kIfMibObjects, {5}, kTicks, profileChangeGet),  // ifTableLastChange
    generatedScalar(kIfMibObjects, {6}, kTicks, profileChangeGet),  // ifStackLastChange
};
// clang-format on

static_assert(namesAscending(ifMibObjects));

}  // namespace

std::span<const MibObject> ifMibRows() {
  // The span refers to a constant array of static storage, so callers may keep it. The rows must
  // stay in ascending order of name, which is asserted at compile time.
  return ifMibObjects;
}

}  // namespace otnsim
