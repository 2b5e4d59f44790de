// The events on a chain of three elements at profile 1, in process: what a
// cut, a degrade, a failure, an administrative change and a reboot leave in
// each element's alarms, operational states and power sensors, what they
// notify, and the bound on the conditions. Element k's first OTS (35) meets
// element k + 1's second (36); its first OSC (39) meets the next one's
// second (40).
#include "agent/network_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../mib/mib_test_util.h"
#include "../notify/trap_listener.h"
#include "agent/network.h"
#include "codec/message.h"
#include "engine/uptime_clock.h"
#include "mib/alarms/alarm_objects.h"
#include "mib/alarms/clear_history.h"
#include "mib/port_tables.h"
#include "mib/standard_views/if_writes.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"
#include "notify/notification.h"

namespace otnsim {
namespace {

using mibtest::Arcs;

constexpr uint32_t kViews = kIfView | kEntityView | kSensorView | kAlarmView;
constexpr uint32_t kOts1 = 35, kOts2 = 36, kOms1 = 33, kOsc1 = 39, kOsc2 = 40;
// These two are table columns: the sensor's entity number or the port is appended to reach one
// value. The OIDs after them are whole trap names.
const Arcs kSensorValue = {1, 3, 6, 1, 2, 1, 99, 1, 1, 1, 4};
const Arcs kAdminStatus = {1, 3, 6, 1, 2, 1, 2, 2, 1, 7};
const Arcs kAlarmActiveStateOid = {1, 3, 6, 1, 2, 1, 118, 0, 2};
const Arcs kAlarmClearStateOid = {1, 3, 6, 1, 2, 1, 118, 0, 3};
const Arcs kLinkDownOid = {1, 3, 6, 1, 6, 3, 1, 1, 5, 3};
const Arcs kLinkUpOid = {1, 3, 6, 1, 6, 3, 1, 1, 5, 4};
const Arcs kColdStartOid = {1, 3, 6, 1, 6, 3, 1, 1, 5, 1};

// Stands still until a test moves it, and is not set back between tests, so expectations compare
// with the variable and not with a fixed time.
int64_t seconds = 1'798'284'645;
int64_t testClock() {
  return seconds;
}

// An alarm as the tests write it: "port type", type by its name.
std::string named(const ActiveAlarm& alarm) {
  return std::to_string(alarm.port) + " " + alarmTypeInfo(alarm.type).name;
}

// Decodes a received message into its bindings, in order. A message that cannot be decoded gives
// an empty list, which notices() then skips.
std::vector<mibtest::Binding> bindingsOf(const Bytes& bytes) {
  PduPtr pdu = newPdu(0);
  uint8_t community[64];
  int32_t communityLength = 0, version = 0;
  std::vector<mibtest::Binding> bindings;
  // The limit passed is one less than the buffer's 64 bytes.
  if (decodeMessage(pdu.get(), bytes.data(), static_cast<int32_t>(bytes.size()), community, 63,
                    &communityLength, &version) != kDecoded) {
    return bindings;
  }
  for (const VarBind* b = pdu->bindings.get(); b != nullptr; b = b->next.get()) {
    bindings.push_back(mibtest::decode(*b));
  }
  return bindings;
}

class NetworkEventsTest : public testing::Test {
 protected:
  // The order matters. The old registry is remembered before it is replaced, the views are
  // configured before their registry and indexes are built, and the listener must be bound before
  // its port can become the trap port. The links come after the elements they join, and the events
  // are attached last, to a network that is already running.
  void SetUp() override {
    previous_ = currentRegistry();
    configureStandardViews(kViews, kDefaultTrafficLoad);
    useRegistry(mibRegistryWithViews(kViews));
    sortRegistry();
    resetProcessElement();
    initSystemGroup();
    buildPortIndexes();
    ASSERT_EQ(buildStandardViewIndexes(), 0);
    setWallClock(testClock);
    ASSERT_TRUE(listener_.bound());
    trapPort = listener_.port();
    // Traps go to this machine, where listener_ picks them up.
    setRow(0, kTrapRow, "t", 0, std::vector{ipv4("127.0.0.1")});
    start_.profile = 1;
    network_.create({3, ElementAddressing::kAddress, ipv4("127.0.0.1"), 1161}, start_);
    network_.start(start_);
    LinkSettings chain;
    chain.topology = Topology::kChain;
    ASSERT_EQ(processLinks.install(chain, 1, 3, 1), "");
    networkEvents.attach(&network_, &start_);
  }
  void TearDown() override {
    // networkEvents outlives the fixture but was given pointers to network_ and start_, so it has
    // to let go before those members are destroyed.
    networkEvents.reset();
    processLinks.clear();
    clearHistory.clear();
    setWallClock(nullptr);
    configureStandardViews(0, kDefaultTrafficLoad);
    resetProcessElement();
    useRegistry(previous_);
    sortRegistry();
  }

