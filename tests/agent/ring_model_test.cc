// The reference model of tests/agent/ring_model.h against cases worked by
// hand from the rules of docs/events.md.
#include "ring_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "mib/standard_views/port_model.h"

namespace otnsim {
namespace {

using model::Alarm;
using model::ElementView;
using model::Event;
using model::kPorts;
using model::RingModel;

constexpr uint32_t kRing = 1000;

// The model itself against cases worked by hand from the rules, on elements
// 1 and 2 of the ring and the OTS link 1 from 1:35 to 2:36: the alarms of
// both and every port not up.
TEST(RingModelTest, HandWorkedCasesFollowTheRules) {
  using enum AlarmType;
  constexpr AlarmType los = kLossOfSignal, low = kLowReceivedPower, bdi = kBackwardDefect,
                      tf = kTransmitterFailure;
  // Link 1 has its end a at 1:35 and its end b at 2:36. A forward cut stops the light towards end
  // b, so 2:36 loses its signal and 1:35 reports the backward defect; a backward cut swaps the
  // two.
  const auto cut = [](CutDirection direction) {
    Event event;
    event.kind = EventKind::kCut;
    event.link = 1;
    event.direction = direction;
    return event;
  };
  // The down flag is set for every kind, so a kAdmin event made here takes the port down. The loss
  // is in hundredths of a dB, 301 being 3.01 dB, and only the kDegrade rows pass one.
  const auto at = [](EventKind kind, uint32_t element, uint32_t port, uint32_t loss = 0) {
    Event event;
    event.kind = kind;
    event.element = element;
    event.port = port;
    event.lossCentiDb = loss;
    event.down = true;
    return event;
  };
  // A repair names no direction. It lifts a cut of both ways, but a failed transmitter on the same
  // fibre stays failed until its own kRestore.
  const Event repair = [] {
    Event event;
    event.kind = EventKind::kRepair;
    event.link = 1;
    return event;
  }();
  const Event reboot1 = [] {
    Event event;
    event.kind = EventKind::kReboot;
    event.element = 1;
    return event;
  }();
  // Ports 17-32 rest on OMS 34 on OTS 36; 1-16 on 33 on 35.
  std::vector<std::tuple<uint32_t, uint32_t, int32_t>> upper2, upper1;
  // Status 7 is lowerLayerDown in ifOperStatus and 2 is down: a port that is itself dark or
  // switched off shows 2, and the ports resting on it show 7.
  for (uint32_t port = 17; port <= 32; ++port) upper2.emplace_back(2, port, 7);
  for (uint32_t port = 1; port <= 16; ++port) upper1.emplace_back(1, port, 7);
  using NotUp = std::vector<std::tuple<uint32_t, uint32_t, int32_t>>;
  // The list comes by value, so upper1 and upper2 stay as they are for later rows. Sorting by
  // element, then port, gives the order in which the loops below collect the ports, whatever order
  // the parts were joined in.
  const auto with = [](NotUp list, const NotUp& more) {
    list.insert(list.end(), more.begin(), more.end());
    std::sort(list.begin(), list.end());
    return list;
  };
  // Both ends of link 1 down, and the layers on them.
  const auto bothDown =
      with(with(upper1, upper2), {{1, 33, 7}, {1, 35, 2}, {2, 34, 7}, {2, 36, 2}});
  struct Case {
    const char* name;
    std::vector<Event> events;
    // Compared as a vector, so a row must list its alarms in the order they are collected: by
    // element, then by port, and on port 35 bdi before tf.
    std::vector<std::tuple<uint32_t, uint16_t, AlarmType>> alarms;  // on elements 1 and 2
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> notUp;     // element, port, ifOperStatus
  };
  // The degrade rows sit on both sides of two bounds: 3.00 dB raises nothing and 3.01 dB low
  // power; 20.00 dB is still low power and 20.01 dB is loss of signal, which takes the port down
  // and gives its far end a backward defect. In the dark OMS row the loss of 1:5 gives way once
  // 1:33 is dark and its status is 7, not 2, while the failed transmitter of 1:6 is still
  // reported.
  const Case cases[] = {
      {"forward cut",
       {cut(CutDirection::kForward)},
       {{1, 35, bdi}, {2, 36, los}},
       with(upper2, {{2, 34, 7}, {2, 36, 2}})},
      {"backward cut",
       {cut(CutDirection::kBackward)},
       {{1, 35, los}, {2, 36, bdi}},
       with(upper1, {{1, 33, 7}, {1, 35, 2}})},
      {"both ways: no backward defect beside a loss",
       {cut(CutDirection::kBoth)},
       {{1, 35, los}, {2, 36, los}},
       bothDown},
      {"repaired", {cut(CutDirection::kBoth), repair}, {}, {}},
      {"failed transmitter",
       {at(EventKind::kFail, 1, 35)},
       {{1, 35, bdi}, {1, 35, tf}, {2, 36, los}},
       with(upper2, {{2, 34, 7}, {2, 36, 2}})},
      {"a cut and a failure on one fibre, repaired",
       {cut(CutDirection::kForward), at(EventKind::kFail, 1, 35), repair},
       {{1, 35, bdi}, {1, 35, tf}, {2, 36, los}},
       with(upper2, {{2, 34, 7}, {2, 36, 2}})},
      {"... and restored",
       {cut(CutDirection::kForward), at(EventKind::kFail, 1, 35), repair,
        at(EventKind::kRestore, 1, 35)},
       {},
       {}},
      {"administratively down", {at(EventKind::kAdmin, 1, 35)}, {{2, 36, los}}, bothDown},
      {"down and cut towards it: its far end has no backward defect",
       {at(EventKind::kAdmin, 2, 36), cut(CutDirection::kForward)},
       {{1, 35, los}},
       bothDown},
      {"down suppresses its own failure",
       {at(EventKind::kFail, 1, 35), at(EventKind::kAdmin, 1, 35)},
       {{2, 36, los}},
       bothDown},
      {"a reboot brings the port up", {at(EventKind::kAdmin, 1, 35), reboot1}, {}, {}},
      {"degraded 3.00 dB", {at(EventKind::kDegrade, 2, 36, 300)}, {}, {}},
      {"degraded 3.01 dB", {at(EventKind::kDegrade, 2, 36, 301)}, {{2, 36, low}}, {}},
      {"degraded 20.00 dB", {at(EventKind::kDegrade, 2, 36, 2000)}, {{2, 36, low}}, {}},
      {"degraded 20.01 dB",
       {at(EventKind::kDegrade, 2, 36, 2001)},
       {{1, 35, bdi}, {2, 36, los}},
       with(upper2, {{2, 34, 7}, {2, 36, 2}})},
      {"a new degrade replaces the last",
       {at(EventKind::kDegrade, 2, 36, 2001), at(EventKind::kDegrade, 2, 36, 500)},
       {{2, 36, low}},
       {}},
      {"an OCh without light", {at(EventKind::kDegrade, 1, 5, 2500)}, {{1, 5, los}}, {{1, 5, 2}}},
      {"below a dark OMS: suppressed, but not its transmitter",
       {at(EventKind::kDegrade, 1, 5, 2500), at(EventKind::kFail, 1, 6),
        at(EventKind::kDegrade, 1, 33, 2500)},
       {{1, 6, tf}, {1, 33, los}},
       with(upper1, {{1, 33, 2}})},
      {"an unlinked OTS degraded", {at(EventKind::kDegrade, 1, 37, 400)}, {{1, 37, low}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new ring, so no event carries over to the next. Within a row the order
    // counts, as a repair, restore or reboot undoes what came before it.
    RingModel ring(kRing);
    for (const Event& event : c.events) ASSERT_EQ(ring.apply(event), 200) << describe(event);
    std::vector<std::tuple<uint32_t, uint16_t, AlarmType>> alarms;
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> notUp;
    for (uint32_t element : {1u, 2u}) {
      const ElementView view = ring.view(element);
      for (const Alarm& alarm : view.alarms) alarms.emplace_back(element, alarm.port, alarm.type);
      for (uint32_t port = 1; port <= kPorts; ++port) {
        if (view.ports[port].operStatus != 1) {
          notUp.emplace_back(element, port, view.ports[port].operStatus);
        }
      }
    }
    EXPECT_EQ(alarms, c.alarms);
    EXPECT_EQ(notUp, c.notUp);
    // Elements 3 and 1000 are the outer neighbours of 2 and 1; an event on this span must raise no
    // alarm beyond it.
    for (uint32_t element : {3u, kRing}) EXPECT_TRUE(ring.view(element).alarms.empty());
  }
}

// What a port receives: the far end's launch less the loss, less its
// degrade; no light when dark or more than 20 dB down; a dark launch.
TEST(RingModelTest, PowersAreTheCommissionedLevelLessTheDegrade) {
  RingModel ring(kRing);
  Event event;
  event.kind = EventKind::kDegrade;
  event.element = 2;
  event.port = 36;
  // 12.34 dB stays below the 20 dB at which the light counts as gone, so the received level is
  // still a number: the launch less 10.00 dB of link loss less 12.34 dB.
  event.lossCentiDb = 1234;
  ASSERT_EQ(ring.apply(event), 200);
  const int32_t launched = transmitPowerCentiDbm(kOts, 1, 35);
  EXPECT_EQ(ring.view(2).ports[36].rxCentiDbm, launched - 1000 - 1234);
  // Port 36 of element 1 hears port 35 of element 1000, so the degrade of 2:36 must not show here.
  EXPECT_EQ(ring.view(1).ports[36].rxCentiDbm, transmitPowerCentiDbm(kOts, kRing, 35) - 1000);
  EXPECT_EQ(ring.view(1).ports[37].rxCentiDbm, unlinkedReceivePowerCentiDbm(kOts, 1, 37));
  EXPECT_EQ(ring.view(1).ports[35].txCentiDbm, launched);
  event.kind = EventKind::kFail;
  event.element = 1;
  event.port = 35;
  ASSERT_EQ(ring.apply(event), 200);
  EXPECT_EQ(ring.view(1).ports[35].txCentiDbm, model::kNoLight);
  // Dark is a value of its own: neither the link loss nor the 12.34 dB still set on 2:36 is taken
  // off it.
  EXPECT_EQ(ring.view(2).ports[36].rxCentiDbm, model::kNoLight);
  // The ring's last link joins element 1000 (end a) to element 1.
  const model::LinkEnds last = ring.ends(2 * kRing);
  EXPECT_EQ(std::tuple(last.aElement, last.aPort, last.bElement, last.bPort),
            std::tuple(kRing, 39u, 1u, 40u));
}

}  // namespace
}  // namespace otnsim
