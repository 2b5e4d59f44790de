// Actions on elements: the profile, a restart, notifications; and reads
// through the API that leave the element as it was.
#include <gtest/gtest.h>

#include "../notify/trap_listener.h"
#include "codec/message.h"
#include "control_fixture.h"
#include "engine/uptime_clock.h"
#include "notify/notification.h"
#include "state/memory_budget.h"

namespace otnsim::controltest {
namespace {

// A notification as the listener got it: the PDU's bindings in order.
mibtest::Response decodeTrap(const Datagram& datagram) {
  // The type given here is only a start: decodeMessage sets the one found in the datagram, which
  // is checked below.
  PduPtr pdu = newPdu(0);
  uint8_t community[kMaxCommunityLength];
  int32_t communityLength = 0, version = 0;
  EXPECT_EQ(
      decodeMessage(pdu.get(), datagram.bytes.data(), static_cast<int32_t>(datagram.bytes.size()),
                    community, kMaxCommunityLength, &communityLength, &version),
      kDecoded);
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot be used
  // in a function that returns one.
  EXPECT_EQ(pdu->type, pduType::kSnmpV2Trap);
  return mibtest::collect(*pdu);
}

// Gives each test a UDP listener on the loopback address and makes it the destination in trap row
// 0, so a test can receive what an element sends or see that nothing came.
class ActionsTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_TRUE(listener_.bound());
    setRow(0, kTrapRow, "public", 0xFFFFFFFF, std::vector<uint32_t>{ipv4("127.0.0.1")});
    trapPort = listener_.port();
  }

  LiveSettingsGuard guard_;
  // Port 0 lets the system pick a free port, so the number is known only once the socket is bound;
  // SetUp then copies it to trapPort.
  UdpPeer listener_{ipv4("127.0.0.1"), 0};
};

TEST_F(ActionsTest, AProfileIsSelectedAsAWriteOfTheSelectorSelectsIt) {
  // The element's own path refuses the POST; the profile has a path of its own, which also takes a
  // range such as 2-3.
  ASSERT_EQ(call("POST", "/v1/elements/2", R"({"profile": 2})").status, 405);
  ASSERT_EQ(call("POST", "/v1/elements/2-3/profile", R"({"profile": 2})").status, 200);
  EXPECT_EQ(value(2, kTotalPorts)["value"], 103);
  EXPECT_EQ(value(3, kTotalPorts)["value"], 103);
  // Element 1 lies outside the range and must keep its 0 ports.
  EXPECT_EQ(value(1, kTotalPorts)["value"], 0);
  EXPECT_EQ(call("GET", "/v1/elements/3").body["profile"], 2);
  ASSERT_EQ(call("POST", "/v1/elements/3/profile", R"({"profile": 0})").status, 200);
  EXPECT_EQ(call("GET", std::string("/v1/elements/3/objects/") + kPortName35).status, 404);
}

// Changes the element's name, an override, its profile and a counter, then checks that a restart
// drops all of these while number, port and socket stay.
TEST_F(ActionsTest, ARestartPutsTheElementBackAndSendsItsColdStart) {
  context_.start.uptimeOffset = 5000;
  // Taken before the first write, so the check after the restart is against this level and need
  // not assume it is zero.
  const uint64_t overridesBefore = memoryBudget().used(MemoryUse::kOverrides);
  ASSERT_EQ(call("PUT", std::string("/v1/elements/2/objects/") + kSysName,
                 R"({"type": "OCTET STRING", "value": {"text": "renamed"}})")
                .status,
            200);
  ASSERT_EQ(call("PUT", std::string("/v1/elements/2/objects/") + kSysDescr,
                 R"({"type": "OCTET STRING", "value": {"text": "overridden"}})")
                .status,
            200);
  ASSERT_EQ(call("POST", "/v1/elements/2/profile", R"({"profile": 1})").status, 200);
  element(2).counters.snmpInPkts = 12;
  const int socketFd = element(2).socketFd;

  const Answer got = call("POST", "/v1/elements/2/restart");
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_EQ(element(2).number, 2u);
  EXPECT_EQ(element(2).port, 40001);
  EXPECT_EQ(element(2).socketFd, socketFd);
  EXPECT_EQ(element(2).notificationSource, NotificationSource::kOwnSocket);
  EXPECT_EQ(element(2).overrides, nullptr);
  EXPECT_EQ(memoryBudget().used(MemoryUse::kOverrides), overridesBefore)
      << "the overrides' memory is given back";
  EXPECT_EQ(element(2).texts, nullptr);
  EXPECT_EQ(element(2).indexProfile, 0);
  EXPECT_EQ(element(2).counters.snmpInPkts, 0u);
  // The stagger counts from the first element, so element 2 gets the start offset plus one step.
  EXPECT_EQ(element(2).uptimeOffset, 5000u + 1 * context_.start.uptimeStagger);
  const Json sysName = value(2, kSysName);
  // Compares lengths only: the hex text has two digits per byte, so "renamed" would give 14.
  EXPECT_EQ(sysName["value"]["hex"].get<std::string>().size(),
            2 * systemTexts.sysName.view().size());

  const std::optional<Datagram> coldStart = listener_.receive();
  ASSERT_TRUE(coldStart.has_value());
  const mibtest::Response trap = decodeTrap(*coldStart);
  // An SNMPv2 notification begins with sysUpTime.0 and snmpTrapOID.0; a coldStart here adds
  // nothing to these two.
  ASSERT_EQ(trap.bindings.size(), 2u);
  EXPECT_EQ(mibtest::dotted(trap.bindings[1].arcs), "1.3.6.1.6.3.1.1.5.1");
  // A lower bound, because the stagger and the time since the restart add to the offset.
  EXPECT_GE(trap.bindings[0].number, 5000u);
  EXPECT_EQ(element(2).notificationsSent, 1u);
  EXPECT_EQ(element(1).notificationsSent, 0u);
}

