// A bounded mixed load against one running agent over loopback, with the
// agent's resident memory sampled as it goes: the engine of the soak test,
// of scripts/soak and of the valgrind run.
//
// Each round sends, one at a time, valid Get, GetNext, GetBulk and Set
// requests (all answered, with retries), a sysUpTime read (a coldStart to the
// trap sink), a request with an unknown community (no answer; an
// authenticationFailure notification) and a few malformed datagrams (cut,
// corrupted or random bytes; no answer awaited). The Sets switch the port
// profile back and forth, so the port tables are rebuilt again and again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reliability/agent_process.h"

namespace otnsim::reliability {

struct MixedLoadOptions {
  double seconds = 60;
  // Datagrams per second at most, malformed ones included.
  int rate = 2000;
  // The first part of the run, excluded from the memory verdict.
  double warmUpSeconds = 15;
  double sampleSeconds = 1;
  // Off where the agent's memory is not its own (sanitizers, valgrind).
  bool checkMemory = true;
  long maxGrowthKiB = 256;
  // Longest tolerated rise of the fitted line over the measured part.
  long maxTrendKiB = 64;
  uint32_t seed = 1;
  // Called after every sample (for progress output); may be null.
  void (*onSample)(double elapsedSeconds, long residentKiB) = nullptr;
};

struct MixedLoadReport {
  uint64_t datagrams = 0;  // sent to the agent, retries included
  uint64_t probes = 0;     // valid requests, each answered
  uint64_t malformed = 0;
  uint64_t notifications = 0;
  uint32_t inPkts = 0;                           // snmpInPkts read at the end
  uint64_t answered = 0;                         // responses received, the final read's included
  uint64_t dropped = 0;                          // the drop counters' sum at the end
  std::vector<std::pair<double, long>> samples;  // (seconds, KiB)
  long baselineKiB = 0;                          // highest sample of the warm-up
  long peakKiB = 0;                              // highest sample after it
  double trendKiB = 0;                           // rise of the fitted line over the measured part
  std::string failure;                           // empty when every check passed
};

// Runs the load against `agent` for options.seconds. Returns true when every
// probe was answered as expected, snmpInPkts equals the datagrams sent, the
// agent is alive without a sanitizer report and, when checked, its memory
// stayed flat after the warm-up.
bool runMixedLoad(AgentProcess* agent, const MixedLoadOptions& options, MixedLoadReport* report);

// A few lines for the console or a log.
std::string describe(const MixedLoadReport& report);

}  // namespace otnsim::reliability
