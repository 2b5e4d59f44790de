/*
 * Tests that a network shape is either refused with a reason or laid out as elements on stepped
 * addresses or ports, and that an element made late cannot be told from one made at start-up. The
 * first tests pass shapes to checkNetworkShape or create and look elements up by index and by
 * address. The LazyNetworkTest tests run create and then start with one shared ElementStart, and
 * tell three ways in apart: read leaves an element unmade, element makes it, and elementAt makes
 * it and charges the memory budget. They compare snapshots taken by observe while the test moves
 * the wall clock itself.
 */
#include "agent/network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "../mib/mib_test_util.h"
#include "../notify/trap_listener.h"
#include "engine/uptime_clock.h"
#include "mib/standard_views/standard_views.h"
#include "notify/notification.h"
#include "state/memory_budget.h"

namespace otnsim {
namespace {

// The result is in network byte order, as inet_pton leaves it, so neighbouring addresses do not
// differ by 1 as plain integers. EXPECT is used because ASSERT needs a function that returns void;
// a text that does not parse is reported and the test goes on.
uint32_t ipv4(const char* text) {
  in_addr address = {};
  EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
  return address.s_addr;
}

IpAddress ipv6(const char* text) {
  in6_addr address = {};
  EXPECT_EQ(inet_pton(AF_INET6, text, &address), 1) << text;
  return IpAddress::fromV6(address);
}

// An IPv6 range counts in the low 64 bits of its first address and may
// cross a 32-bit boundary inside them.
TEST(NetworkTest, Ipv6RangesStayInsideTheirLow64Bits) {
  struct Case {
    uint32_t elements;
    const char* first;
    const char* refusal;  // "" when served
  };
  // The low 64 bits decide. From ffff:ffff:ff00:0 there is room for 0x1000000 addresses, from
  // ffff:ffff:ffff:0 for 65536, so the first two rows hold while kMaxElements lies between those
  // numbers. From fff0, 16 elements end exactly on ffff and the 17th would carry out of the /64.
  const Case cases[] = {
      {kMaxElements, "2001:db8::ffff:ffff:ff00:0", ""},
      {kMaxElements, "2001:db8::ffff:ffff:ffff:0", "run past the end of its /64"},
      {16, "2001:db8::ffff:ffff:ffff:fff0", ""},
      {17, "2001:db8::ffff:ffff:ffff:fff0",
       "17 elements from 2001:db8::ffff:ffff:ffff:fff0 run past"},
      {2, "::", "address mode needs a specific address for element 1, not ::"},
      {1, "::1", ""},
      {2, "::1", "leave the loopback address"},
      {3, "ff02::1", "needs a unicast address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.elements) + " from " + c.first);
    const std::string refusal =
        checkNetworkShape({c.elements, ElementAddressing::kAddress, ipv6(c.first), 161});
    if (*c.refusal == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      // The expected text is a fragment of the refusal, so a table row pins the reason without
      // fixing the whole message.
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
  }
  // Port mode on an IPv6 address has no range of addresses.
  EXPECT_EQ(checkNetworkShape({100, ElementAddressing::kPort, ipv6("::1"), 2000}), "");
}

// The range starts 16 addresses below a 32-bit boundary: element 15 ends in ffff:ffff, element 16
// carries into the next group, and element 39 is 39 - 16 = 23 = 0x17 past the boundary.
TEST(NetworkTest, Ipv6ElementsAreFoundByTheirOffsetAcrossA32BitBoundary) {
  Network network;
  network.create({40, ElementAddressing::kAddress, ipv6("fd00::1:ffff:fff0"), 1161});
  ASSERT_EQ(network.size(), 40u);
  EXPECT_EQ(network.element(ElementIndex(15)).address, ipv6("fd00::1:ffff:ffff"));
  EXPECT_EQ(network.element(ElementIndex(16)).address, ipv6("fd00::2:0:0"));
  EXPECT_EQ(network.element(ElementIndex(39)).address, ipv6("fd00::2:0:17"));
  EXPECT_EQ(network.element(ElementIndex(39)).notificationSource, NotificationSource::kOwnAddress);
  struct Probe {
    const char* address;
    int32_t index;  // -1: none
  };
  // The misses each break one part of the lookup: 0x18 would be index 40, one past the end, and
  // ffef lies one before the start. fd01:: and fd00:0:0:1:: keep the low 64 bits of the first
  // address but differ above them, and the IPv4-mapped address shares just its last 32 bits.
  const Probe probes[] = {
      {"fd00::1:ffff:fff0", 0},
      {"fd00::2:0:0", 16},
      {"fd00::2:0:17", 39},
      {"fd00::2:0:18", -1},
      {"fd00::1:ffff:ffef", -1},
      {"fd01::1:ffff:fff0", -1},
      {"fd00:0:0:1::1:ffff:fff0", -1},
      {"::ffff:255.255.255.240", -1},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.address);
    const in6_addr address = ipv6(p.address).v6();
    // Taking the expected pointer from element() makes the check one of identity: the lookup by
    // address must return the very object that the index gives, not an equal copy.
    ElementState* expected =
        p.index < 0 ? nullptr : &network.element(ElementIndex(static_cast<uint32_t>(p.index)));
    EXPECT_EQ(network.elementAt(address), expected);
  }

  Network byPort;
  byPort.create({3, ElementAddressing::kPort, ipv6("::1"), 2000});
  EXPECT_EQ(byPort.element(ElementIndex(2)).address, ipv6("::1"));
  EXPECT_EQ(byPort.element(ElementIndex(2)).port, 2002);
}

// Shared by the tests of this file through testWallClock, and not set back between them. That does
// no harm because each network is started at the current value and the expectations use the time
// passed since then.
int64_t wallSeconds = 1'700'000'000;
int64_t testWallClock() {
  return wallSeconds;
}

TEST(NetworkTest, ShapesThatCannotBeServedAreRefused) {
  struct Case {
    const char* what;
    NetworkShape shape;
    bool served;
  };
  const Case cases[] = {
      {"one element on every address", {1, ElementAddressing::kAddress, 0, 161}, true},
      {"a network on the wildcard address", {2, ElementAddressing::kAddress, 0, 161}, false},
      {"a network up to 255.255.255.255",
       {256, ElementAddressing::kAddress, ipv4("255.255.255.0"), 161},
       true},
      {"a network past 255.255.255.255",
       {257, ElementAddressing::kAddress, ipv4("255.255.255.0"), 161},
       false},
      {"loopback up to 127.255.255.255",
       {255, ElementAddressing::kAddress, ipv4("127.255.255.1"), 161},
       true},
      {"loopback into 128.0.0.0",
       {256, ElementAddressing::kAddress, ipv4("127.255.255.1"), 161},
       false},
      {"into loopback from below",
       {3, ElementAddressing::kAddress, ipv4("126.255.255.255"), 161},
       true},
      {"ports up to 65535", {536, ElementAddressing::kPort, 0, 65000}, true},
      {"ports past 65535", {537, ElementAddressing::kPort, 0, 65000}, false},
      {"no element", {0, ElementAddressing::kAddress, ipv4("127.0.0.1"), 161}, false},
      {"too many elements",
       {kMaxElements + 1, ElementAddressing::kAddress, ipv4("1.0.0.0"), 161},
       false},
      {"the most elements",
       {kMaxElements, ElementAddressing::kAddress, ipv4("10.0.0.1"), 161},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty string means the shape is served; a refusal carries its reason, which is printed
    // when the expectation fails.
    EXPECT_EQ(checkNetworkShape(c.shape).empty(), c.served) << checkNetworkShape(c.shape);
  }
}

TEST(NetworkTest, ElementsAreNumberedAndFoundByAddress) {
  Network network;
  network.create({1000, ElementAddressing::kAddress, ipv4("127.1.0.1"), 1161});
  ASSERT_EQ(network.size(), 1000u);
  EXPECT_EQ(network.element(ElementIndex(0)).number, 1u);
  EXPECT_EQ(network.element(ElementIndex(999)).number, 1000u);
  EXPECT_EQ(network.element(ElementIndex(999)).address, ipv4("127.1.3.232"));
  EXPECT_EQ(network.element(ElementIndex(999)).port, 1161);
  EXPECT_EQ(network.elementAt(ipv4("127.1.0.7")), &network.element(ElementIndex(6)));
  EXPECT_EQ(network.elementAt(ipv4("127.1.3.232")), &network.element(ElementIndex(999)));
  EXPECT_EQ(network.elementAt(ipv4("127.1.3.233")), nullptr);
  EXPECT_EQ(network.elementAt(ipv4("127.1.0.0")), nullptr);
  EXPECT_EQ(network.elementAt(ipv4("127.0.0.1")), nullptr);
  EXPECT_EQ(network.element(ElementIndex(6)).notificationSource, NotificationSource::kOwnAddress);

  Network byPort;
  byPort.create({3, ElementAddressing::kPort, ipv4("127.0.0.1"), 2000});
  EXPECT_EQ(byPort.element(ElementIndex(2)).port, 2002);
  EXPECT_EQ(byPort.element(ElementIndex(2)).address, ipv4("127.0.0.1"));
  // Elements told apart by port share one address, so the expected source of their notifications
  // is their own socket, where address mode expects their own address.
  EXPECT_EQ(byPort.element(ElementIndex(2)).notificationSource, NotificationSource::kOwnSocket);

  // A network of one is the process's own element, the plain agent.
  Network single;
  single.create({1, ElementAddressing::kAddress, 0, 161});
  EXPECT_EQ(&single.element(ElementIndex(0)), &processElement());
  EXPECT_EQ(processElement().notificationSource, NotificationSource::kAnySocket);
}

// A network of elements made at their first touch, under a clock the test
// moves, with the real MIB.
class LazyNetworkTest : public mibtest::RealMibTest {
 protected:
  // The base class goes first, then the test clock is installed before a test creates a network,
  // so that start times come from wallSeconds.
  void SetUp() override {
    RealMibTest::SetUp();
    setWallClock(testWallClock);
    start_.profile = 2;
    start_.uptimeOffset = 500;
    start_.uptimeStagger = 7;
    start_.ownBudget = true;
    start_.notificationRate = 10;
    start_.notificationBurst = 3;
    // start_ holds pointers to the fixture's vectors, not copies. A test can therefore assign
    // faults_ and clocks_ after SetUp, as long as it does so before it hands start_ to create and
    // start.
    start_.faults = &faults_;
    start_.clocks = &clocks_;
  }
  // The wall clock and the memory budget outlive the fixture, and one test sets a budget limit and
  // leaves charges behind, so both are put back before the base class tears down.
  void TearDown() override {
    setWallClock(nullptr);
    memoryBudget().reset();
    RealMibTest::TearDown();
  }

  // What the element at `index` showed when start-up made every element
  // at once: placed, then started at the network's start.
  ElementState eagerElement(const NetworkShape& shape, uint32_t index) {
    // startElement takes no element and works on the current one, hence the scope around it;
    // placing comes first because it writes through the pointer it is given.
    ElementState element;
    placeElement(shape, ElementIndex(index), start_, &element);
    ElementScope scope(element);
    startElement(start_);
    return element;
  }

  std::vector<FaultRule> faults_;
  std::vector<ClockRule> clocks_;
  ElementStart start_;
};

// What a manager or the control API observes of an element, read with it
// current.
struct Observed {
  uint32_t number, address;
  uint16_t port;
  uint32_t uptime;
  int32_t profile, selector;
  uint32_t inPkts, badCommunity;
  uint64_t sent, dropped;
  uint32_t tokens;
  uint8_t v1Exceptions;
  uint8_t standardViews;
  bool operator==(const Observed&) const = default;
};

// Uptime is read through uptimeNow, which depends on the current element, so the scope must be
// open before the list is evaluated. The values are matched to Observed by position: a field added
// there has to be added here at the same place.
Observed observe(ElementState& element) {
  ElementScope scope(element);
  return {element.number,
          element.address.v4(),
          element.port,
          uptimeNow(),
          element.indexProfile,
          element.profileSelector,
          element.counters.snmpInPkts,
          element.counters.snmpInBadCommunityNames,
          element.notificationsSent,
          element.notificationsDropped,
          element.notificationBucket.available(monotonicNanoseconds()),
          element.v1Exceptions,
          element.standardViews};
}

TEST_F(LazyNetworkTest, UntouchedElementsReadAsEagerlyMadeOnesDo) {
  // The process's views are what every element starts with.
  configureStandardViews(kIfView | kLldpView, kDefaultTrafficLoad);
  // Puts the process's views back from a destructor, so that they are restored however the test
  // body is left.
  struct ViewsBack {
    ~ViewsBack() { configureStandardViews(0, kDefaultTrafficLoad); }
  } viewsBack;
  const NetworkShape byAddress = {5000, ElementAddressing::kAddress, ipv4("127.2.0.1"), 1161, 30};
  const NetworkShape byPort = {40, ElementAddressing::kPort, ipv4("127.0.0.1"), 30000, 0};
  for (const NetworkShape& shape : {byAddress, byPort}) {
    SCOPED_TRACE(shape.addressing == ElementAddressing::kPort ? "port mode" : "address mode");
    Network network;
    network.create(shape, start_);
    // The network and the eager copies are started at the same wallSeconds; the clock moves by 3
    // only afterwards. Reversing this would give the two sides different uptimes.
    network.start(start_);
    std::vector<ElementState> eager;
    for (uint32_t k : {0u, 1u, 39u}) eager.push_back(eagerElement(shape, k));
    wallSeconds += 3;
    const uint32_t indexes[] = {0, 1, 39};
    for (size_t i = 0; i < std::size(indexes); ++i) {
      SCOPED_TRACE(indexes[i]);
      const Observed want = observe(eager[i]);
      // The reference model: number base + k + 1, address or port stepping
      // by k, uptime 3 s plus the offset and the stagger of its number.
      EXPECT_EQ(want.number, shape.base + indexes[i] + 1);
      // Uptime counts hundredths of a second, so 3 s are 300. In address mode with base 30, index
      // 39 has number 70 and shows 300 + 500 + 69 * 7 = 1283; in port mode the same index has
      // number 40 and shows 1073.
      EXPECT_EQ(want.uptime, 300 + 500 + (want.number - 1) * 7);
      EXPECT_EQ(want.profile, 2);
      EXPECT_EQ(want.tokens, 3u);
      EXPECT_EQ(want.standardViews, kIfView | kLldpView);
      const ElementIndex index(indexes[i]);
      // The order matters: read must give the right values while the element is still unmade, then
      // element() makes it with the same values, and a last read must agree now that it goes to
      // the made one.
      EXPECT_EQ(network.read(index, [](ElementState& e) { return observe(e); }), want);
      EXPECT_FALSE(network.isMade(index));
      EXPECT_EQ(observe(network.element(index)), want);
      EXPECT_TRUE(network.isMade(index));
      EXPECT_EQ(network.read(index, [](ElementState& e) { return observe(e); }), want);
    }
    EXPECT_EQ(network.madeCount(), 3u);
  }
}

TEST_F(LazyNetworkTest, ElementsTheRulesCoverAreMadeAtStartUp) {
  FaultRule fault;
  // Rule ranges hold element numbers, which start at 1, so {3, 4} covers indexes 2 and 3 and {10,
  // 10} covers index 9.
  fault.range = {3, 4};
  fault.words = {"drop", "30"};
  ClockRule clock;
  clock.range = {10, 10};
  clock.change = {ClockAction::kFreeze, 0};
  faults_ = {fault};
  clocks_ = {clock};
  Network network;
  network.create({1000, ElementAddressing::kAddress, ipv4("127.3.0.1"), 1161}, start_);
  network.start(start_);
  EXPECT_EQ(network.madeCount(), 3u);
  // Names the three made elements within the first 12; together with madeCount being 3, this also
  // shows that none of the other 988 was made.
  for (uint32_t k = 0; k < 12; ++k)
    EXPECT_EQ(network.isMade(ElementIndex(k)), k == 2 || k == 3 || k == 9) << k;
  EXPECT_NE(network.element(ElementIndex(2)).faults, nullptr);
  EXPECT_TRUE(network.element(ElementIndex(9)).clockFrozen);
}

TEST_F(LazyNetworkTest, AColdStartOfAnUntouchedElementIsKeptWithoutMakingIt) {
  LiveSettingsGuard guard;
  UdpPeer receiver(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(receiver.bound());
  // The receiver was bound to port 0 and so got a free port from the system; trapPort and the trap
  // row then send the notifications there.
  trapPort = receiver.port();
  setRow(0, kTrapRow, "t", 0xFFFFFFFF, std::vector{ipv4("127.0.0.1")});
  Network network;
  network.create({50, ElementAddressing::kAddress, ipv4("127.4.0.1"), 1161}, start_);
  network.start(start_);
  // Element 2 is made before its coldStart, element 1 after it, element 3
  // never: all three show the same.
  (void)network.element(ElementIndex(1));
  for (uint32_t k = 0; k < 3; ++k) network.sendColdStart(ElementIndex(k));
  for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(receiver.receive()) << k;
  EXPECT_FALSE(network.isMade(ElementIndex(2)));
  const Observed made = observe(network.element(ElementIndex(1)));
  // One coldStart took one token of the burst of 3, which leaves 2.
  EXPECT_EQ(made.sent, 1u);
  EXPECT_EQ(made.tokens, 2u);
  EXPECT_EQ(network.read(ElementIndex(2), [](ElementState& e) { return observe(e).sent; }), 1u);
  const Observed later = observe(network.element(ElementIndex(0)));
  EXPECT_EQ(later.sent, made.sent);
  EXPECT_EQ(later.dropped, made.dropped);
  EXPECT_EQ(later.tokens, made.tokens);
  // One not reached yet has sent nothing.
  EXPECT_EQ(network.read(ElementIndex(3), [](ElementState& e) { return observe(e).sent; }), 0u);
}

TEST_F(LazyNetworkTest, ARequestsFirstTouchIsChargedToTheMemoryBudget) {
  Network network;
  network.create({100, ElementAddressing::kAddress, ipv4("127.5.0.1"), 1161}, start_);
  network.start(start_);
  ASSERT_NE(network.elementAt(ipv4("127.5.0.1")), nullptr);
  // The lookup by address is how a request reaches its element, and making the element there
  // charges the fixed amount kMadeElementBytes.
  EXPECT_EQ(memoryBudget().used(MemoryUse::kElementCopies), kMadeElementBytes);
  // A second touch costs nothing more.
  ASSERT_NE(network.elementAt(ipv4("127.5.0.1")), nullptr);
  EXPECT_EQ(memoryBudget().used(MemoryUse::kElementCopies), kMadeElementBytes);
  // At the limit the element is made and serves; the growth after it is
  // refused.
  memoryBudget().setLimit(kMadeElementBytes + kMadeElementBytes / 2);
  ElementState* second = network.elementAt(ipv4("127.5.0.2"));
  EXPECT_EQ(second, &network.element(ElementIndex(1)));
  EXPECT_EQ(memoryBudget().used(MemoryUse::kElementCopies), 2 * kMadeElementBytes);
  EXPECT_FALSE(MemoryReservation::tryReserve(MemoryUse::kOverrides, 1).ok());
  // Start-up and the control API make elements outside the budget.
  EXPECT_EQ(network.element(ElementIndex(2)).number, 3u);
  EXPECT_EQ(memoryBudget().used(MemoryUse::kElementCopies), 2 * kMadeElementBytes);
}

}  // namespace
}  // namespace otnsim
