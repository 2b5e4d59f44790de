// The system group, its views, and snmpSetSerialNo, driven with net-snmp's
// clients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

// The default sysName: "网管调试样机" in GBK.
const std::string kDefaultSysName = "\xCD\xF8\xB9\xDC\xB5\xF7\xCA\xD4\xD1\xF9\xBB\xFA";

// Keeps the order and any duplicates of the output, so comparing the result with a list also
// checks the order of a walk.
std::vector<std::string> oidsOf(const ToolResult& result) {
  std::vector<std::string> oids;
  for (const PrintedBinding& binding : result.bindings) oids.push_back(binding.oid);
  return oids;
}

class SystemGroupTest : public AgentTest {
 protected:
  // Runs before each test, so every test starts with an agent of its own and may rely on start-up
  // values such as serial number 0. The extra configuration line adds a community that can only
  // read.
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startAgent("community read reader\n"));
  }

  // Uses EXPECT because ASSERT needs a function returning void. The -1 for a missing binding lies
  // outside the object's range and so also fails the caller's comparison.
  int64_t serialNo() {
    ToolResult read = snmp().get(kMarlin, {kSetSerialNo});
    EXPECT_EQ(read.bindings.size(), 1u) << read.out << read.err;
    return read.bindings.empty() ? -1 : read.bindings[0].number;
  }
};

// A Set succeeds only when it names the current value, which then goes up by one: 0 is accepted
// and leaves 1, a second 0 is refused, 1 is accepted and leaves 2.
TEST_F(SystemGroupTest, SetSerialNoIsTestAndIncr) {
  EXPECT_EQ(serialNo(), 0);

  ToolResult first = snmp().set(kMarlin, {kSetSerialNo, "i", "0"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.bindings.size(), 1u);
  EXPECT_EQ(first.bindings[0].number, 0) << "the response carries the value sent";
  EXPECT_EQ(serialNo(), 1);

  ToolResult stale = snmp().set(kMarlin, {kSetSerialNo, "i", "0"});
  EXPECT_EQ(stale.errorStatus, "inconsistentValue") << stale.err;
  // Reading again shows that the refused Set did not advance the number.
  EXPECT_EQ(serialNo(), 1);

  ToolResult current = snmp().set(kMarlin, {kSetSerialNo, "i", "1"});
  EXPECT_EQ(current.exitCode, 0) << current.err;
  EXPECT_EQ(serialNo(), 2);
}

TEST_F(SystemGroupTest, SysNameCanBeSetAndReadBack) {
  ToolResult initial = snmp().get(kMarlin, {kSysName});
  ASSERT_EQ(initial.bindings.size(), 1u) << initial.out << initial.err;
  // Compared as hexadecimal so that a failure prints readable text instead of raw GBK bytes.
  EXPECT_EQ(hexBytes(initial.bindings[0].bytes), hexBytes(kDefaultSysName));

  // Bytes above 0x7F are no DisplayString, so the default cannot be written back.
  ToolResult gbk = snmp().set(kMarlin, {kSysName, "x", "CDF8B9DCB5F7CAD4D1F9BBFA"});
  EXPECT_EQ(gbk.errorStatus, "badValue") << gbk.err;

  ToolResult set = snmp().set(kMarlin, {kSysName, "s", "node7"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  ASSERT_EQ(set.bindings.size(), 1u);
  EXPECT_EQ(set.bindings[0].bytes, "node7");

  // Read through a different community from the one that wrote it, which shows that both see the
  // same sysName.
  ToolResult read = snmp().get(kFullView, {kSysName});
  ASSERT_EQ(read.bindings.size(), 1u) << read.out << read.err;
  EXPECT_EQ(read.bindings[0].bytes, "node7");

  // A community that only a read row carries cannot write: the Set is dropped.
  ToolResult readOnly = snmp().set("reader", {kSysName, "s", "other"});
  // A dropped request gets no response at all, so the client runs into its timeout rather than
  // reporting an error status. The read that follows confirms that the name is unchanged.
  EXPECT_TRUE(readOnly.timedOut) << readOnly.out << readOnly.err;
  EXPECT_EQ(snmp().get(kMarlin, {kSysName}).bindings.at(0).bytes, "node7");
}

// The view 0x0000FFFF of the default read row lacks the top bits that guard
// sysDescr and sysORID.
TEST_F(SystemGroupTest, DefaultViewHidesSysDescrAndSysOrId) {
  ToolResult hidden = snmp().get(kMarlin, {kSysDescr});
  ASSERT_EQ(hidden.bindings.size(), 1u) << hidden.out << hidden.err;
  EXPECT_EQ(hidden.bindings[0].type, "noSuchObject");
  // GetNext passes over the hidden sysDescr.0 and lands on the next visible instance,
  // sysObjectID.0, instead of stopping or returning an exception.
  ToolResult next = snmp().getNext(kMarlin, {"1.3.6.1.2.1.1"});
  ASSERT_EQ(next.bindings.size(), 1u) << next.out << next.err;
  EXPECT_EQ(next.bindings[0].oid, "1.3.6.1.2.1.1.2.0");

  ToolResult seen = snmp().get(kFullView, {kSysDescr});
  ASSERT_EQ(seen.bindings.size(), 1u) << seen.out << seen.err;
  EXPECT_EQ(seen.bindings[0].type, "Hex-STRING");
  EXPECT_FALSE(seen.bindings[0].bytes.empty());

  // Listed in the order a walk returns them: eight scalars, then sysORTable column by column, with
  // all three rows of column 2 before column 3. That makes 8 + 3 x 3 = 17 instances.
  const std::vector<std::string> everything = {
      "1.3.6.1.2.1.1.1.0",     "1.3.6.1.2.1.1.2.0",     "1.3.6.1.2.1.1.3.0",
      "1.3.6.1.2.1.1.4.0",     "1.3.6.1.2.1.1.5.0",     "1.3.6.1.2.1.1.6.0",
      "1.3.6.1.2.1.1.7.0",     "1.3.6.1.2.1.1.8.0",     "1.3.6.1.2.1.1.9.1.2.1",
      "1.3.6.1.2.1.1.9.1.2.2", "1.3.6.1.2.1.1.9.1.2.3", "1.3.6.1.2.1.1.9.1.3.1",
      "1.3.6.1.2.1.1.9.1.3.2", "1.3.6.1.2.1.1.9.1.3.3", "1.3.6.1.2.1.1.9.1.4.1",
      "1.3.6.1.2.1.1.9.1.4.2", "1.3.6.1.2.1.1.9.1.4.3",
  };
  std::vector<std::string> visible;
  for (const std::string& oid : everything) {
    // rfind with position 0 matches only at the start, so it serves as a prefix test. It drops the
    // three sysORID rows, which with sysDescr leaves 13 of the 17.
    if (oid != kSysDescr && oid.rfind("1.3.6.1.2.1.1.9.1.2.", 0) != 0) visible.push_back(oid);
  }
  EXPECT_EQ(oidsOf(snmp().walk(kFullView, "1.3.6.1.2.1.1")), everything);
  EXPECT_EQ(oidsOf(snmp().walk(kMarlin, "1.3.6.1.2.1.1")), visible);
}

}  // namespace
}  // namespace otnsim::e2e
