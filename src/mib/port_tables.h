// The port tables under 1.3.6.1.4.1.7431.1.2 and the profile selector
// 1.3.6.1.4.1.6352.1.2.3.1.1.2: what the current element serves, the shared
// instance indexes, the column locators and the getter of the generated
// sub-tables.
//
// Per kind (OCh 2, OMS 3, OTS 4, OSC 5) the subtree 1.3.6.1.4.1.7431.1.2.<kind>
// holds a count scalar (arc 1), the kind table (arc 2) and two sub-tables of
// generated values (arcs 3 and 4). Every table uses the global port number as
// its row index; sub-table 4 adds a second index, 1 to 17.
//
// An element serves the counts and records of the profile it last selected
// (all zero before its first selection), and the instances of the profile
// selected now (none when the selector is 0). The indexes of both profiles
// are built once at start-up and shared; switching profiles allocates
// nothing.
#pragma once

#include <cstdint>

#include "engine/registry.h"
#include "mib/port_profiles.h"

namespace otnsim {

// The nine instance indexes of one profile.
struct PortIndexes {
  InstanceTable allPorts;               // 1 .. total
  InstanceTable kinds[kPortKinds];      // each kind's ports: its table and sub-table 3
  InstanceTable subTables[kPortKinds];  // (port, j): sub-table 4
};

// The tables the registry rows name: each selects the current element's
// index of its role.
extern InstanceTable allPortsIndex;
extern InstanceTable ochIndex, ochSubIndex;
extern InstanceTable omsIndex, omsSubIndex;
extern InstanceTable otsIndex, otsSubIndex;
extern InstanceTable oscIndex, oscSubIndex;

// Builds the shared indexes of both profiles. Returns 0, or -1 when rows
// could not be allocated.
int buildPortIndexes();

// Fills `index` with the two-part rows (port, j) for port = first..last and
// j = 1..perPort, in ascending order, releasing its previous rows. Returns 0,
// or -1 when the rows could not be allocated (the index is then empty).
int buildPortSubIndex(int32_t first, int32_t last, int32_t perPort, InstanceTable* index);

// Makes the current element select `selector` (0 to 127) as a write of the
// selector does: 0 empties its tables, 1 and 2 serve that profile, anything
// else changes nothing but the selector itself.
void selectPortProfile(int32_t selector);

// The profile whose counts the current element serves, or nullptr.
const PortProfile* servedProfile();

// The record of global port `number` of the current element's served
// profile, or nullptr: the element's own copy when it has written the
// record, else the shared one.
const PortRecord* servedRecord(int64_t number);
// The element's own copy of that record, or nullptr when it has none.
PortRecord* ownRecord(int64_t number);

// Column locators: the storage of the record field that serves the column
// (the last arc of the object's name) for the global port number in the
// instance's first sub-identifier, or a null address for a port outside the
// served inventory or a column the table does not have. A write of a record
// the element has not written yet gets the plan of its copy: that one record
// of the served profile (CopyPlan; the copy is made at the commit).
StorageRef allPortsLocator(const MibObject* object, const InstanceIndex* instance, Intent intent);
StorageRef ochLocator(const MibObject* object, const InstanceIndex* instance, Intent intent);
StorageRef omsLocator(const MibObject* object, const InstanceIndex* instance, Intent intent);
StorageRef otsLocator(const MibObject* object, const InstanceIndex* instance, Intent intent);
StorageRef oscLocator(const MibObject* object, const InstanceIndex* instance, Intent intent);

// The reader maker of every column served by the locators above
// (MibObject::reader): it resolves the served profile, the column's record
// field and the element's own copies once, so that each read only finds the
// port's record. Returns false for a column the table does not have, when
// no profile is served, or for any other locator.
bool portColumnReader(const MibObject* object, ColumnReader* reader);

// Getter of every sub-table column, whatever the row: OCTET STRING columns
// answer "20000803143030", the others one draw of the random source. Returns 0.
int32_t randomColumnGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// The selector, served as an OCTET STRING: the one byte of its value (1 to
// 127), or the empty string for 0.
int32_t profileSelectorGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// Stores the written string's length as the selector (the bytes are not
// read: 1 byte selects profile 1, 2 bytes profile 2, none empties the tables)
// and applies it. Returns 0, or commitFailed for a length outside 0..127.
int32_t profileSelectorCommit(const MibObject* object, const InstanceIndex* instance,
                              VarValue* value);

// Storages of the count scalars: the served profile's total and per-kind
// counts (0 before any profile was selected).
StorageRef totalPortsStorage(Intent intent);
template <PortKind Kind>
StorageRef kindCountStorage(Intent intent);

}  // namespace otnsim