  // Tests number elements from 1, the network indexes them from 0.
  ElementState& element(uint32_t number) { return network_.element(ElementIndex(number - 1)); }
  std::vector<std::string> alarms(uint32_t number) {
    std::vector<std::string> out;
    // An element may hold no alarm record at all, which counts as no alarms. The names come in the
    // order of the active list, and the tests compare that order too.
    if (const ElementAlarms* held = element(number).alarms.get()) {
      for (const ActiveAlarm& alarm : held->active) out.push_back(named(alarm));
    }
    return out;
  }
  int32_t oper(uint32_t number, uint32_t port) {
    // The status is looked up for whichever element is current, so the scope picks it; the sensor
    // reading below works the same way.
    ElementScope scope(element(number));
    return operStatusOf(port);
  }
  // The received (2000 + port) or transmitted (3000 + port) power sensor.
  uint32_t sensor(uint32_t number, uint32_t entity) {
    ElementScope scope(element(number));
    return mibtest::getOne(testsupport::concat(kSensorValue, {entity})).number;
  }
  // What the fibre from `far`'s port `farPort` brings with nothing wrong.
  static uint32_t commissioned(uint32_t far, uint32_t farPort, uint32_t lessCentiDb = 0) {
    // The far transmitter's power less 10 dB (1000 hundredths) for the fibre, less any added loss.
    // With lessCentiDb at 300 the signal arrives 13 dB below what was sent.
    return static_cast<uint32_t>(sensorValueOf(transmitPowerCentiDbm(kOts, far, farPort) - 1000 -
                                               static_cast<int32_t>(lessCentiDb)));
  }
  // The trap OIDs received since the last call.
  std::vector<Arcs> notices() {
    // Empties the listener, so a test can also call this just to discard what came before. Alarm
    // raises are kept whole in raises_, which grows over the calls.
    std::vector<Arcs> out;
    while (!listener_.empty()) {
      const std::optional<Datagram> got = listener_.receive();
      if (!got) break;
      const std::vector<mibtest::Binding> bindings = bindingsOf(got->bytes);
      // In a version 2 trap the first binding is the uptime and the second holds the trap's name.
      if (bindings.size() >= 2) out.push_back(bindings[1].arcs);
      if (bindings.size() >= 4 && bindings[1].arcs == kAlarmActiveStateOid)
        raises_.push_back(bindings);
    }
    return out;
  }
  static size_t count(const std::vector<Arcs>& traps, const Arcs& trap) {
    return static_cast<size_t>(std::count(traps.begin(), traps.end(), trap));
  }

  LiveSettingsGuard guard_;
  // Port 0 lets the system choose a free one.
  UdpPeer listener_{ipv4("127.0.0.1"), 0};
  ElementStart start_;
  Network network_;
  std::vector<std::vector<mibtest::Binding>> raises_;

