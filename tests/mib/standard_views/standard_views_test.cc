// The standard views through the engine, in process: the registry with the
// views' rows, walked and read as a manager would.
#include "mib/standard_views/standard_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../mib_test_util.h"
#include "engine/uptime_clock.h"
#include "mib/object_rows.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "state/view_writes.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::Binding;
using mibtest::concat;
using mibtest::getOne;
using mibtest::walk;

// Reads, walks and writes the interface, entity, sensor and LLDP tables in process and compares
// the answers with figures worked out by hand. The fixture registers the rows of these views,
// builds their indexes and starts uptime on a clock that the tests move themselves. Most tests
// then call selectProfile, because the port tables stay empty until a profile is chosen. The
// registry, the element, the links and the clocks are shared by the whole process: SetUp brings
// them to a known state, TearDown undoes that, and a test that installs another registry sorts it
// before the next request.
const Arcs kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const Arcs kIfXEntry = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1};
const Arcs kEntPhysicalEntry = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1};
const Arcs kSensorEntry = {1, 3, 6, 1, 2, 1, 99, 1, 1, 1};
const Arcs kLldp = {1, 0, 8802, 1, 1, 2};
const std::vector<Arcs> kViewRoots = {{1, 3, 6, 1, 2, 1, 2},
                                      {1, 3, 6, 1, 2, 1, 31},
                                      {1, 3, 6, 1, 2, 1, 47},
                                      {1, 3, 6, 1, 2, 1, 99},
                                      kLldp};

// A root itself does not count, only names below it. The size test has to come first: std::equal
// reads as many arcs as the root has and would run past the end of a shorter name.
bool underViews(const Arcs& name) {
  return std::any_of(kViewRoots.begin(), kViewRoots.end(), [&](const Arcs& root) {
    return name.size() > root.size() && std::equal(root.begin(), root.end(), name.begin());
  });
}

// Tests add to this and do not set it back, so absolute values differ with the order of tests.
// Only differences from the value present at markStartTime matter.
int64_t fixedSeconds = 1'000'000;
int64_t fixedClock() {
  return fixedSeconds;
}

// The real registry with every view, as start-up prepares it.
class StandardViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Saved before useRegistry replaces it, so that TearDown can put it back.
    previous_ = currentRegistry();
    configureStandardViews(kAllViews, kDefaultTrafficLoad);
    useRegistry(mibRegistryWithViews(kAllViews));
    sortRegistry();
    resetProcessElement();
    processElement().standardViews = kAllViews;
    initSystemGroup();
    buildPortIndexes();
    buildRipInterfaceTable();
    // A failure here skips the test body, while TearDown still runs and restores the shared state.
    ASSERT_EQ(buildStandardViewIndexes(), 0);
    // The clock goes in before markStartTime so that the start and later readings come from the
    // same source. Uptime then begins at 0 whatever fixedSeconds has reached.
    setWallClock(fixedClock);
    markStartTime();
  }
  void TearDown() override {
    setWallClock(nullptr);
    processLinks.clear();
    configureStandardViews(0, kDefaultTrafficLoad);
    resetProcessElement();
    useRegistry(previous_);
    sortRegistry();
  }

  // The length of the text picks the profile: one character gives 40 ports, two give 103, and an
  // empty text none. The ASSERT returns only from this helper, so after a refused Set the calling
  // test would carry on with the old profile.
  static void selectProfile(int length) {
    const std::string text(static_cast<size_t>(length), '1');
    ASSERT_EQ(
        mibtest::set({{{1, 3, 6, 1, 4, 1, 6352, 1, 2, 3, 1, 1, 2, 0}, mibtest::textValue(text)}})
            .errorStatus,
        0);
  }

 private:
  const MibObject** previous_ = nullptr;
};

