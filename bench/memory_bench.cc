// What the memory budget costs on the request path: the same requests with
// no limit (range(0) 0) and with a limit they never reach (range(0) 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "agent/pipeline.h"
#include "bench/bench_agent.h"
#include "codec/tags.h"
#include "mib/port_tables.h"
#include "state/element.h"
#include "state/memory_budget.h"

namespace otnsim::bench {
namespace {

constexpr uint64_t kUnreachedLimit = uint64_t{1} << 40;

void runWithLimit(benchmark::State& state, const std::vector<uint8_t>& datagram,
                  void (*beforeEach)() = nullptr) {
  memoryBudget().setLimit(state.range(0) != 0 ? kUnreachedLimit : 0);
  uint8_t response[kMaxMessageSize];
  for (auto _ : state) {
    if (beforeEach != nullptr) beforeEach();
    int32_t length = kMaxMessageSize;
    const int result = processRequest(datagram.data(), static_cast<int32_t>(datagram.size()),
                                      response, &length, loopbackSender());
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(response[0]);
  }
  memoryBudget().setLimit(0);
}

// Get of sysName.0: the budget is not on its path at all.
void BM_BudgetGet(benchmark::State& state) {
  const char* const names[] = {"1.3.6.1.2.1.1.5.0"};
  runWithLimit(state, requestDatagram(0xA0, names, 1));
}
BENCHMARK(BM_BudgetGet)->Arg(0)->Arg(1);

// Set of sysName.0 on an element that has its copy: planned, nothing to
// reserve.
void BM_BudgetSetWritten(benchmark::State& state) {
  const char* const names[] = {"1.3.6.1.2.1.1.5.0"};
  runWithLimit(state, setDatagram(names, 1, "s:renamed"));
}
BENCHMARK(BM_BudgetSetWritten)->Arg(0)->Arg(1);

// Set of port 35's name at profile 1 on an element whose record copies are
// freed first: every iteration plans, reserves, makes and frees one copy.
void BM_BudgetSetNewCopy(benchmark::State& state) {
  selectPortProfile(1);
  const char* const names[] = {"1.3.6.1.4.1.7431.1.2.1.2.1.10.35"};
  runWithLimit(state, setDatagram(names, 1, "s:east"), [] { processElement().records[0].reset(); });
}
BENCHMARK(BM_BudgetSetNewCopy)->Arg(0)->Arg(1);

}  // namespace
}  // namespace otnsim::bench
