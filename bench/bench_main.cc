// Microbenchmarks of the agent's hot paths, run in process.
#include <benchmark/benchmark.h>

#include "bench/bench_agent.h"

int main(int argc, char** argv) {
  otnsim::bench::prepareAgent();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