// Counts rows by stepping through the null-terminated pointer arrays, without serving a request.
// For no views the very same array must come back, not an equal copy.
TEST_F(StandardViewsTest, NoneAddsNoRowAndAllAddsOnlyTheViews) {
  size_t plain = 0, all = 0;
  for (const MibObject** entry = mibRegistry(); *entry != nullptr; ++entry) ++plain;
  EXPECT_EQ(plain, kRegistryRows);
  EXPECT_EQ(mibRegistryWithViews(0), mibRegistry());
  const MibObject** views = mibRegistryWithViews(kAllViews);
  for (const MibObject** entry = views; *entry != nullptr; ++entry) {
    ++all;
    const Arcs name((*entry)->name.subIds, (*entry)->name.subIds + (*entry)->name.count);
    if (underViews(name)) {
      EXPECT_EQ((*entry)->readView, kOpenView);
    }
  }
  // The exact sum shows that adding the views neither drops nor doubles a row of the plain
  // registry.
  EXPECT_EQ(all, plain + ifMibRows().size() + entityMibRows().size() + entitySensorRows().size() +
                     lldpMibRows().size());
  // sensor brings the entity rows.
  size_t sensorOnly = 0;
  for (const MibObject** entry = mibRegistryWithViews(kSensorView); *entry != nullptr; ++entry) {
    ++sensorOnly;
  }
  EXPECT_EQ(sensorOnly, plain + entityMibRows().size() + entitySensorRows().size());
  useRegistry(mibRegistryWithViews(kAllViews));  // the fixture's registry, rebuilt
  sortRegistry();
}

// Row counts are products of rows and columns. With 40 ports the interface table has 40 * 22 = 880
// instances, the entity table (5 + 3 * 40) * 17 = 2125 and the sensor table 2 * 40 * 8 = 640.
TEST_F(StandardViewsTest, AProfileSwitchChangesEveryView) {
  const Arcs ifNumber = {1, 3, 6, 1, 2, 1, 2, 1, 0};
  EXPECT_EQ(getOne(ifNumber).number, 0u);
  EXPECT_TRUE(walk(kIfEntry).bindings.empty());
  EXPECT_EQ(walk(kEntPhysicalEntry).bindings.size(), 17u);  // the chassis alone
  // Going back to the first profile after the larger one shows that rows disappear again when the
  // port count shrinks from 103 to 40.
  for (const auto& [length, ports] : {std::pair{1, 40u}, std::pair{2, 103u}, std::pair{1, 40u}}) {
    SCOPED_TRACE(ports);
    selectProfile(length);
    EXPECT_EQ(getOne(ifNumber).number, ports);
    const mibtest::Walk interfaces = walk(kIfEntry);
    EXPECT_TRUE(interfaces.ascending);
    EXPECT_EQ(interfaces.bindings.size(), ports * 22);
    EXPECT_EQ(walk(kIfXEntry).bindings.size(), ports * 19);
    // The chassis, four modules, and per port the port and two sensors.
    EXPECT_EQ(walk(kEntPhysicalEntry).bindings.size(), (5 + 3 * ports) * 17);
    EXPECT_EQ(walk(kSensorEntry).bindings.size(), 2 * ports * 8);
  }
  selectProfile(0);
  EXPECT_EQ(getOne(ifNumber).number, 0u);
  EXPECT_TRUE(walk(kSensorEntry).bindings.empty());
}

// Time stamps are uptime in hundredths of a second. The first switch comes 7 seconds after the
// start and gives 700. The repeat at 10 seconds leaves that value alone, and the real change at
// the same moment gives 1000.
TEST_F(StandardViewsTest, AManagersProfileSwitchDatesTheRows) {
  const Arcs tableLastChange = {1, 3, 6, 1, 2, 1, 31, 1, 5, 0};
  const Arcs entLastChangeTime = {1, 3, 6, 1, 2, 1, 47, 1, 4, 1, 0};
  EXPECT_EQ(getOne(tableLastChange).number, 0u);
  fixedSeconds += 7;
  selectProfile(1);
  EXPECT_EQ(getOne(tableLastChange).number, 700u);
  EXPECT_EQ(getOne(entLastChangeTime).number, 700u);
  EXPECT_EQ(getOne(concat(kIfEntry, {9, 3})).number, 700u);  // ifLastChange
  fixedSeconds += 3;
  selectProfile(1);  // the same profile again: nothing new
  EXPECT_EQ(getOne(tableLastChange).number, 700u);
  selectProfile(2);
  EXPECT_EQ(getOne(tableLastChange).number, 1000u);
}

