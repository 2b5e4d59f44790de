// What the flight recorder adds to a request: recordExchange of a Get and
// its response (both into the thread's ring, which wraps, and the poller
// noted), from one manager and from more managers than an element keeps.
// Next to BM_ProcessRequestGet this is the recorder's share of a request's
// own work.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "agent/pollers.h"
#include "bench/bench_agent.h"
#include "codec/tags.h"
#include "state/element.h"
#include "state/flight_recorder.h"

namespace otnsim::bench {
namespace {

constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";

// Before and after the threads of a run.
void startRecorder(const benchmark::State&) {
  (void)flightRecorder.start(64 << 20, 8);
}
void stopRecorder(const benchmark::State&) {
  (void)flightRecorder.start(0, 1);
}

// `batch` exchanges an iteration, in one RecordingBatch when more than one.
void runExchanges(benchmark::State& state, uint16_t managers, int batch = 1) {
  const char* const names[] = {kSysName};
  const std::vector<uint8_t> request = requestDatagram(0xA0, names, 1);
  // A response of about the size of the request's.
  const std::vector<uint8_t> response(request.size() + 24, 0x30);
  auto element = std::make_unique<ElementState>();
  sockaddr_in sender = {};
  sender.sin_family = AF_INET;
  sender.sin_addr.s_addr = loopbackSender();
  uint16_t next = 0;
  for (auto _ : state) {
    std::optional<RecordingBatch> scope;
    if (batch > 1) scope.emplace();
    for (int i = 0; i < batch; ++i) {
      sender.sin_port = htons(static_cast<uint16_t>(40000 + next));
      next = static_cast<uint16_t>(next + 1 == managers ? 0 : next + 1);
      recordExchange(element.get(), SocketAddress(sender), request.data(),
                     static_cast<int32_t>(request.size()), response.data(),
                     static_cast<int32_t>(response.size()), 1, 0);
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_RecordExchangeOneManager(benchmark::State& state) {
  runExchanges(state, 1);
}
BENCHMARK(BM_RecordExchangeOneManager)
    ->Setup(startRecorder)
    ->Teardown(stopRecorder)
    ->Threads(1)
    ->Threads(4);

// Batches of 16 exchanges, as a worker records what one receive brought
// in: one clock reading for the 16. Compare the time per item.
void BM_RecordExchangeBatch(benchmark::State& state) {
  runExchanges(state, 1, 16);
}
BENCHMARK(BM_RecordExchangeBatch)->Setup(startRecorder)->Teardown(stopRecorder);

// 64 managers in turn on an element that keeps 16: every request replaces one.
void BM_RecordExchangeManyManagers(benchmark::State& state) {
  runExchanges(state, 64);
}
BENCHMARK(BM_RecordExchangeManyManagers)->Setup(startRecorder)->Teardown(stopRecorder);

}  // namespace
}  // namespace otnsim::bench
