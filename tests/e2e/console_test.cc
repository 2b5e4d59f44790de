// What the agent prints, and how it ends when it cannot start: a taken port
// or a bad configuration gives exit status 255 and no coldStart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

class ConsoleTest : public AgentTest {
 protected:
  // Exactly one line, ending in a line end.
  static bool isOneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
  }
};

TEST_F(ConsoleTest, DroppedRequestsPrintProcessFailedWithoutLineEnds) {
  ASSERT_NO_FATAL_FAILURE(startAgent());
  EXPECT_EQ(agentStdout(), "snmp init end\n");

  EXPECT_FALSE(exchange({0x01, 0x02}, kQuiet).has_value());
  EXPECT_FALSE(get("nobody", {kSysName}, 1, kQuiet).has_value());
  // An answered request prints nothing, and its response shows that the two
  // before it have been handled.
  ASSERT_TRUE(get(kMarlin, {kSysName}).has_value());
  EXPECT_EQ(agentStdout(), "snmp init end\nProcess  failedProcess  failed");
}

TEST_F(ConsoleTest, TakenPortEndsStartUpWithoutColdStart) {
  UdpSocket holder;
  ASSERT_TRUE(holder.bind("127.0.0.1", 0));
  int status = runAgentToExit(baseConfig(),
                              {"--address", "127.0.0.1", "--port", std::to_string(holder.port())});
  EXPECT_EQ(status, 255);
  EXPECT_EQ(agentStdout(), "");
  EXPECT_TRUE(traps_.drain(kQuiet).empty()) << "a notification left";
}

TEST_F(ConsoleTest, BadConfigurationNamesFileAndLine) {
  struct Case {
    std::string text;  // follows the two good lines of the prefix
    int line;
  };
  std::string sixteenthRow;
  for (int i = 0; i < 15; ++i) sixteenthRow += "community read r" + std::to_string(i) + "\n";
  const Case cases[] = {
      {"frobnicate 1\n", 3},
      {"# a comment\n\ncommunity read\n", 5},
      {"community speak x\n", 3},
      {"community read x view 0xZZ\n", 3},
      {"community read x from 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,"
       "127.0.0.7,127.0.0.8,127.0.0.9\n",
       3},
      {"community read x from 127.0.0.300\n", 3},
      {"community read " + std::string(64, 'c') + "\n", 3},
      {sixteenthRow + "community read one-too-many\n", 18},
      {"notificationCommunity " + std::string(64, 'n') + "\n", 3},
      {"sysDescr \"" + std::string(128, 'd') + "\"\n", 3},
      {"sysContact \"unterminated\n", 3},
      {"sysLocation \"bad \\q escape\"\n", 3},
      {"port 70000\n", 3},
      {"address 300.1.1.1\n", 3},
      {"uptimeOffset 4294967296\n", 3},
  };
  const std::string prefix =
      "community trap events from 127.0.0.1\ntrapPort " + std::to_string(traps_.port()) + "\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text.substr(0, 80));
    std::string path = dir_.write("bad" + std::to_string(i) + ".conf", prefix + c.text);
    int status = runAgentToExit(
        "", {"--config", path, "--address", "127.0.0.1", "--port", std::to_string(freeUdpPort())});
    EXPECT_EQ(status, 255);
    EXPECT_EQ(agentStdout(), "");
    EXPECT_TRUE(isOneLine(agentStderr())) << agentStderr();
    EXPECT_NE(agentStderr().find(path + ":" + std::to_string(c.line)), std::string::npos)
        << agentStderr();
    EXPECT_TRUE(traps_.drain(std::chrono::milliseconds(0)).empty()) << "a notification left";
  }
}

// Should the agent ignore a bad argument it would run with the built-in
// table, so these runs happen in a private namespace.
TEST_F(ConsoleTest, BadCommandLineEndsStartUp) {
  std::string why;
  if (!privateNamespaceAvailable(&why)) GTEST_SKIP() << "no private network namespace: " << why;
  const std::string missing = dir_.path() + "/missing.conf";
  struct Case {
    std::vector<std::string> args;
    std::string named;  // what the diagnostic must mention
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--config", missing}, missing},
      {{"--port", "0x"}, "--port"},
      {{"--address", "localhost-ish"}, "--address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(runAgentToExit("", c.args, /*isolated=*/true), 255);
    EXPECT_EQ(agentStdout(), "");
    EXPECT_TRUE(isOneLine(agentStderr())) << agentStderr();
    EXPECT_NE(agentStderr().find(c.named), std::string::npos) << agentStderr();
  }
}

}  // namespace
}  // namespace otnsim::e2e
