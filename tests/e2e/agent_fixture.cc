/*
 * Runs the agent as a child process and talks to it over real UDP sockets. SetUp binds the
 * notification listener and the client socket first, because the configuration written by
 * startAgent names the listener's port. startAgent then picks a port, launches the agent and waits
 * for its ready line; the request helpers send to that port and check who answered. The
 * environment decides once per process whether this is a single agent or one element of a network,
 * and both the addresses and the arguments follow from that. Each run writes its own output files,
 * numbered by runs_, which TearDown prints when a test fails.
 */
#include "agent_fixture.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace otnsim::e2e {

namespace {

// readCounters pairs these by position with its list of Counters fields, so both must keep the
// same order.
constexpr const char* kCounterOids[] = {
    "1.3.6.1.2.1.11.1.0", "1.3.6.1.2.1.11.3.0",  "1.3.6.1.2.1.11.4.0",  "1.3.6.1.2.1.11.5.0",
    "1.3.6.1.2.1.11.6.0", "1.3.6.1.2.1.11.31.0", "1.3.6.1.2.1.11.32.0",
};

// A positive number of at most `max` from the variable `name`; 0 when it
// is unset; -1 when it is set to anything else.
int numberFromEnvironment(const char* name, int max) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // The whole text must be a number, so "12x" is refused. A value too large for long is clamped by
  // strtol to its limit, which lies above `max` and is refused as well.
  if (*text == '\0' || *end != '\0' || value < 1 || value > max) return -1;
  return static_cast<int>(value);
}

}  // namespace

std::string agentPath() {
  return OTNSIM_AGENT_PATH;
}

const NetworkUnderTest& networkUnderTest() {
  // A function-local static is initialised once, even with several threads, so later changes to
  // the environment have no effect.
  static const NetworkUnderTest network = [] {
    NetworkUnderTest read;
    // Up to 127.7.0.1 + 65535, still in 127/8.
    read.elements = numberFromEnvironment("OTNSIM_E2E_ELEMENTS", 65536);
    read.element = numberFromEnvironment("OTNSIM_E2E_ELEMENT", 65536);
    // Comparing the two "is zero" results catches one variable set without the other. Elements 5
    // with element 6 fails on the last condition.
    if (read.elements < 0 || read.element < 0 || (read.elements == 0) != (read.element == 0) ||
        read.element > read.elements) {
      read.error =
          "OTNSIM_E2E_ELEMENTS and OTNSIM_E2E_ELEMENT must be set together, to numbers "
          "with 1 <= OTNSIM_E2E_ELEMENT <= OTNSIM_E2E_ELEMENTS <= 65536";
      // Back to zero so that active() is false and nobody computes an address from bad numbers;
      // SetUp reports the error text.
      read.elements = read.element = 0;
    }
    return read;
  }();
  return network;
}

