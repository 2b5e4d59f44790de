// The MIB served by several elements at once: each sees only its own writes,
// counters and profile, and the shared data stays as it was.
#include "state/element.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "mib/system_group.h"
#include "mib_test_util.h"
#include "state/counters.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::getOne;
using mibtest::intValue;
using mibtest::set;
using mibtest::textValue;

const Arcs kSysName0 = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const Arcs kSysContact0 = {1, 3, 6, 1, 2, 1, 1, 4, 0};
const Arcs kSnmpInPkts0 = {1, 3, 6, 1, 2, 1, 11, 1, 0};
const Arcs kTotalPorts0 = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 1, 0};
const Arcs kPortName35 = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 10, 35};

class ElementTest : public mibtest::RealMibTest {
 protected:
  void TearDown() override {
    systemTexts = builtInSystemTexts();
    RealMibTest::TearDown();
  }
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

}  // namespace
}  // namespace otnsim
