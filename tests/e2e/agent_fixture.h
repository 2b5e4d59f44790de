// The fixture of the end-to-end tests: the real agent binary on
// 127.0.0.1:<free port>, its notifications pointed at a listener on
// 127.0.0.1:<free port>, a raw UDP client and the net-snmp clients.
//
// With OTNSIM_E2E_ELEMENTS=N and OTNSIM_E2E_ELEMENT=K in the environment the
// same tests run against element K of a network of N elements instead: the
// agent starts with --elements N --address 127.7.0.1 (address mode: one
// socket on the wildcard address and the test's free port, which keeps
// parallel tests apart), every client talks to element K's address,
// 127.7.0.1 + (K - 1), and the listener keeps only what comes from there.
// A manager talking to that one element must see exactly the single agent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "net_snmp.h"
#include "snmp_message.h"
#include "udp_socket.h"

namespace otnsim::e2e {

// The built-in communities: "marlin" reads with the view 0x0000FFFF and
// writes with 0xFFFFFFFF; the second community reads and writes everything.
inline constexpr char kMarlin[] = "marlin";
inline constexpr char kFullView[] = "a quiet river flows by old stones";

// Well-known instances.
inline constexpr char kSysDescr[] = "1.3.6.1.2.1.1.1.0";
inline constexpr char kSysUpTime[] = "1.3.6.1.2.1.1.3.0";
inline constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";
inline constexpr char kSnmpTrapOid[] = "1.3.6.1.6.3.1.1.4.1.0";
inline constexpr char kEnableAuthenTraps[] = "1.3.6.1.2.1.11.30.0";
inline constexpr char kSetSerialNo[] = "1.3.6.1.6.3.1.1.6.1.0";
inline constexpr char kColdStart[] = "1.3.6.1.6.3.1.1.5.1";
inline constexpr char kAuthenticationFailure[] = "1.3.6.1.6.3.1.1.5.5";
inline constexpr char kProfileSelector[] = "1.3.6.1.4.1.6352.1.2.3.1.1.2.0";

// How long a test waits for something that should come at once. Nothing is
// timed: these only bound a wait for something that may never arrive.
inline constexpr std::chrono::milliseconds kPatience{3000};
// How long a test listens to be sure that nothing more comes.
inline constexpr std::chrono::milliseconds kQuiet{300};

// The agent binary under test.
std::string agentPath();

// The network the tests run against, read once from the environment.
struct NetworkUnderTest {
  int elements = 0;   // 0: the single agent, started without --elements
  int element = 0;    // the element the clients talk to, 1 to elements
  std::string error;  // what is wrong with the variables; "" when nothing
  bool active() const { return elements > 0; }
};
const NetworkUnderTest& networkUnderTest();

// The first address of the network the tests start.
inline constexpr char kNetworkBase[] = "127.7.0.1";
// The address of element `element` (from 1) of a network whose element 1
// answers on `base`, in address mode: base + (element - 1).
std::string elementAddress(const std::string& base, int element);

// The seven statistics of the snmp group.
struct Counters {
  int64_t inPkts = -1;
  int64_t inBadVersions = -1;
  int64_t inBadCommunityNames = -1;
  int64_t inBadCommunityUses = -1;
  int64_t inASNParseErrs = -1;
  int64_t silentDrops = -1;
  int64_t proxyDrops = -1;
};

// A decoded notification, checked for the SNMPv2-Trap layout: version 1,
// SNMPv2-Trap-PDU, request-id 0, sysUpTime.0 then snmpTrapOID.0.
struct Notification {
  std::string community;
  int64_t uptime = -1;
  std::string trapOid;
  uint32_t destination = 0;  // the address it was sent to, network order
};
// The notification in `datagram`; records a test failure and returns nothing
// when the layout is not as above.
std::optional<Notification> readNotification(const Datagram& datagram);

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The built-in rows with the trap row kept on loopback, and the trap port.
  std::string baseConfig() const;

  // The address the clients send to, and that answers and notifications
  // must come from: 127.0.0.1, or the element's address in a network.
  std::string agentAddress() const;
  // What the agent's command line gets for the network under test:
  // nothing, or --elements N.
  std::vector<std::string> networkArgs() const;

  // Starts the agent with baseConfig() followed by `extraConfig`, on a free
  // port of 127.0.0.1 (in a network: of the wildcard address, element 1 on
  // kNetworkBase), and waits for "snmp init end". Fails the test (fatal)
  // when it does not come up. Use as ASSERT_NO_FATAL_FAILURE(startAgent()).
  // `extraArgs` follow the agent's other arguments.
  void startAgent(const std::string& extraConfig = "",
                  const std::vector<std::string>& extraArgs = {});
  // Starts the agent with exactly `config` ("": no --config), networkArgs()
  // and `extraArgs`, and waits for it to end by itself. Returns its exit
  // status, -1 when it does not end. `isolated` runs it inside a private
  // network namespace with only loopback (netns-run), for arguments that
  // could leave it with the built-in community table.
  int runAgentToExit(const std::string& config, const std::vector<std::string>& extraArgs = {},
                     bool isolated = false);
  // True when netns-run can make a private network namespace here; `why`
  // receives its complaint otherwise.
  static bool privateNamespaceAvailable(std::string* why);

  std::string agentStdout() const;
  std::string agentStderr() const;

  // Sends `datagram` from the client socket and returns the next datagram
  // that comes back to it within `limit`. A datagram that does not come
  // from agentAddress() and the agent's port is a test failure.
  std::optional<Datagram> exchange(const Bytes& datagram,
                                   std::chrono::milliseconds limit = kPatience);
  // Sends `message` (with a fresh request-id) and returns the decoded
  // response carrying that request-id.
  // `limit` bounds the wait; pass kQuiet where no response is expected.
  std::optional<Message> request(Message message, std::chrono::milliseconds limit = kPatience);
  // A GetRequest with NULL values.
  std::optional<Message> get(const std::string& community, const std::vector<std::string>& oids,
                             int32_t version = 1, std::chrono::milliseconds limit = kPatience);
  // The counters, read with the full view. Reading them is itself one
  // datagram: snmpInPkts includes it.
  Counters readCounters();

  // Notifications that reach the listener within `quiet` of each other.
  std::vector<Notification> drainNotifications(std::chrono::milliseconds quiet = kQuiet);

  const NetSnmp& snmp() const { return *snmp_; }

  TempDir dir_;
  UdpSocket traps_;
  UdpSocket client_;
  ChildProcess agent_;
  uint16_t agentPort_ = 0;
  std::optional<NetSnmp> snmp_;

 private:
  // Records a failure unless `datagram` came from the agent's address and port.
  void expectFromAgent(const Datagram& datagram) const;

  int32_t nextRequestId_ = 1000;
  int runs_ = 0;
};

}  // namespace otnsim::e2e
