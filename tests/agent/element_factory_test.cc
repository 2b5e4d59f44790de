/*
 * Checks how one element of a simulated network gets its identity and how much of its state
 * survives a restart. The first test places bare element states under two network shapes, one
 * varying the address and one the port. The second creates and starts a whole network, alters one
 * element's state, restarts it and compares what was kept with what was rebuilt from the same
 * start settings.
 */
#include "agent/element_factory.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "../mib/mib_test_util.h"
#include "agent/network.h"

namespace otnsim {
namespace {

class ElementFactoryTest : public mibtest::RealMibTest {};

TEST_F(ElementFactoryTest, PlacingGivesWhereTheElementAnswersAndItsOwnBudget) {
  const NetworkShape byAddress{3, ElementAddressing::kAddress, htonl(0x7F010001), 1161, 40};
  ElementStart start;
  start.ownBudget = true;
  start.notificationRate = 5;
  start.notificationBurst = 7;
  ElementState element;
  element.counters.snmpInPkts = 9;
  placeElement(byAddress, ElementIndex(2), start, &element);
  // Indexes count from 0 and numbers from 1, on top of the shape's offset: 40 + 2 + 1 = 43.
  EXPECT_EQ(element.number, 43u);
  // The index is added in host byte order, 0x7F010001 + 2, while the port stays the same for every
  // index.
  EXPECT_EQ(element.address, htonl(0x7F010003));
  EXPECT_EQ(element.port, 1161);
  EXPECT_EQ(element.notificationSource, NotificationSource::kOwnAddress);
  EXPECT_EQ(element.notificationBucket.rate(), 5u);
  EXPECT_EQ(element.notificationBucket.burst(), 7u);
  EXPECT_EQ(element.counters.snmpInPkts, 9u) << "placing changes nothing else";

  const NetworkShape byPort{3, ElementAddressing::kPort, htonl(0x7F000001), 2000, 0};
  ElementState other;
  placeElement(byPort, ElementIndex(1), {}, &other);
  EXPECT_EQ(other.number, 2u);
  EXPECT_EQ(other.port, 2001);
  EXPECT_EQ(other.notificationSource, NotificationSource::kOwnSocket);
  EXPECT_TRUE(other.notificationBucket.unlimited()) << "the single agent's budget is the process's";
}

TEST_F(ElementFactoryTest, ARestartIsStartUpAgainButKeepsTheSocketAndTheBudget) {
  const std::vector<FaultRule> faults = {{{2, 2}, {"mute"}, "t:1"}};
  const std::vector<ClockRule> clocks;
  ElementStart start;
  start.ownBudget = true;
  start.notificationRate = 1;
  start.notificationBurst = 1;
  start.uptimeOffset = 500;
  start.uptimeStagger = 10;
  start.compliance = {kV1ExceptionsRfc3584, kBulkOverflowTrim};
  // Only pointers are stored, so both vectors must outlive every use of start, including the
  // restart.
  start.faults = &faults;
  start.clocks = &clocks;
  Network network;
  network.create({3, ElementAddressing::kPort, htonl(0x7F000001), 40000, 0}, start);
  ElementState& element = network.element(ElementIndex(1));
  // startElement takes no element; it works on the one this scope makes current.
  ElementScope scope(element);
  startElement(start);
  ASSERT_TRUE(element.notificationBucket.take(/*nowNs=*/1000));  // the burst spent
  // These values differ from what a start gives, so each check below can tell kept from reset.
  element.socketFd = 77;
  element.notificationsSent = 1;
  element.notificationsDropped = 4;
  element.counters.snmpInPkts = 12;
  element.enableAuthenTraps = 2;
  element.faults.reset();
  setCompliance({}, &element);

  restartElement(network.shape(), ElementIndex(1), start);
  EXPECT_EQ(element.number, 2u);
  EXPECT_EQ(element.port, 40001);
  EXPECT_EQ(element.socketFd, 77);
  // A new bucket with a burst of 1 would let this take succeed.
  EXPECT_FALSE(element.notificationBucket.take(/*nowNs=*/2000)) << "the spent burst stays spent";
  EXPECT_EQ(element.notificationsSent, 1u);
  EXPECT_EQ(element.notificationsDropped, 4u);
  EXPECT_EQ(element.counters.snmpInPkts, 0u);
  EXPECT_EQ(element.enableAuthenTraps, 1);
  // 500 plus a stagger of 10 times index 1.
  EXPECT_EQ(element.uptimeOffset, 510u);
  EXPECT_EQ(complianceOf(element).v1Exceptions, kV1ExceptionsRfc3584);
  EXPECT_EQ(complianceOf(element).bulkOverflow, kBulkOverflowTrim);
  ASSERT_NE(element.faults, nullptr) << "the configuration's faults come back";
  EXPECT_TRUE(element.faults->mute);
}

}  // namespace
}  // namespace otnsim