 private:
  const MibObject** previous_ = nullptr;
};

using Alarms = std::vector<std::string>;

TEST_F(NetworkEventsTest, ACutLosesTheLightItsDirectionsCarry) {
  Link link;
  ASSERT_TRUE(processLinks.link(0, &link));
  ASSERT_EQ(link.a.element, 1u);
  ASSERT_EQ(link.a.port, kOts1);
  ASSERT_EQ(link.b.port, kOts2);
  // Forward is the way from end a to end b. The end that loses its light reports lossOfSignal; an
  // end that still receives, but whose light no longer arrives, reports backwardDefect.
  struct Case {
    CutDirection direction;
    const char* name;
    Alarms atA, atB;  // element 1's and element 2's
  };
  const Case cases[] = {
      {CutDirection::kBoth, "both", {"35 lossOfSignal"}, {"36 lossOfSignal"}},
      {CutDirection::kForward, "forward", {"35 backwardDefect"}, {"36 lossOfSignal"}},
      {CutDirection::kBackward, "backward", {"35 lossOfSignal"}, {"36 backwardDefect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EventOutcome cut = networkEvents.cut(1, c.direction);
    ASSERT_EQ(cut.status, 200) << cut.error;
    EXPECT_EQ(alarms(1), c.atA);
    EXPECT_EQ(alarms(2), c.atB);
    EXPECT_EQ(alarms(3), Alarms{});
    EXPECT_EQ(cut.alarms.size(), 2u);
    // The port that lost its light is down and what rests on it
    // lowerLayerDown (OMS 1 on OTS 1 carries OCh 1 to 16, OMS 2 on OTS 2
    // OCh 17 to 32); a backward defect leaves its port up.
    const bool aLost = c.direction != CutDirection::kForward;
    const bool bLost = c.direction != CutDirection::kBackward;
    EXPECT_EQ(oper(1, kOts1), aLost ? kIfDown : kIfUp);
    EXPECT_EQ(oper(1, kOms1), aLost ? kIfLowerLayerDown : kIfUp);
    // Port 16 is the last OCh on the cut side and 17 the first on the other OMS, which must stay
    // up.
    EXPECT_EQ(oper(1, 16), aLost ? kIfLowerLayerDown : kIfUp);
    EXPECT_EQ(oper(1, 17), kIfUp);
    EXPECT_EQ(oper(2, kOts2), bLost ? kIfDown : kIfUp);
    EXPECT_EQ(oper(2, 32), bLost ? kIfLowerLayerDown : kIfUp);
    // Each end that goes dark changes 18 ports: the OTS, its OMS and 16 OCh. A cut both ways
    // therefore gives 36.
    EXPECT_EQ(cut.operations.size(), (aLost ? 18u : 0u) + (bLost ? 18u : 0u));
    EXPECT_EQ(sensor(1, 2000 + kOts1), aLost ? 0u : commissioned(2, kOts2));
    EXPECT_EQ(sensor(2, 2000 + kOts2), bLost ? 0u : commissioned(1, kOts1));
    // A cut takes the light on the fibre, not the transmitter's, so the sent power still reads.
    EXPECT_NE(sensor(1, 3000 + kOts1), 0u);

    const EventOutcome repair = networkEvents.repair(1);
    ASSERT_EQ(repair.status, 200);
    for (uint32_t number : {1u, 2u, 3u}) EXPECT_EQ(alarms(number), Alarms{}) << number;
    EXPECT_EQ(oper(1, 16), kIfUp);
    EXPECT_EQ(oper(2, kOts2), kIfUp);
    EXPECT_EQ(sensor(1, 2000 + kOts1), commissioned(2, kOts2));
    EXPECT_EQ(sensor(2, 2000 + kOts2), commissioned(1, kOts1));
    // Nothing is held for the alarms once they are gone.
    EXPECT_EQ(element(1).alarms->active.capacity(), 0u);
    EXPECT_EQ(element(1).alarms->signals.capacity(), 0u);
  }
  EXPECT_EQ(networkEvents.applied(EventKind::kCut), 3u);
  EXPECT_EQ(networkEvents.applied(EventKind::kRepair), 3u);
  // The count over all elements has to come back to zero with the alarms.
  EXPECT_EQ(networkEvents.activeAlarms(Severity::kCritical), 0u);
}

TEST_F(NetworkEventsTest, ALinkIsFoundByItsIdOrEitherEnd) {
  // The chain's links: 1 = 1:35-2:36, 2 = 1:39-2:40, 3 = 2:35-3:36, 4 = 2:39-3:40.
  struct Case {
    const char* text;
    uint64_t id;  // 0: none
  };
  // Ids start at 1 and this chain ends at 4, so 0 and 5 find nothing. Port 35 of element 3 would
  // lead to a fourth element, 1:1 is no fibre port, and the last text does not fit in 64 bits.
  const Case cases[] = {{"1", 1},    {"4", 4},    {"2:36", 1}, {"1:35", 1},
                        {"3:40", 4}, {"2:35", 3}, {"0", 0},    {"5", 0},
                        {"3:35", 0}, {"1:1", 0},  {"x", 0},    {"99999999999999999999999", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t id = 0;
    std::string error;
    EXPECT_EQ(networkEvents.findLink(c.text, &id, &error), c.id != 0);
    if (c.id != 0) {
      EXPECT_EQ(id, c.id);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  EXPECT_EQ(networkEvents.cut(5, CutDirection::kBoth).status, 404);
}

TEST_F(NetworkEventsTest, ALinkThatIsNotLiveIsJudgedAsNoLink) {
  // At profile 2 port 36 is an OCh: link 1 is not live.
  {
    ElementScope scope(element(2));
    selectPortProfile(2);
  }
  // The cut is accepted and remembered although it raises nothing now.
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBoth).status, 200);
  EXPECT_EQ(alarms(1), Alarms{});
  EXPECT_EQ(alarms(2), Alarms{});
  EXPECT_EQ(oper(1, kOts1), kIfUp);
  // Without a live link the port reads the power of an unlinked one, not 0 as a cut would give.
  EXPECT_EQ(sensor(1, 2000 + kOts1),
            static_cast<uint32_t>(sensorValueOf(unlinkedReceivePowerCentiDbm(kOts, 1, kOts1))));
  // Live again, the cut shows.
  {
    ElementScope scope(element(2));
    selectPortProfile(1);
  }
  // A loss of 0 harms nothing by itself; the event is used here to have the link judged again, and
  // the cut held since before then shows at both ends.
  ASSERT_EQ(networkEvents.degrade(ElementNumber{1}, kOts1, 0).status, 200);
  EXPECT_EQ(alarms(1), Alarms{"35 lossOfSignal"});
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
}

TEST_F(NetworkEventsTest, EveryRaiseAndClearIsNotifiedAsTheRowsSayIt) {
  seconds += 10;
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBoth).status, 200);
  std::vector<Arcs> traps = notices();
  EXPECT_EQ(count(traps, kAlarmActiveStateOid), 2u);
  EXPECT_EQ(count(traps, kLinkDownOid), 2u);  // the OTS only: the layers above keep quiet
  // Two raises and two linkDown, with none for the 17 ports above each OTS.
  EXPECT_EQ(traps.size(), 4u);
  EXPECT_EQ(networkEvents.activeAlarms(Severity::kCritical), 2u);
  // The first raise is element 1's: its row's instance, model and resource.
  ASSERT_FALSE(raises_.empty());
  const ActiveAlarm alarm = element(1).alarms->active.at(0);
  uint32_t instance[kAlarmInstanceArcs];
  alarmInstance(alarm, instance);
  // The third binding is named by this column followed by the alarm's own instance, so the raise
  // can be traced back to its row.
  Arcs pointerName = {1, 3, 6, 1, 2, 1, 118, 1, 2, 2, 1, 13};
  pointerName.insert(pointerName.end(), instance, instance + kAlarmInstanceArcs);
  const std::vector<mibtest::Binding>& raise = raises_[0];
  EXPECT_EQ(raise[2].name, pointerName);
  EXPECT_EQ(raise[2].arcs, (Arcs{1, 3, 6, 1, 2, 1, 118, 1, 1, 2, 1, 3, 0, 1, 2}));
  // The resource is the port's row in the interface table, written as an OID that ends in 35.
  EXPECT_EQ(raise[3].arcs, (Arcs{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, kOts1}));
  // The uptime sent is the one stored in the row, so trap and table agree.
  EXPECT_EQ(raise[0].number, alarm.raisedUptime);
  EXPECT_EQ(alarm.raisedWall, seconds);
  EXPECT_EQ(alarm.index, 1u);

  seconds += 5;
  ASSERT_EQ(networkEvents.repair(1).status, 200);
  traps = notices();
  EXPECT_EQ(count(traps, kAlarmClearStateOid), 2u);
  EXPECT_EQ(count(traps, kLinkUpOid), 2u);
  EXPECT_EQ(clearHistory.size(), 2u);
  ClearedAlarm cleared;
  // Asking from 0, 0 gives element 1's first cleared entry.
  ASSERT_TRUE(clearHistory.next(1, 0, 0, &cleared));
  EXPECT_EQ(cleared.port, kOts1);
  EXPECT_EQ(cleared.clearedWall, seconds);
  // This counts the raises so far, so the clear does not lower it.
  EXPECT_EQ(element(1).alarms->raised, 1u);
  // The clear was the latest change, so both times are the same.
  EXPECT_EQ(element(1).alarms->lastClear, element(1).alarms->lastChanged);
}

TEST_F(NetworkEventsTest, AnElementWithoutTheAlarmViewKeepsItsAlarmsQuiet) {
  // Element 2 loses both views and falls silent, element 1 just the alarm view. The alarms
  // themselves are held either way.
  for (uint32_t number : {1u, 2u}) element(number).standardViews &= ~kAlarmView;
  element(2).standardViews &= ~kIfView;
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBoth).status, 200);
  EXPECT_EQ(alarms(1), Alarms{"35 lossOfSignal"});
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  // Element 1 still serves the IF-MIB: its linkDown alone goes out.
  EXPECT_EQ(notices(), std::vector<Arcs>{kLinkDownOid});
}

TEST_F(NetworkEventsTest, ADegradeLowersTheReceivedPowerUntilItLosesTheSignal) {
  struct Case {
    uint32_t lossCentiDb;
    Alarms atFar, atNear;  // element 2 (degraded at 36) and element 1 (35)
    int32_t oper;
  };
  // The limits lie at 3 dB and 20 dB, and each is still allowed: 300 raises nothing, 301 is low
  // power, 2000 is still low power, 2001 is loss of signal. The last step goes back down to show
  // that the heavier alarm gives way to the lighter one.
  const Case cases[] = {
      {300, {}, {}, kIfUp},
      {301, {"36 lowReceivedPower"}, {}, kIfUp},
      {2000, {"36 lowReceivedPower"}, {}, kIfUp},
      {2001, {"36 lossOfSignal"}, {"35 backwardDefect"}, kIfDown},
      {500, {"36 lowReceivedPower"}, {}, kIfUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lossCentiDb);
    // A new degrade takes the place of the one before and does not add to it: after 301 and then
    // 2000 the sensor is 20 dB down, not 23.
    ASSERT_EQ(networkEvents.degrade(ElementNumber{2}, kOts2, c.lossCentiDb).status, 200);
    EXPECT_EQ(alarms(2), c.atFar);
    EXPECT_EQ(alarms(1), c.atNear);
    EXPECT_EQ(oper(2, kOts2), c.oper);
    EXPECT_EQ(sensor(2, 2000 + kOts2),
              c.oper == kIfDown ? 0u : commissioned(1, kOts1, c.lossCentiDb));
  }
  ASSERT_EQ(networkEvents.restore(ElementNumber{2}, kOts2).status, 200);
  EXPECT_EQ(alarms(2), Alarms{});
  EXPECT_EQ(sensor(2, 2000 + kOts2), commissioned(1, kOts1));
  // A loss out of range is a bad request (400); a port or an element that cannot be degraded is
  // not found (404).
  EXPECT_EQ(networkEvents.degrade(ElementNumber{2}, kOts2, 10001).status, 400);
  EXPECT_EQ(networkEvents.degrade(ElementNumber{2}, 41, 100).status, 404);
  EXPECT_EQ(networkEvents.degrade(ElementNumber{4}, kOts2, 100).status, 404);
}

TEST_F(NetworkEventsTest, AFailedTransmitterDarkensTheFarEndAndCausesPersist) {
  ASSERT_EQ(networkEvents.fail(ElementNumber{1}, kOts1).status, 200);
  // Element 1 has its own failure and also hears that its light does not arrive at the far end.
  // Its port stays up because it still receives.
  EXPECT_EQ(alarms(1), (Alarms{"35 backwardDefect", "35 transmitterFailure"}));
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  EXPECT_EQ(oper(1, kOts1), kIfUp);
  EXPECT_EQ(sensor(1, 3000 + kOts1), 0u);
  // A cut on top: element 1 loses its light too; the repair leaves what the
  // failure causes.
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBoth).status, 200);
  // Loss of signal replaces the backward defect, and as a newer alarm it goes behind the failure
  // that was there before.
  EXPECT_EQ(alarms(1), (Alarms{"35 transmitterFailure", "35 lossOfSignal"}));
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  ASSERT_EQ(networkEvents.repair(1).status, 200);
  EXPECT_EQ(alarms(1), (Alarms{"35 transmitterFailure", "35 backwardDefect"}));
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  ASSERT_EQ(networkEvents.restore(ElementNumber{1}, kOts1).status, 200);
  for (uint32_t number : {1u, 2u, 3u}) EXPECT_EQ(alarms(number), Alarms{}) << number;
  EXPECT_NE(sensor(1, 3000 + kOts1), 0u);
}

