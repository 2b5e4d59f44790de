// The agent over IPv6: a single agent on ::1 that net-snmp's clients reach
// over udp6, its notifications to a trap receiver on ::1, a network in port
// mode on ::1, the control API on [::1], and a network in address mode over
// an IPv6 range inside a private network namespace (ipv6_probe.h).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "broadcast_probe.h"
#include "child_process.h"
#include "ipv6_probe.h"
#include "net_snmp.h"
#include "snmp_message.h"
#include "udp6_peer.h"

namespace otnsim::e2e {
namespace {

class Ipv6Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (networkUnderTest().active()) {
      GTEST_SKIP() << "starts agents of its own: covered by the single-agent run";
    }
    if (!ipv6LoopbackUsable()) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(traps_.bind("::1", 0));
  }

  // Communities for ::1 only, with sysName showing the element, and the
  // trap row to the listener on ::1.
  std::string config(const std::string& extra = "") const {
    return "community read marlin view 0x0000FFFF from ::1\n"
           "community trap marlin view 0x0000FFFF from ::1\n"
           "community read elsewhere view 0xFFFFFFFF from ::2,127.0.0.1\n"
           "sysName \"el-%n-%a-%p\"\n"
           "trapPort " +
           std::to_string(traps_.port()) + "\n" + extra;
  }

  // Starts the agent on ::1 and a free port (`ports` consecutive ones free
  // when chosen) with `args` after the common ones; retried when another
  // test takes the port first. Fatal when it does not come up.
  void start(const std::string& text, const std::vector<std::string>& args, int ports = 1,
             const std::string& address = "::1") {
    const std::string path = dir_.write("agent.conf", text);
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = freeUdp6Port();
      ASSERT_NE(port_, 0);
      bool free = true;
      for (int k = 1; k < ports && free; ++k) {
        Udp6Peer probe;
        free = probe.bind("::1", static_cast<uint16_t>(port_ + k));
      }
      if (!free || port_ + ports > 65536) continue;
      std::vector<std::string> argv = {
          agentPath(), "--config", path, "--address", address, "--port", std::to_string(port_)};
      argv.insert(argv.end(), args.begin(), args.end());
      stem_ = dir_.path() + "/agent" + std::to_string(attempt);
      agent_.stop();
      ASSERT_TRUE(agent_.start(argv, stem_ + ".out", stem_ + ".err"));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (agent_.running() && std::chrono::steady_clock::now() < deadline &&
             readFile(stem_ + ".out").find("snmp init end\n") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (agent_.running() &&
          readFile(stem_ + ".out").find("snmp init end\n") != std::string::npos) {
        return;
      }
    }
    FAIL() << "the agent did not start: " << readFile(stem_ + ".err");
  }

  // The trap OIDs of the notifications that reach the listener, by source.
  std::map<std::string, std::vector<std::string>> drain() {
    std::map<std::string, std::vector<std::string>> seen;
    std::optional<Datagram6> next = traps_.receive(kPatience);
    while (next) {
      Datagram datagram;
      datagram.bytes = next->bytes;
      if (std::optional<Notification> n = readNotification(datagram)) {
        EXPECT_EQ(n->community, kMarlin);
        seen[next->from].push_back(n->trapOid);
      }
      next = traps_.receive(kQuiet);
    }
    return seen;
  }

  NetSnmp snmp(uint16_t port) const { return NetSnmp("udp6:[::1]", port, dir_); }

  TempDir dir_;
  Udp6Peer traps_;
  ChildProcess agent_;
  uint16_t port_ = 0;
  std::string stem_;
};

TEST_F(Ipv6Test, SingleAgentOnLoopbackServesNetSnmpOverUdp6AndNotifiesThere) {
  ASSERT_NO_FATAL_FAILURE(start(config(), {}));
  std::map<std::string, std::vector<std::string>> started = drain();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started.begin()->first.rfind("[::1]:", 0), 0u) << started.begin()->first;
  EXPECT_EQ(started.begin()->second, std::vector<std::string>{kColdStart});

  ToolResult got = snmp(port_).get(kMarlin, {kSysName});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  ASSERT_EQ(got.bindings.size(), 1u);
  EXPECT_EQ(got.bindings[0].bytes, "el-1-::1-" + std::to_string(port_));
  ToolResult walked = snmp(port_).walk(kMarlin, "1.3.6.1.2.1.1");
  EXPECT_EQ(walked.exitCode, 0) << walked.err;
  EXPECT_GE(walked.bindings.size(), 7u);
  // Reading sysUpTime announces itself with a coldStart, to ::1 as well.
  std::map<std::string, std::vector<std::string>> announced = drain();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced.begin()->second, std::vector<std::string>{kColdStart});

  // The raw client sees the answer come from the address it asked.
  Udp6Peer client;
  ASSERT_TRUE(client.bind("::1", 0));
  Message request;
  request.community = kMarlin;
  request.requestId = 6006;
  request.bindings.push_back(nullBinding(kSysName));
  ASSERT_TRUE(client.sendTo("::1", port_, encode(request)));
  std::optional<Datagram6> reply = client.receive(kPatience);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->from, "[::1]:" + std::to_string(port_));

  // A row whose from list does not hold ::1 refuses it; an unknown
  // community sends authenticationFailure to the IPv6 trap destination.
  EXPECT_TRUE(snmp(port_).get("elsewhere", {kSysName}).timedOut);
  std::map<std::string, std::vector<std::string>> refused = drain();
  EXPECT_TRUE(refused.empty()) << "a refused sender is no authentication failure: "
                               << (refused.empty()
                                       ? ""
                                       : refused.begin()->first + " " + refused.begin()->second[0]);
  EXPECT_TRUE(snmp(port_).get("nobody", {kSysName}).timedOut);
  std::map<std::string, std::vector<std::string>> failed = drain();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed.begin()->second, std::vector<std::string>{kAuthenticationFailure});
}

