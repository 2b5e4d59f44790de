/*
 * Runs a network of a thousand IPv6 elements in a private network namespace and returns a probe
 * result code. It first refuses to go on outside such a namespace, then routes the prefix to
 * loopback, opens the sockets and starts the agent with a configuration that names the listener's
 * port. The start-up coldStarts are counted by source address before a few elements are queried.
 * Addresses are compared as text throughout, so the spelling that addressOf gives must match what
 * the agent and the sockets report. The first failed check ends the run.
 */
#include "ipv6_probe.h"

#include <arpa/inet.h>
#include <net/if.h>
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
#include "udp6_peer.h"

namespace otnsim::e2e {
namespace {

constexpr int kElements = 1000;
constexpr char kPrefix[] = "fd42:0:0:7::/64";
// 512 below 2^32, so elements 1 to 512 stay under the 32-bit boundary and element 513 is the first
// past it.
constexpr uint64_t kFirstLow = 0xFFFFFE00u;  // the low 64 bits of element 1's address

// Element k (from 1) answers on fd42:0:0:7:: plus kFirstLow + k - 1, as
// inet_ntop writes it.
std::string addressOf(int element) {
  // Element 513 gives 0xFFFFFE00 + 0x200 = 0x100000000; 64-bit arithmetic keeps the carry. The
  // loop below stores the lowest byte in s6_addr[15] and works back to s6_addr[8].
  const uint64_t low = kFirstLow + static_cast<uint64_t>(element - 1);
  in6_addr address = {};
  address.s6_addr[0] = 0xFD;
  address.s6_addr[1] = 0x42;
  address.s6_addr[7] = 0x07;
  for (int i = 0; i < 8; ++i) address.s6_addr[15 - i] = static_cast<uint8_t>(low >> (8 * i));
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &address, text, sizeof text);
  return text;
}

// Returns the failure code so that a check can report and leave in one statement.
int fail(const std::string& why) {
  std::printf("ipv6 probe: %s\n", why.c_str());
  return kProbeFailed;
}

// False also when the interfaces cannot be listed, so the probe then refuses. The loop does not
// stop at the first stranger, because `seen` is to name them all in the refusal.
bool onlyLoopback(std::string* seen) {
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return false;
  bool alone = true;
  for (struct if_nameindex* item = names; item->if_index != 0; ++item) {
    *seen += std::string(" ") + item->if_name;
    if (std::string(item->if_name) != "lo") alone = false;
  }
  if_freenameindex(names);
  return alone;
}

// The first of the usual places that holds an executable ip; "" when none does.
std::string ipTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Must follow the sysName template in the configuration below: %n, %a and %p become the number,
// address and port.
std::string expectedSysName(int element, uint16_t port) {
  return "element " + std::to_string(element) + " at " + addressOf(element) + " port " +
         std::to_string(port);
}

// "" when element `element` answers snmpget and a raw GetRequest with its
// sysName, from its own address; else what went wrong.
std::string checkElement(int element, uint16_t port, const Udp6Peer& client, const TempDir& dir) {
  const std::string name = "element " + std::to_string(element);
  const std::string address = addressOf(element);
  const std::string expected = expectedSysName(element, port);
  ToolResult got = NetSnmp("udp6:[" + address + "]", port, dir).get(kMarlin, {kSysName});
  if (got.exitCode != 0 || got.bindings.size() != 1 || got.bindings[0].bytes != expected) {
    return "snmpget of " + name + ": " + got.out + got.err;
  }
  Message request;
  request.community = kMarlin;
  // A different id for each element, so a late answer from one is not taken for the next one's.
  request.requestId = 4000 + element;
  request.bindings.push_back(nullBinding(kSysName));
  if (!client.sendTo(address, port, encode(request))) return "cannot send to " + name;
  std::optional<Datagram6> reply = client.receive(kPatience);
  std::optional<Message> response = reply ? decode(reply->bytes) : std::nullopt;
  if (!response || response->requestId != request.requestId || response->bindings.size() != 1 ||
      response->bindings[0].text != expected) {
    return "no answer to the GetRequest to " + name;
  }
  // The content alone would not show a reply sent from another of the host's addresses.
  if (reply->from != "[" + address + "]:" + std::to_string(port)) {
    return "the answer of " + name + " came from " + reply->from;
  }
  return "";
}

}  // namespace

