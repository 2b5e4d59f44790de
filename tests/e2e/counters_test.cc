// The snmp group's statistics move as each kind of datagram demands, and
// dropped datagrams get no response.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

const std::string kLongCommunity(63, 'c');  // the longest the agent accepts
const std::string kTooLongCommunity(64, 'c');

// Rows beside the built-in ones: a 63-byte community, a community that only a
// write row carries, and a read row that admits only 127.0.0.2.
std::string extraRows() {
  return "community read " + kLongCommunity + "\ncommunity write writer\n" +
         "community read guarded from 127.0.0.2\n";
}

Bytes getRequest(int32_t version, const std::string& community, uint32_t type = 0xA0) {
  Message message;
  message.version = version;
  message.community = community;
  message.type = type;
  message.requestId = 77;
  message.bindings.push_back(nullBinding(kSysName));
  return encode(message);
}

// An SNMPv3 message (RFC 3412) with an empty security header, as an engine
// discovery probe is: msgGlobalData stands where a community would.
Bytes snmpV3Message() {
  using namespace ber;
  Bytes globalData = tlv(0x30, join({integer(4711), integer(65507), octets("\x04"), integer(3)}));
  Bytes usm =
      tlv(0x30, join({octets(""), integer(0), integer(0), octets(""), octets(""), octets("")}));
  Bytes pdu = tlv(0xA0, join({integer(1), integer(0), integer(0),
                              tlv(0x30, tlv(0x30, join({objectId(kSysName), tlv(0x05, {})})))}));
  Bytes scoped = tlv(0x30, join({octets(""), octets(""), pdu}));
  return tlv(0x30, join({integer(3), globalData, tlv(0x04, usm), scoped}));
}

Bytes withoutLastByte(Bytes bytes) {
  if (!bytes.empty()) bytes.pop_back();
  return bytes;
}

class CountersTest : public AgentTest {};

// After every datagram snmpInPkts has grown by one; the matching counter
// moves with it, and only an accepted request is answered.
TEST_F(CountersTest, EveryDatagramIsCountedAndOnlyAcceptedOnesAnswered) {
  struct Case {
    const char* name;
    Bytes datagram;
    int32_t responseVersion;  // -1: no response
    int badVersions, badCommunityNames, parseErrs, silentDrops;
    const char* notification;  // trap OID, or "" for none
  };
  const Case cases[] = {
      {"SNMPv2c Get", getRequest(1, kFullView), 1, 0, 0, 0, 0, ""},
      {"SNMPv1 Get", getRequest(0, kFullView), 0, 0, 0, 0, 0, ""},
      {"63-byte community", getRequest(1, kLongCommunity), 1, 0, 0, 0, 0, ""},
      {"two bytes of garbage", {0xDE, 0xAD}, -1, 0, 0, 1, 0, ""},
      {"empty datagram", {}, -1, 0, 0, 1, 0, ""},
      {"truncated Get", withoutLastByte(getRequest(1, kFullView)), -1, 0, 0, 1, 0, ""},
      {"64-byte community", getRequest(1, kTooLongCommunity), -1, 0, 0, 1, 0, ""},
      {"SNMPv3 message", snmpV3Message(), -1, 1, 0, 0, 0, ""},
      {"unknown community", getRequest(1, "nobody"), -1, 0, 1, 0, 0, kAuthenticationFailure},
      {"community in another case", getRequest(1, "Marlin"), -1, 0, 1, 0, 0,
       kAuthenticationFailure},
      // A read community followed by a NUL byte and more: a different community.
      {"community with an embedded NUL",
       getRequest(1, std::string("marlin\0not-the-community", 24)), -1, 0, 1, 0, 0,
       kAuthenticationFailure},
      {"Get with a write-only community", getRequest(1, "writer"), -1, 0, 1, 0, 0,
       kAuthenticationFailure},
      {"Response-PDU", getRequest(1, kFullView, 0xA2), -1, 0, 0, 0, 1, ""},
      {"SNMPv2-Trap-PDU", getRequest(1, kMarlin, 0xA7), -1, 0, 0, 0, 1, ""},
      {"sender refused by the address filter", getRequest(1, "guarded"), -1, 0, 0, 0, 0, ""},
  };
  ASSERT_NO_FATAL_FAILURE(startAgent(extraRows()));
  drainNotifications();  // the start-up coldStart

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + hexBytes(c.datagram));
    Counters before = readCounters();
    std::optional<Datagram> reply =
        exchange(c.datagram, c.responseVersion >= 0 ? kPatience : kQuiet);
    Counters after = readCounters();
    std::vector<Notification> notifications = drainNotifications();

    EXPECT_EQ(after.inPkts - before.inPkts, 2);  // this datagram and the second read
    EXPECT_EQ(after.inBadVersions - before.inBadVersions, c.badVersions);
    EXPECT_EQ(after.inBadCommunityNames - before.inBadCommunityNames, c.badCommunityNames);
    EXPECT_EQ(after.inASNParseErrs - before.inASNParseErrs, c.parseErrs);
    EXPECT_EQ(after.silentDrops - before.silentDrops, c.silentDrops);
    EXPECT_EQ(after.inBadCommunityUses, 0);
    EXPECT_EQ(after.proxyDrops, 0);

    if (c.responseVersion < 0) {
      EXPECT_FALSE(reply.has_value()) << "answered: " << hexBytes(reply->bytes);
    } else {
      ASSERT_TRUE(reply.has_value());
      std::optional<Message> response = decode(reply->bytes);
      ASSERT_TRUE(response.has_value()) << hexBytes(reply->bytes);
      std::optional<Message> request = decode(c.datagram);
      EXPECT_EQ(response->type, 0xA2u);
      EXPECT_EQ(response->version, c.responseVersion);
      EXPECT_EQ(response->community, request->community);
      EXPECT_EQ(response->requestId, 77);
      EXPECT_EQ(response->errorStatus, 0);
    }

    if (*c.notification == '\0') {
      EXPECT_TRUE(notifications.empty()) << notifications.size() << " notifications";
    } else {
      ASSERT_EQ(notifications.size(), 1u);
      EXPECT_EQ(notifications[0].trapOid, c.notification);
      EXPECT_EQ(notifications[0].community, kMarlin);
    }
  }
}

// A response that does not fit in 1500 bytes is replaced by a bare tooBig
// that keeps the request's request-id, version and community.
TEST_F(CountersTest, OversizedResponseBecomesTooBig) {
  ASSERT_NO_FATAL_FAILURE(startAgent("sysContact " + std::string(127, 'k') + "\n"));
  for (int32_t version : {0, 1}) {
    SCOPED_TRACE(version);
    // Twenty copies of a 127-byte value: well over 1500 bytes.
    std::optional<Message> response =
        get(kFullView, std::vector<std::string>(20, "1.3.6.1.2.1.1.4.0"), version);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->type, 0xA2u);
    EXPECT_EQ(response->version, version);
    EXPECT_EQ(response->community, kFullView);
    EXPECT_EQ(response->errorStatus, 1);
    EXPECT_EQ(response->errorIndex, 0);
    EXPECT_TRUE(response->bindings.empty());
  }
  EXPECT_EQ(readCounters().silentDrops, 0);
}

}  // namespace
}  // namespace otnsim::e2e