TEST_F(Ipv6Test, PortModeOnLoopbackGivesEachElementItsPortAndSocket) {
  ASSERT_NO_FATAL_FAILURE(
      start(config("elementAddressing port\n"), {"--elements", "3"}, /*ports=*/3));
  // Each element's coldStart leaves from its own request socket.
  std::map<std::string, std::vector<std::string>> started = drain();
  for (int k = 0; k < 3; ++k) {
    const std::string from = "[::1]:" + std::to_string(port_ + k);
    EXPECT_EQ(started[from], std::vector<std::string>{kColdStart}) << from;
  }
  EXPECT_EQ(started.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const uint16_t port = static_cast<uint16_t>(port_ + k);
    ToolResult got = snmp(port).get(kMarlin, {kSysName});
    ASSERT_EQ(got.exitCode, 0) << got.err;
    ASSERT_EQ(got.bindings.size(), 1u);
    EXPECT_EQ(got.bindings[0].bytes,
              "el-" + std::to_string(k + 1) + "-::1-" + std::to_string(port));
  }
}

// An element whose own socket is IPv4 sends to an IPv6 destination from a
// socket of that family.
TEST_F(Ipv6Test, PortModeOnIpv4NotifiesAnIpv6Destination) {
  ASSERT_NO_FATAL_FAILURE(
      start(config("elementAddressing port\n"), {"--elements", "2"}, /*ports=*/2, "127.0.0.1"));
  std::map<std::string, std::vector<std::string>> started = drain();
  size_t coldStarts = 0;
  for (const auto& [from, oids] : started) {
    EXPECT_EQ(from.rfind("[::1]:", 0), 0u) << from;
    coldStarts += oids.size();
  }
  EXPECT_EQ(coldStarts, 2u);
}

// A bare HTTP/1.1 GET over IPv6; the whole answer, "" when none.
std::string httpGet(uint16_t port, const std::string& path) {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in6 server = {};
  server.sin6_family = AF_INET6;
  server.sin6_port = htons(port);
  server.sin6_addr = in6addr_loopback;
  std::string answer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) {
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      pollfd ready = {fd, POLLIN, 0};
      while (poll(&ready, 1, static_cast<int>(kPatience.count())) == 1) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
      }
    }
  }
  close(fd);
  return answer;
}

TEST_F(Ipv6Test, ControlApiListensOnIpv6Loopback) {
  const uint16_t control = freeUdp6Port();  // a TCP port is as likely free
  ASSERT_NE(control, 0);
  const std::string where = "[::1]:" + std::to_string(control);
  start(config(), {"--control", where});
  if (readFile(stem_ + ".err").find("without the control API") != std::string::npos) {
    GTEST_SKIP() << "built without the control API";
  }
  ASSERT_FALSE(HasFatalFailure());
  const std::string answer = httpGet(control, "/v1/elements/1");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"::1\""), std::string::npos) << answer;
}

// The probe runs in a private network namespace that netns-run makes.
TEST(Ipv6NetworkTest, AThousandElementsOverAnIpv6RangeAnswerFromTheirOwnAddresses) {
  if (networkUnderTest().active()) {
    GTEST_SKIP() << "builds a network of its own: covered by the single-agent run";
  }
  TempDir scratch;
  const std::string helper = OTNSIM_NETNS_RUN;
  CommandResult usable =
      runCommand({"/bin/sh", helper, "/bin/true"}, scratch, std::chrono::seconds(30));
  if (usable.exitCode != 0) {
    GTEST_SKIP() << "cannot create a private network namespace (needs root or unprivileged "
                    "user namespaces): "
                 << usable.err;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string outer = currentNetworkNamespace();
  ASSERT_FALSE(outer.empty());
  CommandResult probe = runCommand({"/bin/sh", helper, self, kIpv6ProbeFlag, outer}, scratch,
                                   std::chrono::seconds(120));
  EXPECT_EQ(probe.exitCode, kProbePassed) << probe.out << probe.err;
}

}  // namespace
}  // namespace otnsim::e2e
