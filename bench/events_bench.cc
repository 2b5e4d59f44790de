// The network's events: the CPU time of a bidirectional cut and its repair
// on a 100,000-element ring, and the heap bytes that active alarms cost.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>

#include "agent/network.h"
#include "agent/network_events.h"
#include "mib/alarms/alarm_objects.h"
#include "mib/alarms/clear_history.h"
#include "mib/mib.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/standard_views.h"

namespace otnsim::bench {
namespace {

constexpr uint32_t kViews = kIfView | kEntityView | kSensorView | kAlarmView;
constexpr uint32_t kRingElements = 100'000;
// At profile 1 each OTS of the ring carries one OMS and 16 OCh.
constexpr uint32_t kOts2 = 36;

// A ring of `elements` at profile 1 serving the IF-MIB, the sensors and the
// alarms (notifications built and sent nowhere), its
// events attached; the plain registry comes back afterwards.
class EventRing {
 public:
  explicit EventRing(uint32_t elements) {
    configureStandardViews(kViews, kDefaultTrafficLoad);
    useRegistry(mibRegistryWithViews(kViews));
    sortRegistry();
    if (buildStandardViewIndexes() != 0) std::abort();
    start_.profile = 1;
    network_ = std::make_unique<Network>();
    network_->create({elements, ElementAddressing::kAddress, htonl(0x7F200001), 1161}, start_);
    network_->start(start_);
    LinkSettings ring;
    ring.topology = Topology::kRing;
    if (!processLinks.install(ring, 1, elements, 1).empty()) std::abort();
    networkEvents.attach(network_.get(), &start_);
  }
  ~EventRing() {
    networkEvents.reset();
    processLinks.clear();
    clearHistory.clear();
    network_.reset();
    configureStandardViews(0, kDefaultTrafficLoad);
    useRegistry(mibRegistry());
    sortRegistry();
  }
  EventRing(const EventRing&) = delete;
  EventRing& operator=(const EventRing&) = delete;

  Network& network() { return *network_; }
  // The id of the OTS link from element `number` to the next (links run two
  // per element: its OTS, then its OSC).
  static uint64_t otsLink(uint32_t number) { return uint64_t{number - 1} * 2 + 1; }

 private:
  ElementStart start_;
  std::unique_ptr<Network> network_;
};

// One bidirectional cut of an OTS link and its repair (both ends lose their
// light: two losses of signal, an OMS and 16 OCh lowerLayerDown at each
// end, and back). The target is 1 ms of CPU for the cut.
void BM_CutAndRepair(benchmark::State& state) {
  EventRing ring(kRingElements);
  const uint64_t link = EventRing::otsLink(kRingElements / 2);
  uint64_t changes = 0;
  for (auto _ : state) {
    const EventOutcome cut = networkEvents.cut(link, CutDirection::kBoth);
    const EventOutcome repair = networkEvents.repair(link);
    if (cut.status != 200 || repair.status != 200 || cut.alarms.size() != 2) std::abort();
    changes += cut.operations.size() + repair.operations.size();
    benchmark::DoNotOptimize(changes);
  }
  state.counters["oper_changes_per_cut"] =
      static_cast<double>(changes) / 2 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CutAndRepair)->Unit(benchmark::kMicrosecond);

size_t heapBytes() {
  return mallinfo2().uordblks;
}

// The heap bytes of N active alarms, with every element they touch made
// before (a polled element is made anyway): while they are active, what
// their clearing frees, and what stays per element afterwards. R = 0 cuts
// every other OTS link of 2,000 elements (one loss of signal per element,
// which also gives the element's IF-MIB store an entry for the OTS, its
// ifLastChange and down time, kept after the repair as after an
// ifAdminStatus write; the OMS and OCh above it follow it without one);
// R = 1 degrades the 32 OCh of 100 elements by 5 dB (32 low received powers
// per element, no change of ifOperStatus). The target is 256 bytes per
// active alarm.
void BM_ActiveAlarmBytes(benchmark::State& state) {
  const bool cuts = state.range(0) == 0;
  const uint32_t elements = cuts ? 2000 : 100;
  EventRing ring(elements);
  double active = 0, freed = 0, kept = 0;
  for (auto _ : state) {
    for (uint32_t k = 0; k < elements; ++k) (void)ring.network().touch(ElementIndex(k));
    const size_t before = heapBytes();
    uint64_t alarms = 0;
    for (uint32_t number = 1; number <= elements; number += cuts ? 2 : 1) {
      if (cuts) {
        alarms += networkEvents.cut(EventRing::otsLink(number), CutDirection::kBoth).alarms.size();
        continue;
      }
      for (uint32_t port = 1; port <= 32; ++port) {
        alarms += networkEvents.degrade(ElementNumber{number}, port, 500).alarms.size();
      }
    }
    const size_t during = heapBytes();
    for (uint32_t number = 1; number <= elements; number += cuts ? 2 : 1) {
      if (cuts) {
        (void)networkEvents.repair(EventRing::otsLink(number));
        continue;
      }
      for (uint32_t port = 1; port <= 32; ++port) {
        (void)networkEvents.restore(ElementNumber{number}, port);
      }
    }
    clearHistory.clear();
    const size_t after = heapBytes();
    active =
        (static_cast<double>(during) - static_cast<double>(before)) / static_cast<double>(alarms);
    freed =
        (static_cast<double>(during) - static_cast<double>(after)) / static_cast<double>(alarms);
    kept = (static_cast<double>(after) - static_cast<double>(before)) / elements;
    state.counters["alarms"] = static_cast<double>(alarms);
  }
  state.counters["bytes_per_active_alarm"] = active;
  state.counters["freed_per_alarm"] = freed;
  state.counters["kept_per_element"] = kept;
}
BENCHMARK(BM_ActiveAlarmBytes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace otnsim::bench
