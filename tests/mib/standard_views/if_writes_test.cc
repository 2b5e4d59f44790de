// The writable IF-MIB columns through the engine: ifAdminStatus with its
// operational consequences and notifications, ifAlias and
// ifLinkUpDownTrapEnable, and the element's store made only at a write.
#include "mib/standard_views/if_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../../notify/trap_listener.h"
#include "../mib_test_util.h"
#include "codec/message.h"
#include "engine/uptime_clock.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "mib/standard_views/view_indexes.h"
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
  // The profile switch of SetUp made the store; a port's entry is made at
  // its first write.
  ASSERT_NE(currentElement().viewWrites, nullptr);
  EXPECT_EQ(currentElement().viewWrites->used(), 0);
  seconds += 10;
  // OTS 1 (35) carries OMS 1 (33), which carries OCh 1 to 16.
  ASSERT_EQ(setAdmin(35, 2), 0);
  // Only the written port has one: the layers above it follow it.
  EXPECT_EQ(currentElement().viewWrites->ports(0).size(), 1u);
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

// The rules of ifOperStatus and its history over a plain record of every
// port of both profiles: a port is down when administratively down, else
// lowerLayerDown when the layer below it is not up, else down when it lost
// its signal, else up. Each change of up or not up is dated, counts the
// time spent not up and, where the port's trap is enabled (by default where
// no layer lies below it), sends linkDown or linkUp.
class DenseInterfaces {
 public:
  struct Port {
    bool adminDown = false, signalLost = false, operDown = false;
    uint32_t lastChange = 0, downSince = 0, downTicks = 0;
    int32_t trapEnable = 0;
  };
  struct Trap {
    bool down = false;
    uint32_t port = 0;
    uint32_t operStatus = 0;
    bool operator==(const Trap&) const = default;
  };

  DenseInterfaces() { restart(); }
  void restart() {
    for (int32_t slot = 0; slot < 2; ++slot) {
      ports_[slot].assign(static_cast<size_t>(portProfile(slot + 1)->totalPorts), Port{});
    }
    profileChange = 0;
  }

  Port& port(int64_t number) { return ports_[slot][static_cast<size_t>(number - 1)]; }
  int32_t count() const { return static_cast<int32_t>(ports_[slot].size()); }
  int64_t lower(int64_t number) const { return lowerLayerOf(portProfile(slot + 1), number); }

  uint32_t oper(int64_t number) {
    if (port(number).adminDown) return kIfDown;
    if (lower(number) != 0 && oper(lower(number)) != kIfUp) return kIfLowerLayerDown;
    return port(number).signalLost ? kIfDown : kIfUp;
  }
  std::vector<Trap> settle(uint32_t now) {
    std::vector<Trap> traps;
    for (int64_t number = 1; number <= count(); ++number) {
      Port& p = port(number);
      const bool down = oper(number) != kIfUp;
      if (down == p.operDown) continue;
      if (down) {
        p.downSince = now;
      } else {
        p.downTicks += now - p.downSince;
      }
      p.operDown = down;
      p.lastChange = now;
      const bool enabled = p.trapEnable != 0 ? p.trapEnable == 1 : lower(number) == 0;
      if (enabled) traps.push_back({down, static_cast<uint32_t>(number), oper(number)});
    }
    return traps;
  }
  uint32_t upTicks(int64_t number, uint32_t now) {
    const Port& p = port(number);
    const uint32_t down = p.downTicks + (p.operDown ? now - p.downSince : 0);
    return down > now ? 0 : now - down;
  }

  int32_t slot = 0;  // the viewed profile - 1
  uint32_t profileChange = 0;

 private:
  std::vector<Port> ports_[2];
};

