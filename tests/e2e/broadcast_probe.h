// The part of the broadcast test that runs inside a private network
// namespace (tests/e2e/netns-run --veth e2e_tests --broadcast-probe).
#pragma once

#include <string>

namespace otnsim::e2e {

inline constexpr char kBroadcastProbeFlag[] = "--broadcast-probe";

// Exit statuses of the probe.
inline constexpr int kProbePassed = 0;
inline constexpr int kProbeFailed = 1;
inline constexpr int kProbeRefused = 3;  // not inside a private namespace

// The network namespace of this process, as /proc/self/ns/net names it
// ("net:[4026531840]"); "" when it cannot be read.
std::string currentNetworkNamespace();

// Starts the agent with its built-in community table, listens on
// 0.0.0.0:162 and checks that the start-up coldStart arrives there, sent to
// 255.255.255.255. Refuses to start anything unless it runs in a network
// namespace other than `outerNamespace` (the caller's) and the only network
// interfaces in sight are those netns-run makes. Reports on stdout.
int runBroadcastProbe(const std::string& outerNamespace);

}  // namespace otnsim::e2e
