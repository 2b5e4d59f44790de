// A fibre cut and its repair on a ring of three elements, through the
// real binary: the control API cuts, the elements' SNMP answers and their
// notifications (to a loopback listener) tell it, from both ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "agent_fixture.h"
#include "child_process.h"
#include "control/json.h"
#include "net_snmp.h"
#include "snmp_message.h"
#include "udp_socket.h"

namespace otnsim::e2e {
namespace {

constexpr char kBase[] = "127.9.0.1";
constexpr char kIfOperStatus[] = "1.3.6.1.2.1.2.2.1.8";
constexpr char kIfIndex[] = "1.3.6.1.2.1.2.2.1.1";
constexpr char kLinkDown[] = "1.3.6.1.6.3.1.1.5.3";
constexpr char kLinkUp[] = "1.3.6.1.6.3.1.1.5.4";
constexpr char kAlarmActiveState[] = "1.3.6.1.2.1.118.0.2";
constexpr char kAlarmClearState[] = "1.3.6.1.2.1.118.0.3";
constexpr char kAlarmActiveResourceId[] = "1.3.6.1.2.1.118.1.2.2.1.10";

// A TCP port of 127.0.0.1 that was free a moment ago; 0 on failure.
uint16_t freeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    port = ntohs(local.sin_port);
  }
  ::close(fd);
  return port;
}

// What a notification says: who sent it, which one, and the port it names
// (ifIndex.P of a linkDown or linkUp, the resource of an alarm's).
using Heard = std::tuple<int, std::string, uint32_t>;

class EventsTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    if (networkUnderTest().active()) {
      GTEST_SKIP() << "builds a ring of its own: covered by the single-agent run";
    }
    ASSERT_TRUE(listener_.bind("127.0.0.1", 0));
  }

  // The ring: element k on 127.9.0.k, all at profile 1 with every standard
  // view, notifications to the listener alone, the control API on loopback.
  void startRing() {
    controlPort_ = freeTcpPort();
    agentPort_ = freeUdpPort("0.0.0.0");
    ASSERT_NE(controlPort_, 0);
    ASSERT_NE(agentPort_, 0);
    const std::string config =
        "community read public\n"
        "community trap public from 127.0.0.1\n"
        "trapPort " +
        std::to_string(listener_.port()) +
        "\n"
        "topology ring\n"
        "standardViews all,alarm\n";
    const std::vector<std::string> argv = {agentPath(),
                                           "--config",
                                           dir_.write("ring.conf", config),
                                           "--elements",
                                           "3",
                                           "--address",
                                           kBase,
                                           "--port",
                                           std::to_string(agentPort_),
                                           "--profile",
                                           "1",
                                           "--control",
                                           "127.0.0.1:" + std::to_string(controlPort_)};
    const std::string out = dir_.path() + "/ring.out";
    ASSERT_TRUE(agent_.start(argv, out, dir_.path() + "/ring.err"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (agent_.running() && std::chrono::steady_clock::now() < deadline &&
           readFile(out).find("snmp init end\n") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(readFile(out).find("snmp init end\n"), std::string::npos)
        << readFile(dir_.path() + "/ring.err");
    listener_.drain(kQuiet);  // the coldStarts
  }

  // POST `path` to the control API; the answer's JSON, null when none.
  Json post(const std::string& path) {
    const std::string url = "http://127.0.0.1:" + std::to_string(controlPort_) + path;
    const CommandResult result = runCommand(
        {"/usr/bin/curl", "-s", "--max-time", "5", "-X", "POST", url}, dir_, kPatience * 2);
    Json body;
    std::string error;
    if (result.exitCode != 0 || !parseJson(result.out, &body, &error)) {
      ADD_FAILURE() << path << ": " << result.out << result.err;
      return Json();
    }
    return body;
  }

  NetSnmp element(int number) const {
    return NetSnmp(elementAddress(kBase, number), agentPort_, dir_);
  }

  int64_t operStatus(int number, uint32_t port) const {
    const ToolResult got =
        element(number).get("public", {std::string(kIfOperStatus) + "." + std::to_string(port)});
    return got.bindings.size() == 1 ? got.bindings[0].number : -1;
  }

  // The ports that element `number`'s alarmActiveTable names as resources.
  std::set<uint32_t> alarmedPorts(int number) const {
    const ToolResult walk = element(number).walk("public", kAlarmActiveResourceId);
    std::set<uint32_t> ports;
    const std::string prefix = std::string(kIfIndex) + ".";
    const std::string row = std::string(kAlarmActiveResourceId) + ".";
    for (const PrintedBinding& binding : walk.bindings) {
      // An empty column walks to nothing: net-snmp then prints what a Get
      // of the column itself gives.
      if (binding.oid.rfind(row, 0) != 0) continue;
      if (binding.value.find(prefix) == std::string::npos) {
        ADD_FAILURE() << binding.oid << " = " << binding.value;
        continue;
      }
      ports.insert(static_cast<uint32_t>(
          std::stoul(binding.value.substr(binding.value.find(prefix) + prefix.size()))));
    }
    return ports;
  }

  // Every notification that arrives until the listener is quiet, with the
  // number of datagrams.
  std::multiset<Heard> heard(size_t* datagrams) {
    std::multiset<Heard> out;
    const std::vector<Datagram> all = listener_.drain(kQuiet);
    *datagrams = all.size();
    for (const Datagram& datagram : all) {
      std::optional<Message> message = decode(datagram.bytes);
      if (!message.has_value() || message->bindings.size() < 2) {
        ADD_FAILURE() << "not a notification: " << hexBytes(datagram.bytes);
        continue;
      }
      const uint32_t from = ntohl(datagram.from.sin_addr.s_addr) & 0xFF;
      const std::string trap = oidText(message->bindings[1].oid);
      uint32_t port = 0;
      const OidArcs ifIndex = parseOid(kIfIndex);
      for (const Binding& binding : message->bindings) {
        // linkDown and linkUp name it in their bindings, an alarm in its
        // resource's value.
        for (const OidArcs* arcs : {&binding.name, &binding.oid}) {
          if (arcs->size() == ifIndex.size() + 1 &&
              std::equal(ifIndex.begin(), ifIndex.end(), arcs->begin())) {
            port = arcs->back();
          }
        }
      }
      out.emplace(static_cast<int>(from), trap, port);
    }
    return out;
  }

  static std::multiset<Heard> only(const std::multiset<Heard>& all, const std::string& trap) {
    std::multiset<Heard> out;
    for (const Heard& one : all) {
      if (std::get<1>(one) == trap) out.insert(one);
    }
    return out;
  }

  UdpSocket listener_;
  uint16_t controlPort_ = 0;
};

// Link 1 joins element 1's first OTS port (35) to element 2's second (36).
TEST_F(EventsTest, ACutIsSeenAtBothEndsAndItsRepairClearsIt) {
  ASSERT_NO_FATAL_FAILURE(startRing());
  EXPECT_EQ(operStatus(1, 35), 1);
  EXPECT_EQ(alarmedPorts(1), std::set<uint32_t>{});

  const Json cut = post("/v1/links/1/cut");
  ASSERT_TRUE(cut.contains("alarms")) << cut;
  size_t datagrams = 0;
  const std::multiset<Heard> down = heard(&datagrams);
  EXPECT_EQ(cut["notifications"]["sent"], datagrams) << cut;
  EXPECT_EQ(only(down, kAlarmActiveState),
            (std::multiset<Heard>{{1, kAlarmActiveState, 35}, {2, kAlarmActiveState, 36}}));
  EXPECT_EQ(down.count({1, kLinkDown, 35}), 1u);
  EXPECT_EQ(down.count({2, kLinkDown, 36}), 1u);
  EXPECT_TRUE(only(down, kLinkUp).empty());
  for (const Heard& one : down) EXPECT_NE(std::get<0>(one), 3) << std::get<1>(one);
  // What a manager reads right after: both ends down with a loss of signal,
  // the far side of the ring untouched.
  EXPECT_EQ(operStatus(1, 35), 2);
  EXPECT_EQ(operStatus(2, 36), 2);
  EXPECT_EQ(operStatus(3, 35), 1);
  EXPECT_EQ(alarmedPorts(1), std::set<uint32_t>{35});
  EXPECT_EQ(alarmedPorts(2), std::set<uint32_t>{36});
  EXPECT_EQ(alarmedPorts(3), std::set<uint32_t>{});

  const Json repair = post("/v1/links/1/repair");
  ASSERT_TRUE(repair.contains("alarms")) << repair;
  const std::multiset<Heard> up = heard(&datagrams);
  EXPECT_EQ(repair["notifications"]["sent"], datagrams) << repair;
  EXPECT_EQ(only(up, kAlarmClearState),
            (std::multiset<Heard>{{1, kAlarmClearState, 35}, {2, kAlarmClearState, 36}}));
  EXPECT_EQ(up.count({1, kLinkUp, 35}), 1u);
  EXPECT_EQ(up.count({2, kLinkUp, 36}), 1u);
  EXPECT_TRUE(only(up, kLinkDown).empty());
  EXPECT_TRUE(only(up, kAlarmActiveState).empty());
  EXPECT_EQ(operStatus(1, 35), 1);
  EXPECT_EQ(operStatus(2, 36), 1);
  EXPECT_EQ(alarmedPorts(1), std::set<uint32_t>{});
  EXPECT_EQ(alarmedPorts(2), std::set<uint32_t>{});
  EXPECT_TRUE(agent_.running());
}

}  // namespace
}  // namespace otnsim::e2e
