/*
 * Checks how notifications are built, which community rows they go to and what the senders return.
 * The build tests decode the produced bytes and compare the bindings; the delivery tests bind
 * loopback UDP sockets, point the global trapPort at them, fill rows with setRow and read what
 * arrived. The tests work on live global settings, so the fixture saves these before a test body
 * and puts them back afterwards. A listener has to be bound before trapPort is set, because the
 * system picks its port.
 */
#include "notify/notification.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "codec/message.h"
#include "engine/uptime_clock.h"
#include "state/element.h"
#include "trap_listener.h"

namespace otnsim {
namespace {

constexpr Oid kColdStartOid = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 1});
constexpr Oid kWarmStartOid = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 2});
constexpr Oid kAuthFailureOid = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 5});

// Copies the sub-identifiers into a vector so that gtest can compare whole OIDs and print both on
// a mismatch. The count is in sub-identifiers, not bytes.
std::vector<uint32_t> arcs(const uint32_t* subIds, int32_t count) {
  return std::vector<uint32_t>(subIds, subIds + count);
}
std::vector<uint32_t> arcs(const Oid& o) {
  return arcs(o.subIds, o.count);
}

// A notification as a manager reads it.
struct Decoded {
  int result = kUndecodable;
  int32_t version = -1;
  std::string community;
  PduPtr pdu = newPdu(0);
};

// Stores the result code instead of asserting on it, so a caller can check for failure itself;
// trapOidOf turns a failure into an empty list.
Decoded decode(const Bytes& bytes) {
  Decoded d;
  uint8_t community[64] = {};
  int32_t communityLength = 0;
  d.result = decodeMessage(d.pdu.get(), bytes.data(), static_cast<int32_t>(bytes.size()), community,
                           63, &communityLength, &d.version);
  d.community.assign(reinterpret_cast<const char*>(community), communityLength);
  return d;
}

// The trap OID a received notification carries, or nothing.
std::vector<uint32_t> trapOidOf(const Bytes& bytes) {
  Decoded d = decode(bytes);
  // The trap OID is the second binding, after the uptime, so a message with fewer than two
  // bindings has none to return.
  if (d.result != kDecoded || !d.pdu->bindings || !d.pdu->bindings->next) return {};
  const VarBind& trap = *d.pdu->bindings->next;
  // The decoder keeps an OBJECT IDENTIFIER value as its count of sub-identifiers.
  return arcs(reinterpret_cast<const uint32_t*>(trap.valueData.get()), trap.valueLength);
}

// A budget that reads this clock sees no time pass, so spent tokens do not come back during a
// test.
int64_t frozenClock() {
  return 0;
}

class NotificationTest : public testing::Test {
 protected:
  void TearDown() override {
    // The clock goes back first: markStartTime after it then takes its origin from the real clock
    // and not from a fixed one that a test installed.
    setWallClock(nullptr);
    markStartTime();  // a real origin again for the tests that follow
    setUptimeOffset(0);
  }
  // As a member it is built before the test body and destroyed after TearDown, so the saved
  // settings return even when an ASSERT ends the body early.
  LiveSettingsGuard guard_;
};

TEST_F(NotificationTest, BuildLaysOutUptimeTrapOidThenExtras) {
  // With the clock fixed, no time passes between markStartTime and the build, so the uptime in the
  // message is exactly the offset of 4200 ticks.
  setWallClock([]() -> int64_t { return 1000000; });
  markStartTime();
  setUptimeOffset(4200);
  std::strcpy(notificationCommunity, "traps-here");
  const Oid extraName = oid({1, 3, 6, 1, 4, 1, 99, 1, 0});
  VarValue extraValue;
  extraValue.tag = tag::kInteger;
  extraValue.value = -7;

  uint8_t buffer[kMaxMessageSize];
  // Carries the buffer's capacity in and the length of the finished message out.
  int32_t length = kMaxMessageSize;
  ASSERT_EQ(buildNotification(kWarmStartOid, &extraName, &extraValue, 1, buffer, &length), 0);
  Decoded d = decode(Bytes(buffer, buffer + length));
  ASSERT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.community, "traps-here");
  EXPECT_EQ(d.pdu->type, pduType::kSnmpV2Trap);
  EXPECT_EQ(d.pdu->requestId, 0);
  EXPECT_EQ(d.pdu->errorStatus, 0);
  EXPECT_EQ(d.pdu->errorIndex, 0);

  const VarBind* upTime = d.pdu->bindings.get();
  ASSERT_NE(upTime, nullptr);
  EXPECT_EQ(arcs(upTime->name.get(), upTime->nameLength),
            (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 1, 3, 0}));
  EXPECT_EQ(upTime->tag, tag::kTimeTicks);
  uint32_t ticks = 0;
  // The value is held as raw bytes; memcpy reads the number without relying on their alignment.
  std::memcpy(&ticks, upTime->valueData.get(), sizeof ticks);
  EXPECT_EQ(ticks, 4200u);

  const VarBind* trap = upTime->next.get();
  ASSERT_NE(trap, nullptr);
  EXPECT_EQ(arcs(trap->name.get(), trap->nameLength),
            (std::vector<uint32_t>{1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}));
  EXPECT_EQ(trap->tag, tag::kObjectId);
  EXPECT_EQ(trapOidOf(Bytes(buffer, buffer + length)), arcs(kWarmStartOid));

  const VarBind* extra = trap->next.get();
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(arcs(extra->name.get(), extra->nameLength), arcs(extraName));
  EXPECT_EQ(extra->tag, tag::kInteger);
  // The one extra must also be the last binding, so the message holds three in all.
  EXPECT_EQ(extra->next, nullptr);
}

