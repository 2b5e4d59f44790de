// What the agent puts on the wire, judged by tshark's SNMP dissector: a
// scripted exchange with the real binary over loopback is captured, and every
// response and notification must dissect cleanly (no malformed packet, no
// expert info of warning level or above) and read, through tshark's eyes,
// exactly as the test expected and as the harness's own reader saw it.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "reliability/agent_process.h"
#include "reliability/packet_capture.h"

namespace otnsim::reliability {
namespace {

constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* kSysUpTime = "1.3.6.1.2.1.1.3.0";
constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char* kInPkts = "1.3.6.1.2.1.11.1.0";
constexpr const char* kEnableAuthenTraps = "1.3.6.1.2.1.11.30.0";
constexpr const char* kSelector = "1.3.6.1.4.1.6352.1.2.3.1.1.2.0";
constexpr const char* kSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
constexpr const char* kColdStart = "1.3.6.1.6.3.1.1.5.1";
constexpr const char* kAuthenticationFailure = "1.3.6.1.6.3.1.1.5.5";

// tshark's name of each value type.
std::string kindOf(uint8_t tag) {
  // These become the part before '=' in render(), which is compared as text with the dissected
  // value, so a name that differs by one letter fails the comparison. A tag not listed turns into
  // its decimal number, such as "tag 131" for 0x83.
  static const std::map<uint8_t, std::string> kKinds = {
      {0x02, "Integer32"},    {0x04, "OctetString"},    {0x05, "Null"},        {0x06, "OID"},
      {0x40, "IpAddress"},    {0x41, "Counter32"},      {0x42, "Gauge32"},     {0x43, "Timeticks"},
      {0x44, "Opaque"},       {0x45, "NSAP"},           {0x46, "Counter64"},   {0x47, "Unsigned32"},
      {0x80, "noSuchObject"}, {0x81, "noSuchInstance"}, {0x82, "endOfMibView"}};
  auto found = kKinds.find(tag);
  return found == kKinds.end() ? "tag " + std::to_string(tag) : found->second;
}

// A binding in the form DissectedBinding uses, from the harness's reader.
DissectedBinding render(const WireBinding& binding) {
  std::string text;
  int64_t number = 0;
  switch (binding.tag) {
    case wire::kOctetString:
    case wire::kOpaque:
      // Hex keeps unprintable bytes comparable: "wire" renders as "OctetString=77697265".
      text = hexText(binding.value);
      break;
    case wire::kObjectId:
      text = oidText(oidValue(binding));
      break;
    case wire::kIpAddress:
      for (size_t i = 0; i < binding.value.size(); ++i) {
        text += (i ? "." : "") + std::to_string(binding.value[i]);
      }
      break;
    case wire::kNull:
    case wire::kNoSuchObject:
    case wire::kNoSuchInstance:
    case wire::kEndOfMibView:
      break;
    default:
      // INTEGER and the unsigned types end up here, as does an unlisted tag; content that is empty
      // or too long leaves nothing after the '='.
      if (integerValue(binding, &number)) text = std::to_string(number);
      break;
  }
  return DissectedBinding{oidText(binding.name), kindOf(binding.tag) + "=" + text};
}

// What one exchange must bring back. A binding's value is checked when given.
struct ExpectedBinding {
  const char* name;
  uint8_t tag;
  // Leaving the value out checks the name and tag alone, as for sysUpTime; an empty string is
  // still a check and demands nothing after the '='.
  std::optional<std::string> value = std::nullopt;  // as render() writes it, after '='
};

// script() fills these by position, so adding or reordering a member shifts the meaning of its
// braces. errorStatus and errorIndex are what the answer must carry, not what the request sends.
struct Exchange {
  const char* story;
  WireMessage request;
  bool answered = true;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  std::vector<ExpectedBinding> bindings = {};
  std::vector<const char*> notifications = {};  // trap OIDs that must follow
};

// Version is the number on the wire: 1 stands for SNMPv2c and 0 for SNMPv1. requestId keeps its
// default of 0 here.
WireMessage message(uint8_t type, std::vector<WireBinding> bindings, int32_t version = 1,
                    const char* community = "public") {
  WireMessage request;
  request.version = version;
  request.community = community;
  request.pduType = type;
  request.bindings = std::move(bindings);
  return request;
}

// Each name after the non-repeaters can yield up to maxRepetitions bindings: the script's two
// names with counts 1 and 2 are expected to bring 1 + 1 * 2 = 3.
WireMessage getBulk(int32_t nonRepeaters, int32_t maxRepetitions,
                    std::vector<WireBinding> bindings) {
  WireMessage request = message(wire::kGetBulk, std::move(bindings));
  request.errorStatus = nonRepeaters;
  request.errorIndex = maxRepetitions;
  return request;
}

WireBinding null(const char* name) {
  return nullBinding(parseOidText(name));
}

std::string hexOf(std::string_view text) {
  return hexText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The steps share one agent and depend on their order: the early reads expect the "wire" that the
// first Set stored, the Gauge32 row is read after the selector Set, and tooBig needs the long
// sysName in place. Error figures are SNMPv2 codes: 1 tooBig, 7 wrongType, 10 wrongValue, 17
// notWritable; error index 1 points at the first binding. A refused Set is expected to return the
// request's own bindings.
std::vector<Exchange> script() {
  // 127 is the longest content whose length fits in one byte; the binding around it holds 10 + 129
  // = 139 bytes and needs the two-byte form.
  const std::string longText(127, 'w');
  // With the long value each binding takes 142 bytes, so 25 come to 3550, past the 1500 limit.
  // With "wire" they would come to 450 and the answer would fit.
  std::vector<WireBinding> manyNames(25, null(kSysName));
  return {
      {"Set sysName, echoed",
       message(wire::kSet, {stringBinding(parseOidText(kSysName), "wire")}),
       true,
       0,
       0,
       {{kSysName, wire::kOctetString, hexOf("wire")}}},
      {"v1 Get reads it back",
       message(wire::kGet, {null(kSysName)}, 0),
       true,
       0,
       0,
       {{kSysName, wire::kOctetString, hexOf("wire")}}},
      {"GetNext from the object name",
       message(wire::kGetNext, {null("1.3.6.1.2.1.1.5")}),
       true,
       0,
       0,
       {{kSysName, wire::kOctetString, hexOf("wire")}}},
      {"sysUpTime read sends coldStart",
       message(wire::kGet, {null(kSysUpTime)}),
       true,
       0,
       0,
       {{kSysUpTime, wire::kTimeTicks}},
       {kColdStart}},
      {"unknown object and instance",
       message(wire::kGet, {null("1.3.6.1.2.1.1.99.0"), null("1.3.6.1.2.1.1.5.1")}),
       true,
       0,
       0,
       {{"1.3.6.1.2.1.1.99.0", wire::kNoSuchObject, ""},
        {"1.3.6.1.2.1.1.5.1", wire::kNoSuchInstance, ""}}},
      {"GetNext past the end",
       message(wire::kGetNext, {null("2.0")}),
       true,
       0,
       0,
       {{"2.0", wire::kEndOfMibView, ""}}},
      {"GetBulk: one non-repeater, two repetitions",
       getBulk(1, 2, {null(kSysDescr), null("1.3.6.1.2.1.11.1")}),
       true,
       0,
       0,
       {{"1.3.6.1.2.1.1.2.0", wire::kObjectId},
        {kInPkts, wire::kCounter32},
        {"1.3.6.1.2.1.11.3.0", wire::kCounter32}}},
      {"Set with the wrong type",
       message(wire::kSet, {integerBinding(parseOidText(kSysName), 5)}),
       true,
       7,
       1,
       {{kSysName, wire::kInteger, "5"}}},
      {"Set of a read-only object",
       message(wire::kSet, {stringBinding(parseOidText(kSysDescr), "x")}),
       true,
       17,
       1,
       {{kSysDescr, wire::kOctetString, hexOf("x")}}},
      {"Set out of range",
       message(wire::kSet, {integerBinding(parseOidText(kEnableAuthenTraps), 3)}),
       true,
       10,
       1,
       {{kEnableAuthenTraps, wire::kInteger, "3"}}},
      {"the default view hides sysDescr",
       message(wire::kGet, {null(kSysDescr)}, 1, "marlin"),
       true,
       0,
       0,
       {{kSysDescr, wire::kNoSuchObject, ""}}},
      {"profile 1, then a Gauge32 column",
       message(wire::kSet, {stringBinding(parseOidText(kSelector), "1")}),
       true,
       0,
       0,
       {{kSelector, wire::kOctetString, hexOf("1")}}},
      {"first all-ports row",
       message(wire::kGetNext, {null("1.3.6.1.4.1.7431.1.2.1.2.1.1")}),
       true,
       0,
       0,
       {{"1.3.6.1.4.1.7431.1.2.1.2.1.1.1", wire::kGauge32}}},
      {"long sysName",
       message(wire::kSet, {stringBinding(parseOidText(kSysName), longText)}),
       true,
       0,
       0,
       {{kSysName, wire::kOctetString, hexOf(longText)}}},
      {"a response over 1500 bytes becomes tooBig", message(wire::kGet, manyNames), true, 1, 0},
      {"unknown community: no answer, authenticationFailure",
       message(wire::kGet, {null(kSysName)}, 1, "nobody"),
       false,
       0,
       0,
       {},
       {kAuthenticationFailure}},
  };
}

std::vector<DissectedBinding> renderAll(const std::vector<WireBinding>& bindings) {
  std::vector<DissectedBinding> out;
  for (const WireBinding& binding : bindings) out.push_back(render(binding));
  return out;
}

void expectSameBindings(const std::vector<DissectedBinding>& seen,
                        const std::vector<DissectedBinding>& read) {
  // Unequal sizes must end the function here, since the loop indexes both lists. ASSERT leaves
  // just this helper; the caller carries on.
  ASSERT_EQ(seen.size(), read.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("binding " + std::to_string(i + 1));
    EXPECT_EQ(seen[i].name, read[i].name);
    EXPECT_EQ(seen[i].value, read[i].value);
  }
}

// tshark's view of a message must equal the harness reader's.
void expectSameMessage(const DissectedPacket& packet, const WireMessage& read) {
  EXPECT_TRUE(packet.isSnmp);
  // Comparing with an empty list rather than testing for emptiness makes a failure print the
  // issues themselves.
  EXPECT_EQ(packet.issues, std::vector<std::string>{});
  EXPECT_EQ(packet.version, read.version);
  EXPECT_EQ(packet.community, hexOf(read.community));
  // The dissected type is the bare PDU number, while the tag adds the context and constructed
  // bits: 0xA2 becomes 2 and 0xA7 becomes 7.
  EXPECT_EQ(packet.pduType, read.pduType - 0xA0);
  EXPECT_EQ(packet.requestId, read.requestId);
  EXPECT_EQ(packet.errorStatus, read.errorStatus);
  EXPECT_EQ(packet.errorIndex, read.errorIndex);
  expectSameBindings(packet.bindings, renderAll(read.bindings));
}

// Runs in three stages: play the script live and check the answers through the harness reader,
// read inPkts and stop the capture, then dissect the capture and compare it with what the reader
// saw. responses and notifications carry the first stage's messages over to the last.
TEST(WireValidation, TsharkReadsEveryResponseAndNotificationAsExpected) {
  std::string error;
  AgentOptions options;
  options.binary = OTNSIM_AGENT;
  std::unique_ptr<AgentProcess> agent = AgentProcess::start(options, &error);
  ASSERT_NE(agent, nullptr) << error;
  const uint16_t trapPort = agent->trapSink().port();
  // Only this agent's traffic: other tests may run agents on other loopback
  // addresses with the same port numbers at the same time.
  const std::string agentPort = std::to_string(agent->port());
  // Started before the client sends anything, since the packet counts at the end must cover the
  // whole exchange.
  std::unique_ptr<PacketCapture> capture = PacketCapture::start(
      "udp and ((dst host 127.0.0.1 and dst port " + agentPort +
          ") or (src host 127.0.0.1 and src port " + agentPort +
          ") or (dst host 127.0.0.1 and dst port " + std::to_string(trapPort) + "))",
      &error);
  if (capture == nullptr) GTEST_SKIP() << "no packet capture on loopback here: " << error;
  // Left in the socket, that trap would be taken for the coldStart step's own, and the
  // authenticationFailure step would then read a coldStart.
  agent->trapSink().drain();  // the start-up coldStart left before the capture

  AgentClient client(agent->port());
  std::map<int32_t, WireMessage> responses;  // by request-id
  std::vector<WireMessage> notifications;
  const std::vector<Exchange> exchanges = script();
  for (const Exchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.story);
    WireMessage response;
    const bool answered =
        client.exchange(exchange.request, &response, 300, exchange.answered ? 4 : 1);
    ASSERT_EQ(answered, exchange.answered);
    if (answered) {
      EXPECT_EQ(response.pduType, wire::kResponse);
      EXPECT_EQ(response.version, exchange.request.version);
      EXPECT_EQ(response.community, exchange.request.community);
      EXPECT_EQ(response.errorStatus, exchange.errorStatus);
      EXPECT_EQ(response.errorIndex, exchange.errorIndex);
      ASSERT_EQ(response.bindings.size(), exchange.bindings.size());
      for (size_t i = 0; i < exchange.bindings.size(); ++i) {
        const ExpectedBinding& expected = exchange.bindings[i];
        const DissectedBinding got = render(response.bindings[i]);
        EXPECT_EQ(got.name, expected.name);
        EXPECT_EQ(response.bindings[i].tag, expected.tag) << got.name;
        if (expected.value) {
          EXPECT_EQ(got.value, kindOf(expected.tag) + "=" + *expected.value);
        }
      }
      // The captured answers are looked up by this id later; two exchanges sharing one would
      // overwrite each other and upset the response count.
      responses[response.requestId] = response;
    }
    for (const char* trapOid : exchange.notifications) {
      uint8_t buffer[2048];
      const int length = agent->trapSink().receive(buffer, sizeof buffer, 2000);
      ASSERT_GT(length, 0) << "no notification " << trapOid;
      WireMessage trap;
      ASSERT_TRUE(decodeMessage(buffer, length, &trap));
      EXPECT_EQ(trap.version, 1);
      EXPECT_EQ(trap.pduType, wire::kSnmpV2Trap);
      EXPECT_EQ(trap.requestId, 0);
      // An SNMPv2 trap opens with sysUpTime.0 and snmpTrapOID.0; the script's two traps must carry
      // nothing further.
      ASSERT_EQ(trap.bindings.size(), 2u);
      EXPECT_EQ(render(trap.bindings[0]).name, kSysUpTime);
      EXPECT_EQ(trap.bindings[0].tag, wire::kTimeTicks);
      EXPECT_EQ(render(trap.bindings[1]).name, kSnmpTrapOid);
      EXPECT_EQ(render(trap.bindings[1]).value, std::string("OID=") + trapOid);
      // Kept in order of arrival, because the captured traps are paired with these by index.
      notifications.push_back(trap);
    }
  }
  // Every datagram so far, this read included, was counted.
  uint32_t inPkts = 0;
  // This answer goes into the capture but not into responses, which accounts for the extra one
  // expected below.
  ASSERT_TRUE(readCounter(&client, kInPkts, &inPkts));
  // Holds as long as this client is the sole sender to the agent and the count began at zero; the
  // unanswered request counts too.
  EXPECT_EQ(inPkts, client.sent());
  capture->stop();

  std::vector<DissectedPacket> packets;
  ASSERT_TRUE(capture->dissect({agent->port(), trapPort}, &packets, &error)) << error;
  size_t responsesSeen = 0;
  size_t requestsSeen = 0;
  std::vector<const DissectedPacket*> trapsSeen;
  for (const DissectedPacket& packet : packets) {
    SCOPED_TRACE("packet from port " + std::to_string(packet.sourcePort) + " to " +
                 std::to_string(packet.destinationPort) + ", request-id " +
                 std::to_string(packet.requestId));
    EXPECT_TRUE(packet.isSnmp);
    EXPECT_EQ(packet.issues, std::vector<std::string>{});
    // The destination is tested first so that a trap counts as one even when the agent sends it
    // from its SNMP port.
    if (packet.destinationPort == trapPort) {
      trapsSeen.push_back(&packet);
    } else if (packet.sourcePort == agent->port()) {
      ++responsesSeen;
      auto found = responses.find(packet.requestId);
      if (found == responses.end()) {
        // The counter read at the end is not in the table.
        EXPECT_EQ(packet.bindings.size(), 1u);
        continue;
      }
      expectSameMessage(packet, found->second);
    } else {
      ++requestsSeen;  // the harness's own requests must dissect cleanly too
    }
  }
  // 15 of the 16 scripted exchanges are answered, and the counter read makes 16.
  EXPECT_EQ(responsesSeen, responses.size() + 1);
  EXPECT_EQ(requestsSeen, client.sent());
  // One coldStart and one authenticationFailure are due; a surplus trap that no step waited for
  // shows up here.
  ASSERT_EQ(trapsSeen.size(), notifications.size());
  for (size_t i = 0; i < notifications.size(); ++i) {
    SCOPED_TRACE("notification " + std::to_string(i + 1));
    expectSameMessage(*trapsSeen[i], notifications[i]);
  }
  // A crash or sanitizer report after the last answer would leave no mark in the packets.
  EXPECT_TRUE(agent->running());
  EXPECT_EQ(agent->sanitizerReport(), "");
}

}  // namespace
}  // namespace otnsim::reliability
