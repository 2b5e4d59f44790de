#include "mib/standard_views/if_writes.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

static_assert(kViewProfiles == kProfileCount);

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
  return profile >= 1 && profile <= kViewProfiles ? profile - 1 : -1;
}

// The layer below each port of each profile (0: none), by global number:
// the stacking of view_indexes.h, looked up once.
struct LowerLayers {
  uint8_t below[kViewProfiles][kMaxViewPorts + 1] = {};
};

const LowerLayers& lowerLayers() {
  static const LowerLayers layers = [] {
    LowerLayers made;
    for (int32_t slot = 0; slot < kViewProfiles; ++slot) {
      const PortProfile* profile = portProfile(slot + 1);
      const int32_t count = profile != nullptr ? std::min(profile->totalPorts, kMaxViewPorts) : 0;
      for (int32_t port = 1; port <= count; ++port) {
        const int32_t lower = lowerLayerOf(profile, port);
        made.below[slot][port] = static_cast<uint8_t>(lower <= count ? lower : 0);
      }
    }
    return made;
  }();
  return layers;
}

// What a port's entry says of its operational history; a port without one
// has the history of the layer below it, and a port of no layer below that
// never changed.
struct History {
  bool operDown = false;
  uint32_t lastChange = 0;
  uint32_t ticks = 0;  // as PortWrites::ticks
};

// The current element's ports at its viewed profile: their entries and
// their stacking. Valid until the element's store next changes.
struct ViewedPorts {
  int32_t slot = -1;                    // -1 at profile 0
  int32_t count = 0;                    // the profile's ports
  std::span<const PortWrites> entries;  // sorted by port
  const uint8_t* below = nullptr;       // by port

  bool has(int64_t number) const { return number >= 1 && number <= count; }

  // The entry of port `number`, or nullptr.
  const PortWrites* entry(int64_t number) const {
    const auto at =
        std::lower_bound(entries.begin(), entries.end(), number,
                         [](const PortWrites& held, int64_t wanted) { return held.port < wanted; });
    return at != entries.end() && at->port == number ? &*at : nullptr;
  }

  History history(int64_t number, int32_t depth = 0) const {
    if (const PortWrites* own = entry(number)) return {own->operDown, own->lastChange, own->ticks};
    if (!has(number) || below[number] == 0 || depth >= 4) return {};
    return history(below[number], depth + 1);
  }

  // The operational state the written state gives port `number`: down
  // when administratively down, lowerLayerDown when the layer below is not
  // up, down when it lost its signal, else up.
  int32_t settledOper(int64_t number, int32_t depth = 0) const {
    const PortWrites* own = entry(number);
    if (own != nullptr && own->adminDown) return kIfDown;
    if (has(number) && below[number] != 0 && depth < 4 &&
        settledOper(below[number], depth + 1) != kIfUp) {
      return kIfLowerLayerDown;
    }
    return own != nullptr && own->signalLost ? kIfDown : kIfUp;
  }
};

ViewedPorts viewedPorts() {
  const ElementState& element = currentElement();
  ViewedPorts ports;
  const PortProfile* profile = portProfile(element.indexProfile);
  if (profile == nullptr || element.indexProfile > kViewProfiles) return ports;
  ports.slot = element.indexProfile - 1;
  ports.count = std::min(profile->totalPorts, kMaxViewPorts);
  ports.below = lowerLayers().below[ports.slot];
  if (element.viewWrites != nullptr) ports.entries = element.viewWrites->ports(ports.slot);
  return ports;
}