TEST_F(NetworkEventsTest, AdminDownIsAManagementActionTheFarEndSeesAsDark) {
  // Backward, the cut darkens element 1 and leaves its transmitter reaching element 2.
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBackward).status, 200);
  EXPECT_EQ(alarms(1), Alarms{"35 lossOfSignal"});
  EXPECT_EQ(alarms(2), Alarms{"36 backwardDefect"});
  ASSERT_EQ(networkEvents.setAdmin(ElementNumber{1}, kOts1, true).status, 200);
  // A port taken down on purpose reports no alarm of its own, but it stops sending, so element 2
  // goes from backward defect to loss of signal.
  EXPECT_EQ(alarms(1), Alarms{});
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  EXPECT_EQ(oper(1, kOts1), kIfDown);
  EXPECT_EQ(oper(1, kOms1), kIfLowerLayerDown);
  ASSERT_EQ(networkEvents.setAdmin(ElementNumber{1}, kOts1, false).status, 200);
  // The cut outlasted the change, so both ends return to what it causes.
  EXPECT_EQ(alarms(1), Alarms{"35 lossOfSignal"});
  EXPECT_EQ(alarms(2), Alarms{"36 backwardDefect"});
}

TEST_F(NetworkEventsTest, AnSnmpWriteSettlesItsElementAtOnceAndTheFarEndAfterwards) {
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBackward).status, 200);
  // The scope ends with the lambda, so element 1 is no longer held when settleDeferred later turns
  // to its neighbour. In ifAdminStatus 1 is up and 2 is down.
  const auto write = [&](int32_t status) {
    ElementScope scope(element(1));
    return mibtest::set({{testsupport::concat(kAdminStatus, {kOts1}), mibtest::intValue(status)}})
        .errorStatus;
  };
  ASSERT_EQ(write(2), 0);
  EXPECT_EQ(alarms(1), Alarms{});
  EXPECT_EQ(oper(1, kOts1), kIfDown);
  EXPECT_EQ(alarms(2), Alarms{"36 backwardDefect"});  // not yet
  networkEvents.settleDeferred();
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  ASSERT_EQ(write(1), 0);
  EXPECT_EQ(alarms(1), Alarms{"35 lossOfSignal"});
  networkEvents.settleDeferred();
  EXPECT_EQ(alarms(2), Alarms{"36 backwardDefect"});
  // Each of the two Sets counts as one administrative event.
  EXPECT_EQ(networkEvents.applied(EventKind::kAdmin), 2u);
}

