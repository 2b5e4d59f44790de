// The MIB served by several elements at once: each sees only its own writes,
// counters and profile, and the shared data stays as it was.
#include "state/element.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "codec/tags.h"
#include "mib/system_group.h"
#include "mib_test_util.h"
#include "state/counters.h"
#include "state/memory_budget.h"
#include "state/private_copies.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::get;
using mibtest::getOne;
using mibtest::intValue;
using mibtest::Response;
using mibtest::set;
using mibtest::textValue;

const Arcs kSysName0 = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const Arcs kSysContact0 = {1, 3, 6, 1, 2, 1, 1, 4, 0};
const Arcs kSysLocation0 = {1, 3, 6, 1, 2, 1, 1, 6, 0};
const Arcs kSnmpInPkts0 = {1, 3, 6, 1, 2, 1, 11, 1, 0};
const Arcs kTotalPorts0 = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 1, 0};
const Arcs kPortName35 = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 10, 35};

const Arcs kEnableAuthenTraps0 = {1, 3, 6, 1, 2, 1, 11, 30, 0};
const Arcs kSysDescr0 = {1, 3, 6, 1, 2, 1, 1, 1, 0};

// Column `column` of the all-ports table (10: the name, 4: writable
// INTEGER), and of the OCh table (4: writable Gauge32), at `port`.
Arcs allPorts(uint32_t column, uint32_t port) {
  return {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, column, port};
}
Arcs ochTable(uint32_t column, uint32_t port) {
  return {1, 3, 6, 1, 4, 1, 7431, 1, 2, 2, 2, 1, column, port};
}

VarValue gaugeValue(uint32_t number) {
  VarValue value;
  value.tag = tag::kGauge32;
  value.value = static_cast<int32_t>(number);
  return value;
}

// Starts every test with an empty memory budget without a limit, and frees
// the test's copies before it empties the budget again.
class ElementTest : public mibtest::RealMibTest {
 protected:
  void SetUp() override {
    RealMibTest::SetUp();
    memoryBudget().reset();
  }
  void TearDown() override {
    systemTexts = builtInSystemTexts();
    first_ = ElementState{};
    second_ = ElementState{};
    RealMibTest::TearDown();
    memoryBudget().reset();
  }
  static uint64_t copiesUsed() { return memoryBudget().used(MemoryUse::kElementCopies); }
  ElementState first_, second_;
};

TEST_F(ElementTest, NothingOneElementDoesIsVisibleInAnother) {
  const std::string renamed = "renamed";
  const std::string port = "east";
  {
    ElementScope scope(first_);
    ASSERT_EQ(set({{kSysName0, textValue(renamed)}}).errorStatus, 0);
    selectProfile(1);
    ASSERT_EQ(set({{kPortName35, textValue(port)}}).errorStatus, 0);
    countEvent(kCountInPkts);
  }
  ElementScope scope(second_);
  EXPECT_EQ(getOne(kSysName0).bytes, systemTexts.sysName.view());
  EXPECT_EQ(getOne(kSysContact0).bytes, systemTexts.sysContact.view());
  EXPECT_EQ(getOne(kSnmpInPkts0).number, 0u);
  EXPECT_EQ(getOne(kTotalPorts0).number, 0u);
  selectProfile(1);
  EXPECT_NE(getOne(kPortName35).bytes, port);
  EXPECT_EQ(second_.texts, nullptr) << "reading copies nothing";
  EXPECT_EQ(second_.records[0], nullptr);

  ElementScope back(first_);
  EXPECT_EQ(getOne(kSysName0).bytes, renamed);
  EXPECT_EQ(getOne(kPortName35).bytes, port);
  EXPECT_EQ(first_.counters.snmpInPkts, 1u);
}

TEST_F(ElementTest, TemplatesExpandForEachElement) {
  systemTexts.sysName.set("ne-%n %a:%p 100%% %x%");
  first_.number = 7;
  first_.address = htonl(0x7F010007);  // 127.1.0.7
  first_.port = 1161;
  ElementScope scope(first_);
  EXPECT_EQ(getOne(kSysName0).bytes, "ne-7 127.1.0.7:1161 100% %x%");
  // A write copies the written text only: the others stay the shared ones,
  // expanded at each reading.
  systemTexts.sysContact.set("ops of %n");
  const std::string renamed = "renamed";
  ASSERT_EQ(set({{kSysName0, textValue(renamed)}}).errorStatus, 0);
  EXPECT_EQ(getOne(kSysName0).bytes, renamed);
  EXPECT_EQ(getOne(kSysContact0).bytes, "ops of 7");
  systemTexts.sysContact.set("changed later %n");
  EXPECT_EQ(getOne(kSysContact0).bytes, "changed later 7");
  ASSERT_NE(first_.texts, nullptr);
  EXPECT_EQ(first_.texts->sysContact, nullptr);
  EXPECT_EQ(first_.texts->sysLocation, nullptr);
}

