// otnsim-soak: one agent under a bounded mixed load over loopback, with its
// resident memory sampled (see mixed_load.h). Used by scripts/soak.
//   otnsim-soak [--agent PATH] [--seconds N] [--rate N] [--warm-up N]
//               [--no-memory-check] [--valgrind] [--seed N]
// Exit status 0 when every check passed, 1 when one failed, 2 on bad usage.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reliability/agent_process.h"
#include "reliability/mixed_load.h"

namespace {

using namespace otnsim::reliability;

// The agent's PID, so that an interrupted soak does not leave it running.
volatile pid_t agentPid = -1;

void stopAgentAndExit(int) {
  if (agentPid > 0) kill(agentPid, SIGKILL);
  _exit(1);
}

void progress(double seconds, long kib) {
  // One line a minute is enough for an hour's run.
  static long lastMinute = -1;
  const long minute = static_cast<long>(seconds) / 60;
  if (minute == lastMinute) return;
  lastMinute = minute;
  std::printf("  %6.0f s  RSS %ld KiB\n", seconds, kib);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  AgentOptions agentOptions;
  agentOptions.binary = OTNSIM_AGENT;
  MixedLoadOptions options;
  options.onSample = progress;
  bool warmUpGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(word, "--no-memory-check") == 0) {
      options.checkMemory = false;
    } else if (std::strcmp(word, "--valgrind") == 0) {
      agentOptions.wrapper = {"valgrind", "--error-exitcode=1", "--leak-check=full",
                              "--errors-for-leak-kinds=definite,indirect"};
      agentOptions.startTimeoutMs = 120000;
      options.checkMemory = false;
    } else if (value != nullptr && std::strcmp(word, "--agent") == 0) {
      agentOptions.binary = value, ++i;
    } else if (value != nullptr && std::strcmp(word, "--seconds") == 0) {
      options.seconds = std::atof(value), ++i;
    } else if (value != nullptr && std::strcmp(word, "--rate") == 0) {
      options.rate = std::atoi(value), ++i;
    } else if (value != nullptr && std::strcmp(word, "--warm-up") == 0) {
      options.warmUpSeconds = std::atof(value), warmUpGiven = true, ++i;
    } else if (value != nullptr && std::strcmp(word, "--seed") == 0) {
      options.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10)), ++i;
    } else {
      std::fprintf(stderr,
                   "usage: otnsim-soak [--agent PATH] [--seconds N] [--rate N] "
                   "[--warm-up N] [--no-memory-check] [--valgrind] [--seed N]\n");
      return 2;
    }
  }
  // A quarter of the run, at most five minutes, settles the allocator.
  if (!warmUpGiven) options.warmUpSeconds = std::min(options.seconds / 4, 300.0);

  std::string error;
  std::unique_ptr<AgentProcess> agent = AgentProcess::start(agentOptions, &error);
  if (agent == nullptr) {
    std::fprintf(stderr, "otnsim-soak: %s\n", error.c_str());
    return 1;
  }
  agentPid = agent->pid();
  signal(SIGINT, stopAgentAndExit);
  signal(SIGTERM, stopAgentAndExit);
  std::printf(
      "soak: agent pid %d on 127.0.0.1:%u, %.0f s at up to %d datagrams/s, warm-up %.0f s\n",
      static_cast<int>(agent->pid()), agent->port(), options.seconds, options.rate,
      options.warmUpSeconds);
  MixedLoadReport report;
  bool passed = runMixedLoad(agent.get(), options, &report);
  std::printf("%s", describe(report).c_str());
  if (!agentOptions.wrapper.empty()) {
    agent->stop();
    const std::string log = agent->standardError();
    const bool clean = log.find("ERROR SUMMARY: 0 errors") != std::string::npos;
    std::printf("valgrind: %s\n", clean ? "0 errors" : "ERRORS (see below)");
    if (!clean) std::printf("%s\n", log.c_str());
    passed = passed && clean;
  }
  return passed ? 0 : 1;
}
