// Notification storms through the control API: what a POST refuses, one
// storm at a time, and the notifications a storm is made of.
#include <gtest/gtest.h>

#include "../notify/trap_listener.h"
#include "agent/notification_storm.h"
#include "codec/message.h"
#include "control_fixture.h"
#include "engine/uptime_clock.h"
#include "notify/notification.h"

namespace otnsim::controltest {
namespace {

using mibtest::Arcs;

// Drives notification storms through the control API with a real UDP listener as the only trap
// destination, and checks separately the messages a storm is built from. The fixture points one
// trap row at the listener and sets a small rate limit and two threads; its teardown stops any
// storm left running and puts the limits back. The first two tests follow POST, GET and DELETE on
// the storm route. The last builds each kind of notification directly and decodes it, under a
// fixed clock whose time becomes part of the alarm's index.
int64_t stormSeconds() {
  return 1'700'000'000;  // 2023-11-14 22:13:20 UTC
}

class StormRoutesTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_TRUE(listener_.bound());
    // Only the listener: no row may broadcast.
    for (int i = 0; i < kCommunityRows; ++i) setRow(i, kEmptyRow, "", 0);
    // This is the only trap row, which is why a storm reports one destination. Without it a POST
    // is refused, as the end of the second test shows.
    setRow(0, kTrapRow, "public", 0xFFFFFFFF, std::vector<uint32_t>{ipv4("127.0.0.1")});
    // The listener asks for port 0, so the system picks a free one, and the number is known only
    // after binding.
    trapPort = listener_.port();
    // The first number is the highest rate a POST may ask for, the second the number of threads
    // the answer reports.
    notificationStorms().configure(1000, 2);
  }
  // The storm is stopped before anything else is undone, so that it is not still sending while the
  // limits change and the base fixture is taken down.
  void TearDown() override {
    (void)notificationStorms().stop();
    notificationStorms().configure(1'000'000, 1);
    ControlTest::TearDown();
  }

  LiveSettingsGuard guard_;
  UdpPeer listener_{ipv4("127.0.0.1"), 0};
};

