// The writable IF-MIB columns through the engine: ifAdminStatus with its
// operational consequences and notifications, ifAlias and
// ifLinkUpDownTrapEnable, and the element's store made only at a write.
#include "mib/standard_views/if_writes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../notify/trap_listener.h"
#include "../mib_test_util.h"
#include "codec/message.h"
#include "engine/uptime_clock.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "notify/notification.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::concat;
using mibtest::getOne;
using mibtest::intValue;
using mibtest::set;
using mibtest::textValue;

const Arcs kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const Arcs kIfXEntry = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1};
const Arcs kSelector = {1, 3, 6, 1, 4, 1, 6352, 1, 2, 3, 1, 1, 2, 0};

int64_t seconds = 500;
int64_t testClock() {
  return seconds;
}

// The trap OID and the ifIndex of a received linkDown or linkUp.
struct LinkTrap {
  std::vector<uint32_t> trapOid;
  uint32_t ifIndex = 0;
  uint32_t operStatus = 0;
};
LinkTrap decodeTrap(const Bytes& bytes) {
  PduPtr pdu = newPdu(0);
  uint8_t community[64];
  int32_t communityLength = 0, version = 0;
  LinkTrap trap;
  if (decodeMessage(pdu.get(), bytes.data(), static_cast<int32_t>(bytes.size()), community, 63,
                    &communityLength, &version) != kDecoded) {
    return trap;
  }
  std::vector<mibtest::Binding> bindings;
  for (const VarBind* b = pdu->bindings.get(); b != nullptr; b = b->next.get()) {
    bindings.push_back(mibtest::decode(*b));
  }
  if (bindings.size() != 5) return trap;
  trap.trapOid = bindings[1].arcs;
  trap.ifIndex = bindings[2].number;
  trap.operStatus = bindings[4].number;
  return trap;
}

class IfWritesTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = currentRegistry();
    configureStandardViews(kIfView, kDefaultTrafficLoad);
    useRegistry(mibRegistryWithViews(kIfView));
    sortRegistry();
    resetProcessElement();
    processElement().standardViews = kIfView;
    initSystemGroup();
    buildPortIndexes();
    ASSERT_EQ(buildStandardViewIndexes(), 0);
    setWallClock(testClock);
    markStartTime();
    ASSERT_TRUE(listener_.bound());
    trapPort = listener_.port();
    setRow(0, kTrapRow, "t", 0, std::vector{ipv4("127.0.0.1")});
    const std::string one = "1";
    ASSERT_EQ(set({{kSelector, textValue(one)}}).errorStatus, 0);  // profile 1
  }
  void TearDown() override {
    setWallClock(nullptr);
    configureStandardViews(0, kDefaultTrafficLoad);
    resetProcessElement();
    useRegistry(previous_);
    sortRegistry();
  }

  static int32_t setAdmin(uint32_t port, int32_t status) {
    return set({{concat(kIfEntry, {7, port}), intValue(status)}}).errorStatus;
  }
  static uint32_t oper(uint32_t port) { return getOne(concat(kIfEntry, {8, port})).number; }
  static uint32_t octets(uint32_t port) { return getOne(concat(kIfEntry, {10, port})).number; }

  LiveSettingsGuard guard_;
  UdpPeer listener_{ipv4("127.0.0.1"), 0};

 private:
  const MibObject** previous_ = nullptr;
};

TEST_F(IfWritesTest, AdminDownTakesThePortDownAndTheLayersAboveLowerLayerDown) {
  // The profile switch of SetUp made the store; the ports' part is made at
  // their first write.
  ASSERT_NE(currentElement().viewWrites, nullptr);
  EXPECT_EQ(currentElement().viewWrites->profiles[0].ports, nullptr);
  seconds += 10;
  // OTS 1 (35) carries OMS 1 (33), which carries OCh 1 to 16.
  ASSERT_EQ(setAdmin(35, 2), 0);
  EXPECT_NE(currentElement().viewWrites->profiles[0].ports, nullptr);
  EXPECT_EQ(getOne(concat(kIfEntry, {7, 35})).number, 2u);
  EXPECT_EQ(oper(35), static_cast<uint32_t>(kIfDown));
  EXPECT_EQ(oper(33), static_cast<uint32_t>(kIfLowerLayerDown));
  EXPECT_EQ(oper(16), static_cast<uint32_t>(kIfLowerLayerDown));
  EXPECT_EQ(oper(17), static_cast<uint32_t>(kIfUp));
  EXPECT_EQ(oper(36), static_cast<uint32_t>(kIfUp));
  EXPECT_EQ(getOne(concat(kIfEntry, {9, 33})).number, 1000u);  // ifLastChange
  EXPECT_EQ(getOne(concat(kIfEntry, {9, 17})).number, 0u);
  // Only the OTS has its trap enabled by default: one linkDown.
  std::optional<Datagram> got = listener_.receive();
  ASSERT_TRUE(got);
  LinkTrap trap = decodeTrap(got->bytes);
  EXPECT_EQ(trap.trapOid, (std::vector<uint32_t>{1, 3, 6, 1, 6, 3, 1, 1, 5, 3}));
  EXPECT_EQ(trap.ifIndex, 35u);
  EXPECT_EQ(trap.operStatus, static_cast<uint32_t>(kIfDown));
  EXPECT_TRUE(listener_.empty());

  // Counters stand still while a port is not up, and go on from there.
  const uint32_t stopped = octets(1);
  const uint32_t running = octets(17);
  seconds += 5;
  EXPECT_EQ(octets(1), stopped);
  EXPECT_NE(octets(17), running);
  // A lower layer's second port coming down changes nothing above it twice.
  ASSERT_EQ(setAdmin(33, 2), 0);
  EXPECT_EQ(oper(33), static_cast<uint32_t>(kIfDown));
  ASSERT_EQ(setAdmin(35, 1), 0);
  EXPECT_EQ(oper(33), static_cast<uint32_t>(kIfDown));
  EXPECT_EQ(oper(1), static_cast<uint32_t>(kIfLowerLayerDown));
  ASSERT_EQ(setAdmin(33, 1), 0);
  EXPECT_EQ(oper(1), static_cast<uint32_t>(kIfUp));
  got = listener_.receive();
  ASSERT_TRUE(got);
  trap = decodeTrap(got->bytes);
  EXPECT_EQ(trap.trapOid, (std::vector<uint32_t>{1, 3, 6, 1, 6, 3, 1, 1, 5, 4}));
  EXPECT_EQ(trap.ifIndex, 35u);
  EXPECT_TRUE(listener_.empty());
  // Up after 10 s, down for 5: 15 s of uptime, 10 of traffic.
  EXPECT_EQ(octets(1), static_cast<uint32_t>(octetsAfter(kOch, 30, 1000)));
}