TEST_F(NetworkEventsTest, ARebootAtOnceRaisesTheElementsAlarmsAnew) {
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBoth).status, 200);
  // Darkens element 3 as well, which gives the reboot something to undo.
  ASSERT_EQ(networkEvents.setAdmin(ElementNumber{2}, kOts1, true).status, 200);
  EXPECT_EQ(alarms(3), Alarms{"36 lossOfSignal"});
  (void)notices();
  // Kept to show that element 1's alarm is the same row afterwards and was not cleared and raised
  // again.
  const uint32_t firstIndex = element(1).alarms->active.at(0).index;
  // With a length of 0 the reboot is over when the call returns.
  const EventOutcome reboot = networkEvents.reboot(ElementNumber{2}, 0);
  ASSERT_EQ(reboot.status, 200);
  // Its alarm went without a word and came back with a new row; the start
  // put its port back up, so element 3 sees light again.
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  EXPECT_EQ(element(2).alarms->active.at(0).index, 1u);
  // The count starts afresh with the element: its raise before the reboot is forgotten.
  EXPECT_EQ(element(2).alarms->raised, 1u);
  EXPECT_EQ(alarms(1), Alarms{"35 lossOfSignal"});
  EXPECT_EQ(element(1).alarms->active.at(0).index, firstIndex);
  EXPECT_EQ(alarms(3), Alarms{});
  EXPECT_EQ(oper(2, kOts1), kIfUp);
  const std::vector<Arcs> traps = notices();
  EXPECT_EQ(count(traps, kColdStartOid), 1u);
  EXPECT_EQ(count(traps, kAlarmActiveStateOid), 1u);
  EXPECT_EQ(count(traps, kAlarmClearStateOid), 1u);  // element 3's, not element 2's
  ASSERT_FALSE(traps.empty());
  // The element announces its start before the alarm that it finds again.
  EXPECT_EQ(traps[0], kColdStartOid);
  EXPECT_FALSE(networkEvents.rebooting(2));
}