// The entry of port `number` at the viewed profile, made when it has none
// with the history it has now, so that nothing it answers changes; nullptr
// when the port is not in the profile or the entry cannot be allocated.
PortWrites* entryFor(int64_t number) {
  const ViewedPorts ports = viewedPorts();
  if (!ports.has(number)) return nullptr;
  std::unique_ptr<ViewWrites>& writes = currentElement().viewWrites;
  if (writes != nullptr) {
    if (PortWrites* own = writes->find(ports.slot, number)) return own;
  }
  const History now = ports.history(number);
  if (!ViewWrites::reserve(&writes, 1)) return nullptr;
  PortWrites entry;
  entry.port = static_cast<uint8_t>(number);
  entry.operDown = now.operDown;
  entry.lastChange = now.lastChange;
  entry.ticks = now.ticks;
  return writes->insert(ports.slot, entry);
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
// it: each change of up or not up noted in the port's entry (a port without
// one changes with the layer below it) and, where its trap is enabled,
// notified, in the order of the ports.
void settleOperStates() {
  const ViewedPorts ports = viewedPorts();
  ViewWrites* writes = currentElement().viewWrites.get();
  if (ports.count == 0 || writes == nullptr) return;
  bool wasDown[kMaxViewPorts + 1] = {};
  bool isDown[kMaxViewPorts + 1] = {};
  for (int32_t port = 1; port <= ports.count; ++port) {
    wasDown[port] = ports.history(port).operDown;
    isDown[port] = ports.settledOper(port) != kIfUp;
  }
  const uint32_t now = uptimeNow();
  for (PortWrites& own : writes->ports(ports.slot)) {
    if (own.port > ports.count || wasDown[own.port] == isDown[own.port]) continue;
    own.ticks = now - own.ticks;
    own.operDown = isDown[own.port];
    own.lastChange = now;
  }
  // An element that does not serve the IF-MIB keeps its ports' states
  // without notifying them.
  if ((currentElement().standardViews & kIfView) == 0) return;
  for (int32_t port = 1; port <= ports.count; ++port) {
    if (wasDown[port] != isDown[port] && linkTrapEnableOf(port) == kEnabled) {
      sendLinkNotification(port, isDown[port]);
    }
  }
}

// The current element's texts and profile switch time, made now; nullptr
// when they cannot be allocated.
ViewExtras* extrasForWrite() {
  std::unique_ptr<ViewWrites>& writes = currentElement().viewWrites;
  if (writes == nullptr && !ViewWrites::reserve(&writes, 0)) return nullptr;
  if (writes->extras == nullptr) writes->extras.reset(new (std::nothrow) ViewExtras);
  return writes->extras.get();
}

}  // namespace

const ProfileTexts* writtenTexts() {
  const ViewWrites* writes = currentElement().viewWrites.get();
  const int32_t slot = profileSlot();
  if (writes == nullptr || writes->extras == nullptr || slot < 0) return nullptr;
  return &writes->extras->profiles[slot];
}

ProfileTexts* textsForWrite(bool alias) {
  const int32_t slot = profileSlot();
  const PortProfile* profile = viewedProfile();
  ViewExtras* extras = slot >= 0 && profile != nullptr ? extrasForWrite() : nullptr;
  if (extras == nullptr) return nullptr;
  ProfileTexts& texts = extras->profiles[slot];
  if (alias && texts.aliases == nullptr) {
    texts.aliases.reset(new (std::nothrow) FixedText<64>[static_cast<size_t>(profile->totalPorts)]);
    if (texts.aliases == nullptr) return nullptr;
    texts.aliasCount = profile->totalPorts;
  }
  return &texts;
}

const FixedText<64>* writtenAlias(int64_t number) {
  const ProfileTexts* texts = writtenTexts();
  if (texts == nullptr || texts->aliases == nullptr || number < 1 || number > texts->aliasCount) {
    return nullptr;
  }
  return &texts->aliases[number - 1];
}

int32_t adminStatusOf(int64_t number) {
  const PortWrites* own = viewedPorts().entry(number);
  return own != nullptr && own->adminDown ? kIfDown : kIfUp;
}

int32_t operStatusOf(int64_t number) {
  // A port's entry and the layers below it always hold the state their
  // flags give it (settleOperStates).
  return viewedPorts().settledOper(number);
}

void operStatusesOf(int32_t (&statuses)[kMaxViewPorts + 1]) {
  const ViewedPorts ports = viewedPorts();
  for (int32_t port = 1; port <= ports.count; ++port) statuses[port] = ports.settledOper(port);
}

bool writeAdminStatus(int64_t number, bool down) {
  const ViewedPorts ports = viewedPorts();
  if (!ports.has(number)) return false;
  // A port without an entry is up administratively.
  if (!down && ports.entry(number) == nullptr) return true;
  PortWrites* own = entryFor(number);
  if (own == nullptr) return false;
  if (down == own->adminDown) return true;
  own->adminDown = down;
  settleOperStates();
  return true;
}