TEST_F(StandardViewsTest, EntityTextsAreWrittenWithinTheirBounds) {
  selectProfile(1);
  // In the entity table the chassis is index 1, a port is 1000 plus its number and its
  // received-power sensor 2000 plus its number, so 2035 belongs to port 35.
  const auto column = [](uint32_t arc, uint32_t entity) {
    return concat(kEntPhysicalEntry, {arc, entity});
  };
  // The last text mixes a two-byte and a three-byte UTF-8 character with ASCII. The hex escape
  // before "tage" ends there because t is not a hex digit.
  const std::string serial = "SN-0042", alias = "east fibre", utf8 = "\xC3\xA9tage 2 \xE2\x82\xAC";
  // One Set carries three columns on three different entities, and the reads below find each text
  // in its own place.
  ASSERT_EQ(mibtest::set({{column(11, 1), mibtest::textValue(serial)},
                          {column(14, 1001), mibtest::textValue(alias)},
                          {column(15, 2035), mibtest::textValue(utf8)}})
                .errorStatus,
            0);
  EXPECT_EQ(getOne(column(11, 1)).bytes, serial);
  EXPECT_EQ(getOne(column(14, 1001)).bytes, alias);
  EXPECT_EQ(getOne(column(15, 2035)).bytes, utf8);
  EXPECT_EQ(getOne(column(14, 1002)).bytes, "");
  EXPECT_EQ(getOne(column(11, 2)).bytes, "OTN0000000001-M1");  // not written: derived

  // Thirty-two bytes are the longest text accepted. The malformed ones are a slash encoded in two
  // bytes instead of one, the surrogate U+D800, and a euro sign without its last byte. The string
  // with the NUL needs its explicit length, or it would end after the first letter.
  const std::string longest(32, 'x'), tooLong(33, 'x'),
      overlong = "\xC0\xAF", surrogate = "\xED\xA0\x80", cut = "ab\xE2\x82", nul("a\0b", 3);
  struct Case {
    Arcs name;
    std::string text;
    int32_t status;
  };
  // The cases run in order on one element, and the accepted ones stay stored. They add two texts
  // to the three written above, which is where the count of five below comes from.
  const Case cases[] = {
      {column(14, 1), longest, errorStatus::noError},
      {column(14, 1), tooLong, errorStatus::wrongLength},
      {column(14, 1), overlong, errorStatus::wrongValue},
      {column(14, 1), surrogate, errorStatus::wrongValue},
      {column(14, 1), cut, errorStatus::wrongValue},
      {column(14, 1), nul, errorStatus::wrongValue},
      {column(14, 1041), alias, errorStatus::noCreation},  // no port 41 at profile 1
      {column(14, 2001), alias, errorStatus::noError},     // port 1's received-power sensor
      {column(7, 1), alias, errorStatus::notWritable},     // entPhysicalName
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mibtest::dotted(c.name));
    EXPECT_EQ(mibtest::set({{c.name, mibtest::textValue(c.text)}}).errorStatus, c.status);
  }
  // At most kMaxEntityTexts texts: five are taken; the 65th new one is refused,
  // rewriting a taken one is not.
  int32_t refused = 0;
  for (uint32_t port = 1; port <= 40; ++port) {
    for (uint32_t arc : {14u, 15u}) {
      if (mibtest::set({{column(arc, 1000 + port), mibtest::textValue(alias)}}).errorStatus ==
          errorStatus::resourceUnavailable) {
        ++refused;
      }
    }
  }
  // Of the 80 writes, the one to column 14 of entity 1001 rewrites a stored text and needs no
  // room. The other four taken texts lie outside the loop, so kMaxEntityTexts - 4 writes succeed.
  // With a limit of 64 that is 60 accepted and 20 refused.
  EXPECT_EQ(refused, 80 - (kMaxEntityTexts - 4));
  // The store is full by now, yet the chassis serial number was written earlier, so replacing it
  // needs no new place.
  EXPECT_EQ(mibtest::set({{column(11, 1), mibtest::textValue(alias)}}).errorStatus, 0);
}

