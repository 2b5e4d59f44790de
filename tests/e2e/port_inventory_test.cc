// The port inventory under 1.3.6.1.4.1.7431.1.2 as the profile selector
// fills and empties it, and a walk of the whole MIB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

const std::string kInventory = "1.3.6.1.4.1.7431.1.2";
constexpr int kSubRows = 17;  // second index of every sub-table 4

// One port kind: its arc under the inventory, the columns of its table and
// those of its two sub-tables, its table's port-name column, and its name.
struct KindColumns {
  uint32_t arc;
  std::vector<uint32_t> table;
  std::vector<uint32_t> sub;
  uint32_t nameColumn;
  const char* name;
};

std::vector<uint32_t> range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> all;
  for (uint32_t i = first; i <= last; ++i) all.push_back(i);
  return all;
}

std::vector<uint32_t> otsSubColumns() {
  std::vector<uint32_t> columns = {2, 3, 4, 5, 6};
  for (uint32_t c = 101; c <= 112; ++c) columns.push_back(c);
  return columns;
}

const KindColumns kKinds[] = {
    // arc  table columns        sub-table columns        name column  kind
    {2, {1, 2, 3, 4, 5, 6}, {2, 3, 4, 5, 6, 101}, 5, "och"},
    {3, {1, 2, 3, 101}, {2, 3, 4}, 3, "oms"},
    {4, {1, 2, 3, 4, 5, 6}, otsSubColumns(), 4, "ots"},
    {5, {1, 2, 3, 4}, {2, 3, 4, 5, 6}, 4, "osc"},
};

// Every instance of the inventory, in OID order, for the given ports per kind
// (OCh, OMS, OTS, OSC; global port numbers run through the kinds in order).
// For profile 1 (32, 2, 4, 2 = 40 ports) that adds up to 5645:
//   total-ports and the four count scalars                    5
//   all-ports table, 11 columns x 40 ports                  440
//   OCh: table 6 x 32, sub-table 3 6 x 32, 4: 6 x 32 x 17   192 + 192 + 3264
//   OMS: table 4 x 2,  sub-table 3 3 x 2,  4: 3 x 2 x 17      8 +   6 +  102
//   OTS: table 6 x 4,  sub-table 3 17 x 4, 4: 17 x 4 x 17    24 +  68 + 1156
//   OSC: table 4 x 2,  sub-table 3 5 x 2,  4: 5 x 2 x 17      8 +  10 +  170
// and for profile 2 (80, 8, 10, 5 = 103 ports) to 14312.
std::vector<std::string> expectedInventory(const std::vector<uint32_t>& ports) {
  const std::string base = kInventory + ".";
  uint32_t total = 0;
  for (uint32_t count : ports) total += count;
  std::vector<std::string> oids = {base + "1.1.0"};
  for (uint32_t column : range(1, 11)) {
    for (uint32_t port : range(1, total)) {
      oids.push_back(base + "1.2.1." + std::to_string(column) + "." + std::to_string(port));
    }
  }
  uint32_t first = 1;
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    const KindColumns& kind = kKinds[k];
    std::vector<uint32_t> own = range(first, first + ports[k] - 1);
    std::string subtree = base + std::to_string(kind.arc) + ".";
    oids.push_back(subtree + "1.0");
    for (uint32_t column : kind.table) {
      for (uint32_t port : own) {
        oids.push_back(subtree + "2.1." + std::to_string(column) + "." + std::to_string(port));
      }
    }
    for (uint32_t column : kind.sub) {
      for (uint32_t port : own) {
        oids.push_back(subtree + "3.1." + std::to_string(column) + "." + std::to_string(port));
      }
    }
    for (uint32_t column : kind.sub) {
      for (uint32_t port : own) {
        for (int j = 1; j <= kSubRows; ++j) {
          oids.push_back(subtree + "4.1." + std::to_string(column) + "." + std::to_string(port) +
                         "." + std::to_string(j));
        }
      }
    }
    first += ports[k];
  }
  return oids;
}

