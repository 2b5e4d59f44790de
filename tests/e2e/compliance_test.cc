// The standard-conforming answers an element can choose, seen by net-snmp's
// clients: SNMPv1 without SNMPv2 exceptions, and GetBulk answers cut to fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

const std::string kInventory = "1.3.6.1.4.1.7431.1.2";
const std::string kPortNames = kInventory + ".1.2.1.10";  // all-ports table, name column
constexpr int kPorts = 40;                                // in profile 1

// The OIDs a client printed, without the endOfMibView that ends a walk.
std::vector<std::string> oidsOf(const ToolResult& result) {
  std::vector<std::string> oids;
  for (const PrintedBinding& binding : result.bindings) {
    if (binding.type != "endOfMibView") oids.push_back(binding.oid);
  }
  return oids;
}

// A port name of the longest text a column holds: 127 bytes.
std::string longName(int port) {
  char head[16];
  std::snprintf(head, sizeof head, "port %02d ", port);
  return head + std::string(127 - 8, 'n');
}

class ComplianceTest : public AgentTest {
 protected:
  std::string agent() const { return agentAddress() + ":" + std::to_string(agentPort_); }

  // Selects profile 1 and gives all its ports long names, eight per Set.
  void fillPortsWithLongNames() {
    ASSERT_EQ(snmp().set(kMarlin, {kProfileSelector, "s", "1"}).exitCode, 0);
    for (int first = 1; first <= kPorts; first += 8) {
      std::vector<std::string> triples;
      for (int port = first; port < first + 8; ++port) {
        triples.insert(triples.end(),
                       {kPortNames + "." + std::to_string(port), "s", longName(port)});
      }
      ToolResult set = snmp().set(kMarlin, triples);
      ASSERT_EQ(set.exitCode, 0) << set.err;
    }
  }
};

// With `compliance standard`, an SNMPv1 manager meets no SNMPv2 exception:
// a missing object is noSuchName, and a walk of the whole MIB ends at the
// end of the view as SNMPv1 ends it, with every instance the SNMPv2c walk
// returns.
TEST_F(ComplianceTest, StandardVersion1AnswersCarryNoExceptions) {
  ASSERT_NO_FATAL_FAILURE(startAgent("compliance standard\n"));
  ToolResult missing = snmp().run("snmpget", kFullView, {agent(), "1.3.6.1.2.1.1.99.0"}, "1");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(missing.errorStatus, "noSuchName") << missing.err;
  EXPECT_TRUE(missing.bindings.empty()) << missing.out;

  ASSERT_EQ(snmp().set(kMarlin, {kProfileSelector, "s", "1"}).exitCode, 0);
  ToolResult v1 = snmp().run("snmpwalk", kFullView, {agent(), ".1"}, "1");
  EXPECT_EQ(v1.exitCode, 0) << v1.err;
  EXPECT_EQ(v1.err, "");
  EXPECT_TRUE(v1.out.ends_with("\nEnd of MIB\n"))
      << v1.out.substr(v1.out.size() > 200 ? v1.out.size() - 200 : 0);
  for (const PrintedBinding& binding : v1.bindings) {
    EXPECT_TRUE(binding.type != "noSuchObject" && binding.type != "noSuchInstance" &&
                binding.type != "endOfMibView")
        << binding.oid << " " << binding.type;
  }
  ToolResult v2c = snmp().walk(kFullView, ".1");
  ASSERT_EQ(v2c.exitCode, 0) << v2c.err;
  ASSERT_GT(v2c.bindings.size(), 5000u);
  EXPECT_EQ(oidsOf(v1), oidsOf(v2c));
}

// A GetBulk walk with 50 repetitions over ports with 127-byte names: as
// designed it stops at the first tooBig; with `bulkOverflow trim` it returns
// every instance that a GetNext walk returns, long names included.
TEST_F(ComplianceTest, TrimmedBulkWalkReturnsEveryPortWithLongNames) {
  struct Case {
    const char* config;
    bool complete;
  };
  const Case cases[] = {{"", false}, {"bulkOverflow trim\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_NO_FATAL_FAILURE(startAgent(c.config));
    ASSERT_NO_FATAL_FAILURE(fillPortsWithLongNames());
    ToolResult bulk = snmp().run("snmpbulkwalk", kMarlin, {"-Cr50", agent(), kInventory});
    if (!c.complete) {
      EXPECT_NE(bulk.exitCode, 0);
      EXPECT_EQ(bulk.errorStatus, "tooBig") << bulk.err;
      continue;
    }
    EXPECT_EQ(bulk.exitCode, 0) << bulk.err;
    EXPECT_EQ(bulk.err, "");
    ToolResult walk = snmp().walk(kMarlin, kInventory);
    ASSERT_EQ(walk.exitCode, 0) << walk.err;
    ASSERT_GT(walk.bindings.size(), 5000u);
    EXPECT_EQ(oidsOf(bulk), oidsOf(walk));
    int names = 0;
    for (const PrintedBinding& binding : bulk.bindings) {
      if (!binding.oid.starts_with(kPortNames + ".")) continue;
      const int port = std::stoi(binding.oid.substr(kPortNames.size() + 1));
      EXPECT_EQ(hexBytes(binding.bytes), hexBytes(longName(port))) << binding.oid;
      ++names;
    }
    EXPECT_EQ(names, kPorts);
  }
}

}  // namespace
}  // namespace otnsim::e2e
