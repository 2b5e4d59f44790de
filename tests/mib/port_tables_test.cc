/*
 * Drives the port inventory tables through in-process Get, GetNext and Set requests, and calls
 * their locators and column readers directly. Writing the selector picks a port profile by the
 * length of the string: one byte gives 40 ports, two bytes give 103, and the tables then serve the
 * records of that profile. The fixture resets the element before each test, so the tables have no
 * rows until a test selects a profile. The expected rows, names and code texts are spelled out per
 * profile and port. Later tests cover what a write changes: the element's own records, which
 * outlast a switch of profile, and never the built-in ones.
 */
#include "mib/port_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/tags.h"
#include "engine/uptime_clock.h"
#include "mib/port_profiles.h"
#include "mib_test_util.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::Binding;
using mibtest::concat;
using mibtest::get;
using mibtest::getOne;
using mibtest::intValue;
using mibtest::Response;
using mibtest::set;
using mibtest::textValue;

// Root of the five inventory tables. Below it, {table, 1, 0} is the count scalar of a table, and
// {table, arc, 1, column} followed by the row index is a cell.
const Arcs kInventory = {1, 3, 6, 1, 4, 1, 7431, 1, 2};

// Instance of column `column` of table `table` (1 all ports, 2 to 5 the kinds)
// at sub-tree arc `arc` (2 the table, 3 and 4 the sub-tables), row `index`.
Arcs cell(uint32_t table, uint32_t arc, uint32_t column, const Arcs& index) {
  // The fixed 1 between arc and column is the entry arc. For example, cell(2, 4, 2, {1, 17})
  // appends 2.4.1.2.1.17 to the root: OCh table, sub-table 4, column 2, port 1, row 17.
  return concat(concat(kInventory, {table, arc, 1, column}), index);
}
// The all-ports table sits at arc 2 of table 1, and its index is the port number alone.
Arcs allPorts(uint32_t column, uint32_t port) {
  return cell(1, 2, column, {port});
}

// GBK port names: two digits, "号", the kind, "端口".
std::string portName(const char* digits, const char* kind) {
  // The GBK characters are written as byte escapes, so the result does not depend on the encoding
  // of this source. Their bytes lie above 0x7F, which makes a built-in name unfit as the value of
  // a Set: the write test below expects badValue for one.
  return std::string(digits) + "\xBA\xC5" + kind + "\xB6\xCB\xBF\xDA";
}

// Adds ways to read a column's row indexes and a table's count scalar, on top of the registry
// set-up and profile selection of the base fixture.
class PortTablesTest : public mibtest::RealMibTest {
 protected:
  // Row indexes a walk of one column finds.
  static std::vector<Arcs> rowsOf(uint32_t table, uint32_t arc, uint32_t column) {
    // A column that does not exist and a column without rows both yield an empty list, because the
    // first GetNext already leaves this root.
    const Arcs root = concat(kInventory, {table, arc, 1, column});
    std::vector<Arcs> rows;
    for (const Binding& b : mibtest::walk(root).bindings) {
      // The walk keeps only names that start with the root, so cutting off root.size() arcs stays
      // inside the name and leaves the index: {port} for a port row, {port, row} in sub-table 4.
      rows.emplace_back(b.name.begin() + static_cast<long>(root.size()), b.name.end());
    }
    return rows;
  }
  // A count that is not a 32-bit value would also read as 0 here, since decoding leaves the number
  // untouched for other tags.
  static uint32_t scalar(uint32_t table) {
    return getOne(concat(kInventory, {table, 1, 0})).number;
  }
};

// Runs before any selector write. A walk of the whole subtree must find the count scalars and
// nothing else, which shows that the columns have no rows yet. OID order puts table 1 first, so
// binding table - 1 belongs to that table.
TEST_F(PortTablesTest, AtStartUpOnlyTheFiveScalarsAnswerAllZero) {
  mibtest::Walk walk = mibtest::walk(kInventory);
  ASSERT_EQ(walk.bindings.size(), 5u);
  for (uint32_t table = 1; table <= 5; ++table) {
    SCOPED_TRACE(table);
    EXPECT_EQ(walk.bindings[table - 1].name, concat(kInventory, {table, 1, 0}));
    EXPECT_EQ(walk.bindings[table - 1].tag, tag::kInteger);
    EXPECT_EQ(walk.bindings[table - 1].number, 0u);
  }
  EXPECT_EQ(getOne(kSelector).bytes, "");
}

