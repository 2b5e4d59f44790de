// A network of elements in one process: the fixture's clients reach the
// element they name and hear it alone, and a network of 1,000 elements on
// 10.42.0.0/16 serves a management station across a veth pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent_fixture.h"
#include "broadcast_probe.h"
#include "child_process.h"
#include "network_probe.h"

namespace otnsim::e2e {
namespace {

constexpr char kSysLocation[] = "1.3.6.1.2.1.1.6.0";

class ElementUnderTestTest : public AgentTest {};

// sysLocation names the element that answers: the single agent is element
// 1; in a network the fixture's clients get the element under test, its
// neighbour answers as itself from its own address, and the notification
// listener hears the element under test while the others' coldStarts are
// passed over.
TEST_F(ElementUnderTestTest, ClientsReachTheElementUnderTestAndHearItAlone) {
  ASSERT_NO_FATAL_FAILURE(startAgent("sysLocation \"element %n at %a:%p\"\n"));
  const NetworkUnderTest& network = networkUnderTest();
  const int element = network.active() ? network.element : 1;
  const std::string port = std::to_string(agentPort_);
  const std::string expected =
      "element " + std::to_string(element) + " at " + agentAddress() + ":" + port;

  std::optional<Message> raw = get(kFullView, {kSysLocation});
  ASSERT_TRUE(raw.has_value());
  ASSERT_EQ(raw->bindings.size(), 1u);
  EXPECT_EQ(raw->bindings[0].text, expected);
  ToolResult tool = snmp().get(kFullView, {kSysLocation});
  ASSERT_EQ(tool.bindings.size(), 1u) << tool.out << tool.err;
  EXPECT_EQ(tool.bindings[0].bytes, expected);

  std::optional<Datagram> datagram = traps_.receive(kPatience);
  ASSERT_TRUE(datagram.has_value()) << "no coldStart from " << agentAddress();
  std::optional<Notification> coldStart = readNotification(*datagram);
  ASSERT_TRUE(coldStart.has_value());
  EXPECT_EQ(coldStart->trapOid, kColdStart);
  EXPECT_TRUE(drainNotifications().empty()) << "more than one coldStart";
  if (!network.active() || network.elements < 2) return;

  // The next element (or the one before the last), heard directly.
  const int neighbour = element < network.elements ? element + 1 : element - 1;
  const std::string address = elementAddress(kNetworkBase, neighbour);
  Message request;
  request.community = kFullView;
  request.requestId = 99;
  request.bindings.push_back(nullBinding(kSysLocation));
  UdpSocket other;
  ASSERT_TRUE(other.bind("127.0.0.1", 0));
  ASSERT_TRUE(other.sendTo(address, agentPort_, encode(request)));
  std::optional<Datagram> reply = other.receive(kPatience);
  ASSERT_TRUE(reply.has_value()) << "no answer from element " << neighbour;
  EXPECT_EQ(endpointText(reply->from), address + ":" + port);
  std::optional<Message> response = decode(reply->bytes);
  ASSERT_TRUE(response.has_value());
  ASSERT_EQ(response->bindings.size(), 1u);
  EXPECT_EQ(response->bindings[0].text,
            "element " + std::to_string(neighbour) + " at " + address + ":" + port);

  int passedOver = 0;
  for (const auto& [source, count] : traps_.passedOver()) {
    EXPECT_NE(source.substr(0, source.find(':')), agentAddress());
    passedOver += count;
  }
  EXPECT_GT(passedOver, 0) << "no coldStart of any other element reached the listener";
}

// The probe runs in a private network namespace that netns-run makes and
// builds the second one, the station's, from there (network_probe.h).
TEST(NetworkTest, ThousandElementsServeAStationAcrossAVethPair) {
  if (networkUnderTest().active()) {
    GTEST_SKIP() << "builds a network of its own, without the fixture: covered by the "
                    "single-agent run";
  }
  TempDir scratch;
  const std::string helper = OTNSIM_NETNS_RUN;
  CommandResult usable =
      runCommand({"/bin/sh", helper, "--veth", "/bin/true"}, scratch, std::chrono::seconds(30));
  if (usable.exitCode != 0) {
    GTEST_SKIP() << "cannot create a private network namespace with a veth pair (needs root or "
                    "unprivileged user namespaces): "
                 << usable.err;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string outer = currentNetworkNamespace();
  ASSERT_FALSE(outer.empty());
  CommandResult probe = runCommand({"/bin/sh", helper, self, kNetworkProbeFlag, outer}, scratch,
                                   std::chrono::seconds(120));
  EXPECT_EQ(probe.exitCode, kProbePassed) << probe.out << probe.err;
}

}  // namespace
}  // namespace otnsim::e2e