// A port's name as the profiles hold it: "NN号kind端口" in GBK.
std::string portName(int numberInKind, const char* kind) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02d", numberInKind);
  return std::string(digits) + "\xBA\xC5" + kind + "\xB6\xCB\xBF\xDA";
}

// The first position where two OID lists differ, or nothing.
std::optional<size_t> firstDifference(const std::vector<std::string>& got,
                                      const std::vector<std::string>& want) {
  for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
    if (i >= got.size() || i >= want.size() || got[i] != want[i]) return i;
  }
  return std::nullopt;
}

std::string at(const std::vector<std::string>& oids, size_t i) {
  return i < oids.size() ? oids[i] : "(end)";
}

// Strictly ascending in OID order (arc by arc, numerically).
bool ascending(const OidArcs& before, const OidArcs& after) {
  return std::lexicographical_compare(before.begin(), before.end(), after.begin(), after.end());
}

class PortInventoryTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startAgent());
  }
};

TEST_F(PortInventoryTest, SelectorFillsAndEmptiesTheTables) {
  struct Step {
    const char* selector;          // written with snmpset as a string; nullptr: none
    std::vector<uint32_t> rows;    // ports with rows, per kind
    std::vector<int64_t> scalars;  // total ports, then the four kind counts
    std::string selectorReads;
  };
  const Step steps[] = {
      {nullptr, {0, 0, 0, 0}, {0, 0, 0, 0, 0}, ""},         // at start-up
      {"1", {32, 2, 4, 2}, {40, 32, 2, 4, 2}, "\x01"},      // any 1-byte string
      {"ab", {80, 8, 10, 5}, {103, 80, 8, 10, 5}, "\x02"},  // any 2-byte string
      {"", {0, 0, 0, 0}, {103, 80, 8, 10, 5}, ""},          // counts keep their values
      {"z", {32, 2, 4, 2}, {40, 32, 2, 4, 2}, "\x01"},
      {"xyz", {32, 2, 4, 2}, {40, 32, 2, 4, 2}, "\x03"},  // selects nothing
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.selector == nullptr ? "start-up"
                                          : std::string("selector \"") + step.selector + "\"");
    if (step.selector != nullptr) {
      ToolResult set = snmp().set(kMarlin, {kProfileSelector, "s", step.selector});
      ASSERT_EQ(set.exitCode, 0) << set.err;
    }
    ToolResult selector = snmp().get(kMarlin, {kProfileSelector});
    ASSERT_EQ(selector.bindings.size(), 1u) << selector.out << selector.err;
    EXPECT_EQ(hexBytes(selector.bindings[0].bytes), hexBytes(step.selectorReads));

    ToolResult walk = snmp().bulkWalk(kMarlin, kInventory);
    ASSERT_EQ(walk.exitCode, 0) << walk.err;
    std::vector<std::string> got;
    std::map<std::string, const PrintedBinding*> byOid;
    for (const PrintedBinding& binding : walk.bindings) {
      got.push_back(binding.oid);
      byOid[binding.oid] = &binding;
    }
    std::vector<std::string> want = expectedInventory(step.rows);
    if (std::optional<size_t> i = firstDifference(got, want)) {
      ADD_FAILURE() << "walk returned " << got.size() << " bindings, expected " << want.size()
                    << "; first difference at " << *i << ": got " << at(got, *i) << ", expected "
                    << at(want, *i);
      continue;
    }

    const char* scalarOids[] = {".1.1.0", ".2.1.0", ".3.1.0", ".4.1.0", ".5.1.0"};
    for (size_t i = 0; i < std::size(scalarOids); ++i) {
      EXPECT_EQ(byOid.at(kInventory + scalarOids[i])->number, step.scalars[i]) << scalarOids[i];
    }
    // All-ports columns 1 (the global number) and 3 (the kind code), the
    // kind table's name column against all-ports column 10, and OSC column 1.
    uint32_t port = 1;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      for (uint32_t n = 1; n <= step.rows[k]; ++n, ++port) {
        std::string p = "." + std::to_string(port);
        std::string kind = kInventory + "." + std::to_string(kKinds[k].arc);
        SCOPED_TRACE("port " + std::to_string(port));
        EXPECT_EQ(byOid.at(kInventory + ".1.2.1.1" + p)->number, port);
        EXPECT_EQ(byOid.at(kInventory + ".1.2.1.3" + p)->number, kKinds[k].arc);
        std::string name = byOid.at(kInventory + ".1.2.1.10" + p)->bytes;
        EXPECT_EQ(hexBytes(name), hexBytes(portName(static_cast<int>(n), kKinds[k].name)));
        EXPECT_EQ(byOid.at(kind + ".2.1." + std::to_string(kKinds[k].nameColumn) + p)->bytes, name);
        if (kKinds[k].arc == 5) {
          EXPECT_EQ(byOid.at(kind + ".2.1.1" + p)->number, 1510);
        }
      }
    }
  }

  ToolResult integer = snmp().set(kMarlin, {kProfileSelector, "i", "1"});
  EXPECT_EQ(integer.errorStatus, "wrongType") << integer.err;
}

