// The standard views: a walk of ifTable against a walk of the private
// all-ports table, and what an element serving the views costs in memory.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

#include "agent/pipeline.h"
#include "bench/bench_agent.h"
#include "codec/tags.h"
#include "engine/registry.h"
#include "load/wire.h"
#include "mib/mib.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/standard_views.h"
#include "state/element.h"

namespace otnsim::bench {
namespace {

// Serves every view for the benchmark's lifetime, then puts the plain
// registry back for the others.
class ViewsOn {
 public:
  ViewsOn() {
    configureStandardViews(kAllViews, kDefaultTrafficLoad);
    useRegistry(mibRegistryWithViews(kAllViews));
    sortRegistry();
    if (buildStandardViewIndexes() != 0) std::abort();
    processElement().standardViews = kAllViews;
  }
  ~ViewsOn() {
    processElement().standardViews = 0;
    configureStandardViews(0, kDefaultTrafficLoad);
    useRegistry(mibRegistry());
    sortRegistry();
  }
  ViewsOn(const ViewsOn&) = delete;
  ViewsOn& operator=(const ViewsOn&) = delete;
};

// Walks the subtree `root` with GetNext requests through processRequest;
// returns the steps.
int64_t walkSubtree(const load::WireOid& root, load::ResponseView* view) {
  static const uint8_t kPublic[] = {'p', 'u', 'b', 'l', 'i', 'c'};
  load::RequestHeader header;
  header.pduType = 0xA1;
  header.community = kPublic;
  header.communityLength = sizeof kPublic;
  uint8_t request[kMaxMessageSize];
  uint8_t response[kMaxMessageSize];
  load::WireOid name = root;
  int64_t steps = 0;
  for (;;) {
    const int32_t requestLength = load::encodeRequest(header, load::kFirstRequestId, &name, 1,
                                                      nullptr, request, kMaxMessageSize, nullptr);
    int32_t length = kMaxMessageSize;
    if (processRequest(request, requestLength, response, &length, loopbackSender()) != 0 ||
        !load::decodeResponse(response, length, view) || view->bindingCount != 1 ||
        !load::decodeOidContent(view->bindings[0].name, view->bindings[0].nameLength, &name) ||
        name.count < root.count) {
      break;
    }
    bool inside = true;
    for (int32_t i = 0; i < root.count; ++i) inside = inside && name.subIds[i] == root.subIds[i];
    if (!inside) break;
    ++steps;
  }
  return steps;
}

// range(0): 0 walks the private all-ports table, 1 ifTable, 2 ifXTable, all
// at port profile 2 (103 ports) with every view served. Compare per_step.
void BM_WalkPortTable(benchmark::State& state) {
  static const char* const kRoots[] = {"1.3.6.1.4.1.7431.1.2.1.2", "1.3.6.1.2.1.2.2",
                                       "1.3.6.1.2.1.31.1.1"};
  ViewsOn views;
  selectPortProfile(2);
  const load::WireOid root = wireOid(kRoots[state.range(0)]);
  auto view = std::make_unique<load::ResponseView>();
  int64_t steps = 0;
  for (auto _ : state) steps = walkSubtree(root, view.get());
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  selectPortProfile(0);
}
BENCHMARK(BM_WalkPortTable)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// What serving the views adds to an element: 100 elements at profile 2 in
// a ring, each walked through every view once. Reports the element's size,
// and the heap bytes per element that the walks leave allocated plus the
// link table's mirror of the profiles (bytes_per_element: the target is 64
// at most).
void BM_ViewsElementCost(benchmark::State& state) {
  constexpr uint32_t kElements = 100;
  static const char* const kRoots[] = {"1.3.6.1.2.1.2", "1.3.6.1.2.1.31", "1.3.6.1.2.1.47",
                                       "1.3.6.1.2.1.99", "1.0.8802.1.1.2"};
  ViewsOn views;
  auto view = std::make_unique<load::ResponseView>();
  double perElement = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LinkSettings ring;
    ring.topology = Topology::kRing;
    const size_t beforeLinks = mallinfo2().uordblks;
    (void)processLinks.install(ring, 1, kElements, 2);
    const size_t linkBytes = mallinfo2().uordblks - beforeLinks;
    auto elements = std::make_unique<ElementState[]>(kElements);
    for (uint32_t k = 0; k < kElements; ++k) {
      elements[k].number = k + 1;
      elements[k].standardViews = kAllViews;
      ElementScope scope(elements[k]);
      selectPortProfile(2);
    }
    state.ResumeTiming();
    const size_t before = mallinfo2().uordblks;
    for (uint32_t k = 0; k < kElements; ++k) {
      ElementScope scope(elements[k]);
      for (const char* root : kRoots)
        benchmark::DoNotOptimize(walkSubtree(wireOid(root), view.get()));
    }
    const size_t after = mallinfo2().uordblks;
    perElement = (static_cast<double>(after) - static_cast<double>(before) +
                  static_cast<double>(linkBytes)) /
                 kElements;
    state.PauseTiming();
    elements.reset();
    processLinks.clear();
    state.ResumeTiming();
  }
  state.counters["element_size"] = static_cast<double>(sizeof(ElementState));
  state.counters["bytes_per_element"] = perElement;
}
BENCHMARK(BM_ViewsElementCost)->Iterations(1)->Unit(benchmark::kMillisecond);

// What hiding the views costs an element that serves none: a GetNext walk
// of mib-2 (where ifTable, ifXTable and the entity tables sort among the
// system, snmp and RIP groups) at profile 2 with the plain registry (R = 0)
// and with every view's rows registered, as with the control API, all hidden
// from the element (R = 1). Both walk the same instances; compare per_step.
void BM_HiddenViews(benchmark::State& state) {
  const bool registered = state.range(0) == 1;
  configureStandardViews(0, kDefaultTrafficLoad, registered);
  useRegistry(mibRegistryWithViews(registeredStandardViews()));
  sortRegistry();
  if (registered && buildStandardViewIndexes() != 0) std::abort();
  processElement().standardViews = 0;
  selectPortProfile(2);
  const load::WireOid root = wireOid("1.3.6.1.2.1");
  auto view = std::make_unique<load::ResponseView>();
  int64_t steps = 0;
  for (auto _ : state) steps = walkSubtree(root, view.get());
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  selectPortProfile(0);
  configureStandardViews(0, kDefaultTrafficLoad);
  useRegistry(mibRegistry());
  sortRegistry();
}
BENCHMARK(BM_HiddenViews)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace otnsim::bench
