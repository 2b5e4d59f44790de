#include "mib/standard_views/if_writes.h"

#include <cstring>
#include <new>

#include "codec/tags.h"
#include "engine/accessors.h"
#include "engine/uptime_clock.h"
#include "mib/port_profiles.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "mib/standard_views/view_indexes.h"
#include "notify/notification.h"
#include "state/element.h"

namespace otnsim {
namespace {

constexpr Oid kLinkDown = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 3});
constexpr Oid kLinkUp = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 4});
constexpr Oid kIfEntry = oid({1, 3, 6, 1, 2, 1, 2, 2, 1});
constexpr int32_t kEnabled = 1;
constexpr int32_t kDisabled = 2;
constexpr int32_t kMaxAlias = 64;

// Columns by the last arc of the name and the table's arc before the entry:
// ifTable (2) column 7, ifXTable (31.1.1) columns 14, 16 and 18.
enum class Column { kNone, kAdminStatus, kTrapEnable, kPromiscuous, kAlias };

Column columnOf(const MibObject* object) {
  const Oid& name = object->name;
  if (name.count < 2) return Column::kNone;
  const uint32_t column = name.subIds[name.count - 1];
  const bool ifTable = name.count == kIfEntry.count + 1 &&
                       std::memcmp(name.subIds, kIfEntry.subIds, sizeof(uint32_t) * 9) == 0;
  if (ifTable) return column == 7 ? Column::kAdminStatus : Column::kNone;
  if (column == 14) return Column::kTrapEnable;
  if (column == 16) return Column::kPromiscuous;
  if (column == 18) return Column::kAlias;
  return Column::kNone;
}

// The viewed profile's slot in ViewWrites, or -1 at profile 0.
int32_t profileSlot() {
  const int32_t profile = currentElement().indexProfile;
  return profile >= 1 && profile <= kProfileCount ? profile - 1 : -1;
}

bool inProfile(const ProfileWrites* writes, int64_t number) {
  return writes != nullptr && number >= 1 && number <= writes->portCount;
}

// The operational state the written state gives port `number`: down when
// administratively down, lowerLayerDown when the layer below is not up,
// down when it lost its signal, else up.
int32_t settledOper(const PortProfile* profile, const ProfileWrites& writes, int64_t number,
                    int32_t depth = 0) {
  const PortWrites& port = writes.ports[number - 1];
  if (port.adminDown) return kIfDown;
  const int64_t lower = lowerLayerOf(profile, number);
  if (lower != 0 && lower <= writes.portCount && depth < 4 &&
      settledOper(profile, writes, lower, depth + 1) != kIfUp) {
    return kIfLowerLayerDown;
  }
  return port.signalLost ? kIfDown : kIfUp;
}

AdminWriteHooks adminHooks;

void sendLinkNotification(int64_t number, bool down) {
  const uint32_t port = static_cast<uint32_t>(number);
  const Oid names[3] = {child(kIfEntry, {1, port}), child(kIfEntry, {7, port}),
                        child(kIfEntry, {8, port})};
  VarValue values[3];
  const int32_t numbers[3] = {static_cast<int32_t>(port), adminStatusOf(number),
                              operStatusOf(number)};
  for (int i = 0; i < 3; ++i) {
    values[i].tag = tag::kInteger;
    values[i].value = numbers[i];
  }
  uint8_t message[kMaxMessageSize];
  int32_t length = kMaxMessageSize;
  if (buildNotification(down ? kLinkDown : kLinkUp, names, values, 3, message, &length) != 0) {
    return;
  }
  (void)distributeNotification(message, length, 0);
}

