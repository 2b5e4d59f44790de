// The port tables under 1.3.6.1.4.1.7431.1.2 and the profile selector
// 1.3.6.1.4.1.6352.1.2.3.1.1.2: what they serve now, their instance indexes,
// their column locators and the getter of the generated sub-tables.
//
// Per kind (OCh 2, OMS 3, OTS 4, OSC 5) the subtree 1.3.6.1.4.1.7431.1.2.<kind>
// holds a count scalar (arc 1), the kind table (arc 2) and two sub-tables of
// generated values (arcs 3 and 4). Every table uses the global port number as
// its row index; sub-table 4 adds a second index, 1 to 17.
#pragma once

#include <cstdint>

#include "engine/registry.h"
#include "mib/port_profiles.h"

namespace otnsim {

// What the port tables serve: the selected profile's counts and references
// to its own records. All zero at start-up; selecting no profile keeps the
// last profile's values.
struct ActiveInventory {
  int32_t totalPorts = 0;
  int32_t subIndexCountA = 0;
  int32_t subIndexCountB = 0;
  PortKindRecords kinds[kPortKinds] = {};  // OCh, OMS, OTS, OSC
};
extern ActiveInventory activeInventory;

// The nine instance indexes, empty until a profile is selected.
extern InstanceTable allPortsIndex;          // 1 .. total
extern InstanceTable ochIndex, ochSubIndex;  // kind table and sub-table 3; sub-table 4
extern InstanceTable omsIndex, omsSubIndex;
extern InstanceTable otsIndex, otsSubIndex;
extern InstanceTable oscIndex, oscSubIndex;

// 0 no profile, 1 and 2 a profile, anything else selects nothing. Written
// only by profileSelectorCommit, so it stays in 0..127. Served as an OCTET
// STRING: the value's bytes, low byte first, up to the first zero byte.
extern int32_t profileSelector;

// Rebuilds the nine indexes from activeInventory. Returns 0, or -1 when rows
// could not be allocated (that index is left empty).
int rebuildPortIndexes();

// Fills `index` with the two-part rows (port, j) for port = first..last and
// j = 1..subIndexCountA + subIndexCountB of activeInventory, in ascending
// order, releasing its previous rows. Returns 0, or -1 when the rows could
// not be allocated (the index is then empty).
int buildPortSubIndex(int32_t first, int32_t last, InstanceTable* index);

// Column locators: the address of the record field that serves the column
// (the last arc of the object's name) for the global port number in the
// instance's first sub-identifier, or nullptr for a port outside the current
// inventory or a column the table does not have. Kind locators also accept
// the all-ports columns raised by 1000 (1001 to 1011). *allocated = 0.
void* allPortsLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated);
void* ochLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated);
void* omsLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated);
void* otsLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated);
void* oscLocator(const MibObject* object, const InstanceIndex* instance, int32_t* allocated);

// Getter of every sub-table column, whatever the row: OCTET STRING columns
// answer "20000803143030", the others one draw of the random source. Returns 0.
int32_t randomColumnGet(const MibObject* object, const InstanceIndex* instance, VarValue* value);

// Stores the written string's length in profileSelector (the bytes are not
// read: 1 byte selects profile 1, 2 bytes profile 2, none empties the tables)
// and applies it. Returns 0, or commitFailed when the indexes could not be
// allocated.
int32_t profileSelectorCommit(const MibObject* object, const InstanceIndex* instance,
                              VarValue* value);

}  // namespace otnsim