TEST_F(NotificationTest, BuildFailsWhenTheMessageDoesNotFit) {
  uint8_t buffer[kMaxMessageSize];
  int32_t length = kMaxMessageSize;
  ASSERT_EQ(buildNotification(kColdStartOid, nullptr, nullptr, 0, buffer, &length), 0);
  const int32_t needed = length;
  // The first build measures the message; offering one byte less is the smallest shortfall. The
  // failed call must leave the length as it was given.
  length = needed - 1;
  EXPECT_EQ(buildNotification(kColdStartOid, nullptr, nullptr, 0, buffer, &length), -1);
  EXPECT_EQ(length, needed - 1);
}

TEST_F(NotificationTest, TrapRowGetsOneDatagramPerAddressInListOrder) {
  // trapPort is a single setting for all rows and addresses, so the three listeners need the same
  // port number on different addresses.
  ListenerTrio trio;
  ASSERT_TRUE(trio.ready) << "no common free port on 127.0.0.1-3";
  trapPort = trio.port;
  setRow(0, kReadRow, "r", 0xFFFFFFFF, std::vector{ipv4("127.0.0.1")});
  setRow(1, kTrapRow, "t", 0, std::vector{ipv4("127.0.0.1"), ipv4("127.0.0.2"), ipv4("127.0.0.3")});
  setRow(2, kWriteRow, "w", 0xFFFFFFFF, std::vector{ipv4("127.0.0.2")});
  // An empty vector is not the same as leaving the argument out: it turns the row's address filter
  // on with no address in it.
  setRow(3, kTrapRow, "none", 0xFFFFFFFF, std::vector<uint32_t>{});
  const uint8_t message[] = {1, 2, 3, 4};
  EXPECT_EQ(distributeNotification(message, sizeof message, 0), 0);

  int64_t previous = 0;
  for (UdpPeer& listener : trio.listeners) {
    std::optional<Datagram> got = listener.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, Bytes(message, message + sizeof message));
    // The listeners are read in list order, so time stamps that do not decrease show that the
    // datagrams were sent in that order. Equal stamps are accepted.
    EXPECT_GE(got->stampNs, previous);
    previous = got->stampNs;
    EXPECT_TRUE(listener.empty()) << "read, write and empty-list rows get nothing";
  }
}

TEST_F(NotificationTest, ClassSelectsTrapRowsByTheirMask) {
  UdpPeer listener(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(listener.bound());
  trapPort = listener.port();
  struct Case {
    uint32_t rowMask;
    uint32_t notificationClass;
    bool delivered;
  };
  // A row is selected when its mask holds all bits of the class. 0x80000000 against class
  // 0x80000001 has one of the two bits and gets nothing, while class 0 asks for no bit and so
  // passes even a mask of 0.
  const Case cases[] = {
      {0, 0, true},
      {0x0000000F, 0x00000001, true},
      {0x0000000E, 0x00000001, false},
      {0x0000FFFF, 0x00010000, false},
      {0xFFFFFFFF, 0x80000001, true},
      {0x80000000, 0x80000001, false},
  };
  const uint8_t message[] = {9};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rowMask << " / " << c.notificationClass);
    setRow(0, kTrapRow, "t", c.rowMask, std::vector{ipv4("127.0.0.1")});
    EXPECT_EQ(distributeNotification(message, sizeof message, c.notificationClass), 0);
    if (c.delivered) {
      EXPECT_TRUE(listener.receive());
    }
    EXPECT_TRUE(listener.empty());
  }
}

