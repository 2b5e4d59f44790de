// The built-in community table sends notifications to 255.255.255.255. This
// runs the agent with that table, but only inside a private network
// namespace with a veth pair, where the broadcast reaches a local listener
// and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent_fixture.h"
#include "broadcast_probe.h"
#include "child_process.h"

namespace otnsim::e2e {
namespace {

TEST(BroadcastTest, BuiltInTableSendsColdStartByBroadcast) {
  // It starts an agent of its own, without the fixture, inside a namespace
  // where a broadcast cannot leave: the same run whatever the fixture plays.
  if (networkUnderTest().active()) {
    GTEST_SKIP() << "runs its own single agent, not the fixture's network: covered by the "
                    "single-agent run";
  }
  TempDir scratch;
  const std::string helper = OTNSIM_NETNS_RUN;
  CommandResult usable =
      runCommand({"/bin/sh", helper, "--veth", "/bin/true"}, scratch, std::chrono::seconds(30));
  if (usable.exitCode != 0) {
    GTEST_SKIP() << "cannot create a private network namespace with a veth pair (needs root or "
                    "unprivileged user namespaces): "
                 << usable.err;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string outer = currentNetworkNamespace();
  ASSERT_FALSE(outer.empty());
  CommandResult probe = runCommand({"/bin/sh", helper, "--veth", self, kBroadcastProbeFlag, outer},
                                   scratch, std::chrono::seconds(60));
  EXPECT_EQ(probe.exitCode, kProbePassed) << probe.out << probe.err;
}

}  // namespace
}  // namespace otnsim::e2e