int runIpv6Probe(const std::string& outerNamespace) {
  const std::string own = currentNetworkNamespace();
  // An empty name means the namespace could not be told, which counts as a refusal: what follows
  // changes routes.
  if (outerNamespace.empty() || own.empty() || own == outerNamespace) {
    std::printf("ipv6 probe: refusing to run in the caller's network namespace (%s)\n",
                own.c_str());
    return kProbeRefused;
  }
  std::string interfaces;
  if (!onlyLoopback(&interfaces)) {
    std::printf("ipv6 probe: refusing to run beside other interfaces than lo (%s)\n",
                interfaces.c_str());
    return kProbeRefused;
  }
  // Checks the carry and the text form together, before anything is changed on the system.
  if (addressOf(513) != "fd42::7:0:1:0:0") return fail("element 513 is " + addressOf(513));
  const std::string ip = ipTool();
  if (ip.empty()) return fail("no ip command (iproute2)");
  TempDir dir;
  // A local route makes the kernel accept the whole prefix as its own, so the thousand addresses
  // need not be added to lo singly.
  CommandResult route = runCommand({ip, "-6", "route", "add", "local", kPrefix, "dev", "lo"}, dir,
                                   std::chrono::seconds(30));
  if (route.exitCode != 0) return fail("ip -6 route add local failed: " + route.err);

  Udp6Peer listener;
  Udp6Peer client;
  if (!listener.bind("::1", 0) || !client.bind("::", 0)) return fail("cannot open sockets");
  // Nothing reads this socket until the agent reports it is up, so the coldStarts have to wait in
  // its buffer.
  listener.reserveReceiveBuffer(8 << 20);
  const uint16_t port = freeUdp6Port("::");
  if (port == 0) return fail("no free port");
  const std::string config = dir.write("network.conf",
                                       "community read marlin view 0x0000FFFF\n"
                                       "community trap marlin view 0x0000FFFF from ::1\n"
                                       "sysName \"element %n at %a port %p\"\n"
                                       "trapPort " +
                                           std::to_string(listener.port()) + "\n");
  ChildProcess agent;
  const std::string out = dir.path() + "/agent.out";
  const std::string err = dir.path() + "/agent.err";
  if (!agent.start({agentPath(), "--config", config, "--elements", std::to_string(kElements),
                    "--address", addressOf(1), "--port", std::to_string(port), "--threads", "4"},
                   out, err)) {
    return fail("cannot start " + agentPath());
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (agent.running() && std::chrono::steady_clock::now() < deadline &&
         readFile(out).find("snmp init end\n") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Stricter than the loop above: stdout must hold that line and nothing else, and the agent must
  // still be alive.
  if (readFile(out) != "snmp init end\n" || !agent.running()) {
    return fail("the network did not start; stdout: " + readFile(out) +
                " stderr: " + readFile(err));
  }

  // Every element's start-up coldStart, once, from its own address.
  std::map<std::string, int> coldStarts;
  int others = 0;
  // The first datagram gets the long wait; after it, a quiet spell of kQuiet ends the count.
  std::optional<Datagram6> next = listener.receive(kPatience);
  while (next) {
    std::optional<Message> message = decode(next->bytes);
    if (message && message->version == 1 && message->type == 0xA7 &&
        message->community == kMarlin && message->bindings.size() >= 2 &&
        oidText(message->bindings[1].oid) == kColdStart) {
      ++coldStarts[next->fromAddress];
    } else {
      ++others;
    }
    next = listener.receive(kQuiet);
  }
  if (others > 0) return fail(std::to_string(others) + " datagrams that are no coldStart");
  for (int element = 1; element <= kElements; ++element) {
    // Exactly one: a repeated coldStart fails like a missing one. Looking up an absent address
    // inserts a zero, but the probe then returns, so no such entry reaches the size check.
    if (coldStarts[addressOf(element)] != 1) {
      return fail(std::to_string(coldStarts[addressOf(element)]) + " coldStarts from element " +
                  std::to_string(element) + " at " + addressOf(element));
    }
  }
  // The loop has found all thousand addresses, so a larger map can only hold strangers.
  if (coldStarts.size() != static_cast<size_t>(kElements)) {
    return fail("coldStarts from addresses outside the network");
  }

  // The first and last elements and the two on either side of the 32-bit boundary.
  for (int element : {1, 512, 513, 1000}) {
    if (std::string why = checkElement(element, port, client, dir); !why.empty()) return fail(why);
  }
  Message request;
  request.community = kMarlin;
  request.requestId = 5000;
  request.bindings.push_back(nullBinding(kSysName));
  // The address after the last element is still inside the routed prefix, so the request does
  // reach this host and the silence has to come from the agent.
  if (!client.sendTo(addressOf(kElements + 1), port, encode(request))) {
    return fail("cannot send to " + addressOf(kElements + 1));
  }
  if (std::optional<Datagram6> reply = client.receive(kQuiet)) {
    return fail("an answer to a GetRequest to " + addressOf(kElements + 1) + " from " +
                reply->from);
  }
  // A dead agent would be silent too, so the check above counts only if it still runs.
  if (!agent.running()) return fail("the agent ended: " + readFile(err));
  agent.stop();
  std::printf("ipv6 probe: passed\n");
  return kProbePassed;
}

}  // namespace otnsim::e2e