// Each destination takes one token; unselected rows and empty lists take none.
TEST_F(NotificationTest, DatagramsOverTheBudgetAreNotSent) {
  ListenerTrio trio;
  ASSERT_TRUE(trio.ready) << "no common free port on 127.0.0.1-3";
  trapPort = trio.port;
  setRow(0, kTrapRow, "t", 0xFFFFFFFF,
         std::vector{ipv4("127.0.0.1"), ipv4("127.0.0.2"), ipv4("127.0.0.3")});
  setRow(1, kTrapRow, "unselected", 0x1, std::vector{ipv4("127.0.0.1")});
  setRow(2, kTrapRow, "none", 0xFFFFFFFF, std::vector<uint32_t>{});
  // The deleter closes the temporary file on any way out of the test, including a failed ASSERT.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> report(std::tmpfile(), std::fclose);
  ASSERT_NE(report, nullptr);
  // Time stands still: 4 tokens for the whole test.
  notificationBudget = NotificationBudget(1, 4, frozenClock, report.get());
  const uint8_t message[] = {7};
  const Bytes sent(message, message + sizeof message);

  EXPECT_EQ(distributeNotification(message, sizeof message, 0x2), 0);
  EXPECT_EQ(distributeNotification(message, sizeof message, 0x2), -1);
  const size_t expected[] = {2, 1, 1};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    for (size_t n = 0; n < expected[i]; ++n) {
      std::optional<Datagram> got = trio.listeners[i].receive();
      ASSERT_TRUE(got);
      EXPECT_EQ(got->bytes, sent);
    }
    EXPECT_TRUE(trio.listeners[i].empty());
  }
  EXPECT_EQ(notificationBudget.heldBack(), 2u);
}

TEST_F(NotificationTest, NoTrapRowMeansNothingSentAndSuccess) {
  UdpPeer listener(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(listener.bound());
  trapPort = listener.port();
  // The row names the listener's own address and has a full mask, so its kind alone keeps the
  // notification away. Having nobody to send to still counts as success.
  setRow(0, kReadRow, "r", 0xFFFFFFFF, std::vector{ipv4("127.0.0.1")});
  EXPECT_EQ(sendGenericNotification(kColdStart), 0);
  EXPECT_TRUE(listener.empty());
}

TEST_F(NotificationTest, SendersPickTheTrapOidAndHonourTheSwitch) {
  UdpPeer listener(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(listener.bound());
  trapPort = listener.port();
  setRow(0, kTrapRow, "t", 0, std::vector{ipv4("127.0.0.1")});
  struct Case {
    const char* name;
    // A plain function pointer fits both sendAuthenticationFailure and the lambdas, which capture
    // nothing and fix the argument of sendGenericNotification.
    int (*send)();
    int32_t authenTraps;
    int result;
    std::vector<uint32_t> trapOid;  // empty: nothing sent
  };
  // Authentication failures go out when the switch is 1; both 2 and 0 suppress them with -1. The
  // last case shows that the switch does not affect a cold start.
  const Case cases[] = {
      {"coldStart", [] { return sendGenericNotification(1); }, 1, 0, arcs(kColdStartOid)},
      {"warmStart", [] { return sendGenericNotification(2); }, 1, 0, arcs(kWarmStartOid)},
      {"kind 0", [] { return sendGenericNotification(0); }, 1, -1, {}},
      {"kind 3", [] { return sendGenericNotification(3); }, 1, -1, {}},
      {"authFailure", sendAuthenticationFailure, 1, 0, arcs(kAuthFailureOid)},
      {"authFailure off", sendAuthenticationFailure, 2, -1, {}},
      {"authFailure 0", sendAuthenticationFailure, 0, -1, {}},
      {"coldStart, auth off", [] { return sendGenericNotification(1); }, 2, 0, arcs(kColdStartOid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    currentElement().enableAuthenTraps = c.authenTraps;
    EXPECT_EQ(c.send(), c.result);
    if (!c.trapOid.empty()) {
      std::optional<Datagram> got = listener.receive();
      ASSERT_TRUE(got);
      EXPECT_EQ(trapOidOf(got->bytes), c.trapOid);
      // The community comes from notificationCommunity, which this test leaves at its live value,
      // and not from the row, whose community is "t".
      EXPECT_EQ(decode(got->bytes).community, "marlin");
    }
    // Runs for failed calls as well: they must have sent nothing, and a successful call no more
    // than the one datagram read above.
    EXPECT_TRUE(listener.empty());
  }
}

}  // namespace
}  // namespace otnsim