TEST_F(NetworkEventsTest, ARestartOfTheControlApiIsJudgedAfreshOnceItsLockIsFree) {
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBoth).status, 200);
  ASSERT_EQ(networkEvents.setAdmin(ElementNumber{2}, kOts1, true).status, 200);
  // The three are 1:35, 2:36 and 3:36.
  EXPECT_EQ(networkEvents.activeAlarms(Severity::kCritical), 3u);
  {
    ElementScope scope(element(2));
    restartElement(network_.shape(), ElementIndex(1), start_);
  }
  // The restart dropped element 2's alarm at once, while element 3 still holds one that no longer
  // has a cause.
  EXPECT_EQ(networkEvents.activeAlarms(Severity::kCritical), 2u);
  networkEvents.settleDeferred();
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  EXPECT_EQ(element(2).alarms->raised, 1u);
  EXPECT_EQ(alarms(3), Alarms{});
  // Still two, but not the same two: element 2's alarm was raised again and element 3's was
  // cleared.
  EXPECT_EQ(networkEvents.activeAlarms(Severity::kCritical), 2u);
}

TEST_F(NetworkEventsTest, ARebootForAWhileDarkensItsNeighboursUntilItEnds) {
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kBoth).status, 200);
  ASSERT_EQ(networkEvents.reboot(ElementNumber{2}, 200).status, 200);
  EXPECT_TRUE(networkEvents.rebooting(2));
  EXPECT_TRUE(element(2).rebooting);
  EXPECT_EQ(alarms(2), Alarms{});
  // While element 2 is away both fibres to each neighbour are dark, the OSC as well as the OTS. It
  // holds no alarms itself.
  EXPECT_EQ(alarms(1), (Alarms{"35 lossOfSignal", "39 lossOfSignal"}));
  EXPECT_EQ(alarms(3), (Alarms{"36 lossOfSignal", "40 lossOfSignal"}));
  // A second reboot, or any change to the ports, conflicts with the one under way.
  EXPECT_EQ(networkEvents.reboot(ElementNumber{2}, 200).status, 409);
  EXPECT_EQ(networkEvents.setAdmin(ElementNumber{2}, kOts1, true).status, 409);
  (void)notices();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The reboot ends by itself after 200 ms, so the test polls for it and gives up after 5 seconds
  // rather than hang.
  while (networkEvents.rebooting(2) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(networkEvents.rebooting(2));
  EXPECT_FALSE(element(2).rebooting);
  EXPECT_EQ(alarms(1), Alarms{"35 lossOfSignal"});
  EXPECT_EQ(alarms(2), Alarms{"36 lossOfSignal"});
  EXPECT_EQ(alarms(3), Alarms{});
  EXPECT_EQ(networkEvents.applied(EventKind::kRebootEnd), 1u);
  const std::vector<Arcs> traps = notices();
  EXPECT_EQ(count(traps, kColdStartOid), 1u);
  // The alarm at 1:35 is not among them, since the cut still causes it.
  EXPECT_EQ(count(traps, kAlarmClearStateOid), 3u);  // 1:39, 3:36 and 3:40
}