// A walk from the root with the full view, over profile 1, ends cleanly and
// meets every instance exactly once: 26 in the system group (8 scalars and
// 3 x 3 in sysORTable), the snmp group (8) and snmpSetSerialNo, 130 in the routing-interface table,
// 98 placeholders, the profile selector, and the 5645 of the inventory.
TEST_F(PortInventoryTest, WholeMibWalkEndsCleanly) {
  ASSERT_EQ(snmp().set(kMarlin, {kProfileSelector, "s", "1"}).exitCode, 0);
  ToolResult walk = snmp().walk(kFullView, ".1");
  EXPECT_EQ(walk.exitCode, 0) << walk.err;
  EXPECT_EQ(walk.err, "");
  ASSERT_GE(walk.bindings.size(), 2u) << walk.out;
  // net-snmp prints the endOfMibView that ends the walk, under the last name.
  const PrintedBinding end = walk.bindings.back();
  walk.bindings.pop_back();
  EXPECT_EQ(end.type, "endOfMibView");
  EXPECT_EQ(end.oid, walk.bindings.back().oid);
  EXPECT_EQ(walk.bindings.front().oid, kSysDescr);
  OidArcs previous;
  for (const PrintedBinding& binding : walk.bindings) {
    OidArcs arcs = parseOid(binding.oid);
    ASSERT_TRUE(ascending(previous, arcs)) << binding.oid << " after " << oidText(previous);
    EXPECT_TRUE(binding.type != "noSuchObject" && binding.type != "noSuchInstance" &&
                binding.type != "endOfMibView")
        << binding.oid << " " << binding.type;
    previous = arcs;
  }
  EXPECT_EQ(walk.bindings.size(), 26u + 130u + 98u + 1u + 5645u);
}

// Every reading of the uptime clock reseeds the sub-tables' random source, so
// the draws after a sysUpTime read always start 365, 1216, 5415; text
// columns read a fixed date.
TEST_F(PortInventoryTest, SubTableDrawsRestartAfterEveryUpTimeRead) {
  ASSERT_EQ(snmp().set(kMarlin, {kProfileSelector, "s", "1"}).exitCode, 0);
  const std::string numeric = kInventory + ".2.3.1.2.1";     // OCh sub-table 3, port 1
  const std::string sub4 = kInventory + ".4.4.1.101.35.17";  // OTS sub-table 4, (35, 17)
  const std::string text = kInventory + ".5.4.1.6.40.3";     // OSC sub-table 4, text column
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ToolResult read = snmp().get(kMarlin, {kSysUpTime, numeric, sub4, text, numeric});
    ASSERT_EQ(read.bindings.size(), 5u) << read.out << read.err;
    EXPECT_EQ(read.bindings[1].number, 365);
    EXPECT_EQ(read.bindings[2].number, 1216);
    EXPECT_EQ(read.bindings[3].bytes, "20000803143030");
    EXPECT_EQ(read.bindings[4].number, 5415);
  }
}

}  // namespace
}  // namespace otnsim::e2e
