/*
 * Builds a small routed network out of two namespaces, starts the agent with 1,000 elements in one
 * and checks its traffic from the other. The order is fixed: refusal checks, station sockets, link
 * and routes, agent, coldStarts, then requests. The state all steps share is the namespace the
 * process is in, which decides where a new socket or child process lives. Each visit to the
 * station's namespace therefore ends with a switch back before the agent's side goes on. The first
 * failed check ends the probe through fail.
 */
#include "network_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "broadcast_probe.h"
#include "child_process.h"
#include "net_snmp.h"
#include "snmp_message.h"
#include "udp_socket.h"

namespace otnsim::e2e {

namespace {

constexpr int kElements = 1000;
constexpr char kFirstAddress[] = "10.42.0.1";
// Both ends lie in one /24, so each reaches the other directly, and the station can use this one
// as its gateway to the elements.
constexpr char kAgentSide[] = "192.168.77.1";
constexpr char kStationSide[] = "192.168.77.2";
constexpr char kAgentLink[] = "otn-agent";
constexpr char kStationLink[] = "otn-station";
// The elements the station talks to, and their addresses: element k answers
// on 10.42.0.1 + (k - 1), so element 500 on 10.42.1.244.
struct Probed {
  int element;
  const char* address;
};
// Element 500 is 499 past the first address: 499 = 1 * 256 + 243, which gives 10.42.1.244. For
// element 1000, 999 = 3 * 256 + 231 gives 10.42.3.232.
constexpr Probed kProbed[] = {{1, "10.42.0.1"}, {500, "10.42.1.244"}, {1000, "10.42.3.232"}};
constexpr char kPastTheEnd[] = "10.42.3.233";  // element 1001 would be there

// Prints the reason and returns the failure code, so that a check can end the probe with `return
// fail(...)`.
int fail(const std::string& why) {
  std::printf("network probe: %s\n", why.c_str());
  return kProbeFailed;
}

// Loopback alone: a namespace netns-run has just made, where nothing this
// probe adds can reach a real network.
bool onlyLoopback(std::string* seen) {
  struct if_nameindex* names = if_nameindex();
  // Interfaces that cannot be listed count as not alone, which makes the probe refuse.
  if (names == nullptr) return false;
  bool alone = true;
  // The array ends with an entry whose index is 0. The loop goes on after a foreign interface so
  // that `seen` names them all in the refusal.
  for (struct if_nameindex* item = names; item->if_index != 0; ++item) {
    *seen += std::string(" ") + item->if_name;
    if (std::string(item->if_name) != "lo") alone = false;
  }
  if_freenameindex(names);
  return alone;
}

// Looks at fixed paths because the sbin directories are often missing from an ordinary user's
// PATH. Returns "" when none is executable.
std::string ipTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// The two namespaces, as open descriptors. Commands run in whichever this
// process is in when they start, so a station command is started after a
// switch to the station's and the agent's is switched back to after it.
class Namespaces {
 public:
  // -1 marks a descriptor that was never opened. No process stays in the station's namespace
  // between visits, so the open station_ helps keep it in existence.
  ~Namespaces() {
    if (agent_ >= 0) close(agent_);
    if (station_ >= 0) close(station_);
  }

  // Opens the current namespace as the agent's, makes the station's and
  // comes back. Returns "" or what failed.
  std::string make() {
    // Must come before unshare: afterwards this path names the new namespace, and there would be
    // no way back. unshare and setns move only the calling thread while /proc/self stands for the
    // main one, so make belongs on the main thread.
    agent_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (agent_ < 0) return "cannot open this network namespace";
    if (unshare(CLONE_NEWNET) != 0) return "cannot make the station's network namespace";
    // unshare has already moved the process, so the same path now opens the station's namespace.
    station_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (station_ < 0) return "cannot open the station's network namespace";
    return enterAgent() ? "" : "cannot go back to the agent's network namespace";
  }
  bool enterAgent() const { return setns(agent_, CLONE_NEWNET) == 0; }
  bool enterStation() const { return setns(station_, CLONE_NEWNET) == 0; }
  // A path that names the station's namespace to `ip ... netns`.
  std::string stationPath() const {
    // Uses the process number because "self" would mean the ip command that reads the path, not
    // this process. It holds only while this process runs and station_ is open.
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(station_);
  }

