/*
 * Checks, with a real socket on port 162, that an agent started without a configuration broadcasts
 * its coldStart. Two guards run before anything is started: the network namespace must differ from
 * the caller's, and its interfaces must all be on a fixed list. The probe then listens, starts the
 * agent, waits for its start-up line and examines the first datagram field by field. The outcome
 * is an exit status plus one line on stdout, which the calling test reads from the child process.
 */
#include "broadcast_probe.h"

#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "agent_fixture.h"
#include "child_process.h"
#include "snmp_message.h"
#include "udp_socket.h"

namespace otnsim::e2e {

namespace {

// True when every interface is one that netns-run creates: a fresh network
// namespace. Anywhere else a broadcast could reach a real network.
bool insidePrivateNamespace(std::string* seen) {
  static const std::set<std::string> kAllowed = {"lo", "nsv0", "nsv1"};
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return false;
  bool allowed = true;
  // The array ends with an entry whose index is 0. The loop goes on after a foreign interface, so
  // that the refusal message can list all of them.
  for (struct if_nameindex* item = names; item->if_index != 0; ++item) {
    *seen += std::string(" ") + item->if_name;
    if (kAllowed.count(item->if_name) == 0) allowed = false;
  }
  if_freenameindex(names);
  return allowed;
}

int fail(const std::string& why) {
  std::printf("broadcast probe: %s\n", why.c_str());
  return kProbeFailed;
}

}  // namespace

std::string currentNetworkNamespace() {
  char name[128];
  // readlink does not terminate the string, so the returned size sets its length.
  ssize_t size = readlink("/proc/self/ns/net", name, sizeof name - 1);
  if (size <= 0) return "";
  return std::string(name, static_cast<size_t>(size));
}

int runBroadcastProbe(const std::string& outerNamespace) {
  std::string own = currentNetworkNamespace();
  // An unreadable name on either side counts as a refusal, since a difference could not be shown.
  if (outerNamespace.empty() || own.empty() || own == outerNamespace) {
    std::printf("broadcast probe: refusing to run in the caller's network namespace (%s)\n",
                own.c_str());
    return kProbeRefused;
  }
  std::string interfaces;
  if (!insidePrivateNamespace(&interfaces)) {
    std::printf(
        "broadcast probe: refusing to run outside a private network namespace"
        " (interfaces:%s)\n",
        interfaces.c_str());
    return kProbeRefused;
  }
  UdpSocket listener;
  // Bound before the agent starts, so the coldStart waits in the socket's buffer even if it comes
  // before receive is called.
  if (!listener.bind("0.0.0.0", 162)) return fail("cannot listen on 0.0.0.0:162");
  uint16_t port = freeUdpPort("0.0.0.0");
  if (port == 0) return fail("no free port");

  // Declared before the agent, so on each early return the agent is stopped first and its
  // directory removed afterwards.
  TempDir dir;
  ChildProcess agent;
  std::string out = dir.path() + "/agent.out";
  std::string err = dir.path() + "/agent.err";
  // No --config: the built-in community table, whose trap row has no address
  // filter and so sends to the limited broadcast address.
  if (!agent.start({agentPath(), "--port", std::to_string(port)}, out, err)) {
    return fail("cannot start " + agentPath());
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (agent.running() && std::chrono::steady_clock::now() < deadline &&
         readFile(out).find("snmp init end\n") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (readFile(out).find("snmp init end\n") == std::string::npos) {
    return fail("the agent did not start; stdout: " + readFile(out) + " stderr: " + readFile(err));
  }
  std::optional<Datagram> datagram = listener.receive(kPatience);
  agent.stop();
  if (!datagram) return fail("no notification arrived on port 162");
  std::optional<Message> message = decode(datagram->bytes);
  if (!message) return fail("undecodable notification " + hexBytes(datagram->bytes));
  // Version 1 on the wire is SNMPv2c, and 0xA7 is the tag of an SNMPv2-Trap.
  if (message->version != 1 || message->type != 0xA7 || message->requestId != 0) {
    return fail("not an SNMPv2-Trap with request-id 0: " + hexBytes(datagram->bytes));
  }
  if (message->community != kMarlin) return fail("community \"" + message->community + "\"");
  // The second binding of an SNMPv2 notification is snmpTrapOID, whose value names the
  // notification.
  if (message->bindings.size() < 2 || oidText(message->bindings[1].oid) != kColdStart) {
    return fail("not a coldStart: " + hexBytes(datagram->bytes));
  }
  if (datagram->destination != htonl(INADDR_BROADCAST)) {
    return fail("not sent to 255.255.255.255");
  }
  std::printf("broadcast probe: coldStart arrived by broadcast on port 162\n");
  return kProbePassed;
}

}  // namespace otnsim::e2e
