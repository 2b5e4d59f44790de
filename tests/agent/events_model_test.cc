// The events engine against the reference model of tests/agent/ring_model.h:
// random events on a ring of 1000 elements at profile 1, and after each one
// every element's active alarms, every port's ifOperStatus and power
// readings, read the way the views read them, equal what the rules give.
//
// OTNSIM_EVENTS_SEED=N runs another sequence; a mismatch names the seed, the
// step and the first difference.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../seeded_random.h"
#include "agent/network.h"
#include "agent/network_events.h"
#include "agent/startup.h"
#include "engine/uptime_clock.h"
#include "mib/standard_views/if_writes.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "ring_model.h"
#include "state/element.h"

namespace otnsim {
namespace {

using model::Alarm;
using model::ElementView;
using model::Event;
using model::kPorts;
using model::RingModel;

constexpr uint32_t kRing = 1000;
constexpr uint64_t kDefaultSeed = 23;

uint64_t seedOf() {
  const char* text = std::getenv("OTNSIM_EVENTS_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

// Random events on elements first .. last of the ring (the whole ring when
// it is all of it, links across its end included), most of them on the
// twelve elements from `hot` on, so that conditions meet at the same ports:
// a cut and a failure on one fibre, an OTS down under a degraded OCh.
class EventSource {
 public:
  EventSource(const RingModel& ring, uint64_t seed, uint32_t first, uint32_t last, uint32_t hot)
      : ring_(ring), random_(seed), first_(first), last_(last), hot_(hot) {}

  Event next() {
    Event event;
    const uint32_t roll = random_.below(100);
    if (roll < 3) return invalid();
    if (roll < 18) {
      event.kind = EventKind::kCut;
      event.link = link(element());
      const uint32_t way = random_.below(3);
      event.direction = way == 0   ? CutDirection::kBoth
                        : way == 1 ? CutDirection::kForward
                                   : CutDirection::kBackward;
    } else if (roll < 28) {
      event.kind = EventKind::kRepair;
      event.link =
          aimed([&] { return link(element()); }, [&](uint64_t id) { return ring_.cut(id); });
    } else if (roll < 48) {
      event.kind = EventKind::kDegrade;
      place(&event);
      static constexpr uint32_t kEdges[] = {0, 1, 299, 300, 301, 1999, 2000, 2001, 10000};
      event.lossCentiDb = random_.percent(50) ? kEdges[random_.below(std::size(kEdges))]
                                              : random_.below(model::kMaxDegradeCentiDb + 1);
    } else if (roll < 58) {
      event.kind = EventKind::kFail;
      place(&event);
    } else if (roll < 68) {
      event.kind = EventKind::kRestore;
      placeAimed(&event, [&](uint32_t e, uint32_t p) { return ring_.troubled(e, p); });
    } else if (roll < 94) {
      event.kind = EventKind::kAdmin;
      event.down = random_.percent(60);
      if (event.down) {
        place(&event);
      } else {
        placeAimed(&event, [&](uint32_t e, uint32_t p) { return ring_.adminDown(e, p); });
      }
    } else {
      event.kind = EventKind::kReboot;
      event.element = element();
    }
    return event;
  }

 private:
  bool wholeRing() const { return first_ == 1 && last_ == ring_.elements(); }

  uint32_t element() {
    if (random_.percent(60)) return (hot_ - 1 + random_.below(12)) % ring_.elements() + 1;
    return first_ + random_.below(last_ - first_ + 1);
  }
  // Mostly the fibre-facing ports and the layers on them.
  uint32_t port() {
    const uint32_t roll = random_.below(100);
    static constexpr uint32_t kFibre[] = {35, 36, 39, 40};
    if (roll < 50) return kFibre[random_.below(4)];
    if (roll < 60) return 37 + random_.below(2);
    if (roll < 75) return 33 + random_.below(2);
    return 1 + random_.below(32);
  }
  // A link of `element` that stays within the range.
  uint64_t link(uint32_t element) {
    const uint64_t kind = random_.below(2);  // 0: OTS, 1: OSC
    const bool next = element < last_ || wholeRing();
    const bool previous = element > first_ || wholeRing();
    uint32_t from = element;
    if (!next || (previous && random_.percent(50))) {
      from = element == 1 ? ring_.elements() : element - 1;
    }
    return 2 * static_cast<uint64_t>(from) - 1 + kind;
  }
  void place(Event* event) {
    event->element = element();
    event->port = port();
  }
  // Most repairs, restores and admin ups go where there is something to end.
  template <typename Pick, typename Wanted>
  uint64_t aimed(Pick pick, Wanted wanted) {
    uint64_t id = pick();
    for (int tries = 0; tries < 40 && !wanted(id) && random_.percent(98); ++tries) id = pick();
    return id;
  }
  template <typename Wanted>
  void placeAimed(Event* event, Wanted wanted) {
    place(event);
    for (int tries = 0; tries < 40 && !wanted(event->element, event->port) && random_.percent(98);
         ++tries) {
      place(event);
    }
  }
  Event invalid() {
    Event event;
    switch (random_.below(6)) {
      case 0:
        event.kind = random_.percent(50) ? EventKind::kCut : EventKind::kRepair;
        event.link = random_.percent(50) ? 0 : ring_.links() + 1;
        break;
      case 1:
        event.kind = EventKind::kFail;
        event.element = random_.percent(50) ? 0 : ring_.elements() + 1;
        event.port = 35;
        break;
      case 2:
        event.kind = EventKind::kAdmin;
        event.element = element();
        event.port = random_.percent(50) ? 0 : kPorts + 1;
        event.down = true;
        break;
      case 3:
        event.kind = EventKind::kDegrade;
        event.element = element();
        event.port = port();
        event.lossCentiDb = model::kMaxDegradeCentiDb + 1;
        break;
      case 4:
        event.kind = EventKind::kReboot;
        event.element = random_.percent(50) ? 0 : ring_.elements() + 1;
        break;
      default:
        event.kind = EventKind::kRestore;
        event.element = element();
        event.port = kPorts + 1;
        break;
    }
    return event;
  }

  const RingModel& ring_;
  SeededRandom random_;
  uint32_t first_, last_, hot_;
};

EventOutcome issue(const Event& event) {
  const ElementNumber element(event.element);
  switch (event.kind) {
    case EventKind::kCut:
      return networkEvents.cut(event.link, event.direction);
    case EventKind::kRepair:
      return networkEvents.repair(event.link);
    case EventKind::kDegrade:
      return networkEvents.degrade(element, event.port, event.lossCentiDb);
    case EventKind::kFail:
      return networkEvents.fail(element, event.port);
    case EventKind::kRestore:
      return networkEvents.restore(element, event.port);
    case EventKind::kAdmin:
      return networkEvents.setAdmin(element, event.port, event.down);
    case EventKind::kReboot:
    case EventKind::kRebootEnd:
      break;
  }
  return networkEvents.reboot(element, event.millis);
}

const char* typeName(AlarmType type) {
  switch (type) {
    case AlarmType::kLossOfSignal:
      return "loss of signal";
    case AlarmType::kLowReceivedPower:
      return "low received power";
    case AlarmType::kBackwardDefect:
      return "backward defect";
    case AlarmType::kTransmitterFailure:
      return "transmitter failure";
  }
  return "?";
}

std::string alarmsText(const std::vector<Alarm>& alarms) {
  std::string text = "{";
  for (const Alarm& alarm : alarms) {
    text += " " + std::to_string(alarm.port) + " " + typeName(alarm.type) + ";";
  }
  return text + " }";
}

// One change an event reports, or the model expects.
using Change = std::tuple<uint32_t, uint16_t, AlarmType, bool>;  // element, port, type, raised
using OperChangeKey = std::tuple<uint32_t, uint16_t, int32_t>;   // element, port, status
using Severities = std::vector<uint64_t>;                        // by Severity's value

Severity severityOf(AlarmType type) {
  switch (type) {
    case AlarmType::kLossOfSignal:
      return Severity::kCritical;
    case AlarmType::kBackwardDefect:
      return Severity::kMinor;
    default:
      return Severity::kMajor;
  }
}

// The ring served in process: the views the rules show through (IF-MIB,
// ENTITY-MIB with the sensors), its links, the network, the engine.
class EventsModelTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = currentRegistry();
    configureStandardViews(kIfView | kSensorView, kDefaultTrafficLoad);
    ASSERT_EQ(setUpMib(), 0);
    LinkSettings links;
    links.topology = Topology::kRing;
    ASSERT_EQ(processLinks.install(links, 1, kRing, 1), "");
    start_.profile = 1;
    NetworkShape shape;
    shape.elements = kRing;
    shape.address = IpAddress(htonl(0x7F000001));
    shape.port = 161;
    network_.create(shape, start_);
    network_.start(start_);
    setServedNetwork(&network_);
    networkEvents.attach(&network_, &start_);
    // The model's links are the ones the table lists.
    ASSERT_EQ(processLinks.linkCount(), ring_.links());
    for (uint64_t id = 1; id <= ring_.links(); ++id) {
      Link link;
      ASSERT_TRUE(processLinks.link(id - 1, &link));
      const model::LinkEnds ends = ring_.ends(id);
      ASSERT_EQ(std::tie(link.a.element, link.a.port, link.b.element, link.b.port),
                std::tie(ends.aElement, ends.aPort, ends.bElement, ends.bPort))
          << "link " << id;
    }
    for (int32_t centiDbm = kLowestLevel; centiDbm <= kHighestLevel; ++centiDbm) {
      sensorValues_.push_back(sensorValueOf(centiDbm));
    }
    network_.read(ElementIndex(0), [&](ElementState&) {
      const uint32_t name[] = {1, 3, 6, 1, 2, 1, 99, 1, 1, 1, 4, 2001};
      InstanceIndex instance;
      ASSERT_EQ(lookupExact(name, 12, kModeRead, 0xFFFFFFFF, &sensorValue_, &instance), kFound);
    });
    views_.resize(kRing + 1);
    for (uint32_t element = 1; element <= kRing; ++element) views_[element] = ring_.view(element);
  }

  void TearDown() override {
    networkEvents.reset();
    setServedNetwork(nullptr);
    processLinks.clear();
    configureStandardViews(0, kDefaultTrafficLoad);
    resetProcessElement();
    useRegistry(previous_);
    sortRegistry();
  }

  uint32_t wrap(int64_t element) const {
    return static_cast<uint32_t>(((element - 1) % kRing + kRing) % kRing + 1);
  }

  // The elements an event may change: its own and the far ends of their links.
  std::vector<uint32_t> reach(const Event& event) const {
    int64_t centre = event.element;
    if (event.kind == EventKind::kCut || event.kind == EventKind::kRepair) {
      centre = event.link >= 1 && event.link <= ring_.links() ? ring_.ends(event.link).aElement : 0;
    }
    if (centre < 1 || centre > kRing) return {};
    std::vector<uint32_t> out;
    for (int64_t d = -2; d <= 2; ++d) out.push_back(wrap(centre + d));
    return out;
  }

  // Applies `event` to the model and the engine; "" when the engine's answer
  // is the model's: its status, and the alarms and operational states it says
  // changed. The model's views of the elements it reaches are brought up to date.
  std::string step(const Event& event, int* modelStatus = nullptr) {
    const std::vector<uint32_t> elements = reach(event);
    const int status = ring_.apply(event);
    if (modelStatus != nullptr) *modelStatus = status;
    const EventOutcome outcome = issue(event);
    if (outcome.status != status) {
      return "status " + std::to_string(outcome.status) + " (" + outcome.error +
             "), the model says " + std::to_string(status);
    }
    std::vector<Change> expected, reported;
    std::vector<OperChangeKey> expectedOper, reportedOper;
    const uint32_t rebooted = event.kind == EventKind::kReboot && status == 200 ? event.element : 0;
    for (uint32_t element : elements) {
      const ElementView before = views_[element];
      views_[element] = ring_.view(element);
      const ElementView& after = views_[element];
      if (element == rebooted) {
        // Back as after a start: every alarm it has is raised anew.
        for (const Alarm& alarm : after.alarms) {
          expected.emplace_back(element, alarm.port, alarm.type, true);
        }
        continue;
      }
      std::vector<Alarm> gone, came;
      std::set_difference(before.alarms.begin(), before.alarms.end(), after.alarms.begin(),
                          after.alarms.end(), std::back_inserter(gone));
      std::set_difference(after.alarms.begin(), after.alarms.end(), before.alarms.begin(),
                          before.alarms.end(), std::back_inserter(came));
      for (const Alarm& alarm : gone) expected.emplace_back(element, alarm.port, alarm.type, false);
      for (const Alarm& alarm : came) expected.emplace_back(element, alarm.port, alarm.type, true);
      for (uint16_t port = 1; port <= kPorts; ++port) {
        if (before.ports[port].operStatus != after.ports[port].operStatus) {
          expectedOper.emplace_back(element, port, after.ports[port].operStatus);
        }
      }
    }
    for (const AlarmChange& change : outcome.alarms) {
      if (change.element.value == rebooted && !change.raised) continue;
      reported.emplace_back(change.element.value, change.alarm.port, change.alarm.type,
                            change.raised);
    }
    for (const OperChange& change : outcome.operations) {
      if (change.element.value == rebooted) continue;
      reportedOper.emplace_back(change.element.value, change.port, change.operStatus);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(reported.begin(), reported.end());
    std::sort(expectedOper.begin(), expectedOper.end());
    std::sort(reportedOper.begin(), reportedOper.end());
    if (reported != expected) {
      std::string text = "the answer's alarm changes differ:";
      for (const auto& [e, p, type, raised] : reported) {
        text += " " + std::to_string(e) + ":" + std::to_string(p) + " " + typeName(type) +
                (raised ? " raised;" : " cleared;");
      }
      text += " the model's:";
      for (const auto& [e, p, type, raised] : expected) {
        text += " " + std::to_string(e) + ":" + std::to_string(p) + " " + typeName(type) +
                (raised ? " raised;" : " cleared;");
      }
      return text;
    }
    if (event.kind == EventKind::kAdmin && reportedOper != expectedOper) {
      // The answer to an administrative change may leave out its own
      // element's ports, whose states the IF-MIB's write path changes before
      // the event settles them; the comparison after the event reads them.
      std::vector<OperChangeKey> others;
      for (const OperChangeKey& change : expectedOper) {
        if (std::get<0>(change) != event.element) others.push_back(change);
      }
      if (reportedOper == others) expectedOper = others;
    }
    if (reportedOper != expectedOper) {
      std::string text = "the answer's ifOperStatus changes differ:";
      for (const auto& [e, p, value] : reportedOper) {
        text += " " + std::to_string(e) + ":" + std::to_string(p) + "=" + std::to_string(value);
      }
      text += "; the model's:";
      for (const auto& [e, p, value] : expectedOper) {
        text += " " + std::to_string(e) + ":" + std::to_string(p) + "=" + std::to_string(value);
      }
      return text;
    }
    return "";
  }

  int32_t expectedSensor(int32_t centiDbm) const {
    if (centiDbm < kLowestLevel || centiDbm > kHighestLevel) return sensorValueOf(centiDbm);
    return sensorValues_[static_cast<size_t>(centiDbm - kLowestLevel)];
  }

  // "" when element `number` reads what the model says, else the first
  // difference. Adds its active alarms to *severities.
  std::string compare(uint32_t number, Severities* severities) const {
    const ElementView& expected = views_[number];
    for (const Alarm& alarm : expected.alarms)
      ++(*severities)[static_cast<size_t>(severityOf(alarm.type))];
    return network_.read(ElementIndex(number - 1), [&](ElementState& element) -> std::string {
      const std::string where = "element " + std::to_string(number);
      std::vector<Alarm> active;
      if (element.alarms != nullptr) {
        const ElementAlarms& alarms = *element.alarms;
        for (size_t k = 0; k < alarms.active.size(); ++k) {
          const ActiveAlarm& alarm = alarms.active[k];
          active.push_back({alarm.port, alarm.type});
          if (alarm.index == 0 || alarm.index >= alarms.nextIndex) {
            return where + ": alarm index " + std::to_string(alarm.index) + " of " +
                   std::to_string(alarms.nextIndex);
          }
          if (k > 0 && std::tie(alarms.active[k - 1].raisedWall, alarms.active[k - 1].index) >=
                           std::tie(alarm.raisedWall, alarm.index)) {
            return where + ": the active alarms are not in the order raised";
          }
        }
        uint16_t last = 0;
        for (const PortSignal& signal : alarms.signals) {
          if (signal.port <= last || signal.port > kPorts) {
            return where + ": signals out of order at port " + std::to_string(signal.port);
          }
          last = signal.port;
          const model::PortState& port = expected.ports[signal.port];
          const bool rxDark = port.rxCentiDbm == model::kNoLight;
          const bool txDark = port.txCentiDbm == model::kNoLight;
          if (signal.rxDark != rxDark || (!rxDark && signal.rxCentiDbm != port.rxCentiDbm) ||
              signal.txDark != txDark) {
            return where + " port " + std::to_string(signal.port) + ": its signal reads rx " +
                   (signal.rxDark ? "dark" : std::to_string(signal.rxCentiDbm)) + " tx " +
                   (signal.txDark ? "dark" : "lit") + ", the model says rx " +
                   std::to_string(port.rxCentiDbm) + " tx " + std::to_string(port.txCentiDbm);
          }
        }
      }
      std::sort(active.begin(), active.end());
      if (std::adjacent_find(active.begin(), active.end()) != active.end()) {
        return where + ": an alarm twice in " + alarmsText(active);
      }
      if (active != expected.alarms) {
        return where + ": active alarms " + alarmsText(active) + ", the model says " +
               alarmsText(expected.alarms);
      }
      for (uint32_t port = 1; port <= kPorts; ++port) {
        const model::PortState& state = expected.ports[port];
        const int32_t oper = operStatusOf(port);
        const int32_t rx = sensorReading(2000 + port), tx = sensorReading(3000 + port);
        if (oper != state.operStatus || rx != expectedSensor(state.rxCentiDbm) ||
            tx != expectedSensor(state.txCentiDbm)) {
          return where + " port " + std::to_string(port) + ": ifOperStatus " +
                 std::to_string(oper) + " received " + std::to_string(rx) + " transmitted " +
                 std::to_string(tx) + "; the model says " + std::to_string(state.operStatus) +
                 ", " + std::to_string(expectedSensor(state.rxCentiDbm)) + " (" +
                 std::to_string(state.rxCentiDbm) + " centi-dBm), " +
                 std::to_string(expectedSensor(state.txCentiDbm)) + " (" +
                 std::to_string(state.txCentiDbm) + ")";
        }
      }
      return "";
    });
  }

  // entPhySensorValue of `entity` through its registry handler.
  int32_t sensorReading(uint32_t entity) const {
    InstanceIndex instance;
    instance.subIds[0] = entity;
    instance.count = 1;
    VarValue value;
    if (sensorValue_.get(&sensorValue_, &instance, &value) != 0) return -1;
    return value.value;
  }

  // "" when every element reads what the model says and the engine counts
  // the model's active alarms by severity. The sensors' readings cost most:
  // four threads read a quarter of the ring each.
  std::string compareAll() const {
    constexpr uint32_t kReaders = 4;
    std::vector<std::string> differences(kReaders);
    std::vector<Severities> severities(kReaders, Severities(7, 0));
    std::vector<std::thread> readers;
    for (uint32_t r = 0; r < kReaders; ++r) {
      readers.emplace_back([&, r] {
        for (uint32_t number = 1 + r * kRing / kReaders;
             number <= (r + 1) * kRing / kReaders && differences[r].empty(); ++number) {
          differences[r] = compare(number, &severities[r]);
        }
      });
    }
    for (std::thread& reader : readers) reader.join();
    for (const std::string& difference : differences) {
      if (!difference.empty()) return difference;
    }
    for (Severity severity : {Severity::kCritical, Severity::kMajor, Severity::kMinor}) {
      uint64_t expected = 0;
      for (const Severities& counts : severities) expected += counts[static_cast<size_t>(severity)];
      const uint64_t counted = networkEvents.activeAlarms(severity);
      if (counted != expected) {
        return "active alarms of severity " + std::to_string(static_cast<int>(severity)) + ": " +
               std::to_string(counted) + ", the model has " + std::to_string(expected);
      }
    }
    return "";
  }

  static constexpr int32_t kLowestLevel = -8000;
  static constexpr int32_t kHighestLevel = 3000;

  RingModel ring_{kRing};
  std::vector<ElementView> views_;  // by element number, [0] unused

 private:
  const MibObject** previous_ = nullptr;
  ElementStart start_;
  mutable Network network_;
  MibObject sensorValue_;
  std::vector<int32_t> sensorValues_;  // sensorValueOf(kLowestLevel + k)
};

// Every event's answer and, after it, every element of the ring.
TEST_F(EventsModelTest, ThousandRandomEventsLeaveTheRingAsTheRulesSay) {
  const uint64_t seed = seedOf();
  ASSERT_EQ(compareAll(), "") << "seed " << seed << " before any event";
  EventSource source(ring_, seed, 1, kRing, kRing - 5);
  for (int number = 1; number <= 1000; ++number) {
    const Event event = source.next();
    const uint64_t applied = networkEvents.applied(event.kind);
    int status = 0;
    std::string difference = step(event, &status);
    if (difference.empty() && networkEvents.applied(event.kind) != applied + (status == 200)) {
      difference = "events applied of its kind went from " + std::to_string(applied) + " to " +
                   std::to_string(networkEvents.applied(event.kind));
    }
    if (difference.empty()) difference = compareAll();
    ASSERT_EQ(difference, "") << "seed " << seed << " step " << number << " (" << describe(event)
                              << ")";
  }
}

// Eight threads issue events at once, each on its own stretch of the ring
// where no other thread's events reach; the ring ends as the model, which
// took each thread's events in that thread's order, says.
TEST_F(EventsModelTest, EventsFromEightThreadsAtOnceEndAsTheRulesSay) {
  const uint64_t seed = seedOf();
  constexpr uint32_t kThreads = 8, kStretch = kRing / kThreads, kEach = 1000 / kThreads;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Elements first .. last and the links between them: what an event
      // there changes stays within first - 2 .. last + 2, inside the stretch.
      const uint32_t first = t * kStretch + 3, last = (t + 1) * kStretch - 2;
      EventSource source(ring_, seed * kThreads + t, first, last, first);
      for (uint32_t number = 1; number <= kEach && failures[t].empty(); ++number) {
        const Event event = source.next();
        const std::string difference = step(event);
        if (!difference.empty()) {
          failures[t] = "thread " + std::to_string(t) + " step " + std::to_string(number) + " (" +
                        describe(event) + "): " + difference;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "") << "seed " << seed;
  EXPECT_EQ(compareAll(), "") << "seed " << seed;
}

}  // namespace
}  // namespace otnsim