// The selector reads back as one byte holding the length written, not as the string itself; after
// an empty write it reads back empty.
TEST_F(PortTablesTest, SelectorLengthChoosesTheProfile) {
  struct Step {
    const char* label;
    VarValue value;
    int32_t status;
    std::string selectorReads;
    uint32_t counts[5];  // total, OCh, OMS, OTS, OSC
    size_t allPortsRows;
  };
  // The values in the steps only point at their text, so the strings need names that live as long
  // as the loop. Temporaries would be gone once the array is built.
  const std::string digit = "7", letter = "x", two = "ab", three = "abc", none;
  // The steps run in order on one element, and each expectation builds on the state before it. The
  // refused INTEGER still reads 3 from the step before, and the empty string takes the rows from
  // 40 to 0 while the counts stay at 40. The last step shows that the tables fill again
  // afterwards.
  const Step steps[] = {
      {"1 byte, a digit", textValue(digit), 0, "\x01", {40, 32, 2, 4, 2}, 40},
      {"2 bytes", textValue(two), 0, "\x02", {103, 80, 8, 10, 5}, 103},
      {"1 byte, a letter", textValue(letter), 0, "\x01", {40, 32, 2, 4, 2}, 40},
      // 3 selects nothing: the tables stay as they were.
      {"3 bytes", textValue(three), 0, "\x03", {40, 32, 2, 4, 2}, 40},
      {"INTEGER", intValue(1), errorStatus::wrongType, "\x03", {40, 32, 2, 4, 2}, 40},
      // The empty string empties the tables; the counts keep the last profile.
      {"0 bytes", textValue(none), 0, "", {40, 32, 2, 4, 2}, 0},
      {"2 bytes again", textValue(two), 0, "\x02", {103, 80, 8, 10, 5}, 103},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    EXPECT_EQ(set({{kSelector, step.value}}).errorStatus, step.status);
    EXPECT_EQ(getOne(kSelector).bytes, step.selectorReads);
    for (uint32_t table = 1; table <= 5; ++table) {
      EXPECT_EQ(scalar(table), step.counts[table - 1]) << "table " << table;
    }
    std::vector<Arcs> rows = rowsOf(1, 2, 1);
    ASSERT_EQ(rows.size(), step.allPortsRows);
    // Row i must be port i + 1, so the ports run from 1 without gaps.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], Arcs{uint32_t(i + 1)});
  }
}

