// The writable IF-MIB columns of the current element (ifAdminStatus, ifAlias,
// ifLinkUpDownTrapEnable) and their consequences: ifOperStatus down on the
// port and lowerLayerDown on the layers above it, linkDown and linkUp
// notifications, and traffic counters that stand still while a port is not
// up. The state lives in ElementState::viewWrites, made at the first write
// or loss of signal, with an entry only for each port that has a change of
// its own; a port resting on another without one follows the layer below.
#pragma once

#include <cstdint>

#include "engine/registry.h"
#include "state/view_writes.h"

namespace otnsim {

// ifOperStatus values.
inline constexpr int32_t kIfUp = 1;
inline constexpr int32_t kIfDown = 2;
inline constexpr int32_t kIfLowerLayerDown = 7;

// The written ifAlias of port `number` of the current element's viewed
// profile, or nullptr for the default (empty).
const FixedText<64>* writtenAlias(int64_t number);

// ifAdminStatus, ifOperStatus and ifLinkUpDownTrapEnable of port `number`.
int32_t adminStatusOf(int64_t number);
int32_t operStatusOf(int64_t number);
int32_t linkTrapEnableOf(int64_t number);
// ifOperStatus of every port of the viewed profile at once: statuses[p] for
// p from 1 to the profile's ports; the rest is left as it is.
void operStatusesOf(int32_t (&statuses)[kMaxViewPorts + 1]);

// ifPromiscuousMode of port `number`: true(1) or false(2).
int32_t promiscuousModeOf(int64_t number);

// The texts the current element has written at its viewed profile, or
// nullptr while none were; and the same made now for a write, with its
// aliases when `alias` (nullptr when it cannot be allocated, or at profile
// 0).
const ProfileTexts* writtenTexts();
ProfileTexts* textsForWrite(bool alias);

// The ticks of `now` (an uptime) during which port `number` was up.
uint32_t upTicksOf(int64_t number, uint32_t now);
// When port `number`'s ifOperStatus last changed between up and not up
// (0: never). A port stacked on another (an OMS on its OTS, an OCh on its
// OMS) with no change of its own has the history of the layer below it.
uint32_t lastChangeOf(int64_t number);

// Dates a profile switch that a manager made (a Set of the selector), when
// the views are served: the rows of every view are then new. Makes the
// element's store; a switch that cannot be dated stays undated.
void noteProfileSwitch();
// The uptime of the last dated profile switch, 0 when there was none.
uint32_t profileChangeTime();

// Sets port `number`'s ifAdminStatus in the current element's store and
// settles the operational states that follow; a port taken down gets its
// entry there. Tells the network's events nothing: ifWriteCommit does that.
// Returns false when the port is not in the viewed profile or its entry
// cannot be allocated.
bool writeAdminStatus(int64_t number, bool down);

// Settles the current element's ports after what they receive changed:
// lost[p - 1] says whether port p of the viewed profile (`count` ports) lost
// its signal. A port's ifOperStatus is then down(2) when it is
// administratively down, else lowerLayerDown(7) when the layer below it is
// not up, else down(2) when it lost its signal, else up(1); each change of
// up or not up is dated (ifLastChange), stops or restarts its traffic
// counters and, where ifLinkUpDownTrapEnable is enabled, sends linkDown or
// linkUp. Only a port that loses its signal gets an entry in the store.
// Returns false, changing nothing, when one could not be allocated.
bool settleSignalLoss(const bool* lost, int32_t count);

// What the network's events hear of ifAdminStatus (agent/network_events.h
// installs them; nullptr: nothing hears). `admits` is asked by the test of
// a write that takes a port down and refuses it (resourceUnavailable) when
// the events cannot note it; `written` is told after the commit, with the
// element's lock held.
struct AdminWriteHooks {
  bool (*admits)(uint32_t port, bool down) = nullptr;
  void (*written)(uint32_t port, bool down) = nullptr;
};
void setAdminWriteHooks(const AdminWriteHooks& hooks);

// Handlers of the four columns. Tests: ifAdminStatus up(1) or down(2),
// ifLinkUpDownTrapEnable enabled(1) or disabled(2), ifPromiscuousMode true(1)
// or false(2) (else wrongValue), ifAlias
// a DisplayString of at most 64 bytes (else wrongLength or wrongValue); a
// port outside the viewed profile is noCreation; the entry of the port (the
// texts for ifAlias) is made here, resourceUnavailable when it cannot be.
// Undo is not supported.
int32_t ifWriteTest(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t ifWriteCommit(const MibObject* object, const InstanceIndex* instance, VarValue* value);
int32_t ifWriteUndo(const MibObject* object, const InstanceIndex* instance, VarValue* value);

}  // namespace otnsim