 private:
  int agent_ = -1;
  int station_ = -1;
};

// Runs `argv` to its end; "" on success, else what it printed.
std::string run(const std::vector<std::string>& argv, const TempDir& scratch) {
  CommandResult done = runCommand(argv, scratch, std::chrono::seconds(30));
  if (done.exitCode == 0) return "";
  std::string line;
  for (const std::string& word : argv) line += word + " ";
  return line + "ended with " + std::to_string(done.exitCode) + ": " + done.err;
}

// Takes the address as sockaddr_in stores it, so no byte order conversion is needed before
// inet_ntop.
std::string text(uint32_t networkOrder) {
  in_addr address = {networkOrder};
  char buffer[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, buffer, sizeof buffer);
  return buffer;
}

// Must match the sysName line of the configuration below, "element %n at %a:%p", as filled in for
// this element.
std::string expectedSysName(const Probed& probed, uint16_t port) {
  return "element " + std::to_string(probed.element) + " at " + probed.address + ":" +
         std::to_string(port);
}

}  // namespace

int runNetworkProbe(const std::string& outerNamespace) {
  std::string own = currentNetworkNamespace();
  // A namespace that could not be determined is treated like the caller's own: without proof of a
  // separate one, nothing is created.
  if (outerNamespace.empty() || own.empty() || own == outerNamespace) {
    std::printf("network probe: refusing to run in the caller's network namespace (%s)\n",
                own.c_str());
    return kProbeRefused;
  }
  std::string interfaces;
  if (!onlyLoopback(&interfaces)) {
    std::printf("network probe: refusing to run beside other interfaces than lo (%s)\n",
                interfaces.c_str());
    return kProbeRefused;
  }
  // Checks the table against elementAddress, which later decides which coldStart sources belong to
  // the network, before anything is set up.
  for (const Probed& probed : kProbed) {
    if (elementAddress(kFirstAddress, probed.element) != probed.address) {
      return fail("element " + std::to_string(probed.element) + " is not on " + probed.address);
    }
  }
  const std::string ip = ipTool();
  if (ip.empty()) return fail("no ip command (iproute2)");

  TempDir dir;
  Namespaces spaces;
  if (std::string why = spaces.make(); !why.empty()) return fail(why);

  // The station's sockets, made in its namespace: the notification listener
  // and a raw client that sees where each answer comes from.
  if (!spaces.enterStation()) return fail("cannot enter the station's namespace");
  // A socket stays in the namespace it was made in, so these two keep receiving on the station's
  // side after the process has gone back.
  UdpSocket listener;
  UdpSocket client;
  // Port 0 lets the kernel choose. The listener's port goes into the configuration as trapPort, so
  // this must come before the file is written.
  bool bound = listener.bind("0.0.0.0", 0) && client.bind("0.0.0.0", 0);
  // Room for the coldStarts of all the elements at once.
  listener.reserveReceiveBuffer(8 << 20);
  if (!spaces.enterAgent()) return fail("cannot go back to the agent's namespace");
  if (!bound) return fail("cannot open the station's sockets");

  // The pair is created whole here, then its far end is moved; the station's commands cannot find
  // kStationLink until that is done. The `local` route makes the kernel accept the whole /16 as
  // its own without an address being added for each element.
  const std::vector<std::vector<std::string>> agentSide = {
      {ip, "link", "add", kAgentLink, "type", "veth", "peer", "name", kStationLink},
      {ip, "link", "set", kStationLink, "netns", spaces.stationPath()},
      {ip, "addr", "add", std::string(kAgentSide) + "/24", "dev", kAgentLink},
      {ip, "link", "set", kAgentLink, "up"},
      {ip, "route", "add", "local", "10.42.0.0/16", "dev", "lo"},
  };
  // A new namespace starts with loopback down. The route comes last because its gateway is
  // reachable only once the link has its address and is up.
  const std::vector<std::vector<std::string>> stationSide = {
      {ip, "link", "set", "lo", "up"},
      {ip, "addr", "add", std::string(kStationSide) + "/24", "dev", kStationLink},
      {ip, "link", "set", kStationLink, "up"},
      {ip, "route", "add", "10.42.0.0/16", "via", kAgentSide},
  };
  for (const auto& argv : agentSide) {
    if (std::string why = run(argv, dir); !why.empty()) return fail(why);
  }
  if (!spaces.enterStation()) return fail("cannot enter the station's namespace");
  for (const auto& argv : stationSide) {
    if (std::string why = run(argv, dir); !why.empty()) {
      // The process is still on the station's side here, so it goes back before reporting.
      spaces.enterAgent();
      return fail(why);
    }
  }
  if (!spaces.enterAgent()) return fail("cannot go back to the agent's namespace");

  // Ports belong to a namespace, so the search is made on the agent's side, where the port will be
  // used.
  uint16_t port = freeUdpPort("0.0.0.0");
  if (port == 0) return fail("no free port");
  std::string config =
      dir.write("network.conf", std::string("community read marlin view 0x0000FFFF\n"
                                            "community trap marlin view 0x0000FFFF from ") +
                                    kStationSide +
                                    "\n"
                                    "community write marlin view 0xFFFFFFFF\n"
                                    "sysName \"element %n at %a:%p\"\n"
                                    "trapPort " +
                                    std::to_string(listener.port()) + "\n");
  ChildProcess agent;
  std::string out = dir.path() + "/agent.out";
  std::string err = dir.path() + "/agent.err";
  // The child inherits the current namespace, which has to be the agent's at this point.
  if (!agent.start({agentPath(), "--config", config, "--elements", std::to_string(kElements),
                    "--address", kFirstAddress, "--port", std::to_string(port)},
                   out, err)) {
    return fail("cannot start " + agentPath());
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Ends at the ready line, at the agent's death or after 30 seconds; the check below tells these
  // apart.
  while (agent.running() && std::chrono::steady_clock::now() < deadline &&
         readFile(out).find("snmp init end\n") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The loop only looks for the line, but this compares the whole output, so anything else printed
  // on stdout fails the probe too.
  if (readFile(out) != "snmp init end\n" || !agent.running()) {
    return fail("the network did not start; stdout: " + readFile(out) +
                " stderr: " + readFile(err));
  }

  // Every element's start-up coldStart, once, from its own address.
  std::map<std::string, int> coldStarts;
  int others = 0;
  // The first datagram may take kPatience to arrive; after it, a silence of kQuiet ends the
  // collection.
  std::optional<Datagram> next = listener.receive(kPatience);
  while (next) {
    std::optional<Message> message = decode(next->bytes);
    // Version 1 on the wire is SNMPv2c, and 0xA7 is its trap PDU. Such a trap carries sysUpTime
    // first and snmpTrapOID second, hence bindings[1].
    if (message && message->version == 1 && message->type == 0xA7 &&
        message->community == kMarlin && message->bindings.size() >= 2 &&
        oidText(message->bindings[1].oid) == kColdStart &&
        text(next->destination) == kStationSide) {
      ++coldStarts[text(next->from.sin_addr.s_addr)];
    } else {
      ++others;
    }
    next = listener.receive(kQuiet);
  }
  if (others > 0) return fail(std::to_string(others) + " datagrams that are no coldStart");
  for (const Probed& probed : kProbed) {
    // Indexing adds a zero entry for an address that was never heard, but 0 fails at once, so no
    // such entry reaches the size comparison below.
    if (coldStarts[probed.address] != 1) {
      return fail(std::to_string(coldStarts[probed.address]) + " coldStarts from element " +
                  std::to_string(probed.element) + " at " + probed.address);
    }
  }
  int fromElements = 0;
  for (int element = 1; element <= kElements; ++element) {
    // Uses find, not indexing, so that missing elements do not grow the map whose size is compared
    // next.
    auto found = coldStarts.find(elementAddress(kFirstAddress, element));
    if (found == coldStarts.end()) continue;
    if (found->second != 1)
      return fail(std::to_string(found->second) + " coldStarts from " + found->first);
    ++fromElements;
  }
  // fromElements counts the sources that belong to elements. With 1,000 of those and 1,001 entries
  // in the map, one source lies outside the network.
  if (fromElements != static_cast<int>(coldStarts.size())) {
    return fail("coldStarts from addresses outside the network");
  }
  if (fromElements != kElements) {
    return fail("coldStarts from " + std::to_string(fromElements) + " elements of " +
                std::to_string(kElements));
  }

  // From the station: snmpget, and a raw GetRequest whose answer shows
  // where it comes from.
  if (!spaces.enterStation()) return fail("cannot enter the station's namespace");
  // Failures are kept here and reported after the loop, so that the process first returns to the
  // agent's namespace.
  std::string failure;
  for (const Probed& probed : kProbed) {
    const std::string name = "element " + std::to_string(probed.element);
    const std::string expected = expectedSysName(probed, port);
    ToolResult got = NetSnmp(probed.address, port, dir).get(kMarlin, {kSysName});
    if (got.exitCode != 0 || got.bindings.size() != 1 || got.bindings[0].bytes != expected) {
      failure = "snmpget of " + name + ": " + got.out + got.err;
      break;
    }
    Message request;
    request.community = kMarlin;
    // The three ids, 4001, 4500 and 5000, differ, so a late answer to one element's request is not
    // accepted for the next.
    request.requestId = 4000 + probed.element;
    request.bindings.push_back(nullBinding(kSysName));
    if (!client.sendTo(probed.address, port, encode(request))) {
      failure = "cannot send to " + name;
      break;
    }
    std::optional<Datagram> reply = client.receive(kPatience);
    std::optional<Message> response = reply ? decode(reply->bytes) : std::nullopt;
    if (!response || response->requestId != request.requestId || response->bindings.size() != 1 ||
        response->bindings[0].text != expected) {
      failure = "no answer to the GetRequest to " + name;
      break;
    }
    const std::string from = endpointText(reply->from);
    // The right sysName is not enough: an answer with that text could still carry another source,
    // such as the agent's end of the link.
    if (from != std::string(probed.address) + ":" + std::to_string(port)) {
      failure = "the answer of " + name + " came from " + from;
      break;
    }
  }
  if (failure.empty()) {
    Message request;
    request.community = kMarlin;
    request.requestId = 5000;
    request.bindings.push_back(nullBinding(kSysName));
    if (!client.sendTo(kPastTheEnd, port, encode(request))) {
      failure = "cannot send to " + std::string(kPastTheEnd);
    } else if (std::optional<Datagram> reply = client.receive(kQuiet)) {
      failure = "an answer to a GetRequest to " + std::string(kPastTheEnd) + " from " +
                endpointText(reply->from);
    }
  }
  if (!spaces.enterAgent()) return fail("cannot go back to the agent's namespace");
  if (!failure.empty()) return fail(failure);
  // An agent that had died would also have been silent at kPastTheEnd, so that result counts only
  // if it is still running.
  if (!agent.running()) return fail("the agent ended: " + readFile(err));
  agent.stop();
  std::printf(
      "network probe: %d coldStarts, one from each element's address; elements 1, 500 and "
      "1000 answered the station from their own addresses\n",
      fromElements);
  return kProbePassed;
}

}  // namespace otnsim::e2e