// Brings every port's operational state to what the written state gives
// it: each change of up or not up noted and, where its trap is enabled,
// notified.
void settleOperStates(ProfileWrites& writes) {
  const PortProfile* profile = viewedProfile();
  const uint32_t now = uptimeNow();
  for (int64_t port = 1; port <= writes.portCount; ++port) {
    PortWrites& state = writes.ports[port - 1];
    const bool operDown = settledOper(profile, writes, port) != kIfUp;
    if (operDown == state.operDown) continue;
    if (operDown) {
      state.downSince = now;
    } else {
      state.downTicks += now - state.downSince;
    }
    state.operDown = operDown;
    state.lastChange = now;
    // An element that does not serve the IF-MIB keeps its ports' states
    // without notifying them.
    if ((currentElement().standardViews & kIfView) != 0 && linkTrapEnableOf(port) == kEnabled) {
      sendLinkNotification(port, operDown);
    }
  }
}

}  // namespace

const ProfileWrites* writtenProfile() {
  const ElementState& element = currentElement();
  const int32_t slot = profileSlot();
  if (element.viewWrites == nullptr || slot < 0) return nullptr;
  const ProfileWrites& writes = element.viewWrites->profiles[slot];
  return writes.ports != nullptr ? &writes : nullptr;
}

// The element's store for the viewed profile, made now; nullptr when it
// cannot be allocated (or at profile 0).
ProfileWrites* profileForWrite(bool alias) {
  ElementState& element = currentElement();
  const int32_t slot = profileSlot();
  const PortProfile* profile = viewedProfile();
  if (slot < 0 || profile == nullptr) return nullptr;
  if (element.viewWrites == nullptr) {
    element.viewWrites.reset(new (std::nothrow) ViewWrites);
    if (element.viewWrites == nullptr) return nullptr;
  }
  ProfileWrites& writes = element.viewWrites->profiles[slot];
  if (writes.ports == nullptr) {
    writes.ports.reset(new (std::nothrow) PortWrites[static_cast<size_t>(profile->totalPorts)]);
    if (writes.ports == nullptr) return nullptr;
    writes.portCount = profile->totalPorts;
  }
  if (alias && writes.aliases == nullptr) {
    writes.aliases.reset(new (std::nothrow) FixedText<64>[static_cast<size_t>(writes.portCount)]);
    if (writes.aliases == nullptr) return nullptr;
  }
  return &writes;
}

const PortWrites* writtenPort(int64_t number) {
  const ProfileWrites* writes = writtenProfile();
  return inProfile(writes, number) ? &writes->ports[number - 1] : nullptr;
}

const FixedText<64>* writtenAlias(int64_t number) {
  const ProfileWrites* writes = writtenProfile();
  if (!inProfile(writes, number) || writes->aliases == nullptr) return nullptr;
  return &writes->aliases[number - 1];
}

int32_t adminStatusOf(int64_t number) {
  const PortWrites* port = writtenPort(number);
  return port != nullptr && port->adminDown ? kIfDown : kIfUp;
}

int32_t operStatusOf(int64_t number) {
  const PortWrites* port = writtenPort(number);
  if (port == nullptr || !port->operDown) return kIfUp;
  return settledOper(viewedProfile(), *writtenProfile(), number);
}

bool writeAdminStatus(int64_t number, bool down) {
  ProfileWrites* writes = profileForWrite(false);
  if (!inProfile(writes, number)) return false;
  if (down == writes->ports[number - 1].adminDown) return true;
  writes->ports[number - 1].adminDown = down;
  settleOperStates(*writes);
  return true;
}

bool settleSignalLoss(const bool* lost, int32_t count) {
  const ProfileWrites* written = writtenProfile();
  if (written == nullptr) {
    bool any = false;
    for (int32_t i = 0; i < count; ++i) any = any || lost[i];
    if (!any) return true;
  }
  ProfileWrites* writes = profileForWrite(false);
  if (writes == nullptr) return false;
  for (int32_t i = 0; i < count && i < writes->portCount; ++i)
    writes->ports[i].signalLost = lost[i];
  settleOperStates(*writes);
  return true;
}

void setAdminWriteHooks(const AdminWriteHooks& hooks) {
  adminHooks = hooks;
}

