// The part of the veth test that runs inside a private network namespace
// (tests/e2e/netns-run e2e_tests --network-probe): a network of 1,000
// elements on 10.42.0.1 to 10.42.3.232, reached by a management station in
// a second namespace of its own across a veth pair.
#pragma once

#include <string>

namespace otnsim::e2e {

inline constexpr char kNetworkProbeFlag[] = "--network-probe";

// Inside the namespace it is started in (the agent's: only loopback, as
// netns-run leaves it) it makes a second one, the station's, joined to the
// first by a veth pair: 192.168.77.1/24 on the agent's side, 192.168.77.2/24
// on the station's. The agent's namespace gets `ip route add local
// 10.42.0.0/16 dev lo`, the station's a route to 10.42.0.0/16 through
// 192.168.77.1. It then starts `otnsim --elements 1000 --address 10.42.0.1`
// with its one trap row pointed at the station, and checks, from the
// station's side, that every element's coldStart arrives from its own
// address, and that elements 1, 500 and 1000 answer snmpget and a raw
// GetRequest from their own addresses with their own sysName (element 1001's
// address stays silent). Refuses to start anything unless it runs in a
// network namespace other than `outerNamespace` with loopback alone in it.
// Returns kProbePassed, kProbeFailed or kProbeRefused (broadcast_probe.h);
// reports on stdout.
int runNetworkProbe(const std::string& outerNamespace);

}  // namespace otnsim::e2e