TEST_F(ElementTest, AddressTemplateWritesIpv6Canonically) {
  systemTexts.sysName.set("at %a:%p");
  in6_addr address = {};
  ASSERT_EQ(inet_pton(AF_INET6, "2001:DB8:0:0:0:0:0:A", &address), 1);
  first_.address = IpAddress::fromV6(address);
  first_.port = 161;
  ElementScope scope(first_);
  EXPECT_EQ(getOne(kSysName0).bytes, "at 2001:db8::a:161");
  ASSERT_EQ(inet_pton(AF_INET6, "fd42:0:0:7:0:ffff:ffff:ffff", &address), 1);
  first_.address = IpAddress::fromV6(address);
  EXPECT_EQ(getOne(kSysName0).bytes, "at fd42::7:0:ffff:ffff:ffff:161");
}

// Each write copies what it writes: the record of one port in the profile
// served, or one text; another field of a copied record, or a text written
// again, costs nothing more. Reads see the copy of what was written and the
// shared value of all the rest.
TEST_F(ElementTest, AWriteCopiesOnlyTheRecordOrTextItWrites) {
  ElementScope scope(first_);
  selectProfile(1);
  const std::string east = "east", west = "west", renamed = "renamed";
  const std::string sharedName36 = getOne(allPorts(10, 36)).bytes;
  const uint32_t sharedAttr2 = getOne(allPorts(2, 35)).number;
  struct Step {
    const char* what;
    Arcs name;
    VarValue value;
    uint64_t used;  // what the budget holds for the copies afterwards
  };
  const uint64_t oneRecord = kRecordsHolderBytes + kRecordCopyBytes;
  const uint64_t oneText = kTextsHolderBytes + kTextCopyBytes;
  const Step steps[] = {
      {"port 35's name", allPorts(10, 35), textValue(east), oneRecord},
      {"port 35's name again", allPorts(10, 35), textValue(west), oneRecord},
      {"another field of port 35", allPorts(4, 35), intValue(7), oneRecord},
      {"port 1, through the OCh table", ochTable(4, 1), gaugeValue(9),
       oneRecord + kRecordCopyBytes},
      {"sysName", kSysName0, textValue(renamed), oneRecord + kRecordCopyBytes + oneText},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(set({{step.name, step.value}}).errorStatus, 0);
    EXPECT_EQ(copiesUsed(), step.used);
  }
  EXPECT_LT(oneRecord, 2 * sizeof(PortRecord)) << "not the profile's 40 records";
  ASSERT_NE(first_.records[0], nullptr);
  EXPECT_EQ(first_.records[0]->byPort.size(), 2u);
  EXPECT_EQ(first_.records[1], nullptr);
  ASSERT_NE(first_.texts, nullptr);
  EXPECT_EQ(first_.texts->sysContact, nullptr);
  EXPECT_EQ(first_.texts->sysLocation, nullptr);

  EXPECT_EQ(getOne(allPorts(10, 35)).bytes, west);
  EXPECT_EQ(getOne(allPorts(4, 35)).number, 7u);
  EXPECT_EQ(getOne(allPorts(2, 35)).number, sharedAttr2) << "the copy starts as the shared one";
  EXPECT_EQ(getOne(ochTable(4, 1)).number, 9u);
  EXPECT_EQ(getOne(allPorts(10, 36)).bytes, sharedName36);
  EXPECT_EQ(getOne(kSysName0).bytes, renamed);
  EXPECT_EQ(getOne(kSysContact0).bytes, systemTexts.sysContact.view());

  // A restart replaces the element's state: its copies and their bytes go.
  first_ = ElementState{};
  EXPECT_EQ(copiesUsed(), 0u);
}

// A Set refused by any binding's test copies nothing, not even for the
// bindings before that one which passed theirs.
TEST_F(ElementTest, ASetRefusedInItsTestsCopiesNothing) {
  ElementScope scope(first_);
  selectProfile(2);
  const std::string name = "fine", notDisplay = "\x80";
  struct Case {
    const char* what;
    std::vector<std::pair<Arcs, VarValue>> bindings;
    int32_t status;
  };
  const Case cases[] = {
      {"a port name that is no DisplayString",
       {{allPorts(10, 35), textValue(notDisplay)}},
       errorStatus::badValue},
      {"a text after a good port write",
       {{allPorts(10, 35), textValue(name)}, {kSysName0, textValue(notDisplay)}},
       errorStatus::badValue},
      {"a wrong type after a good text write",
       {{kSysName0, textValue(name)}, {allPorts(4, 35), textValue(name)}},
       errorStatus::wrongType},
      {"a read-only object last",
       {{kSysContact0, textValue(name)},
        {allPorts(10, 36), textValue(name)},
        {kSysDescr0, textValue(name)}},
       errorStatus::notWritable},
      {"a port the profile lacks",
       {{allPorts(10, 1), textValue(name)}, {allPorts(10, 104), textValue(name)}},
       errorStatus::noCreation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set(c.bindings).errorStatus, c.status);
    EXPECT_EQ(copiesUsed(), 0u);
    EXPECT_EQ(first_.texts, nullptr);
    EXPECT_EQ(first_.records[0], nullptr);
    EXPECT_EQ(first_.records[1], nullptr);
  }
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kElementCopies), 0u);
}

