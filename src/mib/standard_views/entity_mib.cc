// ENTITY-MIB (RFC 4133 columns) and ENTITY-SENSOR-MIB (RFC 3433): the
// chassis, a module per port kind, an entity per port and, with the sensor
// view, a received- and a transmitted-power sensor in each port.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <string_view>

#include "codec/tags.h"
#include "engine/uptime_clock.h"
#include "mib/object_rows.h"
#include "mib/standard_views/if_writes.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "mib/standard_views/view_indexes.h"
#include "mib/standard_views/view_values.h"

namespace otnsim {
namespace {

// The table entries below extend this prefix, so kPhysicalEntry is 1.3.6.1.2.1.47.1.1.1.1, to
// which a column adds its own number.
constexpr Oid kEntityObjects = oid({1, 3, 6, 1, 2, 1, 47, 1});
constexpr Oid kPhysicalEntry = child(kEntityObjects, {1, 1, 1});
constexpr Oid kAliasEntry = child(kEntityObjects, {3, 2, 1});
constexpr Oid kContainsEntry = child(kEntityObjects, {3, 3, 1});
constexpr Oid kSensorEntry = oid({1, 3, 6, 1, 2, 1, 99, 1, 1, 1});

// IANAPhysicalClass, TruthValue and the sensor's enumerations.
constexpr int32_t kClassChassis = 3;
constexpr int32_t kClassSensor = 8;
constexpr int32_t kClassModule = 9;
constexpr int32_t kClassPort = 10;
constexpr int32_t kTrue = 1;
constexpr int32_t kFalse = 2;
constexpr int32_t kSensorWatts = 6;
constexpr int32_t kScaleMicro = 7;
// Two decimals on a scale of micro and a unit of watts make a sensor value count hundredths of a
// microwatt: 1 uW is reported as 100.
constexpr int32_t kSensorPrecision = 2;
constexpr int32_t kSensorOk = 1;
constexpr char kSensorUnits[] = "uW";

// Subscripted by slot, counted from 0, so the order must follow the profile's kinds. The
// lower-case list below has to keep the same order.
constexpr const char* kKindNames[kPortKinds] = {"OCh", "OMS", "OTS", "OSC"};
constexpr const char* kLowerKindNames[kPortKinds] = {"och", "oms", "ots", "osc"};
const uint32_t kZeroDotZero[2] = {0, 0};
// DateAndTime '0000000000000000'H: not known.
const uint8_t kUnknownDate[8] = {};

// What an entPhysicalIndex stands for in the current profile.
enum class EntityRole { kNone, kChassis, kModule, kPort, kReceiveSensor, kTransmitSensor };
// The decoded form of an index. The role decides which other fields hold anything: slot is set for
// modules only, port and place for ports and sensors only. A role of kNone means the current
// profile has no such entity.
struct Entity {
  EntityRole role = EntityRole::kNone;
  int32_t slot = 0;  // the kind of a module
  int32_t port = 0;  // the global port of a port or sensor
  PortPlace place;
};

// Decodes an index by range: the chassis first, then the modules, then ports and sensors. Nothing
// is cached, so the answer follows the profile viewed at the time of the call.
Entity entityOf(uint32_t index) {
  Entity entity;
  const PortProfile* profile = viewedProfile();
  // Tested ahead of the missing-profile case, so the chassis exists even when no profile is
  // selected.
  if (index == kChassisEntity) {
    entity.role = EntityRole::kChassis;
    return entity;
  }
  if (profile == nullptr) return entity;
  if (index >= static_cast<uint32_t>(kindModuleEntity(0)) &&
      index <= static_cast<uint32_t>(kindModuleEntity(kPortKinds - 1))) {
    entity.slot = static_cast<int32_t>(index) - kindModuleEntity(0);
    // A kind without ports has no module: the slot is filled in, but the role stays kNone and
    // callers treat the index as absent.
    if (profile->kinds[entity.slot].count > 0) entity.role = EntityRole::kModule;
    return entity;
  }
  // Ports and both sensors are numbered as a base plus the global port number, so one loop decodes
  // all three.
  static constexpr struct {
    int32_t base;
    EntityRole role;
  } kRanges[] = {{kPortEntityBase, EntityRole::kPort},
                 {kReceiveSensorBase, EntityRole::kReceiveSensor},
                 {kTransmitSensorBase, EntityRole::kTransmitSensor}};
  for (const auto& range : kRanges) {
    // Widened to 64 bits so that an index below the base gives a negative number instead of
    // wrapping round to a large one.
    const int64_t port = int64_t{index} - range.base;
    // Each range spans port numbers 1 to kPortEntityBase - 1; anything outside it is left for the
    // next base to try.
    if (port < 1 || port >= kPortEntityBase) continue;
    // The number fits the range but the profile has no such port. The role is assigned only after
    // this check, so the result is still kNone.
    if (!placePort(profile, port, &entity.place)) return entity;
    entity.role = range.role;
    entity.port = static_cast<int32_t>(port);
    return entity;
  }
  return entity;
}

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, at most
// U+10FFFF.
bool isUtf8(const uint8_t* bytes, int32_t length) {
  // Each pass consumes one whole character, and the step is taken in the body because its size
  // varies. An empty text passes.
  for (int32_t i = 0; i < length;) {
    const uint8_t lead = bytes[i];
    int32_t extra = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Leads 0x80 to 0xC1 match no branch: they are continuation bytes or could only begin an
    // overlong two-byte form. Leads above 0xF4 would go past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + extra >= length) return false;  // the sequence runs past the end
    for (int32_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds its low six bits. For E2 82 AC the code goes from 0x2 to 0x82
      // to 0x20AC.
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // The smallest code that needs `extra` continuation bytes. E0 80 AF decodes to 0x2F, below
    // 0x800, and is refused as overlong. Entry 0 is not reached, since single bytes are skipped
    // earlier.
    static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Scratch space for the texts composed here, one for each thread so that concurrent reads do not
// mix. The formatting functions fill it and return a length, which setText then puts in the
// answer. The next text formatted on the same thread overwrites it.
thread_local char textBuffer[64];

// `written` is what snprintf returned: the length the whole text would need, or a negative number
// on failure. It is therefore clamped to what the buffer really holds: 80 becomes 63, and -1
// becomes 0.
void setText(VarValue* value, int written) {
  value->tag = tag::kOctetString;
  const int32_t length = written < 0 ? 0 : std::min<int32_t>(written, sizeof textBuffer - 1);
  value->setBytes(textBuffer, length);
}

void setEmpty(VarValue* value) {
  value->tag = tag::kOctetString;
  value->setBytes(textBuffer, 0);
}

// For ports and sensors only. A module leaves place unfilled and carries its slot in entity.slot.
int slotOf(const Entity& entity) {
  return kindSlot(entity.place.kind);
}

// Formats the description into textBuffer and returns snprintf's length for setText. The number
// shown is the position within the kind, not the global port, as in "OMS port 3 received optical
// power".
int describe(const Entity& entity) {
  switch (entity.role) {
    case EntityRole::kChassis:
      return std::snprintf(textBuffer, sizeof textBuffer, "optical transport network element");
    case EntityRole::kModule:
      return std::snprintf(textBuffer, sizeof textBuffer, "%s port module",
                           kKindNames[entity.slot]);
    case EntityRole::kPort:
      return std::snprintf(textBuffer, sizeof textBuffer, "%s port %d", kKindNames[slotOf(entity)],
                           entity.place.position);
    case EntityRole::kReceiveSensor:
    case EntityRole::kTransmitSensor:
      return std::snprintf(textBuffer, sizeof textBuffer, "%s port %d %s optical power",
                           kKindNames[slotOf(entity)], entity.place.position,
                           entity.role == EntityRole::kReceiveSensor ? "received" : "transmitted");
    case EntityRole::kNone:
      break;
  }
  return 0;
}

// Works like describe with short names, such as "oms module", "oms3" and "oms3 rx power".
int name(const Entity& entity) {
  switch (entity.role) {
    case EntityRole::kChassis:
      return std::snprintf(textBuffer, sizeof textBuffer, "chassis");
    case EntityRole::kModule:
      return std::snprintf(textBuffer, sizeof textBuffer, "%s module",
                           kLowerKindNames[entity.slot]);
    case EntityRole::kPort:
      return std::snprintf(textBuffer, sizeof textBuffer, "%s%d", kLowerKindNames[slotOf(entity)],
                           entity.place.position);
    case EntityRole::kReceiveSensor:
    case EntityRole::kTransmitSensor:
      return std::snprintf(textBuffer, sizeof textBuffer, "%s%d %s power",
                           kLowerKindNames[slotOf(entity)], entity.place.position,
                           entity.role == EntityRole::kReceiveSensor ? "rx" : "tx");
    case EntityRole::kNone:
      break;
  }
  return 0;
}

// Gives the parent's index, which forms a tree: sensor, port, module of the port's kind, chassis,
// and 0 above the chassis. Both sensors of port 5 answer kPortEntityBase + 5. entContainsIndex has
// to describe the same tree.
int32_t containedIn(const Entity& entity) {
  switch (entity.role) {
    case EntityRole::kModule:
      return kChassisEntity;
    case EntityRole::kPort:
      return kindModuleEntity(slotOf(entity));
    case EntityRole::kReceiveSensor:
    case EntityRole::kTransmitSensor:
      return kPortEntityBase + entity.port;
    default:
      return 0;
  }
}

// Positions count from 1 among siblings, so slot 0 is module 1 and a port's receive sensor comes
// before its transmit sensor. The chassis has no container, for which the MIB prescribes -1.
int32_t relativePosition(const Entity& entity) {
  switch (entity.role) {
    case EntityRole::kModule:
      return entity.slot + 1;
    case EntityRole::kPort:
      return entity.place.position;
    case EntityRole::kReceiveSensor:
      return 1;
    case EntityRole::kTransmitSensor:
      return 2;
    default:
      return -1;
  }
}

// The default stands for both sensors. It would also catch kNone, which physicalGet turns away
// before calling.
int32_t physicalClass(const Entity& entity) {
  switch (entity.role) {
    case EntityRole::kChassis:
      return kClassChassis;
    case EntityRole::kModule:
      return kClassModule;
    case EntityRole::kPort:
      return kClassPort;
    default:
      return kClassSensor;
  }
}

// The written text of column 11, 14 or 15 of entity `index`, or nullptr.
const FixedText<32>* writtenText(uint32_t index, uint32_t column) {
  // Missing texts, or texts without an entity store, mean that nothing has been written and the
  // default applies.
  const ProfileTexts* writes = writtenTexts();
  if (writes == nullptr || writes->entityTexts == nullptr) return nullptr;
  for (int32_t i = 0; i < writes->entityTextCount; ++i) {
    const EntityText& text = writes->entityTexts[i];
    // An entry is identified by entity and column together, so one entity can hold a serial
    // number, an alias and an asset ID side by side.
    if (text.entity == index && text.column == column) return &text.text;
  }
  return nullptr;
}

// Serves the written text of the column, or the default that `fallback`
// writes into textBuffer.
void setEntityText(VarValue* value, uint32_t index, uint32_t column, int fallback) {
  // The presence of an entry decides, not its length, so a text written as empty replaces the
  // default as well. The caller has already formatted the default into textBuffer by this point,
  // whether or not it is used.
  if (const FixedText<32>* text = writtenText(index, column)) {
    value->tag = tag::kOctetString;
    value->setBytes(text->bytes, text->length());
    return;
  }
  setText(value, fallback);
}

// Serial numbers: the chassis "OTN" and the element's number in ten digits,
// a module that and "-M" with its slot; ports and sensors have none.
int serial(const Entity& entity) {
  // Widened to match the %lu conversions. Element 42 gives "OTN0000000042", and its module in slot
  // 1 gives "OTN0000000042-M2".
  const auto number = static_cast<unsigned long>(currentElement().number);
  if (entity.role == EntityRole::kChassis) {
    return std::snprintf(textBuffer, sizeof textBuffer, "OTN%010lu", number);
  }
  if (entity.role == EntityRole::kModule) {
    return std::snprintf(textBuffer, sizeof textBuffer, "OTN%010lu-M%d", number, entity.slot + 1);
  }
  return 0;
}

// One getter for all columns of the table. It decodes the index again at each read, so a row whose
// entity is not in the viewed profile gives genErr rather than an outdated value.
int32_t physicalGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  if (instance->count < 1) return errorStatus::genErr;
  const Entity entity = entityOf(instance->subIds[0]);
  if (entity.role == EntityRole::kNone) return errorStatus::genErr;
  switch (lastArc(object)) {
    case 2:  // entPhysicalDescr
      setText(value, describe(entity));
      return errorStatus::noError;
    case 3:  // entPhysicalVendorType
      value->tag = tag::kObjectId;
      value->data = reinterpret_cast<uintptr_t>(kZeroDotZero);
      // For an object identifier this field holds the number of sub-identifiers, which must match
      // the array's length.
      value->value = 2;
      return errorStatus::noError;
    case 4:
      setNumber(value, tag::kInteger, containedIn(entity));
      return errorStatus::noError;
    case 5:
      setNumber(value, tag::kInteger, physicalClass(entity));
      return errorStatus::noError;
    case 6:
      setNumber(value, tag::kInteger, relativePosition(entity));
      return errorStatus::noError;
    case 7:  // entPhysicalName
      setText(value, name(entity));
      return errorStatus::noError;
    case 11:  // entPhysicalSerialNum
      // serial returns 0 for ports and sensors, so their serial number is empty until one is
      // written.
      setEntityText(value, instance->subIds[0], 11, serial(entity));
      return errorStatus::noError;
    case 14:  // entPhysicalAlias
    case 15:  // entPhysicalAssetID
      // A fallback length of 0 makes the default empty.
      setEntityText(value, instance->subIds[0], lastArc(object), 0);
      return errorStatus::noError;
    case 12:  // entPhysicalMfgName
      setText(value, std::snprintf(textBuffer, sizeof textBuffer, "otnsim"));
      return errorStatus::noError;
    case 13:  // entPhysicalModelName
      // The chassis model carries the profile's port count, so 40 ports would give "OTN-40" and no
      // profile gives "OTN-0". Other entities answer an empty text.
      setText(value,
              entity.role == EntityRole::kChassis
                  ? std::snprintf(textBuffer, sizeof textBuffer, "OTN-%d",
                                  viewedProfile() == nullptr ? 0 : viewedProfile()->totalPorts)
                  : 0);
      return errorStatus::noError;
    case 8:   // entPhysicalHardwareRev
    case 9:   // entPhysicalFirmwareRev
    case 10:  // entPhysicalSoftwareRev
    case 18:  // entPhysicalUris
      setEmpty(value);
      return errorStatus::noError;
    case 16:  // entPhysicalIsFRU: the modules are replaceable
      setNumber(value, tag::kInteger, entity.role == EntityRole::kModule ? kTrue : kFalse);
      return errorStatus::noError;
    case 17:  // entPhysicalMfgDate
      value->tag = tag::kOctetString;
      value->setBytes(kUnknownDate, sizeof kUnknownDate);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

// Must not exceed the 32 bytes of the FixedText that stores the text.
constexpr int32_t kMaxEntityText = 32;

// entPhysicalSerialNum, entPhysicalAlias and entPhysicalAssetID: at most 32
// bytes of UTF-8 without NUL (wrongLength, wrongValue) of an entity of the
// viewed profile (noCreation); a new text beyond kMaxEntityTexts is
// resourceUnavailable. The store is made here.
int32_t entityWriteTest(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  if (instance->count != 1 || entityOf(instance->subIds[0]).role == EntityRole::kNone) {
    return errorStatus::noCreation;
  }
  // Comes before the loops below, which rely on the length lying in 0 to 32 when they read the
  // bytes.
  if (value->value < 0 || value->value > kMaxEntityText) return errorStatus::wrongLength;
  const uint8_t* bytes = value->bytes();
  for (int32_t i = 0; i < value->value; ++i) {
    // Needs its own check because isUtf8 accepts a zero byte as an ordinary one-byte character.
    if (bytes[i] == 0) return errorStatus::wrongValue;
  }
  if (!isUtf8(bytes, value->value)) return errorStatus::wrongValue;
  // Allocating during the test lets a shortage of memory be reported as resourceUnavailable before
  // anything is stored. The commit relies on finding the store in place.
  ProfileTexts* writes = textsForWrite(false);
  if (writes == nullptr) return errorStatus::resourceUnavailable;
  if (writes->entityTexts == nullptr) {
    writes->entityTexts.reset(new (std::nothrow) EntityText[kMaxEntityTexts]);
    if (writes->entityTexts == nullptr) return errorStatus::resourceUnavailable;
  }
  // A full store refuses only new pairs of entity and column; a pair that already has an entry can
  // still be rewritten.
  if (writes->entityTextCount == kMaxEntityTexts &&
      writtenText(instance->subIds[0], lastArc(object)) == nullptr) {
    return errorStatus::resourceUnavailable;
  }
  return errorStatus::noError;
}

// Overwrites the entry of this entity and column, or appends one. It allocates no entity store of
// its own, so without a preceding entityWriteTest it can end in commitFailed.
int32_t entityWriteCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  ProfileTexts* writes = textsForWrite(false);
  if (writes == nullptr || writes->entityTexts == nullptr || instance->count != 1) {
    return errorStatus::commitFailed;
  }
  const uint32_t index = instance->subIds[0];
  const uint32_t column = lastArc(object);
  EntityText* slot = nullptr;
  // Only the first entityTextCount entries are in use; those beyond hold no text. The search stops
  // at the first match, and since entries are appended only after a failed search, a pair has at
  // most one.
  for (int32_t i = 0; i < writes->entityTextCount && slot == nullptr; ++i) {
    EntityText& text = writes->entityTexts[i];
    if (text.entity == index && text.column == column) slot = &text;
  }
  if (slot == nullptr) {
    // The test passed with room left; another binding of the request may
    // have taken it since.
    if (writes->entityTextCount == kMaxEntityTexts) return errorStatus::commitFailed;
    // Raising the count is what makes the entry visible to writtenText, so its entity and column
    // are filled in straight away.
    slot = &writes->entityTexts[writes->entityTextCount++];
    slot->entity = index;
    slot->column = column;
  }
  // Built from pointer and length, so the written bytes need no terminator. The size cast relies
  // on the test having refused negative lengths.
  slot->text.set(std::string_view(reinterpret_cast<const char*>(value->bytes()),
                                  static_cast<size_t>(value->value)));
  return errorStatus::noError;
}

// The commit overwrites a text without keeping the earlier one, so there is nothing to restore and
// the undo reports failure.
int32_t entityWriteUndo(const MibObject*, const InstanceIndex*, VarValue*) {
  return errorStatus::undoFailed;
}

// The ifIndex instance a port entity maps to: ifIndex.<port>.
thread_local uint32_t rowPointer[11] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 0};

// Only the last arc changes between answers: entity kPortEntityBase + 7 maps to
// 1.3.6.1.2.1.2.2.1.1.7. The subtraction presumes that entAliasIndex lists port entities only. The
// array belongs to the thread and is overwritten by its next alias read.
int32_t aliasGet(const MibObject*, const InstanceIndex* instance, VarValue* value) {
  if (instance->count < 1) return errorStatus::genErr;
  rowPointer[10] = instance->subIds[0] - static_cast<uint32_t>(kPortEntityBase);
  value->tag = tag::kObjectId;
  value->data = reinterpret_cast<uintptr_t>(rowPointer);
  value->value = 11;
  return errorStatus::noError;
}

// The row's second sub-identifier is the child's entity index and also the column's value, so no
// lookup is needed.
int32_t containsGet(const MibObject*, const InstanceIndex* instance, VarValue* value) {
  if (instance->count < 2) return errorStatus::genErr;
  setNumber(value, tag::kInteger, instance->subIds[1]);
  return errorStatus::noError;
}

// entLastChangeTime: the entities change only with the profile.
int32_t lastChangeGet(const MibObject*, const InstanceIndex*, VarValue* value) {
  setNumber(value, tag::kTimeTicks, profileChangeTime());
  return errorStatus::noError;
}

// The received power: what an event left the port receiving, else the far
// end's launch less the fibre's loss while the link is live, else the kind's
// nominal level.
int32_t receivedCentiDbm(const Entity& entity) {
  // Powers are in hundredths of a dBm, so -450 means -4.50 dBm.
  const uint32_t element = currentElement().number;
  const auto port = static_cast<uint32_t>(entity.port);
  if (const PortSignal* signal = findSignal(currentElement().alarms.get(), port)) {
    // A recorded event takes precedence over the link, and a dark receiver over the level stored
    // in the same record.
    return signal->rxDark ? kNoLightCentiDbm : signal->rxCentiDbm;
  }
  FarEnd far;
  if (processLinks.liveFarEnd(element, static_cast<uint32_t>(entity.port), &far)) {
    // The launch power comes from the same function that transmittedCentiDbm uses, given the far
    // port's kind, element and number, so both ends of a link work from one figure. A launch of
    // 100 and a loss of 550 give -450, or -4.50 dBm.
    return transmitPowerCentiDbm(far.kind, far.end.element, far.end.port) -
           static_cast<int32_t>(far.lossCentiDb);
  }
  return unlinkedReceivePowerCentiDbm(entity.place.kind, element, entity.port);
}

// The transmitted power: none from a dark transmitter, else the port's own.
int32_t transmittedCentiDbm(const Entity& entity) {
  const PortSignal* signal =
      findSignal(currentElement().alarms.get(), static_cast<uint32_t>(entity.port));
  // Only a dark transmitter matters here. A record that changes just the reception leaves the
  // transmitted power as it was.
  if (signal != nullptr && signal->txDark) return kNoLightCentiDbm;
  return transmitPowerCentiDbm(entity.place.kind, currentElement().number, entity.port);
}

// Serves both sensors of a port. Only columns 4 and 7 vary; the others describe how to interpret
// the value.
int32_t sensorGet(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  if (instance->count < 1) return errorStatus::genErr;
  const Entity entity = entityOf(instance->subIds[0]);
  // An index can name a real entity, such as a module, and still have no sensor row.
  if (entity.role != EntityRole::kReceiveSensor && entity.role != EntityRole::kTransmitSensor) {
    return errorStatus::genErr;
  }
  switch (lastArc(object)) {
    case 1:
      setNumber(value, tag::kInteger, kSensorWatts);
      return errorStatus::noError;
    case 2:
      setNumber(value, tag::kInteger, kScaleMicro);
      return errorStatus::noError;
    case 3:
      setNumber(value, tag::kInteger, kSensorPrecision);
      return errorStatus::noError;
    case 4: {
      const int32_t centiDbm = entity.role == EntityRole::kReceiveSensor
                                   ? receivedCentiDbm(entity)
                                   : transmittedCentiDbm(entity);
      // The conversion has to yield the unit, scale and precision that columns 1 to 3 announce, so
      // a change to those constants must be matched there.
      setNumber(value, tag::kInteger, sensorValueOf(centiDbm));
      return errorStatus::noError;
    }
    case 5:
      setNumber(value, tag::kInteger, kSensorOk);
      return errorStatus::noError;
    case 6:
      value->tag = tag::kOctetString;
      // The size less one leaves out the terminating NUL, so two bytes are served.
      value->setBytes(kSensorUnits, sizeof kSensorUnits - 1);
      return errorStatus::noError;
    case 7:  // entPhySensorValueTimeStamp: read now
      setNumber(value, tag::kTimeTicks, uptimeNow());
      return errorStatus::noError;
    case 8:  // entPhySensorValueUpdateRate: read on demand
      setNumber(value, tag::kGauge32, 0);
      return errorStatus::noError;
    default:
      return errorStatus::genErr;
  }
}

constexpr uint32_t kView = kOpenView;
constexpr uint8_t kInt = tag::kInteger;
constexpr uint8_t kText = tag::kOctetString;

// physicalGet picks the value by column number, so a column added to the table also needs a case
// there or its reads give genErr.
constexpr MibObject physicalColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kPhysicalEntry, column, tag, kView, physicalGet, &entPhysicalIndex);
}
// Starts from the read-only row, so reads still go through physicalGet, which looks for a written
// text first. The tag is fixed because entityWriteTest and entityWriteCommit handle text only.
constexpr MibObject writablePhysicalColumn(uint32_t column) {
  MibObject row = physicalColumn(column, kText);
  row.access = kReadWrite;
  // The test has to run before the commit, as it validates the text and creates the store that the
  // commit fills.
  row.test = entityWriteTest;
  row.commit = entityWriteCommit;
  row.undo = entityWriteUndo;
  return row;
}
// The sensor table has its own row index, which should list only sensor entities because sensorGet
// refuses the rest.
constexpr MibObject sensorColumn(uint32_t column, int32_t tag) {
  return generatedColumn(kSensorEntry, column, tag, kView, sensorGet, &entSensorIndex);
}

// clang-format off
constexpr MibObject entityObjects[] = {
    physicalColumn(2,  kText),           // entPhysicalDescr
    physicalColumn(3,  tag::kObjectId),  // entPhysicalVendorType
    physicalColumn(4,  kInt),            // entPhysicalContainedIn
    physicalColumn(5,  kInt),            // entPhysicalClass
    physicalColumn(6,  kInt),            // entPhysicalParentRelPos
    physicalColumn(7,  kText),           // entPhysicalName
    physicalColumn(8,  kText),           // entPhysicalHardwareRev
    physicalColumn(9,  kText),           // entPhysicalFirmwareRev
    physicalColumn(10, kText),           // entPhysicalSoftwareRev
    writablePhysicalColumn(11),          // entPhysicalSerialNum
    physicalColumn(12, kText),           // entPhysicalMfgName
    physicalColumn(13, kText),           // entPhysicalModelName
    writablePhysicalColumn(14),          // entPhysicalAlias
    writablePhysicalColumn(15),          // entPhysicalAssetID
    physicalColumn(16, kInt),            // entPhysicalIsFRU
    physicalColumn(17, kText),           // entPhysicalMfgDate
    physicalColumn(18, kText),           // entPhysicalUris
    generatedColumn(kAliasEntry, 2, tag::kObjectId, kView, aliasGet, &entAliasIndex),
    generatedColumn(kContainsEntry, 1, kInt, kView, containsGet, &entContainsIndex),
    {.name = child(kEntityObjects, {4, 1}), .tag = tag::kTimeTicks, .get = lastChangeGet,
     .readView = kView, .writeView = kView, .instances = &scalarInstances},  // entLastChangeTime
};

// Kept apart from entityObjects so that the sensor table can be offered separately from the entity
// tables.
constexpr MibObject sensorObjects[] = {
    sensorColumn(1, kInt),             // entPhySensorType
    sensorColumn(2, kInt),             // entPhySensorScale
    sensorColumn(3, kInt),             // entPhySensorPrecision
    sensorColumn(4, kInt),             // entPhySensorValue
    sensorColumn(5, kInt),             // entPhySensorOperStatus
    sensorColumn(6, kText),            // entPhySensorUnitsDisplay
    sensorColumn(7, tag::kTimeTicks),  // entPhySensorValueTimeStamp
    sensorColumn(8, tag::kGauge32),    // entPhySensorValueUpdateRate
};
// clang-format on

static_assert(namesAscending(entityObjects));
// Rows must stay in ascending order of name within each array; a misplaced one fails the build.
static_assert(namesAscending(sensorObjects));

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the life of the
// process.
std::span<const MibObject> entityMibRows() {
  return entityObjects;
}

std::span<const MibObject> entitySensorRows() {
  return sensorObjects;
}

}  // namespace otnsim