TEST_F(StandardViewsTest, WithoutViewsAProfileSwitchAllocatesNothing) {
  // Has to come before the switch, since it is the switch that must find no view to record for.
  processElement().standardViews = 0;
  selectProfile(2);
  EXPECT_EQ(currentElement().viewWrites, nullptr);
}

TEST_F(StandardViewsTest, EveryViewObjectAnswersAndTheWalkStaysInOrder) {
  selectProfile(2);
  // An empty start name begins before the first object, and the limit is set high enough for the
  // walk to end by itself, which endedInEndOfView confirms.
  const mibtest::Walk whole = walk({}, mibtest::kFullView, 100000);
  EXPECT_TRUE(whole.ascending);
  EXPECT_TRUE(whole.endedInEndOfView);
  size_t views = 0;
  for (const Binding& binding : whole.bindings) {
    if (!underViews(binding.name)) continue;
    ++views;
    ASSERT_NE(binding.tag, tag::kNull) << mibtest::dotted(binding.name);  // no genErr
  }
  // A lower bound from the two interface tables alone: 22 + 19 = 41 columns for 103 ports, 4223
  // instances. It keeps the loop above from passing on an empty walk.
  EXPECT_GT(views, 103u * 41);
  // A view that holds nothing private still holds the views.
  const mibtest::Walk narrow = walk({}, 0x00000001, 100000);
  EXPECT_EQ(std::count_if(narrow.bindings.begin(), narrow.bindings.end(),
                          [](const Binding& b) { return underViews(b.name); }),
            static_cast<std::ptrdiff_t>(views));
}

// The counter is worked out from uptime, so freezing or speeding up the clock must show in it.
// Expected uptime is 10 seconds, then still 10 while frozen, then 10 + 5 * 2 = 20.
TEST_F(StandardViewsTest, CountersFollowTheElementsClock) {
  selectProfile(1);
  const Arcs inOctets = concat(kIfEntry, {10, 1});
  const Arcs hcOctets = concat(kIfXEntry, {6, 1});
  const uint32_t start = getOne(inOctets).number;
  EXPECT_EQ(start, 0u);
  fixedSeconds += 10;  // 1000 ticks: 3.75e10 octets at 30% of 100 Gb/s
  const uint64_t expected = 37'500'000'000ULL;
  // The 32-bit counter wraps, so the cast keeps the remainder modulo 2^32: 37,500,000,000 is
  // served as 3,140,261,632.
  EXPECT_EQ(getOne(inOctets).number, static_cast<uint32_t>(expected));
  const Binding hc = getOne(hcOctets);
  EXPECT_EQ(hc.tag, tag::kCounter64);
  changeClock(ClockAction::kFreeze);
  fixedSeconds += 10;
  EXPECT_EQ(getOne(inOctets).number, static_cast<uint32_t>(expected));
  changeClock(ClockAction::kRun);
  // The rate is in thousandths, so 2000 doubles the speed. The ten seconds spent frozen are not
  // made up after kRun.
  changeClock(ClockAction::kRate, 2000);
  fixedSeconds += 5;  // twice as fast: ten more seconds of uptime
  EXPECT_EQ(getOne(inOctets).number, static_cast<uint32_t>(2 * expected));
}

int64_t fixedNanos = 0;
int64_t fixedNanosClock() {
  return fixedNanos;
}