TEST_F(NetworkEventsTest, TheConditionsAreBoundedAndARefusalChangesNothing) {
  networkEvents.setConditionLimit(2);
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kForward).status, 200);
  ASSERT_EQ(networkEvents.fail(ElementNumber{1}, kOts1).status, 200);
  // The cut and the failure fill the limit of 2.
  EXPECT_EQ(networkEvents.conditions(), 2u);
  // Again the same conditions: nothing new to hold.
  ASSERT_EQ(networkEvents.cut(1, CutDirection::kForward).status, 200);
  const EventOutcome refused = networkEvents.cut(3, CutDirection::kBoth);
  EXPECT_EQ(refused.status, 507);
  EXPECT_FALSE(refused.error.empty());
  EXPECT_EQ(networkEvents.degrade(ElementNumber{3}, kOts2, 500).status, 507);
  EXPECT_EQ(networkEvents.reboot(ElementNumber{3}, 100).status, 507);
  {
    ElementScope scope(element(3));
    // An SNMP write needs a condition too, and at the limit the manager is told
    // resourceUnavailable; the port stays up.
    EXPECT_EQ(mibtest::set({{testsupport::concat(kAdminStatus, {kOsc1}), mibtest::intValue(2)}})
                  .errorStatus,
              errorStatus::resourceUnavailable);
  }
  EXPECT_EQ(alarms(3), Alarms{});
  EXPECT_EQ(oper(3, kOsc1), kIfUp);
  // The cut, the degrade, the reboot and the Set; the repeated cut was no refusal.
  EXPECT_EQ(networkEvents.refused(), 4u);
  ASSERT_EQ(networkEvents.repair(1).status, 200);
  // The repair freed one place, which this cut takes. Link 3 runs from 2:35 to 3:36, so forward
  // darkens element 3.
  EXPECT_EQ(networkEvents.cut(3, CutDirection::kForward).status, 200);
  EXPECT_EQ(alarms(3), Alarms{"36 lossOfSignal"});
  (void)kOsc2;
}

}  // namespace
}  // namespace otnsim
