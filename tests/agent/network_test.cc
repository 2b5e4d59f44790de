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
