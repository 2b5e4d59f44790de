// Two agents on one port: a network in address mode listens on the
// wildcard address, and when the port is taken it says so in the words the
// user typed, with the two ways out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

class PortConflictTest : public AgentTest {};

TEST_F(PortConflictTest, AnAddressModeNetworkOnATakenPortNamesTheWaysOut) {
  ASSERT_NO_FATAL_FAILURE(startAgent());
  const std::string port = std::to_string(agentPort_);
  ChildProcess second;
  const std::string stem = dir_.path() + "/second";
  ASSERT_TRUE(second.start({agentPath(), "--config", dir_.write("second.conf", baseConfig()),
                            "--elements", "4", "--address", "127.0.0.20", "--port", port},
                           stem + ".out", stem + ".err"));
  EXPECT_NE(second.waitForExit(std::chrono::seconds(10)), 0);
  EXPECT_EQ(readFile(stem + ".err"),
            "otnsim: cannot serve elements 127.0.0.20 to 127.0.0.23 on port " + port +
                ": address mode listens on 0.0.0.0:" + port +
                " for all of them, and something holds that port (another address-mode network "
                "on the same port does, whatever its addresses): give each network a port of its "
                "own (--port, port) or use elementAddressing port\n");
  EXPECT_TRUE(agent_.running()) << "the first agent serves on";
}

}  // namespace
}  // namespace otnsim::e2e
