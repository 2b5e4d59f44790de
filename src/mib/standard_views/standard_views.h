// The standard views a manager discovers: IF-MIB (RFC 2863), ENTITY-MIB
// (RFC 4133's columns), ENTITY-SENSOR-MIB (RFC 3433) and LLDP-MIB (IEEE 802.1AB), each
// a group of registry rows that describes the ports of the element's current
// profile; and the alarm view, ALARM-MIB and ITU-ALARM-MIB (RFC 3877), which
// shows the element's alarms (mib/alarms). They are off by default: with
// none selected the registry holds only the agent's own groups.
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
// `all`: the four discovery views. The alarm view is chosen on its own.
inline constexpr uint32_t kAllViews = kIfView | kEntityView | kSensorView | kLldpView;
inline constexpr uint32_t kAlarmView = 16;
inline constexpr uint32_t kEveryView = kAllViews | kAlarmView;

// The default trafficLoad, in percent of a port's speed.
inline constexpr uint32_t kDefaultTrafficLoad = 30;

// Reads LIST: `none`, or a comma-separated set of `all`, `if`, `entity`,
// `sensor`, `lldp`, `alarm` (no blanks, no view twice: `all` holds the first
// four, so it goes with `alarm` alone). Returns an empty string with *views
// set, or why the list is bad.
std::string parseStandardViews(std::string_view list, uint32_t* views);

// Installs the process's choice before start-up: the views every element
// starts with and the traffic load (0 to 100). `sensor` brings the entity
// rows of the sensors with it, so it implies `entity`. With `perElement`
// (the control API can change an element's views) the registry carries the
// rows of every view, each element serving only its own
// (ElementState::standardViews); else it carries only the rows of `views`.
void configureStandardViews(uint32_t views, uint32_t trafficLoad, bool perElement = false);
// The views elements start with, and the views whose rows the registry
// carries.
uint32_t standardViews();
uint32_t registeredStandardViews();
uint32_t trafficLoad();

// `views` with what its members imply (sensor: entity).
uint32_t impliedStandardViews(uint32_t views);

// `views` as the directive writes it: `none`, `all`, `all,alarm`, or the
// views in the order if, entity, sensor, lldp, alarm.
std::string standardViewsWord(uint32_t views);

// The registry rows of each view.
std::span<const MibObject> ifMibRows();
std::span<const MibObject> entityMibRows();
std::span<const MibObject> entitySensorRows();
std::span<const MibObject> lldpMibRows();
std::span<const MibObject> alarmMibRows();     // mib/alarms/alarm_mib.cc
std::span<const MibObject> ituAlarmMibRows();  // mib/alarms/itu_alarm_mib.cc

// Appends a pointer to a copy of every row of the views in `views` to `out`,
// each carrying its view's bit as its group. The copies stay valid until the
// next call.
void appendStandardViewRows(uint32_t views, std::vector<const MibObject*>* out);

// Builds the shared instance indexes of the registered views for both
// profiles (after buildPortIndexes), the entity tables with and without the
// sensors when the sensors are registered. Returns 0, or -1 when rows could not be allocated.
int buildStandardViewIndexes();

}  // namespace otnsim