TEST_F(ActionsTest, ANotificationCarriesItsObjectsToTheDestinations) {
  // Gives sysName a known text, since the notification below names that object without a value and
  // must fetch it from the element.
  ASSERT_EQ(call("PUT", std::string("/v1/elements/3/objects/") + kSysName,
                 R"({"type": "OCTET STRING", "value": {"text": "ne-3"}})")
                .status,
            200);
  const Answer got = call("POST", "/v1/elements/3/notifications", R"({
      "trap": "1.3.6.1.4.1.7431.0.7",
      "objects": [
        {"oid": "1.3.6.1.2.1.1.5.0"},
        {"oid": "1.3.6.1.4.1.7431.9.1", "type": "Gauge32", "value": 4000000000},
        {"oid": "1.3.6.1.4.1.7431.9.2", "type": "OCTET STRING", "value": {"hex": "00ff"}}
      ]})");
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_EQ(got.body["datagramsSent"], 1);
  const std::optional<Datagram> datagram = listener_.receive();
  ASSERT_TRUE(datagram.has_value());
  const mibtest::Response trap = decodeTrap(*datagram);
  // The two standard bindings come first, so the three requested objects are at indexes 2 to 4, in
  // the order of the request.
  ASSERT_EQ(trap.bindings.size(), 5u);
  EXPECT_EQ(mibtest::dotted(trap.bindings[1].arcs), "1.3.6.1.4.1.7431.0.7");
  EXPECT_EQ(trap.bindings[2].bytes, "ne-3") << "the element's current value";
  // Above INT32_MAX, so a value treated as signed on the way would not come back equal.
  EXPECT_EQ(trap.bindings[3].number, 4000000000u);
  // The explicit length is needed because the text starts with a zero byte, where a plain C string
  // would end.
  EXPECT_EQ(trap.bindings[4].bytes, std::string("\x00\xff", 2));

  // sysName is a scalar with the single instance 0, so instance 1 does not exist.
  const Answer missing = call("POST", "/v1/elements/3/notifications",
                              R"({"trap": "linkUp", "objects": [{"oid": "1.3.6.1.2.1.1.5.1"}]})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(listener_.empty()) << "nothing is sent for an object the element lacks";
}

TEST_F(ActionsTest, ANotificationGoesThroughTheElementsBudget) {
  element(1).notificationBucket = TokenBucket(1, 2);
  const Answer got = call("POST", "/v1/elements/1/notifications", R"({"trap": "warmStart"})");
  ASSERT_EQ(got.status, 200);
  // With the request above this makes three; the bucket lets two through and the third is counted
  // as dropped.
  for (int i = 0; i < 2; ++i) {
    (void)call("POST", "/v1/elements/1/notifications", R"({"trap": "warmStart"})");
  }
  EXPECT_EQ(element(1).notificationsSent, 2u);
  EXPECT_EQ(element(1).notificationsDropped, 1u);
}

TEST_F(ActionsTest, ReadingThroughTheApiSendsNothingAndDrawsNothing) {
  // A known state, so that a single random number drawn by any of the reads below would show as a
  // change.
  element(1).randomState = 12345;
  const uint32_t before = element(1).randomState;
  EXPECT_EQ(call("GET", std::string("/v1/elements/1/objects/") + kSysUpTime).status, 200);
  EXPECT_EQ(call("GET", "/v1/elements/1/walk/1.3.6.1.2.1.1").status, 200);
  EXPECT_EQ(call("GET", "/v1/elements?limit=3").status, 200);
  EXPECT_EQ(call("GET", "/metrics?elements=all").status, 200);
  EXPECT_EQ(element(1).randomState, before);
  EXPECT_TRUE(listener_.empty()) << "reading sysUpTime through the API sends no coldStart";
  EXPECT_EQ(element(1).notificationsSent, 0u);
}

// A range action makes the state of each element it changes, within the
// memory budget: at the limit it stops with 507, having made no more.
TEST_F(ControlTest, ARangeActionMakesElementsWithinTheMemoryBudget) {
  {
    // Lives in an inner block so that it is destroyed, and its memory given back, before the
    // budget is checked for zero.
    Network large;
    large.create({1'000'000, ElementAddressing::kAddress, htonl(0x7F0B0001), 1161}, context_.start);
    large.start(context_.start);
    context_.network = &large;
    // Room for exactly ten elements, so the action over all of the million fails at the eleventh.
    memoryBudget().setLimit(10 * kMadeElementBytes);
    const Answer stopped = call("POST", "/v1/elements/all/profile", R"({"profile": 1})");
    EXPECT_EQ(stopped.status, 507) << stopped.text;
    EXPECT_EQ(stopped.body["use"], "element_copies");
    EXPECT_EQ(large.madeCount(), 10u);
    // One refusal shows that the action stopped there and did not go on to try the remaining
    // elements.
    EXPECT_EQ(memoryBudget().refusals(MemoryUse::kElementCopies), 1u);
    // Elements already made take no more room.
    EXPECT_EQ(call("POST", "/v1/elements/1-10/restart").status, 200);
    // Must come before the block ends, or the context would be left pointing at a destroyed
    // network.
    context_.network = &network_;
  }
  // The network gave its bytes back with its elements.
  EXPECT_EQ(memoryBudget().used(), 0u);
  // The limit was set on the budget that memoryBudget() hands to every caller, so it must not stay
  // for later tests.
  memoryBudget().reset();
}

}  // namespace
}  // namespace otnsim::controltest
