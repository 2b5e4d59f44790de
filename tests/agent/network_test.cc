#include "agent/network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace otnsim {
namespace {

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
  const Case cases[] = {
      {kMaxElements, "2001:db8::ffff:ffff:fff0:0", ""},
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
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
  }
  // Port mode on an IPv6 address has no range of addresses.
  EXPECT_EQ(checkNetworkShape({100, ElementAddressing::kPort, ipv6("::1"), 2000}), "");
}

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
    ElementState* expected =
        p.index < 0 ? nullptr : &network.element(ElementIndex(static_cast<uint32_t>(p.index)));
    EXPECT_EQ(network.elementAt(address), expected);
  }

  Network byPort;
  byPort.create({3, ElementAddressing::kPort, ipv6("::1"), 2000});
  EXPECT_EQ(byPort.element(ElementIndex(2)).address, ipv6("::1"));
  EXPECT_EQ(byPort.element(ElementIndex(2)).port, 2002);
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
  EXPECT_EQ(byPort.element(ElementIndex(2)).notificationSource, NotificationSource::kOwnSocket);

  // A network of one is the process's own element, the plain agent.
  Network single;
  single.create({1, ElementAddressing::kAddress, 0, 161});
  EXPECT_EQ(&single.element(ElementIndex(0)), &processElement());
  EXPECT_EQ(processElement().notificationSource, NotificationSource::kAnySocket);
}

}  // namespace
}  // namespace otnsim