std::string elementAddress(const std::string& base, int element) {
  in_addr address = {};
  if (inet_pton(AF_INET, base.c_str(), &address) != 1 || element < 1) return "";
  address.s_addr = htonl(ntohl(address.s_addr) + static_cast<uint32_t>(element - 1));
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::optional<Notification> readNotification(const Datagram& datagram) {
  std::optional<Message> message = decode(datagram.bytes);
  if (!message) {
    ADD_FAILURE() << "undecodable notification " << hexBytes(datagram.bytes);
    return std::nullopt;
  }
  // Version 1 on the wire is SNMPv2c, 0xA7 the SNMPv2-Trap PDU, 0x43 TimeTicks and 0x06 an object
  // identifier. The size test must stay ahead of the bindings[0] and bindings[1] tests, which rely
  // on it. Further bindings are allowed and not looked at.
  bool layout =
      message->version == 1 && message->type == 0xA7 && message->requestId == 0 &&
      message->errorStatus == 0 && message->errorIndex == 0 && message->bindings.size() >= 2 &&
      oidText(message->bindings[0].name) == kSysUpTime && message->bindings[0].tag == 0x43 &&
      oidText(message->bindings[1].name) == kSnmpTrapOid && message->bindings[1].tag == 0x06;
  if (!layout) {
    ADD_FAILURE() << "not an SNMPv2-Trap of the expected layout: " << hexBytes(datagram.bytes);
    return std::nullopt;
  }
  Notification notification;
  notification.community = message->community;
  notification.uptime = message->bindings[0].number;
  notification.trapOid = oidText(message->bindings[1].oid);
  notification.destination = datagram.destination;
  return notification;
}

void AgentTest::SetUp() {
  // Checked first, since agentAddress() below depends on these settings.
  ASSERT_EQ(networkUnderTest().error, "");
  ASSERT_FALSE(dir_.path().empty()) << "no temporary directory";
  // Port 0 lets the system choose a free port; baseConfig() asks the socket for the number
  // afterwards.
  ASSERT_TRUE(traps_.bind("127.0.0.1", 0)) << "no notification listener";
  // In a network every element notifies this listener; the test hears its
  // element only. Of the single agent too, only what comes from its address.
  ASSERT_TRUE(traps_.acceptOnlyFrom(agentAddress())) << agentAddress();
  ASSERT_TRUE(client_.bind("127.0.0.1", 0)) << "no client socket";
}

void AgentTest::TearDown() {
  // Stopped before its output is read, so that nothing is still being written to the files.
  agent_.stop();
  if (HasFailure()) {
    std::string out = agentStdout();
    std::string err = agentStderr();
    if (!out.empty()) std::cerr << "agent stdout: " << out << "\n";
    if (!err.empty()) std::cerr << "agent stderr: " << err << "\n";
    int passedOver = 0;
    std::string some;
    for (const auto& [source, count] : traps_.passedOver()) {
      passedOver += count;
      // Once the list reaches 200 characters no more sources are added, but the count still covers
      // all of them.
      if (some.size() < 200) some += " " + source;
    }
    if (passedOver > 0) {
      std::cerr << "the listener passed over " << passedOver << " datagrams not from "
                << agentAddress() << ", from:" << some << "\n";
    }
  }
}

std::string AgentTest::agentAddress() const {
  const NetworkUnderTest& network = networkUnderTest();
  return network.active() ? elementAddress(kNetworkBase, network.element) : "127.0.0.1";
}

std::vector<std::string> AgentTest::networkArgs() const {
  const NetworkUnderTest& network = networkUnderTest();
  if (!network.active()) return {};
  return {"--elements", std::to_string(network.elements)};
}

void AgentTest::expectFromAgent(const Datagram& datagram) const {
  sockaddr_in agent = {};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(agentPort_);
  inet_pton(AF_INET, agentAddress().c_str(), &agent.sin_addr);
  EXPECT_EQ(endpointText(datagram.from), endpointText(agent))
      << "an answer from elsewhere than the agent";
}

std::string AgentTest::baseConfig() const {
  return "# The built-in rows, with notifications kept on loopback.\n"
         "community read marlin view 0x0000FFFF\n"
         "community trap marlin view 0x0000FFFF from 127.0.0.1\n"
         "community write marlin view 0xFFFFFFFF\n"
         "community read \"a quiet river flows by old stones\" view 0xFFFFFFFF\n"
         "community write \"a quiet river flows by old stones\" view 0xFFFFFFFF\n"
         "trapPort " +
         std::to_string(traps_.port()) + "\n";
}

void AgentTest::startAgent(const std::string& extraConfig,
                           const std::vector<std::string>& extraArgs) {
  ASSERT_TRUE(std::filesystem::exists(agentPath())) << agentPath();
  const NetworkUnderTest& network = networkUnderTest();
  // Lets a test call startAgent again to restart with another configuration; the old process must
  // be gone before agentPort_ changes.
  agent_.stop();
  std::string config = dir_.write("agent.conf", baseConfig() + extraConfig);
  // The port is free when chosen; another test may take it before the
  // agent binds it, so a start that ends at once is tried again.
  int lastStatus = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A network binds the wildcard address: its port must be free on all.
    agentPort_ = freeUdpPort(network.active() ? "0.0.0.0" : "127.0.0.1");
    ASSERT_NE(agentPort_, 0);
    // Every attempt gets a new number, so the ready line of an earlier run cannot be mistaken for
    // this one's. agentStdout() and agentStderr() read number runs_ - 1, the latest run.
    std::string stem = dir_.path() + "/agent" + std::to_string(runs_++);
    std::vector<std::string> argv = {agentPath(),
                                     "--config",
                                     config,
                                     "--address",
                                     network.active() ? kNetworkBase : "127.0.0.1",
                                     "--port",
                                     std::to_string(agentPort_)};
    std::vector<std::string> more = networkArgs();
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    ASSERT_TRUE(agent_.start(argv, stem + ".out", stem + ".err"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends on the ready line, on the agent's exit or after ten seconds, whichever comes first.
    while (agent_.running() && std::chrono::steady_clock::now() < deadline &&
           agentStdout().find("snmp init end\n") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Both tests are needed: an agent can print the ready line and then exit. The file is read
    // again because the line may have arrived after the loop's last look.
    if (agentStdout().find("snmp init end\n") != std::string::npos && agent_.running()) {
      // snmp() dereferences this optional, so it may be used only after a successful startAgent.
      snmp_.emplace(agentAddress(), agentPort_, dir_);
      return;
    }
    lastStatus = agent_.stop();
  }
  FAIL() << "the agent did not start (exit status " << lastStatus << "); stdout: \""
         << agentStdout() << "\" stderr: \"" << agentStderr() << "\"";
}

int AgentTest::runAgentToExit(const std::string& config, const std::vector<std::string>& extraArgs,
                              bool isolated) {
  std::string stem = dir_.path() + "/agent" + std::to_string(runs_++);
  std::vector<std::string> argv;
  // The script receives the agent's path and arguments as its own, so the rest of the command line
  // is built the same way in both cases.
  if (isolated) argv = {"/bin/sh", OTNSIM_NETNS_RUN};
  argv.push_back(agentPath());
  if (!config.empty()) {
    argv.push_back("--config");
    // runs_ has already been advanced, so this file's number is one above that of the output
    // files: the first run writes agent0.out and reads agent1.conf.
    argv.push_back(dir_.write("agent" + std::to_string(runs_) + ".conf", config));
  }
  std::vector<std::string> more = networkArgs();
  argv.insert(argv.end(), more.begin(), more.end());
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  if (!agent_.start(argv, stem + ".out", stem + ".err")) return -1;
  int status = agent_.waitForExit(std::chrono::seconds(10));
  // A negative status means the agent has not ended within ten seconds; it is stopped here so that
  // it does not outlive the call.
  if (status < 0) agent_.stop();
  return status;
}

bool AgentTest::privateNamespaceAvailable(std::string* why) {
  TempDir scratch;
  // Tries the real thing with a command that does nothing, so the exit code tells whether a
  // namespace can be made here.
  CommandResult probe =
      runCommand({"/bin/sh", OTNSIM_NETNS_RUN, "/bin/true"}, scratch, std::chrono::seconds(30));
  *why = probe.err;
  return probe.exitCode == 0;
}

std::string AgentTest::agentStdout() const {
  return readFile(dir_.path() + "/agent" + std::to_string(runs_ - 1) + ".out");
}

std::string AgentTest::agentStderr() const {
  return readFile(dir_.path() + "/agent" + std::to_string(runs_ - 1) + ".err");
}

std::optional<Datagram> AgentTest::exchange(const Bytes& datagram,
                                            std::chrono::milliseconds limit) {
  if (!client_.sendTo(agentAddress(), agentPort_, datagram)) {
    ADD_FAILURE() << "cannot send to the agent";
    return std::nullopt;
  }
  // Takes the next datagram as it is, without decoding it or matching a request-id, so a test can
  // send bytes that are not a valid message. Use request() when the answer must belong to the
  // question.
  std::optional<Datagram> reply = client_.receive(limit);
  if (reply) expectFromAgent(*reply);
  return reply;
}

std::optional<Message> AgentTest::request(Message message, std::chrono::milliseconds limit) {
  // Replaces whatever id the caller set; `message` is a copy, so the caller's own stays unchanged.
  message.requestId = nextRequestId_++;
  Bytes datagram = encode(message);
  if (datagram.empty()) {
    ADD_FAILURE() << "the codec refused the request";
    return std::nullopt;
  }
  if (!client_.sendTo(agentAddress(), agentPort_, datagram)) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<Datagram> reply = client_.receive(limit);
    if (!reply) break;
    expectFromAgent(*reply);
    std::optional<Message> response = decode(reply->bytes);
    // An answer with another id, such as a late one to an earlier request, is dropped and the wait
    // goes on. Its sender has been checked all the same.
    if (response && response->requestId == message.requestId) return response;
  }
  return std::nullopt;
}

std::optional<Message> AgentTest::get(const std::string& community,
                                      const std::vector<std::string>& oids, int32_t version,
                                      std::chrono::milliseconds limit) {
  Message message;
  message.version = version;
  message.community = community;
  for (const std::string& oid : oids) message.bindings.push_back(nullBinding(oid));
  return request(message, limit);
}

Counters AgentTest::readCounters() {
  std::vector<std::string> oids(std::begin(kCounterOids), std::end(kCounterOids));
  std::optional<Message> response = get(kFullView, oids);
  Counters counters;
  // On failure the counters stay at -1, which no real reading can be.
  if (!response || response->errorStatus != 0 || response->bindings.size() != oids.size()) {
    ADD_FAILURE() << "cannot read the counters";
    return counters;
  }
  int64_t* fields[] = {&counters.inPkts,
                       &counters.inBadVersions,
                       &counters.inBadCommunityNames,
                       &counters.inBadCommunityUses,
                       &counters.inASNParseErrs,
                       &counters.silentDrops,
                       &counters.proxyDrops};
  for (size_t i = 0; i < oids.size(); ++i) {
    // 0x41 is the Counter32 tag. A wrong type is recorded as a failure, but the number is still
    // stored.
    EXPECT_EQ(response->bindings[i].tag, 0x41) << oids[i];
    *fields[i] = response->bindings[i].number;
  }
  return counters;
}

std::vector<Notification> AgentTest::drainNotifications(std::chrono::milliseconds quiet) {
  std::vector<Notification> all;
  for (const Datagram& datagram : traps_.drain(quiet)) {
    // A datagram of the wrong layout fails the test inside readNotification and is left out here,
    // so the result can be shorter than what arrived.
    if (std::optional<Notification> notification = readNotification(datagram)) {
      all.push_back(*notification);
    }
  }
  return all;
}

}  // namespace otnsim::e2e
