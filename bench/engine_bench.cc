// The request pipeline and the MIB engine with the agent's real MIB.
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "agent/pipeline.h"
#include "bench/bench_agent.h"
#include "codec/tags.h"
#include "engine/registry.h"
#include "load/wire.h"
#include "state/element.h"
#include "state/private_copies.h"

namespace otnsim::bench {
namespace {

constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";
constexpr char kSysNameObject[] = "1.3.6.1.2.1.1.5";
constexpr char kAllPortsTable[] = "1.3.6.1.4.1.7431.1.2.1.2";

void runRequest(benchmark::State& state, const std::vector<uint8_t>& datagram) {
  uint8_t response[kMaxMessageSize];
  for (auto _ : state) {
    int32_t length = kMaxMessageSize;
    const int result = processRequest(datagram.data(), static_cast<int32_t>(datagram.size()),
                                      response, &length, loopbackSender());
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(response[0]);
  }
}

void BM_ProcessRequestGet(benchmark::State& state) {
  const char* const names[] = {kSysName};
  runRequest(state, requestDatagram(0xA0, names, 1));
}
BENCHMARK(BM_ProcessRequestGet);

void BM_ProcessRequestGetNext(benchmark::State& state) {
  const char* const names[] = {kSysNameObject};
  runRequest(state, requestDatagram(0xA1, names, 1));
}
BENCHMARK(BM_ProcessRequestGetNext);

// Every read of sysUpTime also builds a coldStart notification. With no trap
// destination here no socket is opened and nothing is sent, so this measures
// the building alone.
void BM_ProcessRequestGetSysUpTime(benchmark::State& state) {
  const char* const names[] = {"1.3.6.1.2.1.1.3.0"};
  runRequest(state, requestDatagram(0xA0, names, 1));
}
BENCHMARK(BM_ProcessRequestGetSysUpTime);

// 25 rows of the all-ports table at port profile 1.
void BM_ProcessRequestGetBulk25(benchmark::State& state) {
  selectPortProfile(1);
  const char* const names[] = {kAllPortsTable};
  runRequest(state, requestDatagram(0xA5, names, 1, 25));
}
BENCHMARK(BM_ProcessRequestGetBulk25);

// The same after the element wrote the names of ten ports: the reads look
// each row up among the element's own records first.
void BM_ProcessRequestGetBulk25OwnRecords(benchmark::State& state) {
  selectPortProfile(1);
  const std::string written[] = {
      "1.3.6.1.4.1.7431.1.2.1.2.1.10.1",  "1.3.6.1.4.1.7431.1.2.1.2.1.10.4",
      "1.3.6.1.4.1.7431.1.2.1.2.1.10.8",  "1.3.6.1.4.1.7431.1.2.1.2.1.10.12",
      "1.3.6.1.4.1.7431.1.2.1.2.1.10.16", "1.3.6.1.4.1.7431.1.2.1.2.1.10.20",
      "1.3.6.1.4.1.7431.1.2.1.2.1.10.24", "1.3.6.1.4.1.7431.1.2.1.2.1.10.28",
      "1.3.6.1.4.1.7431.1.2.1.2.1.10.32", "1.3.6.1.4.1.7431.1.2.1.2.1.10.36"};
  const char* names[std::size(written)];
  for (size_t i = 0; i < std::size(written); ++i) names[i] = written[i].c_str();
  const std::vector<uint8_t> set =
      setDatagram(names, static_cast<int32_t>(std::size(names)), "s:renamed");
  uint8_t response[kMaxMessageSize];
  int32_t length = kMaxMessageSize;
  if (processRequest(set.data(), static_cast<int32_t>(set.size()), response, &length,
                     loopbackSender()) != 0) {
    state.SkipWithError("the Set was not answered");
    return;
  }
  const char* const bulk[] = {kAllPortsTable};
  runRequest(state, requestDatagram(0xA5, bulk, 1, 25));
  currentElement().records[0].reset();
}
BENCHMARK(BM_ProcessRequestGetBulk25OwnRecords);

// Five columns of the all-ports table, five rows each: a manager's walk of
// a table row by row.
void BM_ProcessRequestGetBulk5x5(benchmark::State& state) {
  selectPortProfile(1);
  const char* const names[] = {"1.3.6.1.4.1.7431.1.2.1.2.1.1", "1.3.6.1.4.1.7431.1.2.1.2.1.2",
                               "1.3.6.1.4.1.7431.1.2.1.2.1.3", "1.3.6.1.4.1.7431.1.2.1.2.1.6",
                               "1.3.6.1.4.1.7431.1.2.1.2.1.10"};
  runRequest(state, requestDatagram(0xA5, names, 5, 5));
}
BENCHMARK(BM_ProcessRequestGetBulk5x5);

// The next instance after row range(0) of OCh sub-table 4 (column 2) at port
// profile 2: 80 ports x 17 = 1,360 two-part rows, the largest table.
void BM_LookupNextOchSubTable4(benchmark::State& state) {
  selectPortProfile(2);
  const uint32_t row = static_cast<uint32_t>(state.range(0));
  const uint32_t name[] = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 2, 4, 1, 2, 1 + row / 17, 1 + row % 17};
  MibObject object;
  InstanceIndex index;
  for (auto _ : state) {
    const int result = lookupNext(name, 15, 0xFFFFFFFF, &object, &index);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_LookupNextOchSubTable4)->Arg(0)->Arg(680)->Arg(1359);

// Reports the cost per walk step next to the cost per walk.
void countSteps(benchmark::State& state, int64_t steps) {
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// One iteration walks the whole MIB with GetNext requests through
// processRequest, as a manager's walk does, at port profile range(0).
void BM_WalkMib(benchmark::State& state) {
  selectPortProfile(static_cast<int32_t>(state.range(0)));
  static const uint8_t kPublic[] = {'p', 'u', 'b', 'l', 'i', 'c'};
  load::RequestHeader header;
  header.pduType = 0xA1;
  header.community = kPublic;
  header.communityLength = sizeof kPublic;
  const load::WireOid start = wireOid("1.3");
  auto view = std::make_unique<load::ResponseView>();
  uint8_t request[kMaxMessageSize];
  uint8_t response[kMaxMessageSize];
  int64_t steps = 0;
  for (auto _ : state) {
    load::WireOid name = start;
    steps = 0;
    for (;;) {
      const int32_t requestLength = load::encodeRequest(header, load::kFirstRequestId, &name, 1,
                                                        nullptr, request, kMaxMessageSize, nullptr);
      int32_t length = kMaxMessageSize;
      if (processRequest(request, requestLength, response, &length, loopbackSender()) != 0 ||
          !load::decodeResponse(response, length, view.get()) || view->bindingCount != 1 ||
          view->bindings[0].valueTag == tag::kEndOfMibView ||
          !load::decodeOidContent(view->bindings[0].name, view->bindings[0].nameLength, &name)) {
        break;
      }
      ++steps;
    }
  }
  countSteps(state, steps);
}
BENCHMARK(BM_WalkMib)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// The engine's share of the same walk: lookupNext, the get handler and the
// instance name, without decoding or encoding.
void BM_WalkMibEngine(benchmark::State& state) {
  selectPortProfile(static_cast<int32_t>(state.range(0)));
  int64_t steps = 0;
  for (auto _ : state) {
    uint32_t name[kMaxSubIds] = {1, 3};
    int32_t length = 2;
    MibObject object;
    InstanceIndex index;
    steps = 0;
    while (lookupNext(name, length, 0xFFFFFFFF, &object, &index) == kFound) {
      VarValue value;
      benchmark::DoNotOptimize(object.get(&object, &index, &value));
      composeInstanceOid(object.name.subIds, object.name.count, index.subIds, index.count, name,
                         &length);
      ++steps;
    }
  }
  countSteps(state, steps);
}
BENCHMARK(BM_WalkMibEngine)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace otnsim::bench