TEST_F(IfWritesTest, TheSparseHistoryAnswersAsTheRulesOverRandomEventsAndWrites) {
  // The model's views of the seeds' runs; the last one crosses a wrap of
  // the uptime.
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    setUptimeOffset(0);
    if (seed == 3) setUptimeOffset(0u - uptimeNow() - 15'000u);
    currentElement().viewWrites.reset();
    DenseInterfaces model;
    if (currentElement().indexProfile != 1) {
      ASSERT_EQ(set({{kSelector, textValue(std::string("1"))}}).errorStatus, 0);
      model.profileChange = uptimeNow();
    }
    while (!listener_.empty()) (void)listener_.receive();

    for (int step = 0; step < 200; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const PortProfile* profile = portProfile(model.slot + 1);
      // Where the layers meet: the first, second and last port of each kind.
      std::vector<uint32_t> ports;
      for (PortKind kind : kKindOrder) {
        const int32_t kinds = profile->kinds[kindSlot(kind)].count;
        for (int32_t position : {1, 2, kinds}) {
          const int32_t number = portNumberOf(profile, kind, position);
          if (number != 0 && std::find(ports.begin(), ports.end(), number) == ports.end()) {
            ports.push_back(static_cast<uint32_t>(number));
          }
        }
      }
      const uint32_t port = ports[pick(static_cast<uint32_t>(ports.size()))];
      seconds += pick(3);
      std::vector<DenseInterfaces::Trap> expected;
      switch (pick(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {  // what the events judge a port to receive
          model.port(port).signalLost = !model.port(port).signalLost;
          bool lost[kMaxViewPorts] = {};
          for (int32_t p = 1; p <= model.count(); ++p) lost[p - 1] = model.port(p).signalLost;
          ASSERT_TRUE(settleSignalLoss(lost, model.count()));
          expected = model.settle(uptimeNow());
          break;
        }
        case 4:
        case 5:
        case 6: {
          const bool down = pick(2) == 0;
          ASSERT_EQ(setAdmin(port, down ? 2 : 1), 0);
          model.port(port).adminDown = down;
          expected = model.settle(uptimeNow());
          break;
        }
        case 7: {
          const int32_t enable = 1 + static_cast<int32_t>(pick(2));
          ASSERT_EQ(set({{concat(kIfXEntry, {14, port}), intValue(enable)}}).errorStatus, 0);
          model.port(port).trapEnable = enable;
          break;
        }
        case 8: {  // to the other profile, whose writes come back with it
          model.slot = 1 - model.slot;
          const std::string selector(static_cast<size_t>(model.slot + 1), '1');
          ASSERT_EQ(set({{kSelector, textValue(selector)}}).errorStatus, 0);
          model.profileChange = uptimeNow();
          break;
        }
        default:
          if (pick(3) != 0) break;
          // A restart makes the element afresh, without its store.
          currentElement().viewWrites.reset();
          model.restart();
          break;
      }

      std::vector<DenseInterfaces::Trap> traps;
      for (size_t i = 0; i < expected.size(); ++i) {
        const std::optional<Datagram> got = listener_.receive();
        ASSERT_TRUE(got);
        const LinkTrap trap = decodeTrap(got->bytes);
        traps.push_back({trap.trapOid.back() == 3, trap.ifIndex, trap.operStatus});
      }
      EXPECT_EQ(traps, expected);
      ASSERT_TRUE(listener_.empty());
      const uint32_t now = uptimeNow();
      for (int32_t p = 1; p <= model.count(); ++p) {
        SCOPED_TRACE("port " + std::to_string(p));
        const auto number = static_cast<uint32_t>(p);
        ASSERT_EQ(oper(number), model.oper(p));
        ASSERT_EQ(getOne(concat(kIfEntry, {7, number})).number, model.port(p).adminDown ? 2u : 1u);
        ASSERT_EQ(getOne(concat(kIfEntry, {9, number})).number,
                  std::max(model.port(p).lastChange, model.profileChange));
        ASSERT_EQ(upTicksOf(p, now), model.upTicks(p, now));
      }
    }
  }
  setUptimeOffset(0);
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