int32_t linkTrapEnableOf(int64_t number) {
  const PortWrites* port = writtenPort(number);
  if (port != nullptr && port->trapEnable != 0) return port->trapEnable;
  // RFC 2863: enabled where no layer lies below, disabled above.
  return lowerLayerOf(viewedProfile(), number) == 0 ? kEnabled : kDisabled;
}

int32_t promiscuousModeOf(int64_t number) {
  const PortWrites* port = writtenPort(number);
  return port != nullptr && port->promiscuous != 0 ? port->promiscuous : 2;
}

uint32_t upTicksOf(int64_t number, uint32_t now) {
  const PortWrites* port = writtenPort(number);
  if (port == nullptr) return now;
  const uint32_t down = port->downTicks + (port->operDown ? now - port->downSince : 0);
  return down > now ? 0 : now - down;
}

void noteProfileSwitch() {
  ElementState& element = currentElement();
  if (element.standardViews == 0) return;
  if (element.viewWrites == nullptr) {
    element.viewWrites.reset(new (std::nothrow) ViewWrites);
    if (element.viewWrites == nullptr) return;
  }
  element.viewWrites->profileChange = uptimeNow();
}

uint32_t profileChangeTime() {
  const ElementState& element = currentElement();
  return element.viewWrites != nullptr ? element.viewWrites->profileChange : 0;
}

int32_t ifWriteTest(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  PortPlace place;
  if (instance->count != 1 || !placePort(viewedProfile(), instance->subIds[0], &place)) {
    return errorStatus::noCreation;
  }
  const Column column = columnOf(object);
  switch (column) {
    case Column::kAdminStatus:
    case Column::kTrapEnable:
    case Column::kPromiscuous:
      if (value->value != 1 && value->value != 2) return errorStatus::wrongValue;
      break;
    case Column::kAlias:
      if (value->value < 0 || value->value > kMaxAlias) return errorStatus::wrongLength;
      if (value->value > 0 && isDisplayString(value->bytes(), value->value) != 0) {
        return errorStatus::wrongValue;
      }
      break;
    case Column::kNone:
      return errorStatus::notWritable;
  }
  if (profileForWrite(column == Column::kAlias) == nullptr) {
    return errorStatus::resourceUnavailable;
  }
  if (column == Column::kAdminStatus && adminHooks.admits != nullptr &&
      !adminHooks.admits(instance->subIds[0], value->value == 2)) {
    return errorStatus::resourceUnavailable;
  }
  return errorStatus::noError;
}

int32_t ifWriteCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  const Column column = columnOf(object);
  ProfileWrites* writes = profileForWrite(column == Column::kAlias);
  const int64_t number = instance->count == 1 ? instance->subIds[0] : 0;
  if (!inProfile(writes, number)) return errorStatus::commitFailed;
  switch (column) {
    case Column::kAdminStatus: {
      const bool down = value->value == 2;
      if (down == writes->ports[number - 1].adminDown) return errorStatus::noError;
      (void)writeAdminStatus(number, down);
      if (adminHooks.written != nullptr) adminHooks.written(static_cast<uint32_t>(number), down);
      return errorStatus::noError;
    }
    case Column::kTrapEnable:
      writes->ports[number - 1].trapEnable = static_cast<uint8_t>(value->value);
      return errorStatus::noError;
    case Column::kPromiscuous:
      writes->ports[number - 1].promiscuous = static_cast<uint8_t>(value->value);
      return errorStatus::noError;
    case Column::kAlias:
      writes->aliases[number - 1].set(std::string_view(
          reinterpret_cast<const char*>(value->bytes()), static_cast<size_t>(value->value)));
      return errorStatus::noError;
    case Column::kNone:
      break;
  }
  return errorStatus::commitFailed;
}

int32_t ifWriteUndo(const MibObject*, const InstanceIndex*, VarValue*) {
  return errorStatus::undoFailed;
}

}  // namespace otnsim