TEST_F(IfWritesTest, TrapEnableAndAliasAreWrittenAndChecked) {
  EXPECT_EQ(getOne(concat(kIfXEntry, {16, 1})).number, 2u);  // ifPromiscuousMode false
  ASSERT_EQ(set({{concat(kIfXEntry, {16, 1}), intValue(1)}}).errorStatus, 0);
  EXPECT_EQ(getOne(concat(kIfXEntry, {16, 1})).number, 1u);
  EXPECT_EQ(set({{concat(kIfXEntry, {16, 1}), intValue(0)}}).errorStatus, errorStatus::wrongValue);
  ASSERT_EQ(set({{concat(kIfXEntry, {14, 1}), intValue(1)}}).errorStatus, 0);
  EXPECT_EQ(getOne(concat(kIfXEntry, {14, 1})).number, 1u);
  EXPECT_EQ(getOne(concat(kIfXEntry, {14, 2})).number, 2u);
  ASSERT_EQ(setAdmin(1, 2), 0);
  std::optional<Datagram> got = listener_.receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(decodeTrap(got->bytes).ifIndex, 1u);

  const std::string alias = "to site B, fibre 7";
  ASSERT_EQ(set({{concat(kIfXEntry, {18, 36}), textValue(alias)}}).errorStatus, 0);
  EXPECT_EQ(getOne(concat(kIfXEntry, {18, 36})).bytes, alias);
  EXPECT_EQ(getOne(concat(kIfXEntry, {18, 37})).bytes, "");

  struct Case {
    Arcs name;
    VarValue value;
    int32_t status;
  };
  const std::string tooLong(65, 'a'), longest(64, 'a'), notDisplay = "a\rb";
  const Case cases[] = {
      {concat(kIfEntry, {7, 1}), intValue(3), errorStatus::wrongValue},  // testing(3)
      {concat(kIfEntry, {7, 1}), intValue(0), errorStatus::wrongValue},
      {concat(kIfXEntry, {14, 1}), intValue(3), errorStatus::wrongValue},
      {concat(kIfXEntry, {18, 1}), textValue(tooLong), errorStatus::wrongLength},
      {concat(kIfXEntry, {18, 1}), textValue(notDisplay), errorStatus::wrongValue},
      {concat(kIfXEntry, {18, 1}), textValue(longest), errorStatus::noError},
      {concat(kIfXEntry, {18, 41}), textValue(longest), errorStatus::noCreation},
      {concat(kIfEntry, {8, 1}), intValue(1), errorStatus::notWritable},  // ifOperStatus
      {concat(kIfEntry, {7, 1}), textValue(longest), errorStatus::wrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mibtest::dotted(c.name));
    EXPECT_EQ(set({{c.name, c.value}}).errorStatus, c.status);
  }
}

TEST_F(IfWritesTest, WritesBelongToTheProfileTheyWereMadeAt) {
  ASSERT_EQ(setAdmin(35, 2), 0);
  const std::string two = "11";
  ASSERT_EQ(set({{kSelector, textValue(two)}}).errorStatus, 0);
  EXPECT_EQ(oper(35), static_cast<uint32_t>(kIfUp));  // an OCh at profile 2
  const std::string one = "1";
  ASSERT_EQ(set({{kSelector, textValue(one)}}).errorStatus, 0);
  EXPECT_EQ(oper(35), static_cast<uint32_t>(kIfDown));
  const std::string none;
  ASSERT_EQ(set({{kSelector, textValue(none)}}).errorStatus, 0);
  EXPECT_EQ(setAdmin(35, 1), errorStatus::noCreation);  // no port at profile 0
}

}  // namespace
}  // namespace otnsim