// Select profile 2, write a port name, select profile 1, write it again:
// two records, one in each profile, each read back where it was written.
TEST_F(ElementTest, TheProfileSwitchSequenceCostsTwoRecords) {
  ElementScope scope(first_);
  const std::string inTwo = "in profile 2", inOne = "in profile 1";
  selectProfile(2);
  ASSERT_EQ(set({{allPorts(10, 35), textValue(inTwo)}}).errorStatus, 0);
  selectProfile(1);
  ASSERT_EQ(set({{allPorts(10, 35), textValue(inOne)}}).errorStatus, 0);
  EXPECT_EQ(copiesUsed(), 2 * (kRecordsHolderBytes + kRecordCopyBytes));
  EXPECT_LE(copiesUsed(), 2048u);
  EXPECT_EQ(getOne(allPorts(10, 35)).bytes, inOne);
  selectProfile(2);
  EXPECT_EQ(getOne(allPorts(10, 35)).bytes, inTwo);
  selectProfile(0);
  selectProfile(1);
  EXPECT_EQ(getOne(allPorts(10, 35)).bytes, inOne);
}

// At the limit, a Set whose commit needs a new copy answers
// resourceUnavailable at that binding and changes nothing, the bindings
// before it included; writes of what is already copied, and reads, go on.
TEST_F(ElementTest, ASetTheBudgetRefusesChangesNothing) {
  ElementScope scope(first_);
  selectProfile(1);
  const std::string before = getOne(allPorts(10, 36)).bytes;
  const std::string mine = "mine", other = "other";
  ASSERT_EQ(set({{allPorts(10, 35), textValue(mine)}}).errorStatus, 0);
  memoryBudget().setLimit(copiesUsed() + kTextsHolderBytes + kTextCopyBytes);

  const Response refused = set({{kEnableAuthenTraps0, intValue(2)},
                                {kSysName0, textValue(other)},
                                {allPorts(10, 36), textValue(other)},
                                {kSelector, textValue(mine)}});
  EXPECT_EQ(refused.errorStatus, errorStatus::resourceUnavailable);
  EXPECT_EQ(refused.errorIndex, 3);
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kElementCopies), 1u);
  EXPECT_EQ(copiesUsed(), kRecordsHolderBytes + kRecordCopyBytes) << "nothing kept";
  EXPECT_EQ(getOne(kEnableAuthenTraps0).number, 1u);
  EXPECT_EQ(getOne(kSysName0).bytes, systemTexts.sysName.view());
  EXPECT_EQ(getOne(allPorts(10, 36)).bytes, before);
  EXPECT_EQ(getOne(kSelector).bytes, "\x01");
  EXPECT_EQ(first_.texts, nullptr);

  // What needs no new copy still fits: the copied record, and one text.
  EXPECT_EQ(set({{allPorts(10, 35), textValue(other)}, {allPorts(4, 35), intValue(3)}}).errorStatus,
            0);
  EXPECT_EQ(getOne(allPorts(10, 35)).bytes, other);
  EXPECT_EQ(set({{kSysName0, textValue(other)}, {kSysName0, textValue(mine)}}).errorStatus, 0);
  EXPECT_EQ(getOne(kSysName0).bytes, mine);
  EXPECT_EQ(copiesUsed(), memoryBudget().limit());
  EXPECT_EQ(set({{kSysLocation0, textValue(other)}}).errorStatus, errorStatus::resourceUnavailable);
  EXPECT_EQ(get({kSysName0, allPorts(10, 36)}).errorStatus, 0);

  // Without a limit the refused Set goes through.
  memoryBudget().setLimit(0);
  EXPECT_EQ(set({{allPorts(10, 36), textValue(other)}}).errorStatus, 0);
  EXPECT_EQ(getOne(allPorts(10, 36)).bytes, other);
}

// Every element's copies hold their bytes until the element goes.
TEST_F(ElementTest, CopiesGiveTheirBytesBackWithTheirElement) {
  const std::string text = "x";
  {
    ElementState passing;
    ElementScope scope(passing);
    selectProfile(2);
    ASSERT_EQ(
        set({{kSysContact0, textValue(text)}, {allPorts(10, 103), textValue(text)}}).errorStatus,
        0);
    EXPECT_EQ(copiesUsed(),
              kTextsHolderBytes + kTextCopyBytes + kRecordsHolderBytes + kRecordCopyBytes);
  }
  EXPECT_EQ(copiesUsed(), 0u);
}

}  // namespace
}  // namespace otnsim
