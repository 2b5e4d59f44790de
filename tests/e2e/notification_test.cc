// coldStart at start-up and on every retrieval of sysUpTime, ahead of the
// response; authenticationFailure for an unknown community until
// snmpEnableAuthenTraps is set to disabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

class NotificationTest : public AgentTest {};

TEST_F(NotificationTest, ColdStartArrivesAtStartUp) {
  struct Case {
    const char* config;
    const char* community;
  };
  const Case cases[] = {
      {"", kMarlin},
      {"notificationCommunity otn-events\n", "otn-events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_NO_FATAL_FAILURE(startAgent(c.config));
    std::optional<Datagram> datagram = traps_.receive(kPatience);
    ASSERT_TRUE(datagram.has_value()) << "no coldStart";
    std::optional<Notification> coldStart = readNotification(*datagram);
    ASSERT_TRUE(coldStart.has_value());
    EXPECT_EQ(coldStart->trapOid, kColdStart);
    EXPECT_EQ(coldStart->community, c.community);
    // Taken within the second of start-up: 0, or 100 when the second turned.
    EXPECT_LE(coldStart->uptime, 100);
    EXPECT_EQ(coldStart->uptime % 100, 0);
    EXPECT_TRUE(drainNotifications().empty()) << "more than one coldStart";
  }
}

// The request goes out from the notification listener's own socket, so the
// coldStart and the response queue up on one socket in the order they left.
TEST_F(NotificationTest, ColdStartPrecedesTheResponseOfEveryUpTimeRetrieval) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<std::string> oids;
    size_t coldStarts;
  };
  const Case cases[] = {
      {"Get sysUpTime.0", 0xA0, {kSysUpTime}, 1},
      {"GetNext of sysObjectID.0", 0xA1, {"1.3.6.1.2.1.1.2.0"}, 1},
      {"Get sysUpTime.0 twice", 0xA0, {kSysUpTime, kSysUpTime}, 2},
      {"Get sysName.0", 0xA0, {kSysName}, 0},
  };
  ASSERT_NO_FATAL_FAILURE(startAgent());
  drainNotifications();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message message;
    message.community = kMarlin;
    message.type = c.type;
    message.requestId = 4242;
    for (const std::string& oid : c.oids) message.bindings.push_back(nullBinding(oid));
    ASSERT_TRUE(traps_.sendTo(agentAddress(), agentPort_, encode(message)));

    std::vector<Datagram> arrived = traps_.drain(kQuiet);
    ASSERT_EQ(arrived.size(), c.coldStarts + 1);
    for (size_t i = 0; i < c.coldStarts; ++i) {
      std::optional<Notification> coldStart = readNotification(arrived[i]);
      ASSERT_TRUE(coldStart.has_value()) << "datagram " << i << " is not a notification";
      EXPECT_EQ(coldStart->trapOid, kColdStart);
    }
    std::optional<Message> response = decode(arrived.back().bytes);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->type, 0xA2u);
    EXPECT_EQ(response->requestId, 4242);
    ASSERT_EQ(response->bindings.size(), c.oids.size());
    if (c.coldStarts > 0) {
      EXPECT_EQ(oidText(response->bindings[0].name), kSysUpTime);
      EXPECT_EQ(response->bindings[0].tag, 0x43);
      EXPECT_EQ(response->bindings[0].number % 100, 0) << "whole seconds";
    }
  }
}

