// The part of the IPv6 range test that runs inside a private network
// namespace (tests/e2e/netns-run e2e_tests --ipv6-probe): a network of 1,000
// elements in address mode over fd42:0:0:7::ffff:fe00 to fd42:0:0:7::1:3e7,
// a range that crosses a 32-bit boundary at element 513.
#pragma once

#include <string>

namespace otnsim::e2e {

inline constexpr char kIpv6ProbeFlag[] = "--ipv6-probe";

// Inside the namespace it is started in (loopback alone, as netns-run leaves
// it) it adds `ip -6 route add local fd42:0:0:7::/64 dev lo`, starts
// `otnsim --elements 1000 --address fd42:0:0:7::ffff:fe00 --threads 4` (four
// workers sharing the port) with its trap row
// pointed at a listener on ::1, and checks that every element's coldStart
// arrives from its own address, that elements 1, 512, 513 and 1000 answer
// snmpget over udp6 and a raw GetRequest from their own addresses with their
// own sysName, and that element 1001's address stays silent. Refuses to
// start anything unless it runs in a network namespace other than
// `outerNamespace` with loopback alone in it. Returns kProbePassed,
// kProbeFailed or kProbeRefused (broadcast_probe.h); reports on stdout.
int runIpv6Probe(const std::string& outerNamespace);

}  // namespace otnsim::e2e