bool settleSignalLoss(const bool* lost, int32_t count) {
  bool anyLost = false;
  for (int32_t i = 0; i < count; ++i) anyLost = anyLost || lost[i];
  int32_t slot = -1, ports = 0, missing = 0;
  {
    // Its entries move when the store grows.
    const ViewedPorts viewed = viewedPorts();
    slot = viewed.slot;
    ports = std::min(count, viewed.count);
    for (int32_t i = 0; i < ports; ++i) {
      if (lost[i] && viewed.entry(i + 1) == nullptr) ++missing;
    }
  }
  if (slot < 0) return !anyLost;
  std::unique_ptr<ViewWrites>& writes = currentElement().viewWrites;
  if (writes == nullptr && !anyLost) return true;
  // Entries first, for the ports that lose their signal now, so that a
  // store that cannot grow changes nothing.
  if (!ViewWrites::reserve(&writes, missing)) return false;
  for (int32_t i = 0; i < ports; ++i) {
    if (lost[i] && entryFor(i + 1) == nullptr) return false;
  }
  for (PortWrites& own : writes->ports(slot)) {
    if (own.port <= ports) own.signalLost = lost[own.port - 1];
  }
  settleOperStates();
  return true;
}

void setAdminWriteHooks(const AdminWriteHooks& hooks) {
  adminHooks = hooks;
}

int32_t linkTrapEnableOf(int64_t number) {
  const PortWrites* own = viewedPorts().entry(number);
  if (own != nullptr && own->trapEnable != 0) return own->trapEnable;
  // RFC 2863: enabled where no layer lies below, disabled above.
  return lowerLayerOf(viewedProfile(), number) == 0 ? kEnabled : kDisabled;
}

int32_t promiscuousModeOf(int64_t number) {
  const PortWrites* own = viewedPorts().entry(number);
  return own != nullptr && own->promiscuous != 0 ? own->promiscuous : 2;
}

uint32_t upTicksOf(int64_t number, uint32_t now) {
  const History history = viewedPorts().history(number);
  const uint32_t down = history.operDown ? now - history.ticks : history.ticks;
  return down > now ? 0 : now - down;
}

uint32_t lastChangeOf(int64_t number) {
  return viewedPorts().history(number).lastChange;
}

void noteProfileSwitch() {
  if (currentElement().standardViews == 0) return;
  if (ViewExtras* extras = extrasForWrite()) extras->profileChange = uptimeNow();
}

uint32_t profileChangeTime() {
  const ViewWrites* writes = currentElement().viewWrites.get();
  return writes != nullptr && writes->extras != nullptr ? writes->extras->profileChange : 0;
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
  // The commit then needs no allocation: an ifAdminStatus up of a port
  // without an entry changes nothing.
  const int64_t number = instance->subIds[0];
  const bool made = column == Column::kAlias ? textsForWrite(true) != nullptr
                    : column == Column::kAdminStatus
                        ? value->value == 1 || entryFor(number) != nullptr
                        : entryFor(number) != nullptr;
  if (!made) return errorStatus::resourceUnavailable;
  if (column == Column::kAdminStatus && adminHooks.admits != nullptr &&
      !adminHooks.admits(instance->subIds[0], value->value == 2)) {
    return errorStatus::resourceUnavailable;
  }
  return errorStatus::noError;
}

int32_t ifWriteCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value) {
  const Column column = columnOf(object);
  const int64_t number = instance->count == 1 ? instance->subIds[0] : 0;
  if (!viewedPorts().has(number)) return errorStatus::commitFailed;
  switch (column) {
    case Column::kAdminStatus: {
      const bool down = value->value == 2;
      if (down == (adminStatusOf(number) == kIfDown)) return errorStatus::noError;
      if (!writeAdminStatus(number, down)) return errorStatus::commitFailed;
      if (adminHooks.written != nullptr) adminHooks.written(static_cast<uint32_t>(number), down);
      return errorStatus::noError;
    }
    case Column::kTrapEnable:
    case Column::kPromiscuous: {
      PortWrites* own = entryFor(number);
      if (own == nullptr) return errorStatus::commitFailed;
      (column == Column::kTrapEnable ? own->trapEnable : own->promiscuous) =
          static_cast<uint8_t>(value->value);
      return errorStatus::noError;
    }
    case Column::kAlias: {
      ProfileTexts* texts = textsForWrite(true);
      if (texts == nullptr || number > texts->aliasCount) return errorStatus::commitFailed;
      texts->aliases[number - 1].set(std::string_view(reinterpret_cast<const char*>(value->bytes()),
                                                      static_cast<size_t>(value->value)));
      return errorStatus::noError;
    }
    case Column::kNone:
      break;
  }
  return errorStatus::commitFailed;
}

int32_t ifWriteUndo(const MibObject*, const InstanceIndex*, VarValue*) {
  return errorStatus::undoFailed;
}

}  // namespace otnsim
