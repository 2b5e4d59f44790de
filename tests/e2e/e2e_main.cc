// Entry point of the end-to-end tests. With --broadcast-probe NAMESPACE or
// --network-probe NAMESPACE it runs the in-namespace half of the broadcast
// test or of the veth test, and with --ipv6-probe NAMESPACE that of the
// IPv6 range test, instead of the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "broadcast_probe.h"
#include "ipv6_probe.h"
#include "network_probe.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], otnsim::e2e::kBroadcastProbeFlag) == 0) {
    return otnsim::e2e::runBroadcastProbe(argc == 3 ? argv[2] : "");
  }
  if (argc >= 2 && std::strcmp(argv[1], otnsim::e2e::kNetworkProbeFlag) == 0) {
    return otnsim::e2e::runNetworkProbe(argc == 3 ? argv[2] : "");
  }
  if (argc >= 2 && std::strcmp(argv[1], otnsim::e2e::kIpv6ProbeFlag) == 0) {
    return otnsim::e2e::runIpv6Probe(argc == 3 ? argv[2] : "");
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