// The rate is in millionths of real time. At 10,000,000,000 one millisecond counts as 10 seconds,
// and at 10,000 it takes 1000 seconds to get there, so both passes must reach the same counter
// value.
TEST_F(StandardViewsTest, CountersRunAtTheNetworksTimeRate) {
  selectProfile(1);
  const Arcs inOctets = concat(kIfEntry, {10, 1});
  setWallClockNanos(fixedNanosClock);
  // Ten seconds of uptime either way: 3.75e10 octets at 30% of 100 Gb/s.
  const std::pair<uint64_t, int64_t> rates[] = {
      {10'000'000'000, 1'000'000},  // 10000: a millisecond
      {10'000, 1'000'000'000'000},  // 0.01: 1000 seconds
  };
  for (const auto& [rate, wallNanos] : rates) {
    SCOPED_TRACE(rate);
    // Puts the nanosecond clock at the instant the seconds clock shows. The rate is set before
    // markStartTime, so each pass counts from zero at its own rate.
    fixedNanos = fixedSeconds * 1'000'000'000;
    setTimeRate(rate);
    markStartTime();
    EXPECT_EQ(getOne(inOctets).number, 0u);
    fixedNanos += wallNanos;
    EXPECT_EQ(getOne(inOctets).number, static_cast<uint32_t>(37'500'000'000ULL));
  }
  // The fixture's TearDown resets neither the rate nor the nanosecond clock, so the test does it
  // here.
  setTimeRate(kRealTimeRate);
  setWallClockNanos(nullptr);
}

TEST_F(StandardViewsTest, LinkedPortsHaveNeighboursAndReceiveTheFarLaunch) {
  LinkSettings links;
  // Joins port 39 of element 1 to port 40 of element 2 with a loss of 1000 hundredths of a dB,
  // which is 10 dB. An empty string from install means success.
  links.rules.push_back({{1, 39}, {2, 40}, 1000, "test:1"});
  ASSERT_EQ(processLinks.install(links, 1, 2, 1), "");
  selectProfile(1);
  // The last three arcs are the row index: time mark 0, local port 39, neighbour 1.
  const Arcs remChassis = concat(kLldp, {1, 4, 1, 1, 5, 0, 39, 1});
  const Binding chassis = getOne(remChassis);
  // The explicit length keeps the zero bytes in the expected string. Its last byte is 2, the
  // number of the element at the far end.
  EXPECT_EQ(chassis.bytes, std::string("\x02\x4F\x00\x00\x00\x02", 6));
  EXPECT_EQ(getOne(concat(kLldp, {1, 4, 1, 1, 7, 0, 39, 1})).bytes, "osc2");
  // Received: element 2's OSC 2 launch (-3 dBm and its variation) less 10 dB.
  const int32_t launch = transmitPowerCentiDbm(kOsc, 2, 40);
  // The level may be negative, while a binding keeps its number unsigned, so the expected value is
  // cast to the same bit pattern.
  EXPECT_EQ(getOne(concat(kSensorEntry, {4, 2039})).number,
            static_cast<uint32_t>(sensorValueOf(launch - 1000)));
  // Unlinked port: the nominal received level of its kind.
  EXPECT_EQ(getOne(concat(kSensorEntry, {4, 2040})).number,
            static_cast<uint32_t>(sensorValueOf(unlinkedReceivePowerCentiDbm(kOsc, 1, 40))));
  // Walking one column gives one instance per neighbour, so a single binding means that only port
  // 39 has one.
  EXPECT_EQ(walk(concat(kLldp, {1, 4, 1, 1, 4})).bindings.size(), 1u);
  selectProfile(2);  // port 39 is an OCh there: the link is down
  EXPECT_TRUE(walk(concat(kLldp, {1, 4})).bindings.empty());
}

}  // namespace
}  // namespace otnsim

namespace otnsim {
namespace {

// A walk's bindings, one per line, for comparing two walks.
std::string walkText(const mibtest::Walk& walk) {
  std::string text;
  for (const Binding& b : walk.bindings) {
    text += mibtest::dotted(b.name) + " " + std::to_string(b.tag) + " " + std::to_string(b.number) +
            " " + b.bytes + " " + mibtest::dotted(b.arcs) + "\n";
  }
  return text;
}

// An element's own views against the registry that holds only them: with
// every view's rows registered, an element serving a subset answers Get,
// GetNext and Set exactly as the smaller registry does.
TEST_F(StandardViewsTest, AnElementsOwnViewsAnswerAsARegistryOfOnlyThem) {
  selectProfile(1);
  const Arcs ifAlias35 = concat(kIfXEntry, {18, 35});
  const Arcs physicalAlias1 = concat(kEntPhysicalEntry, {14, 1});
  // The last probe stops at the object without the instance arc 0, so the kind of miss reported is
  // compared as well as the successful reads.
  const std::vector<Arcs> probes = {
      {1, 3, 6, 1, 2, 1, 2, 1, 0},          concat(kIfEntry, {2, 35}),
      concat(kEntPhysicalEntry, {2, 2035}), concat(kSensorEntry, {4, 2035}),
      concat(kLldp, {1, 3, 2, 0}),          concat(kLldp, {1, 3, 3})};
  // Runs through each combination of view bits. impliedStandardViews adds the views a choice
  // brings along, so the element serves the same set that the smaller registry holds.
  for (uint32_t views = 0; views <= kAllViews; ++views) {
    SCOPED_TRACE("views " + std::to_string(views));
    processElement().standardViews = static_cast<uint8_t>(impliedStandardViews(views));
    std::string walks[2];
    std::vector<mibtest::Response> answers[2];
    // The walks first: a write of the first pass would show in the second.
    for (int pass = 0; pass < 4; ++pass) {
      // Index 0 stands for the registry holding only the chosen views, index 1 for the one holding
      // all. Passes 0 and 1 walk and read, passes 2 and 3 write, so each list holds a Get answer
      // followed by a Set answer.
      const int registered = pass % 2;
      useRegistry(mibRegistryWithViews(registered == 0 ? views : kAllViews));
      sortRegistry();
      if (pass < 2) {
        walks[registered] = walkText(walk({}, mibtest::kFullView, 100000));
        answers[registered].push_back(mibtest::get(probes));
      } else {
        answers[registered].push_back(
            mibtest::set({{ifAlias35, mibtest::textValue("east")},
                          {physicalAlias1, mibtest::textValue("rack 4")}}));
      }
    }
    EXPECT_EQ(walks[1], walks[0]);
    // Both error fields count: a Set that names a hidden object must fail with the same status and
    // point at the same variable.
    for (size_t i = 0; i < answers[0].size(); ++i) {
      EXPECT_EQ(answers[1][i].errorStatus, answers[0][i].errorStatus);
      EXPECT_EQ(answers[1][i].errorIndex, answers[0][i].errorIndex);
      ASSERT_EQ(answers[1][i].bindings.size(), answers[0][i].bindings.size());
      for (size_t k = 0; k < answers[0][i].bindings.size(); ++k) {
        EXPECT_EQ(answers[1][i].bindings[k].tag, answers[0][i].bindings[k].tag)
            << mibtest::dotted(answers[0][i].bindings[k].name);
      }
    }
  }
  // The plain registry's walk is what an element serving no view walks.
  processElement().standardViews = 0;
  useRegistry(mibRegistry());
  sortRegistry();
  const std::string plain = walkText(walk({}, mibtest::kFullView, 100000));
  useRegistry(mibRegistryWithViews(kAllViews));
  sortRegistry();
  EXPECT_EQ(walkText(walk({}, mibtest::kFullView, 100000)), plain);
  // A hidden object is absent: noSuchObject, as an unregistered one.
  processElement().standardViews = kIfView;
  EXPECT_EQ(getOne(concat(kLldp, {1, 3, 2, 0})).tag, tag::kNoSuchObject);
  EXPECT_EQ(getOne(concat(kEntPhysicalEntry, {2, 1})).tag, tag::kNoSuchObject);
  EXPECT_EQ(getOne({1, 3, 6, 1, 2, 1, 2, 1, 0}).number, 40u);
}

}  // namespace
}  // namespace otnsim
