// The agent under a bounded mixed load (see mixed_load.h): a short soak with
// the memory verdict, and the same load with the agent under valgrind's
// memcheck. scripts/soak runs the long soak.
#include <gtest/gtest.h>

#include <cstdlib>

#include "reliability/agent_process.h"
#include "reliability/mixed_load.h"

namespace otnsim::reliability {
namespace {

TEST(Soak, MixedLoadIsAnsweredCountedAndKeepsMemoryFlat) {
  AgentOptions agentOptions;
  agentOptions.binary = OTNSIM_AGENT;
  std::string error;
  std::unique_ptr<AgentProcess> agent = AgentProcess::start(agentOptions, &error);
  ASSERT_NE(agent, nullptr) << error;
  MixedLoadOptions options;
  options.seconds = 60;
  options.warmUpSeconds = 15;
  // The sanitizers' own bookkeeping (quarantine, shadow memory) grows the
  // process; the memory verdict belongs to the plain build.
  options.checkMemory = !OTNSIM_SANITIZED;
  MixedLoadReport report;
  EXPECT_TRUE(runMixedLoad(agent.get(), options, &report)) << describe(report);
  std::printf("%s", describe(report).c_str());
}

TEST(Valgrind, MemcheckFindsNoErrorUnderMixedLoad) {
  if (OTNSIM_SANITIZED) GTEST_SKIP() << "valgrind does not run sanitized binaries";
  if (runCommand({"valgrind", "--version"}) != 0) GTEST_SKIP() << "valgrind is not installed";
  AgentOptions agentOptions;
  agentOptions.binary = OTNSIM_AGENT;
  agentOptions.wrapper = {"valgrind", "--error-exitcode=1", "--leak-check=full",
                          "--errors-for-leak-kinds=definite,indirect", "--track-fds=no"};
  agentOptions.startTimeoutMs = 120000;
  std::string error;
  std::unique_ptr<AgentProcess> agent = AgentProcess::start(agentOptions, &error);
  ASSERT_NE(agent, nullptr) << error;
  MixedLoadOptions options;
  options.seconds = 30;
  options.rate = 500;
  options.checkMemory = false;  // valgrind's own heap is in the figure
  MixedLoadReport report;
  EXPECT_TRUE(runMixedLoad(agent.get(), options, &report)) << describe(report);
  agent->stop();
  // The agent has no shutdown path: valgrind reports (leaks included) when
  // SIGTERM ends it.
  const std::string log = agent->standardError();
  EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
  EXPECT_NE(log.find("definitely lost: 0 bytes"), std::string::npos) << log;
}

}  // namespace
}  // namespace otnsim::reliability