TEST_F(StormRoutesTest, APostIsRefusedNamingWhatIsWrong) {
  struct Case {
    const char* body;
    int status;
    const char* error;  // a part of the answer's error
  };
  // Most rows are a valid request with one thing wrong. The limits are tried one step past: rate
  // 1001 against the configured 1000, and 86401 seconds where the next test uses 86400. Unlike the
  // clock actions, the names are case-sensitive, so "linkdown" is refused.
  const Case cases[] = {
      {R"({})", 400, R"("elements" must be a string)"},
      {R"({"elements": 1, "name": "linkUp", "rate": 1, "seconds": 1})", 400, "\"elements\""},
      {R"({"elements": "1-x", "name": "linkUp", "rate": 1, "seconds": 1})", 400, "1-x"},
      {R"({"elements": "2-4", "name": "linkUp", "rate": 1, "seconds": 1})", 404, "no element 4"},
      {R"({"elements": "all", "rate": 1, "seconds": 1})", 400, "\"name\" must be one of"},
      {R"({"elements": "all", "name": "linkdown", "rate": 1, "seconds": 1})", 400,
       "coldStart, warmStart, authenticationFailure, linkDown, linkUp or alarmActiveState"},
      {R"({"elements": "all", "name": "linkUp", "seconds": 1})", 400, "rate"},
      {R"({"elements": "all", "name": "linkUp", "rate": 0, "seconds": 1})", 400, "rate"},
      {R"({"elements": "all", "name": "linkUp", "rate": 1001, "seconds": 1})", 400,
       "at most stormLimit 1000"},
      {R"({"elements": "all", "name": "linkUp", "rate": 2.5, "seconds": 1})", 400, "rate"},
      {R"({"elements": "all", "name": "linkUp", "rate": 1, "seconds": 0})", 400, "seconds"},
      {R"({"elements": "all", "name": "linkUp", "rate": 1, "seconds": 86401})", 400, "seconds"},
      {R"({"elements": "all", "name": "linkUp", "rate": 1, "seconds": 1, "burst": 2})", 400,
       "unknown field \"burst\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer got = call("POST", "/v1/notifications/storm", c.body);
    EXPECT_EQ(got.status, c.status) << got.text;
    ASSERT_TRUE(got.body.contains("error")) << got.text;
    EXPECT_NE(got.body["error"].get<std::string>().find(c.error), std::string::npos) << got.text;
  }
  EXPECT_EQ(call("PUT", "/v1/notifications/storm", R"({})").status, 405);
  EXPECT_FALSE(call("GET", "/v1/notifications/storm").body["active"]);
  // A refused POST must not send even one notification before it answers.
  EXPECT_TRUE(listener_.empty());
}

TEST_F(StormRoutesTest, OneStormRunsAtATimeUntilItIsStopped) {
  // At one a second for a day, the storm cannot finish by itself before the second POST and the
  // DELETE reach it.
  const char* storm = R"({"elements": "2-3", "name": "warmStart", "rate": 1, "seconds": 86400})";
  Answer got = call("POST", "/v1/notifications/storm", storm);
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_TRUE(got.body["active"]);
  EXPECT_EQ(got.body["elements"], "2-3");
  EXPECT_EQ(got.body["threads"], 2);
  EXPECT_EQ(got.body["destinations"], 1);
  got = call("POST", "/v1/notifications/storm", storm);
  EXPECT_EQ(got.status, 409) << got.text;
  EXPECT_NE(got.text.find("one at a time"), std::string::npos) << got.text;
  // The first notification is due at once.
  ASSERT_TRUE(listener_.receive().has_value());
  got = call("DELETE", "/v1/notifications/storm");
  ASSERT_EQ(got.status, 200) << got.text;
  EXPECT_FALSE(got.body["active"]);
  EXPECT_GE(got.body["sent"], 1);
  // What was not sent when the storm is stopped counts as missed, so the two add up to rate times
  // seconds, 1 * 86400; with 1 sent, 86399 are missed. The rate is for the whole storm: per
  // element, two elements would make 172800.
  EXPECT_EQ(got.body["sent"].get<uint64_t>() + got.body["missed"].get<uint64_t>(), 86400u);
  EXPECT_FALSE(call("GET", "/v1/notifications/storm").body["active"]);
  // The line break is part of the search, so a value that merely begins with 0 does not match.
  EXPECT_NE(call("GET", "/metrics").text.find("otnsim_storm_active 0\n"), std::string::npos);

  // The same body is now refused with the same 409 as a second storm, so only the text tells the
  // two reasons apart.
  setRow(0, kEmptyRow, "", 0);
  got = call("POST", "/v1/notifications/storm", storm);
  EXPECT_EQ(got.status, 409) << got.text;
  EXPECT_NE(got.text.find("no trap row"), std::string::npos) << got.text;
}

// The bindings after sysUpTime.0 and snmpTrapOID.0, written from RFC 2863
// (linkDown, linkUp: ifIndex, ifAdminStatus, ifOperStatus) and RFC 3877
// (alarmActiveState: alarmActiveModelPointer, alarmActiveResourceId of the
// row "", DateAndTime, index).
TEST_F(StormRoutesTest, EachNotificationCarriesTheBindingsOfItsName) {
  const Arcs ifEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
  // This is the part of the index that follows the column, for the fixed time above: 11 is the
  // length of the date, 0x07 0xE7 is the year 7 * 256 + 231 = 2023, then month, day, hour, minute,
  // second, tenths and the UTC offset. The last arc is the row's own index.
  const Arcs date = {0, 11, 0x07, 0xE7, 11, 14, 22, 13, 20, 0, '+', 0, 0, 0x7FFFFFFF};
  const Arcs activeEntry = {1, 3, 6, 1, 2, 1, 118, 1, 2, 2, 1};
  // number is compared for an INTEGER and arcs for an object identifier; the field that does not
  // apply stays 0 or empty.
  struct Expected {
    Arcs name;
    uint8_t tag;
    uint32_t number;
    Arcs arcs;
  };
  struct Case {
    StormKind kind;
    Arcs trap;
    std::vector<Expected> extra;
  };
  // linkDown and linkUp differ only in the trap and in ifOperStatus, 2 for down and 1 for up;
  // ifAdminStatus is 1 in both. The last arc of each interface name is the port, 35.
  const Case cases[] = {
      {StormKind::kColdStart, {1, 3, 6, 1, 6, 3, 1, 1, 5, 1}, {}},
      {StormKind::kWarmStart, {1, 3, 6, 1, 6, 3, 1, 1, 5, 2}, {}},
      {StormKind::kAuthenticationFailure, {1, 3, 6, 1, 6, 3, 1, 1, 5, 5}, {}},
      {StormKind::kLinkDown,
       {1, 3, 6, 1, 6, 3, 1, 1, 5, 3},
       {{mibtest::concat(ifEntry, {1, 35}), tag::kInteger, 35, {}},
        {mibtest::concat(ifEntry, {7, 35}), tag::kInteger, 1, {}},
        {mibtest::concat(ifEntry, {8, 35}), tag::kInteger, 2, {}}}},
      {StormKind::kLinkUp,
       {1, 3, 6, 1, 6, 3, 1, 1, 5, 4},
       {{mibtest::concat(ifEntry, {1, 35}), tag::kInteger, 35, {}},
        {mibtest::concat(ifEntry, {7, 35}), tag::kInteger, 1, {}},
        {mibtest::concat(ifEntry, {8, 35}), tag::kInteger, 1, {}}}},
      {StormKind::kAlarmActiveState,
       {1, 3, 6, 1, 2, 1, 118, 0, 2},
       {{mibtest::concat(mibtest::concat(activeEntry, {13}), date),
         tag::kObjectId,
         0,
         {1, 3, 6, 1, 2, 1, 118, 1, 1, 2, 1, 3, 0, 1, 6}},
        {mibtest::concat(mibtest::concat(activeEntry, {10}), date),
         tag::kObjectId,
         0,
         {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 35}}}},
  };
  // The clock must be fixed before any message is built, or the date in the alarm's binding names
  // would not match the table.
  setWallClock(stormSeconds);
  ElementState& element = this->element(2);
  // buildStormNotification() takes no element argument, so the scope has to stay open while the
  // messages are built.
  ElementScope scope(element);
  markStartTime();
  for (const Case& c : cases) {
    SCOPED_TRACE(stormKindName(c.kind));
    uint8_t message[kMaxMessageSize];
    // Goes in as the room in the buffer and comes back as the length of the message, which the
    // decoder then uses.
    int32_t length = sizeof message;
    ASSERT_EQ(buildStormNotification(c.kind, message, &length), 0);
    PduPtr pdu = newPdu(0);
    uint8_t community[kMaxCommunityLength];
    int32_t communityLength = 0, version = 0;
    ASSERT_EQ(decodeMessage(pdu.get(), message, length, community, kMaxCommunityLength,
                            &communityLength, &version),
              kDecoded);
    const mibtest::Response got = mibtest::collect(*pdu);
    // ASSERT, because the loop below indexes the bindings by the table's count, after the two that
    // come first in each notification.
    ASSERT_EQ(got.bindings.size(), 2 + c.extra.size());
    // The uptime depends on when the message was built, so only its type is checked.
    EXPECT_EQ(got.bindings[0].tag, tag::kTimeTicks);
    EXPECT_EQ(got.bindings[1].arcs, c.trap);
    for (size_t i = 0; i < c.extra.size(); ++i) {
      const mibtest::Binding& b = got.bindings[2 + i];
      EXPECT_EQ(b.name, c.extra[i].name) << i;
      EXPECT_EQ(b.tag, c.extra[i].tag) << i;
      if (b.tag == tag::kInteger) {
        EXPECT_EQ(b.number, c.extra[i].number) << i;
      } else {
        EXPECT_EQ(b.arcs, c.extra[i].arcs) << i;
      }
    }
  }
  // The port is the first OTS port of the profile the element serves.
  EXPECT_EQ(stormPort(0), 35);
  EXPECT_EQ(stormPort(1), 35);
  // Profile 2 has its first OTS port further on; the exact number is left open here.
  EXPECT_GT(stormPort(2), 35);
  // The clock is set for the whole process, so it is handed back before other tests run.
  setWallClock(nullptr);
}

}  // namespace
}  // namespace otnsim::controltest
