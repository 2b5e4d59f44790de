// Registry rows of the port inventory and the profile selector.
#include <iterator>

#include "mib/object_rows.h"
#include "mib/port_tables.h"

namespace otnsim {
namespace {

// The same subtree as arc 2 under the enterprise prefix of the auxiliary placeholders, which skip
// that arc. Below it, arc 1 covers all ports together and arcs 2 to 5 hold one group each for OCh,
// OMS, OTS and OSC.
constexpr Oid kInventory = oid({1, 3, 6, 1, 4, 1, 7431, 1, 2});
// An entry prefix, to which the column number is appended: column 4 is named
// 1.3.6.1.4.1.7431.1.2.1.2.1.4. The scalar {1, 1} sorts just before it and so stands first in the
// group.
constexpr Oid kAllPorts = child(kInventory, {1, 2, 1});
// The four kinds share one layout: arc 1 is the count scalar, arc 2 the port table, and arcs 3 and
// 4 the generated sub-tables. A new kind that follows this pattern keeps its rows in ascending
// order when they are written in that sequence.
constexpr Oid kOchTable = child(kInventory, {2, 2, 1});
// Uses the same instance table as the port table above it, so the two have the same row indexes.
constexpr Oid kOchSub3 = child(kInventory, {2, 3, 1});
// Has an instance table of its own, ochSubIndex, so its rows are not tied to those of the port
// table. The other three kinds are split in the same way.
constexpr Oid kOchSub4 = child(kInventory, {2, 4, 1});
// Column numbers are arcs, not positions, so they may jump: this table goes from column 3 straight
// to 101.
constexpr Oid kOmsTable = child(kInventory, {3, 2, 1});
constexpr Oid kOmsSub3 = child(kInventory, {3, 3, 1});
constexpr Oid kOmsSub4 = child(kInventory, {3, 4, 1});
constexpr Oid kOtsTable = child(kInventory, {4, 2, 1});
// Carries 17 columns, 2 to 6 and 101 to 112. The table under arc 4 repeats the same numbers and
// tags with another instance table, so a column meant for both has to be added twice.
constexpr Oid kOtsSub3 = child(kInventory, {4, 3, 1});
constexpr Oid kOtsSub4 = child(kInventory, {4, 4, 1});
constexpr Oid kOscTable = child(kInventory, {5, 2, 1});
// In both OSC sub-tables columns 2 to 5 are Counter32, where the sub-tables of the other kinds use
// Integer32 or text.
constexpr Oid kOscSub3 = child(kInventory, {5, 3, 1});
constexpr Oid kOscSub4 = child(kInventory, {5, 4, 1});
// Lies outside the inventory, among the device placeholders, which leave arc 2 free for it. Since
// 6352 is less than 7431, the selector has to be the first row of the table.
constexpr Oid kSelectorParent = oid({1, 3, 6, 1, 4, 1, 6352, 1, 2, 3, 1, 1});

constexpr uint8_t kInt = tag::kInteger;
constexpr uint8_t kText = tag::kOctetString;
constexpr uint8_t kGauge = tag::kGauge32;
constexpr uint8_t kCounter = tag::kCounter32;
// Passed explicitly to the scalar and port column helpers, but built into randomColumn, which
// takes no view argument.
constexpr uint32_t kView = kPrivateView;

// Rows of a generated sub-table column.
constexpr MibObject randomColumn(const Oid& entry, uint32_t column, int32_t tag,
                                 InstanceTable* rows) {
  // The row gets neither a locator nor a reader: randomColumnGet makes the value itself, and the
  // instance table alone decides which rows exist. No test, commit or undo is set, so these
  // columns are read-only.
  return generatedColumn(entry, column, tag, kView, randomColumnGet, rows);
}

// Columns of the port tables proper: served by their locator, and read
// through portColumnReader along a GetBulk repeater.
constexpr MibObject readOnlyPortColumn(const Oid& entry, uint32_t column, int32_t tag,
                                       uint32_t view, ColumnLocator locator, InstanceTable* rows) {
  // Builds the ordinary column first and then adds to the local copy. This still runs at compile
  // time, so the finished row can sit in the constexpr table.
  MibObject row = readOnlyColumn(entry, column, tag, view, locator, rows);
  // The reader is an addition, not a replacement: columnGet remains the get handler of the row.
  // Both must give the same value for an instance, or the answer would depend on how it was
  // requested.
  row.reader = portColumnReader;
  return row;
}
constexpr MibObject readWritePortColumn(const Oid& entry, uint32_t column, int32_t tag,
                                        uint32_t view, ColumnLocator locator, InstanceTable* rows) {
  // Brings the test, commit and undo handlers along with get. Three columns are built this way: 4
  // and 10 of the all-ports table and 4 of the OCh table. The locator is then used for writing as
  // well, so it has to lead to storage that may be changed.
  MibObject row = readWriteColumn(entry, column, tag, view, locator, rows);
  // Being writable makes no difference to reading, so the reader is the one the read-only columns
  // use.
  row.reader = portColumnReader;
  return row;
}

// clang-format off
constexpr MibObject portInventoryObjects[] = {
    // The profile selector: the length of the string written picks the profile.
    {.name = child(kSelectorParent, {2}), .tag = kText, .access = kReadWrite,
     .test = scalarTest, .get = profileSelectorGet, .commit = profileSelectorCommit,
     .undo = scalarUndo, .readView = kView, .writeView = kView, .instances = &scalarInstances},

    //             parent      arcs    tag    view   storage
    readOnlyScalar(kInventory, {1, 1}, kInt,  kView, totalPortsStorage),
    //                  entry      column tag    view   locator          rows
    readOnlyPortColumn (kAllPorts, 1,     kGauge, kView, allPortsLocator, &allPortsIndex),
    readOnlyPortColumn (kAllPorts, 2,     kGauge, kView, allPortsLocator, &allPortsIndex),
    readOnlyPortColumn (kAllPorts, 3,     kInt,   kView, allPortsLocator, &allPortsIndex),
    readWritePortColumn(kAllPorts, 4,     kInt,   kView, allPortsLocator, &allPortsIndex),
    readOnlyPortColumn (kAllPorts, 5,     kInt,   kView, allPortsLocator, &allPortsIndex),
    readOnlyPortColumn (kAllPorts, 6,     kText,  kView, allPortsLocator, &allPortsIndex),
    readOnlyPortColumn (kAllPorts, 7,     kInt,   kView, allPortsLocator, &allPortsIndex),
    readOnlyPortColumn (kAllPorts, 8,     kInt,   kView, allPortsLocator, &allPortsIndex),
    readOnlyPortColumn (kAllPorts, 9,     kText,  kView, allPortsLocator, &allPortsIndex),
    readWritePortColumn(kAllPorts, 10,    kText,  kView, allPortsLocator, &allPortsIndex),
    readOnlyPortColumn (kAllPorts, 11,    kInt,   kView, allPortsLocator, &allPortsIndex),

    // OCh
    readOnlyScalar(kInventory, {2, 1}, kInt,  kView, kindCountStorage<kOch>),
    readOnlyPortColumn (kOchTable, 1,     kInt,   kView, ochLocator,      &ochIndex),
    readOnlyPortColumn (kOchTable, 2,     kInt,   kView, ochLocator,      &ochIndex),
    readOnlyPortColumn (kOchTable, 3,     kGauge, kView, ochLocator,      &ochIndex),
    readWritePortColumn(kOchTable, 4,     kGauge, kView, ochLocator,      &ochIndex),
    readOnlyPortColumn (kOchTable, 5,     kText,  kView, ochLocator,      &ochIndex),
    readOnlyPortColumn (kOchTable, 6,     kInt,   kView, ochLocator,      &ochIndex),
    //           entry     column tag    rows
    randomColumn(kOchSub3, 2,     kInt,  &ochIndex),
    randomColumn(kOchSub3, 3,     kInt,  &ochIndex),
    randomColumn(kOchSub3, 4,     kInt,  &ochIndex),
    randomColumn(kOchSub3, 5,     kInt,  &ochIndex),
    randomColumn(kOchSub3, 6,     kText, &ochIndex),
    randomColumn(kOchSub3, 101,   kInt,  &ochIndex),
    randomColumn(kOchSub4, 2,     kInt,  &ochSubIndex),
    randomColumn(kOchSub4, 3,     kInt,  &ochSubIndex),
    randomColumn(kOchSub4, 4,     kInt,  &ochSubIndex),
    randomColumn(kOchSub4, 5,     kInt,  &ochSubIndex),
    randomColumn(kOchSub4, 6,     kText, &ochSubIndex),
    randomColumn(kOchSub4, 101,   kInt,  &ochSubIndex),

    // OMS
    readOnlyScalar(kInventory, {3, 1}, kInt,  kView, kindCountStorage<kOms>),
    readOnlyPortColumn (kOmsTable, 1,     kGauge, kView, omsLocator,      &omsIndex),
    readOnlyPortColumn (kOmsTable, 2,     kGauge, kView, omsLocator,      &omsIndex),
    readOnlyPortColumn (kOmsTable, 3,     kText,  kView, omsLocator,      &omsIndex),
    readOnlyPortColumn (kOmsTable, 101,   kInt,   kView, omsLocator,      &omsIndex),
    randomColumn(kOmsSub3, 2,     kInt,  &omsIndex),
    randomColumn(kOmsSub3, 3,     kInt,  &omsIndex),
    randomColumn(kOmsSub3, 4,     kText, &omsIndex),
    randomColumn(kOmsSub4, 2,     kInt,  &omsSubIndex),
    randomColumn(kOmsSub4, 3,     kInt,  &omsSubIndex),
    randomColumn(kOmsSub4, 4,     kText, &omsSubIndex),

    // OTS
    readOnlyScalar(kInventory, {4, 1}, kInt,  kView, kindCountStorage<kOts>),
    readOnlyPortColumn (kOtsTable, 1,     kInt,   kView, otsLocator,      &otsIndex),
    readOnlyPortColumn (kOtsTable, 2,     kGauge, kView, otsLocator,      &otsIndex),
    readOnlyPortColumn (kOtsTable, 3,     kGauge, kView, otsLocator,      &otsIndex),
    readOnlyPortColumn (kOtsTable, 4,     kText,  kView, otsLocator,      &otsIndex),
    readOnlyPortColumn (kOtsTable, 5,     kGauge, kView, otsLocator,      &otsIndex),
    readOnlyPortColumn (kOtsTable, 6,     kGauge, kView, otsLocator,      &otsIndex),
    randomColumn(kOtsSub3, 2,     kInt,  &otsIndex),
    randomColumn(kOtsSub3, 3,     kInt,  &otsIndex),
    randomColumn(kOtsSub3, 4,     kInt,  &otsIndex),
    randomColumn(kOtsSub3, 5,     kInt,  &otsIndex),
    randomColumn(kOtsSub3, 6,     kText, &otsIndex),
    randomColumn(kOtsSub3, 101,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 102,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 103,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 104,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 105,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 106,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 107,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 108,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 109,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 110,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 111,   kInt,  &otsIndex),
    randomColumn(kOtsSub3, 112,   kInt,  &otsIndex),
    randomColumn(kOtsSub4, 2,     kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 3,     kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 4,     kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 5,     kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 6,     kText, &otsSubIndex),
    randomColumn(kOtsSub4, 101,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 102,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 103,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 104,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 105,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 106,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 107,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 108,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 109,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 110,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 111,   kInt,  &otsSubIndex),
    randomColumn(kOtsSub4, 112,   kInt,  &otsSubIndex),

    // OSC
    readOnlyScalar(kInventory, {5, 1}, kInt,  kView, kindCountStorage<kOsc>),
    readOnlyPortColumn (kOscTable, 1,     kInt,   kView, oscLocator,      &oscIndex),
    readOnlyPortColumn (kOscTable, 2,     kGauge, kView, oscLocator,      &oscIndex),
    readOnlyPortColumn (kOscTable, 3,     kGauge, kView, oscLocator,      &oscIndex),
    readOnlyPortColumn (kOscTable, 4,     kText,  kView, oscLocator,      &oscIndex),
    randomColumn(kOscSub3, 2,     kCounter, &oscIndex),
    randomColumn(kOscSub3, 3,     kCounter, &oscIndex),
    randomColumn(kOscSub3, 4,     kCounter, &oscIndex),
    randomColumn(kOscSub3, 5,     kCounter, &oscIndex),
    randomColumn(kOscSub3, 6,     kText,    &oscIndex),
    randomColumn(kOscSub4, 2,     kCounter, &oscSubIndex),
    randomColumn(kOscSub4, 3,     kCounter, &oscSubIndex),
    randomColumn(kOscSub4, 4,     kCounter, &oscSubIndex),
    randomColumn(kOscSub4, 5,     kCounter, &oscSubIndex),
    randomColumn(kOscSub4, 6,     kText,    &oscSubIndex),
};
// clang-format on

static_assert(std::size(portInventoryObjects) == kPortInventoryRows);
// Rows must stay grouped by table, not by column number: column 101 under {2, 3, 1} precedes
// column 2 under {2, 4, 1}, because 3 is less than 4 at an earlier arc. A column inserted out of
// sequence, or listed twice, stops the build.
static_assert(namesAscending(portInventoryObjects));

}  // namespace

// The 99 rows are the selector, 12 for all ports, 19 for OCh, 11 for OMS, 41 for OTS and 15 for
// OSC, counting each group's scalar. In the first fill of the registry they follow 66 rows of
// earlier groups and take slots 66 to 164; a changed count moves the groups behind them.
std::span<const MibObject, kPortInventoryRows> portInventoryRows() {
  return portInventoryObjects;
}

}  // namespace otnsim