// One GetRequest naming sysUpTime.0 91 times, with four destinations: a
// coldStart for each reading to each destination, 364 datagrams, far more
// than a budget lets through at once. Those over it are not sent, and the
// agent says so in one line on standard error.
TEST_F(NotificationTest, FanOutOfOneRequestIsCutToTheBudget) {
  constexpr int kReadings = 91;
  constexpr int kDestinations = 4;
  constexpr int kAll = kReadings * kDestinations;
  struct Case {
    const char* config;
    int atLeast, atMost;  // datagrams delivered for the request
  };
  const Case cases[] = {
      // 100 a second in bursts of 100, less the start-up coldStart's 4 if
      // the bucket has not refilled by the time the request comes.
      {"", 96, kAll / 2},
      {"notificationLimit 1 40\n", 36, 45},
      {"notificationLimit 0\n", kAll, kAll},
  };
  // Beside the fixture's listener on 127.0.0.1, three more on its port,
  // which like it hear only the agent under test.
  std::vector<UdpSocket> more(kDestinations - 1);
  for (size_t i = 0; i < more.size(); ++i) {
    const std::string address = "127.0.0." + std::to_string(i + 2);
    ASSERT_TRUE(more[i].bind(address, traps_.port())) << address << " is taken";
    ASSERT_TRUE(more[i].acceptOnlyFrom(agentAddress()));
  }
  auto delivered = [&] {
    size_t count = traps_.drain(kQuiet).size();
    for (const UdpSocket& listener : more) count += listener.drain(kQuiet).size();
    return static_cast<int>(count);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_NO_FATAL_FAILURE(startAgent(
        std::string("community trap marlin from 127.0.0.2,127.0.0.3,127.0.0.4\n") + c.config));
    // The start-up coldStart, once to each destination.
    ASSERT_TRUE(traps_.receive(kPatience).has_value());
    for (const UdpSocket& listener : more) ASSERT_TRUE(listener.receive(kPatience).has_value());

    std::optional<Message> response = get(kMarlin, std::vector<std::string>(kReadings, kSysUpTime));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->errorStatus, 1) << "91 time stamps do not fit: tooBig";
    const int sent = delivered();
    EXPECT_GE(sent, c.atLeast);
    EXPECT_LE(sent, c.atMost);

    const std::string err = agentStderr();
    if (sent == kAll) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find("notification datagrams not sent so far: "), std::string::npos) << err;
    }
  }
}

TEST_F(NotificationTest, AuthenticationFailureStopsWhenDisabled) {
  ASSERT_NO_FATAL_FAILURE(startAgent());
  drainNotifications();

  EXPECT_FALSE(get("nobody", {kSysName}, 1, kQuiet).has_value());
  std::vector<Notification> sent = drainNotifications();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].trapOid, kAuthenticationFailure);
  EXPECT_EQ(sent[0].community, kMarlin);

  // Only 1 (enabled) and 2 (disabled) are values of the switch.
  for (const char* refused : {"0", "3"}) {
    SCOPED_TRACE(refused);
    ToolResult set = snmp().set(kMarlin, {kEnableAuthenTraps, "i", refused});
    EXPECT_EQ(set.errorStatus, "wrongValue") << set.err;
  }
  ToolResult disable = snmp().set(kMarlin, {kEnableAuthenTraps, "i", "2"});
  ASSERT_EQ(disable.exitCode, 0) << disable.err;
  ToolResult read = snmp().get(kMarlin, {kEnableAuthenTraps});
  ASSERT_EQ(read.bindings.size(), 1u) << read.out << read.err;
  EXPECT_EQ(read.bindings[0].number, 2);

  Counters before = readCounters();
  EXPECT_FALSE(get("nobody", {kSysName}, 1, kQuiet).has_value());
  Counters after = readCounters();
  EXPECT_EQ(after.inBadCommunityNames - before.inBadCommunityNames, 1) << "still refused";
  EXPECT_TRUE(drainNotifications().empty()) << "authenticationFailure sent while disabled";

  ASSERT_EQ(snmp().set(kMarlin, {kEnableAuthenTraps, "i", "1"}).exitCode, 0);
  EXPECT_FALSE(get("nobody", {kSysName}, 1, kQuiet).has_value());
  EXPECT_EQ(drainNotifications().size(), 1u) << "not sent again once enabled";
}

}  // namespace
}  // namespace otnsim::e2e
