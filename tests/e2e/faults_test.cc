// Faults and clocks set in the configuration, seen by a manager: a timeout,
// a Reason: line, an OID that does not increase, answers cut, doubled,
// misnumbered or late, and a sysUpTime that wraps.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

// Each test hands its fault or clock lines to startAgent as configuration text, then looks at the
// result through net-snmp's own tools, through raw datagrams, or both.
class FaultsTest : public AgentTest {
 protected:
  // The request id is fixed at 4242 so that a test can tell an answer's id from the one it sent.
  Message getOf(const std::string& oid) {
    Message message;
    message.community = kFullView;
    message.requestId = 4242;
    message.bindings.push_back(nullBinding(oid));
    return message;
  }
};

TEST_F(FaultsTest, NetSnmpClientsSeeEachFault) {
  struct Case {
    const char* fault;
    const char* tool;
    std::string oid;
    const char* seen;  // in the client's output or error text
  };
  // Mute, drop and delay all look alike to the client, which only sees that nothing came in time.
  // The delay row holds only while snmpget gives up before the late answer arrives. The
  // nonIncreasing row needs snmpwalk, since a single Get has no earlier OID to compare with.
  const Case cases[] = {
      {"fault all mute\n", "snmpget", kSysName, "Timeout"},
      {"fault all drop 100\n", "snmpget", kSysName, "Timeout"},
      {"fault all error resourceUnavailable 1 for get\n", "snmpget", kSysName, "Reason:"},
      {"fault all nonIncreasing 1.3.6.1.2.1.1.4\n", "snmpwalk", "1.3.6.1.2.1.1",
       "OID not increasing"},
      {"fault all delay 3000\n", "snmpget", kSysName, "Timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // A fatal failure inside a helper returns from the helper alone; the wrapper ends the test
    // here instead of running the tool against an agent that did not start.
    ASSERT_NO_FATAL_FAILURE(startAgent(c.fault));
    const ToolResult result =
        snmp().run(c.tool, kFullView, {agentAddress() + ":" + std::to_string(agentPort_), c.oid});
    // Output and error text are searched as one, so a case need not say which stream its tool
    // writes to.
    EXPECT_NE((result.out + result.err).find(c.seen), std::string::npos)
        << result.out << result.err;
  }
}

TEST_F(FaultsTest, AnswersAreCutDoubledAndMisnumbered) {
  ASSERT_NO_FATAL_FAILURE(startAgent("fault all truncate 20\n"));
  // A raw exchange, because the 20 bytes are counted and never decoded.
  std::optional<Datagram> cut = exchange(encode(getOf(kSysName)));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->bytes.size(), 20u);

  ASSERT_NO_FATAL_FAILURE(startAgent("fault all duplicate\nfault all wrongRequestId\n"));
  ASSERT_TRUE(client_.sendTo(agentAddress(), agentPort_, encode(getOf(kSysName))));
  // Draining, rather than receiving twice, also catches a third copy.
  const std::vector<Datagram> answers = client_.drain(kQuiet + kQuiet);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].bytes, answers[1].bytes);
  std::optional<Message> answer = decode(answers[0].bytes);
  ASSERT_TRUE(answer.has_value());
  // The request carried 4242, so the wrong id is one higher. Both faults act on the same answer:
  // the two copies are equal and both misnumbered.
  EXPECT_EQ(answer->requestId, 4243);
}

// A delayed element holds back its own answer only: the other elements of
// the network answer a whole series while it waits.
TEST_F(FaultsTest, DelayBlocksNoOtherElement) {
  if (networkUnderTest().active()) {
    GTEST_SKIP() << "makes a network of its own: covered by the single-agent run";
  }
  ASSERT_NO_FATAL_FAILURE(startAgent("elements 3\nfault 1 delay 2000\n"));
  // A socket of its own keeps element 2's answers apart from the delayed one, which can then only
  // show up on client_.
  UdpSocket other;
  ASSERT_TRUE(other.bind("127.0.0.1", 0));
  ASSERT_TRUE(client_.sendTo(agentAddress(), agentPort_, encode(getOf(kSysName))));
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(other.sendTo("127.0.0.2", agentPort_, encode(getOf(kSysName))));
    ASSERT_TRUE(other.receive(kPatience).has_value()) << "element 2 did not answer " << i;
    // A wait of zero only polls. The fifty rounds must fit within element 1's delay, or this fails
    // although nothing was blocked.
    ASSERT_FALSE(client_.receive(std::chrono::milliseconds(0)).has_value())
        << "the delayed answer came before element 2's answer " << i;
  }
  EXPECT_TRUE(client_.receive(kPatience).has_value()) << "the delayed answer never came";
}

TEST_F(FaultsTest, SysUpTimeWrapsAfterAJumpBack) {
  // One tick before the wrap: the next whole second reads small again.
  ASSERT_NO_FATAL_FAILURE(startAgent("clock all offset -1\nclock all rate 1000\n"));
  std::optional<Message> first = get(kFullView, {kSysUpTime});
  ASSERT_TRUE(first.has_value());
  // Longer than one second, so that at least one whole second passes between the two reads.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::optional<Message> second = get(kFullView, {kSysUpTime});
  ASSERT_TRUE(second.has_value());
  // A clock that merely ran on would read higher, so a smaller second value shows the wrap.
  EXPECT_LT(second->bindings[0].number, first->bindings[0].number) << "no wrap";
  const ToolResult printed = snmp().get(kFullView, {kSysUpTime});
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
}

TEST_F(FaultsTest, FrozenClockStands) {
  ASSERT_NO_FATAL_FAILURE(startAgent("clock all freeze\n"));
  std::optional<Message> first = get(kFullView, {kSysUpTime});
  // The same wait as in the wrap test: a running clock would have moved by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::optional<Message> second = get(kFullView, {kSysUpTime});
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(second->bindings[0].number, first->bindings[0].number);
}

}  // namespace
}  // namespace otnsim::e2e