// Each kind continues the numbering where the one before ends. In profile 1, 32 OCh ports take 1
// to 32, 2 OMS ports 33 and 34, 4 OTS ports 35 to 38 and 2 OSC ports 39 and 40. The kind code
// equals the table number, so one field serves both checks.
TEST_F(PortTablesTest, KindTablesUseGlobalPortNumbers) {
  struct Case {
    int profile;
    uint32_t kind;
    uint32_t first, last;
  };
  const Case cases[] = {
      {1, 2, 1, 32}, {1, 3, 33, 34}, {1, 4, 35, 38}, {1, 5, 39, 40},
      {2, 2, 1, 80}, {2, 3, 81, 88}, {2, 4, 89, 98}, {2, 5, 99, 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("profile " + std::to_string(c.profile) + " kind " + std::to_string(c.kind));
    selectProfile(c.profile);
    std::vector<Arcs> expected;
    for (uint32_t port = c.first; port <= c.last; ++port) expected.push_back({port});
    EXPECT_EQ(rowsOf(c.kind, 2, 1), expected);  // the kind table
    EXPECT_EQ(rowsOf(c.kind, 3, 2), expected);  // sub-table 3
    // All-ports column 3 serves the kind code.
    for (uint32_t port = c.first; port <= c.last; ++port) {
      EXPECT_EQ(getOne(allPorts(3, port)).number, c.kind) << port;
    }
  }
}

// Rows are ordered by port, then by sub-row 1 to 17, so the count is ports x 17: 32 x 17 = 544 for
// OCh in profile 1, and 10 x 17 = 170 for OTS in profile 2.
TEST_F(PortTablesTest, SubTableFourHasSeventeenRowsPerPort) {
  struct Case {
    int profile;
    uint32_t kind;
    size_t rows;
    Arcs first, last;
  };
  const Case cases[] = {
      {1, 2, 544, {1, 1}, {32, 17}},  {1, 3, 34, {33, 1}, {34, 17}},  {1, 5, 34, {39, 1}, {40, 17}},
      {2, 2, 1360, {1, 1}, {80, 17}}, {2, 4, 170, {89, 1}, {98, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("profile " + std::to_string(c.profile) + " kind " + std::to_string(c.kind));
    selectProfile(c.profile);
    std::vector<Arcs> rows = rowsOf(c.kind, 4, 2);
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.front(), c.first);
    EXPECT_EQ(rows.back(), c.last);
    // The step from one port to the next: index 16 is the last sub-row of the first port and index
    // 17 the first sub-row of the second. Every case therefore needs at least two ports.
    EXPECT_EQ(rows[16], (Arcs{c.first[0], 17}));
    EXPECT_EQ(rows[17], (Arcs{c.first[0] + 1, 1}));
  }
}

// Reads single cells and checks the tag along with the value, since a column's type is part of
// what a manager sees.
TEST_F(PortTablesTest, RecordsServeTheProfileValues) {
  struct Case {
    int profile;
    Arcs instance;
    uint8_t tag;
    uint32_t number;
    std::string text;
  };
  const std::string date = "20000101000000";
  const Case cases[] = {
      // All-ports columns of OTS port 35, profile 1.
      {1, allPorts(1, 35), tag::kGauge32, 35, ""},
      {1, allPorts(2, 35), tag::kGauge32, 1, ""},
      {1, allPorts(3, 35), tag::kInteger, 4, ""},
      {1, allPorts(4, 35), tag::kInteger, 2, ""},
      {1, allPorts(5, 35), tag::kInteger, 1, ""},
      {1, allPorts(6, 35), tag::kOctetString, 0, "01011100"},
      {1, allPorts(7, 35), tag::kInteger, 2, ""},
      {1, allPorts(8, 35), tag::kInteger, 1, ""},
      {1, allPorts(9, 35), tag::kOctetString, 0, date},
      {1, allPorts(10, 35), tag::kOctetString, 0, portName("01", "ots")},
      {1, allPorts(11, 35), tag::kInteger, 1, ""},
      // OCh: extra4 = position in the group of eight (column 1), extra5 = 1,
      // 2, then 3 by group (column 2), extra3 = 16, 16, ... 1, 1 in group 1.
      {1, cell(2, 2, 1, {7}), tag::kInteger, 7, ""},
      {1, cell(2, 2, 2, {7}), tag::kInteger, 1, ""},
      {1, cell(2, 2, 6, {6}), tag::kInteger, 16, ""},
      {1, cell(2, 2, 6, {7}), tag::kInteger, 1, ""},
      {1, cell(2, 2, 1, {9}), tag::kInteger, 1, ""},
      {1, cell(2, 2, 2, {9}), tag::kInteger, 2, ""},
      {1, cell(2, 2, 6, {9}), tag::kInteger, 0, ""},
      {1, cell(2, 2, 2, {17}), tag::kInteger, 3, ""},
      {1, cell(2, 2, 3, {17}), tag::kGauge32, 0, ""},
      {1, cell(2, 2, 4, {17}), tag::kGauge32, 0, ""},
      {1, cell(2, 2, 5, {32}), tag::kOctetString, 0, portName("32", "och")},
      {2, cell(2, 2, 1, {80}), tag::kInteger, 8, ""},
      {2, cell(2, 2, 2, {80}), tag::kInteger, 3, ""},
      {2, allPorts(7, 80), tag::kInteger, 5, ""},
      {2, allPorts(8, 80), tag::kInteger, 2, ""},
      // OMS: extra3 alternates 0, 1 (column 101).
      {1, cell(3, 2, 101, {33}), tag::kInteger, 0, ""},
      {1, cell(3, 2, 101, {34}), tag::kInteger, 1, ""},
      {1, cell(3, 2, 1, {34}), tag::kGauge32, 0, ""},
      {1, cell(3, 2, 3, {33}), tag::kOctetString, 0, portName("01", "oms")},
      {1, allPorts(10, 33), tag::kOctetString, 0, portName("01", "oms")},
      {2, cell(3, 2, 101, {88}), tag::kInteger, 1, ""},
      {2, allPorts(7, 87), tag::kInteger, 5, ""},
      // OTS: extra5 in column 1; extra3 and extra4 are Gauge32 zeros.
      {1, cell(4, 2, 1, {36}), tag::kInteger, 2, ""},
      {1, cell(4, 2, 1, {37}), tag::kInteger, 1, ""},
      {1, cell(4, 2, 5, {37}), tag::kGauge32, 0, ""},
      {1, cell(4, 2, 6, {37}), tag::kGauge32, 0, ""},
      {2, cell(4, 2, 4, {98}), tag::kOctetString, 0, portName("10", "ots")},
      // OSC: attr8 3.
      {1, allPorts(8, 40), tag::kInteger, 3, ""},
      {2, cell(5, 2, 4, {103}), tag::kOctetString, 0, portName("05", "osc")},
      {2, allPorts(7, 103), tag::kInteger, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mibtest::dotted(c.instance));
    selectProfile(c.profile);
    // Decoding fills either the number or the bytes, depending on the tag. Comparing both also
    // checks that the unused one stayed at 0 or empty.
    Binding binding = getOne(c.instance);
    EXPECT_EQ(binding.tag, c.tag);
    EXPECT_EQ(binding.number, c.number);
    EXPECT_EQ(binding.bytes, c.text);
  }
}

// Samples ports mostly at the ends of each run, where a pattern starts or stops. In profile 1,
// port 9 reads 01020305 and port 12 reads 01020308, then port 13 starts over at 01020505. The
// question marks are literal characters of the expected text. Ports 89 and 90 of profile 2 share a
// text, so it does not identify a port.
TEST_F(PortTablesTest, CodeTextsFollowThePatternsOfEachRun) {
  struct Case {
    int profile;
    uint32_t port;
    const char* codeText;
  };
  const Case cases[] = {
      {1, 1, "01021000"},   {1, 8, "01021700"},   {1, 9, "01020305"},   {1, 12, "01020308"},
      {1, 13, "01020505"},  {1, 16, "01020508"},  {1, 17, "01020101"},  {1, 24, "01020108"},
      {1, 25, "01020701"},  {1, 32, "01020708"},  {1, 33, "02010900"},  {1, 34, "02030100"},
      {1, 36, "01011100"},  {1, 37, "01010900"},  {1, 38, "01010700"},  {1, 39, "01011600"},
      {1, 40, "0101??00"},  {2, 1, "01030100"},   {2, 8, "01030800"},   {2, 9, "02010105"},
      {2, 12, "02010108"},  {2, 13, "02010305"},  {2, 16, "02010308"},  {2, 17, "02010901"},
      {2, 32, "02030108"},  {2, 33, "02011101"},  {2, 48, "02030308"},  {2, 49, "02011301"},
      {2, 72, "02011508"},  {2, 80, "02030708"},  {2, 81, "02010900"},  {2, 88, "02030700"},
      {2, 89, "01020300"},  {2, 90, "01020300"},  {2, 98, "01011500"},  {2, 99, "01021100"},
      {2, 100, "01021?00"}, {2, 101, "01021200"}, {2, 103, "01021400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("profile " + std::to_string(c.profile) + " port " + std::to_string(c.port));
    selectProfile(c.profile);
    EXPECT_EQ(getOne(allPorts(6, c.port)).bytes, c.codeText);
  }
}

// The number in a name restarts at 01 for each kind, while the row index goes on counting. Port 98
// of profile 2 is the tenth OTS port, 98 - 89 + 1 = 10, and is named with 10.
TEST_F(PortTablesTest, NamesNumberPortsWithinTheirKind) {
  selectProfile(2);
  struct Kind {
    uint32_t first, last;
    const char* name;
  };
  const Kind kinds[] = {{1, 80, "och"}, {81, 88, "oms"}, {89, 98, "ots"}, {99, 103, "osc"}};
  for (const Kind& kind : kinds) {
    for (uint32_t port = kind.first; port <= kind.last; ++port) {
      SCOPED_TRACE(port);
      // Two digits and the terminator. The highest number within a kind is 80, so nothing is cut
      // off.
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02u", port - kind.first + 1);
      EXPECT_EQ(getOne(allPorts(10, port)).bytes, portName(digits, kind.name));
    }
  }
}

// Walks the column instead of reading chosen ports, so the number of OSC rows, 2 or 5, is checked
// together with the value.
TEST_F(PortTablesTest, OscColumnOneReads1510InEveryRow) {
  for (int profile : {1, 2}) {
    SCOPED_TRACE(profile);
    selectProfile(profile);
    mibtest::Walk walk = mibtest::walk(concat(kInventory, {5, 2, 1, 1}));
    EXPECT_EQ(walk.bindings.size(), profile == 1 ? 2u : 5u);
    for (const Binding& b : walk.bindings) {
      EXPECT_EQ(b.tag, tag::kInteger);
      EXPECT_EQ(b.number, 1510u);
    }
  }
}

// Tells the two ways to miss apart. A registered column without the requested row answers
// noSuchInstance, which covers a port of another kind, sub-row 18, and an index that is too short
// or too long. A column that is not registered answers noSuchObject. Either way the error status
// stays 0, because the exception travels as the tag of the binding.
TEST_F(PortTablesTest, InstancesOutsideTheInventoryAreNotServed) {
  selectProfile(1);
  struct Case {
    Arcs instance;
    uint8_t tag;
  };
  const Case cases[] = {
      {allPorts(1, 0), tag::kNoSuchInstance},         {allPorts(1, 41), tag::kNoSuchInstance},
      {cell(2, 2, 1, {33}), tag::kNoSuchInstance},    {cell(3, 2, 1, {1}), tag::kNoSuchInstance},
      {cell(2, 4, 2, {1, 18}), tag::kNoSuchInstance}, {cell(2, 4, 2, {1}), tag::kNoSuchInstance},
      {cell(2, 3, 2, {1, 1}), tag::kNoSuchInstance},  {allPorts(12, 1), tag::kNoSuchObject},
      {cell(3, 2, 4, {33}), tag::kNoSuchObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mibtest::dotted(c.instance));
    Response response = get({c.instance});
    EXPECT_EQ(response.errorStatus, 0);
    EXPECT_EQ(response.bindings[0].tag, c.tag);
  }
}

// Calls the locators with hand-made objects, without going through the registry, so that column
// numbers no registry entry has can be tried as well.
TEST_F(PortTablesTest, LocatorsRefuseRowsAndColumnsTheyDoNotServe) {
  selectProfile(1);
  struct Case {
    ColumnLocator locator;
    uint32_t column;
    uint32_t port;
    bool found;
  };
  const Case cases[] = {
      {allPortsLocator, 1, 1, true},  {allPortsLocator, 11, 40, true},
      {allPortsLocator, 0, 1, false}, {allPortsLocator, 12, 1, false},
      {allPortsLocator, 1, 0, false}, {allPortsLocator, 1, 41, false},
      {ochLocator, 6, 32, true},      {ochLocator, 7, 32, false},
      {ochLocator, 1011, 32, true},   {ochLocator, 1012, 32, false},
      {ochLocator, 1, 33, false},     {omsLocator, 101, 33, true},
      {omsLocator, 4, 33, false},     {omsLocator, 1001, 32, false},
      {otsLocator, 6, 38, true},      {otsLocator, 7, 38, false},
      {oscLocator, 4, 40, true},      {oscLocator, 5, 40, false},
      {oscLocator, 1, 41, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + " port " + std::to_string(c.port));
    MibObject object;
    // Only the last arc matters to the locator, which takes the column from it. The arcs before it
    // are filler, and further down a name of one arc is enough.
    object.name = oid({1, 3, 6, 1, c.column});
    InstanceIndex row;
    row.subIds[0] = c.port;
    row.count = 1;
    const StorageRef storage = c.locator(&object, &row, Intent::kRead);
    EXPECT_EQ(storage.address != nullptr, c.found);
    EXPECT_FALSE(storage.allocated);
  }
  // The kind locators' 1000-range columns name the common fields.
  MibObject own, common;
  // Column 5 of the OCh table and common column 10, reached as 1010, are both the port name. Equal
  // addresses show one stored field behind two columns, so a write through one is seen through the
  // other.
  own.name = oid({5});
  common.name = oid({1010});
  InstanceIndex row;
  row.subIds[0] = 3;
  row.count = 1;
  EXPECT_EQ(ochLocator(&own, &row, Intent::kRead).address,
            ochLocator(&common, &row, Intent::kRead).address);
}

// Every column served by a port locator has a reader, and the reader gives
// the storage the locator gives for a read, row by row: across both
// profiles and their ends, rows outside the inventory and past a copy's
// numbering, longer and empty indexes, with and without records of the
// element's own, and after selector 0 (no rows, the same records).
TEST_F(PortTablesTest, ColumnReadersGiveWhatTheLocatorsGive) {
  // Collected from the registry by locator, so a port column added later is covered too and has to
  // be counted in the assertion below.
  std::vector<const MibObject*> columns;
  for (int32_t i = 0; i < objectCount(); ++i) {
    const MibObject* object = registryEntry(i);
    if (object->locator == allPortsLocator || object->locator == ochLocator ||
        object->locator == omsLocator || object->locator == otsLocator ||
        object->locator == oscLocator) {
      EXPECT_EQ(object->reader, portColumnReader)
          << mibtest::dotted(Arcs(object->name.subIds, object->name.subIds + object->name.count));
      columns.push_back(object);
    }
  }
  ASSERT_EQ(columns.size(), 11u + 6 + 4 + 6 + 4);
  ColumnReader reader;
  // Has to come before the first profile selection of this test, because a reader exists only once
  // a profile has been served.
  EXPECT_FALSE(portColumnReader(columns[0], &reader));  // no profile served yet

  std::vector<InstanceIndex> rows;
  // Ports on both sides of the kind boundaries in either profile, then values that would turn into
  // a valid port if cut to 16 bits: 0x10001 would become port 1. Each port also appears with a
  // second arc, an index longer than these tables use.
  for (const uint32_t port :
       {0u,  1u,  2u,  31u,  32u,  33u,  34u,     38u,      39u,      40u,        41u,
        80u, 81u, 99u, 100u, 103u, 104u, 0xFFFFu, 0x10000u, 0x10001u, 0xFFFFFFFFu}) {
    rows.push_back(InstanceIndex{{port}, 1});
    rows.push_back(InstanceIndex{{port, 17}, 2});
  }
  rows.push_back(InstanceIndex{{}, 0});
  // Port 5 exists in both profiles, so only the negative count marks this index as bad. A reader
  // that looked at the arc alone would differ from the locator here.
  rows.push_back(InstanceIndex{{5}, -1});

  struct Stage {
    const char* label;
    int selector;  // the length of the selector written
    const char* write;
  };
  // The order matters. Profile 1 is visited again after it was written and after profile 2 was
  // served, so the reader must find the written records and not the built-in ones.
  const Stage stages[] = {
      {"profile 1", 1, nullptr},         {"profile 1, written", 1, "west"},
      {"profile 2", 2, nullptr},         {"profile 2, written", 2, "east"},
      {"back at profile 1", 1, nullptr}, {"selector 0", 0, nullptr},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.label);
    selectProfile(stage.selector);
    if (stage.write != nullptr) {
      // The statuses are not checked. Port 103 has no row in profile 1, so its write takes effect
      // only in the profile 2 stage.
      for (const uint32_t port : {1u, 33u, 39u, 40u, 103u}) {
        set({{allPorts(10, port), textValue(std::string(stage.write) + std::to_string(port))}});
      }
    }
    for (const MibObject* column : columns) {
      SCOPED_TRACE(
          mibtest::dotted(Arcs(column->name.subIds, column->name.subIds + column->name.count)));
      // Each stage asks for the reader again after the selection and the writes, so none is
      // carried across a change of storage.
      ASSERT_TRUE(portColumnReader(column, &reader));
      for (const InstanceIndex& row : rows) {
        SCOPED_TRACE("port " + std::to_string(row.subIds[0]) + " of " + std::to_string(row.count));
        const StorageRef expected = column->locator(column, &row, Intent::kRead);
        EXPECT_FALSE(expected.allocated);
        // Compares addresses, not values: the reader must reach the very same storage, and must
        // give null exactly where the locator does. The capacity means something only when there
        // is a row.
        EXPECT_EQ(reader.read(reader, row), expected.address);
        if (expected.address != nullptr) {
          EXPECT_EQ(reader.capacity, expected.capacity);
        }
      }
    }
  }
  // A column the table does not have, and another locator, have none.
  MibObject unknown = *columns[0];
  unknown.name.subIds[unknown.name.count - 1] = 12;
  EXPECT_FALSE(portColumnReader(&unknown, &reader));
  unknown.locator = [](const MibObject*, const InstanceIndex*, Intent) { return StorageRef{}; };
  EXPECT_FALSE(portColumnReader(&unknown, &reader));
}

// The numbers come from a shared random source, so they depend on the order of the draws and not
// on the instance read. After a reseed the first draw gives 365, the second 1216 and the third
// 5415.
TEST_F(PortTablesTest, SubTablesAnswerTheDateTextAndFreshDraws) {
  selectProfile(2);
  const Arcs number = cell(2, 3, 2, {1});
  const Arcs text = cell(5, 4, 6, {103, 17});
  const Arcs sysUpTime0 = {1, 3, 6, 1, 2, 1, 1, 3, 0};

  // The clock reading of sysUpTime (and of its coldStart) reseeds the source.
  Response response = get({sysUpTime0, number, cell(4, 4, 112, {98, 17}), cell(5, 3, 5, {99})});
  ASSERT_EQ(response.bindings.size(), 4u);
  EXPECT_EQ(response.bindings[1].number, 365u);
  EXPECT_EQ(response.bindings[2].number, 1216u);
  EXPECT_EQ(response.bindings[3].tag, tag::kCounter32);
  EXPECT_EQ(response.bindings[3].number, 5415u);

  // Called for its side effect: it reseeds the source, so the draws start again at 365. The text
  // read between the two numbers must not use one up, or the last line would see 5415 instead of
  // 1216.
  getOne(sysUpTime0);
  EXPECT_EQ(getOne(number).number, 365u);
  EXPECT_EQ(getOne(text).bytes, "20000803143030");  // no draw
  EXPECT_EQ(getOne(number).number, 1216u);
}

TEST_F(PortTablesTest, WritesChangeTheProfileRecordsAndSurviveSwitches) {
  // A reference to the built-in record of OCh port 1 and a copy of it from before any write.
  // Comparing the two at the end reveals a Set that wrote through to the built-in profile.
  const PortRecord& och1 = portProfile(1)->kinds[0].records[0];
  const PortRecord saved = och1;

  selectProfile(1);
  EXPECT_EQ(set({{allPorts(4, 1), intValue(5)}}).errorStatus, 0);
  EXPECT_EQ(set({{allPorts(10, 1), textValue("east line 1")}}).errorStatus, 0);
  VarValue gauge = intValue(9);
  // The column is served as Gauge32, so the value has to carry that tag instead of INTEGER.
  gauge.tag = tag::kGauge32;
  EXPECT_EQ(set({{cell(2, 2, 4, {1}), gauge}}).errorStatus, 0);
  // Written through the all-ports table and read through the OCh table: both show the same record.
  EXPECT_EQ(getOne(cell(2, 2, 5, {1})).bytes, "east line 1");

  selectProfile(2);  // its own records
  EXPECT_EQ(getOne(allPorts(4, 1)).number, 2u);
  EXPECT_EQ(getOne(allPorts(10, 1)).bytes, portName("01", "och"));

  selectProfile(1);
  EXPECT_EQ(getOne(allPorts(4, 1)).number, 5u);
  EXPECT_EQ(getOne(cell(2, 2, 5, {1})).bytes, "east line 1");
  EXPECT_EQ(getOne(cell(2, 2, 4, {1})).number, 9u);

  // Read-only columns and names that are not NVT ASCII are refused.
  EXPECT_NE(set({{allPorts(6, 1), textValue("x")}}).errorStatus, 0);
  EXPECT_EQ(set({{allPorts(10, 1), textValue(portName("01", "och"))}}).errorStatus,
            errorStatus::badValue);
  // Plain ASCII, so this name is refused for its length of 128, whereas the one before is refused
  // for its bytes.
  EXPECT_EQ(set({{allPorts(10, 1), textValue(std::string(128, 'n'))}}).errorStatus,
            errorStatus::badValue);
  // A refused Set leaves the stored name as it was.
  EXPECT_EQ(getOne(cell(2, 2, 5, {1})).bytes, "east line 1");

  // The element wrote its own copy: the built-in profile is as it was.
  EXPECT_EQ(och1.attr4, saved.attr4);
  EXPECT_EQ(och1.extra2, saved.extra2);
  EXPECT_EQ(och1.portName.view(), saved.portName.view());
}

// A Set that switches the profile and writes a port in one request commits
// every binding to the object its test pass located, in either order: port
// 35 is profile 1's first OTS port when tested, and profile 2's port 35 (an
// OCh port) is never written.
TEST_F(PortTablesTest, SetCommitsToTheStorageItsTestLocated) {
  const std::string profile2Name = portName("35", "och");
  const std::string twoBytes = "ab";
  const std::string renamed = "renamed";
  for (const bool selectorFirst : {true, false}) {
    SCOPED_TRACE(selectorFirst ? "selector first" : "port first");
    // The first pass leaves port 35 of profile 1 renamed. Without the reset, the last check of the
    // second pass would succeed even if its own write had gone elsewhere.
    resetProcessElement();
    selectProfile(1);
    const std::pair<Arcs, VarValue> selector = {kSelector, textValue(twoBytes)};
    const std::pair<Arcs, VarValue> name = {allPorts(10, 35), textValue(renamed)};
    const Response response = selectorFirst ? set({selector, name}) : set({name, selector});
    EXPECT_EQ(response.errorStatus, 0);

    // The selector has taken effect, so port 35 is now the OCh port of profile 2 and must still
    // have its built-in name. Only back in profile 1 does the new name show.
    EXPECT_EQ(getOne(kSelector).bytes, "\x02");
    EXPECT_EQ(getOne(allPorts(3, 35)).number, static_cast<uint32_t>(kOch));
    EXPECT_EQ(getOne(allPorts(10, 35)).bytes, profile2Name);
    selectProfile(1);
    EXPECT_EQ(getOne(allPorts(3, 35)).number, static_cast<uint32_t>(kOts));
    EXPECT_EQ(getOne(allPorts(10, 35)).bytes, "renamed");
  }
}

}  // namespace
}  // namespace otnsim
