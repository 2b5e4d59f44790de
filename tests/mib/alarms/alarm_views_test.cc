// The alarm view (ALARM-MIB, ITU-ALARM-MIB) through the engine, in process,
// over alarms filled in by hand, and the clear history's bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../mib_test_util.h"
#include "mib/alarms/alarm_objects.h"
#include "mib/alarms/clear_history.h"
#include "mib/standard_views/standard_views.h"
#include "state/element_alarms.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::Binding;
using mibtest::concat;
using mibtest::dotted;
using mibtest::getNext;
using mibtest::getOne;
using mibtest::walk;

const Arcs kAlarmMibRoot = {1, 3, 6, 1, 2, 1, 118};
const Arcs kItuRoot = {1, 3, 6, 1, 2, 1, 121};
const Arcs kModelEntry = {1, 3, 6, 1, 2, 1, 118, 1, 1, 2, 1};
const Arcs kActiveEntry = {1, 3, 6, 1, 2, 1, 118, 1, 2, 2, 1};
const Arcs kVariableEntry = {1, 3, 6, 1, 2, 1, 118, 1, 2, 3, 1};
const Arcs kStatsEntry = {1, 3, 6, 1, 2, 1, 118, 1, 2, 4, 1};
const Arcs kClearEntry = {1, 3, 6, 1, 2, 1, 118, 1, 3, 2, 1};
const Arcs kItuActiveEntry = {1, 3, 6, 1, 2, 1, 121, 1, 2, 1, 1};
const Arcs kItuStatsEntry = {1, 3, 6, 1, 2, 1, 121, 1, 2, 2, 1};
const Arcs kIfIndex = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
const Arcs kSelector = {1, 3, 6, 1, 4, 1, 6352, 1, 2, 3, 1, 1, 2, 0};

// 1000000000 s after 1970 is 2001-09-09 01:46:40 UTC; DateAndTime writes
// the year in two bytes (2001 = 7, 209), then month, day, hour, minutes,
// seconds, deci-seconds, '+', and the offset 0:00.
constexpr int64_t kWall = 1'000'000'000;
Arcs dateArcs(int64_t seconds) {
  const int64_t late = seconds - kWall;  // within the same hour, in these tests
  return {
      7, 209, 9, 9, 1, static_cast<uint32_t>(46 + late / 60), static_cast<uint32_t>(40 + late % 60),
      0, '+', 0, 0};
}

// alarmActiveTable's instance of an alarm: the default (empty) list name,
// the date and time as a string of 11, the index.
Arcs instanceOf(int64_t wall, uint32_t index) {
  return concat(concat({0, 11}, dateArcs(wall)), {index});
}

class AlarmViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = currentRegistry();
    configureStandardViews(kAlarmView, kDefaultTrafficLoad);
    useRegistry(mibRegistryWithViews(kAlarmView));
    sortRegistry();
    resetProcessElement();
    processElement().standardViews = kAlarmView;
    initSystemGroup();
    buildPortIndexes();
    buildRipInterfaceTable();
    ASSERT_EQ(buildStandardViewIndexes(), 0);
    clearHistory.clear();
  }
  void TearDown() override {
    clearHistory.clear();
    configureStandardViews(0, kDefaultTrafficLoad);
    resetProcessElement();
    useRegistry(previous_);
    sortRegistry();
  }

  // Three alarms kept in the table's order, by date and then index: the
  // clock went back between raises 1 and 2, so index 1 sorts last.
  static ElementAlarms& fill() {
    auto alarms = std::make_unique<ElementAlarms>();
    alarms->active = {
        {.index = 2,
         .raisedUptime = 500,
         .raisedWall = kWall,
         .port = 35,
         .type = AlarmType::kLossOfSignal},
        {.index = 3,
         .raisedUptime = 600,
         .raisedWall = kWall,
         .port = 1,
         .type = AlarmType::kTransmitterFailure},
        {.index = 1,
         .raisedUptime = 400,
         .raisedWall = kWall + 75,
         .port = 36,
         .type = AlarmType::kBackwardDefect},
    };
    alarms->nextIndex = 4;
    alarms->lastChanged = 600;
    alarms->raised = 5;
    alarms->lastRaise = 600;
    alarms->lastClear = 550;
    alarms->raisedBySeverity[static_cast<int>(Severity::kCritical)] = 2;
    alarms->raisedBySeverity[static_cast<int>(Severity::kMajor)] = 2;
    alarms->raisedBySeverity[static_cast<int>(Severity::kMinor)] = 1;
    processElement().alarms = std::move(alarms);
    return *processElement().alarms;
  }

 private:
  const MibObject** previous_ = nullptr;
};

std::map<Arcs, Binding> byName(const std::vector<Binding>& bindings) {
  std::map<Arcs, Binding> out;
  for (const Binding& b : bindings) out[b.name] = b;
  return out;
}

TEST_F(AlarmViewsTest, WithoutAlarmsTheModelsAndEmptyListsShow) {
  const auto walked = walk(kAlarmMibRoot);
  ASSERT_TRUE(walked.ascending);
  for (const Binding& b : walked.bindings) {
    for (const Arcs& entry : {kActiveEntry, kVariableEntry, kClearEntry}) {
      EXPECT_FALSE(std::equal(entry.begin(), entry.end(), b.name.begin())) << dotted(b.name);
    }
  }
  const auto all = byName(walked.bindings);
  // Four models of two states, eight readable columns each; the scalars and
  // the default list's statistics.
  EXPECT_EQ(walked.bindings.size(), 4u * 2 * 8 + 4 + 4);
  for (uint32_t model = 1; model <= 4; ++model) {
    const Arcs clear = concat(kModelEntry, {3, 0, model, 1});
    const Arcs active = concat(kModelEntry, {3, 0, model, 2});
    ASSERT_TRUE(all.count(clear) && all.count(active)) << model;
    EXPECT_EQ(all.at(clear).arcs, Arcs({1, 3, 6, 1, 2, 1, 118, 0, 3}));   // alarmClearState
    EXPECT_EQ(all.at(active).arcs, Arcs({1, 3, 6, 1, 2, 1, 118, 0, 2}));  // alarmActiveState
    EXPECT_EQ(all.at(concat(kModelEntry, {9, 0, model, 2})).arcs, kIfIndex);
    EXPECT_EQ(all.at(concat(kModelEntry, {10, 0, model, 2})).number, 1u);  // active
  }
  EXPECT_EQ(all.at(concat(kStatsEntry, {1, 0})).number, 0u);
  EXPECT_EQ(getOne({1, 3, 6, 1, 2, 1, 118, 1, 3, 1, 0}).number, kMaxClearedAlarms);
  // The model table is read-only.
  EXPECT_EQ(mibtest::set({{concat(kModelEntry, {10, 0, 1, 1}), mibtest::intValue(2)}}).errorStatus,
            errorStatus::notWritable);
  // An element that does not serve the view shows none of it.
  processElement().standardViews = 0;
  EXPECT_TRUE(walk(kAlarmMibRoot).bindings.empty());
  EXPECT_TRUE(walk(kItuRoot).bindings.empty());
}

TEST_F(AlarmViewsTest, ActiveAlarmsWalkByDateThenIndexAndEveryColumnDescribesThem) {
  fill();
  // Profile 1, whose first OTS port is 35.
  ASSERT_EQ(mibtest::set({{kSelector, mibtest::textValue("1")}}).errorStatus, 0);
  const std::vector<Arcs> order = {instanceOf(kWall, 2), instanceOf(kWall, 3),
                                   instanceOf(kWall + 75, 1)};
  for (uint32_t column : {4u, 11u, 14u}) {
    std::vector<Arcs> seen;
    for (const Binding& b : walk(concat(kActiveEntry, {column})).bindings) {
      seen.emplace_back(b.name.begin() + static_cast<long>(kActiveEntry.size()) + 1, b.name.end());
    }
    EXPECT_EQ(seen, order) << column;
  }
  // The alarm on ots1 (port 35): each column as a Get reads it.
  const Arcs first = order[0];
  struct Column {
    uint32_t column;
    uint8_t tag;
    uint32_t number;
    std::string bytes;
    Arcs arcs;
  };
  const Column columns[] = {
      {4, tag::kOctetString, 0, "", {}},
      {5, tag::kInteger, 1, "", {}},  // ipv4
      {6, tag::kOctetString, 0, std::string(4, '\0'), {}},
      {7, tag::kOctetString, 0, "", {}},
      {8, tag::kGauge32, 4, "", {}},
      {9, tag::kObjectId, 0, "", {1, 3, 6, 1, 2, 1, 118, 0, 2}},
      {10, tag::kObjectId, 0, "", concat(kIfIndex, {35})},
      {11,
       tag::kOctetString,
       0,
       std::string("ots1: ") + alarmTypeInfo(AlarmType::kLossOfSignal).description,
       {}},
      {12, tag::kObjectId, 0, "", {0, 0}},
      {13, tag::kObjectId, 0, "", concat(kModelEntry, {3, 0, 1, 2})},
      {14, tag::kObjectId, 0, "", concat(concat(kItuActiveEntry, {1}), first)},
  };
  for (const Column& c : columns) {
    SCOPED_TRACE(c.column);
    const Binding got = getOne(concat(concat(kActiveEntry, {c.column}), first));
    EXPECT_EQ(got.tag, c.tag);
    EXPECT_EQ(got.number, c.number);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(got.arcs, c.arcs);
  }
  // Instances that are not rows: another second, another index, too short,
  // too long.
  for (const Arcs& absent : {instanceOf(kWall + 1, 2), instanceOf(kWall, 1),
                             Arcs(first.begin(), first.end() - 1), concat(first, {0})}) {
    EXPECT_EQ(getOne(concat(concat(kActiveEntry, {13}), absent)).tag, tag::kNoSuchInstance)
        << dotted(absent);
  }
  // GetNext from within an instance lands on the next row.
  const Arcs partial = {0, 11, 7, 209, 9, 9, 1, 46, 41};
  EXPECT_EQ(getNext(concat(concat(kActiveEntry, {13}), partial)).name,
            concat(concat(kActiveEntry, {13}), order[2]));
  // The ITU columns have the same rows.
  const auto itu = walk(kItuActiveEntry).bindings;
  ASSERT_EQ(itu.size(), 4u * 3);
  EXPECT_EQ(itu[0].name, concat(concat(kItuActiveEntry, {1}), order[0]));
  EXPECT_EQ(itu[0].number, 2u);  // noChange
  EXPECT_EQ(itu[3].arcs, Arcs({0, 0}));
}

TEST_F(AlarmViewsTest, VariablesAreWhatTheNotificationCarries) {
  fill();
  // Rows (0, alarmActiveIndex, 1..4) by index; the value in the one column
  // of its type: sysUpTime's ticks, the other three object identifiers.
  const auto walked = byName(walk(kVariableEntry).bindings);
  EXPECT_EQ(walked.size(), 3u * (4 + 4 + 1 + 3));
  const Arcs alarm2 = instanceOf(kWall, 2);
  struct Row {
    uint32_t variable;
    Arcs id;
    uint32_t type;
  };
  const Row rows[] = {
      {1, {1, 3, 6, 1, 2, 1, 1, 3, 0}, 3},
      {2, {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}, 7},
      {3, concat(concat(kActiveEntry, {13}), alarm2), 7},
      {4, concat(concat(kActiveEntry, {10}), alarm2), 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.variable);
    const Arcs row = {0, 2, r.variable};
    EXPECT_EQ(walked.at(concat(concat(kVariableEntry, {2}), row)).arcs, r.id);
    EXPECT_EQ(walked.at(concat(concat(kVariableEntry, {3}), row)).number, r.type);
    EXPECT_EQ(walked.count(concat(concat(kVariableEntry, {6}), row)), r.variable == 1 ? 1u : 0u);
    EXPECT_EQ(walked.count(concat(concat(kVariableEntry, {10}), row)), r.variable == 1 ? 0u : 1u);
  }
  EXPECT_EQ(walked.at(concat(kVariableEntry, {6, 0, 2, 1})).number, 500u);
  EXPECT_EQ(walked.at(concat(kVariableEntry, {10, 0, 2, 2})).arcs,
            Arcs({1, 3, 6, 1, 2, 1, 118, 0, 2}));
  EXPECT_EQ(walked.at(concat(kVariableEntry, {10, 0, 2, 3})).arcs,
            concat(kModelEntry, {3, 0, 1, 2}));
  EXPECT_EQ(walked.at(concat(kVariableEntry, {10, 0, 2, 4})).arcs, concat(kIfIndex, {35}));
  // The first row by index is alarm 1's, whatever its date.
  EXPECT_EQ(walk(concat(kVariableEntry, {2})).bindings.front().name,
            concat(kVariableEntry, {2, 0, 1, 1}));
}

TEST_F(AlarmViewsTest, StatisticsCountTheListAndEachSeverity) {
  fill();
  const uint32_t expected[][2] = {{1, 3}, {2, 5}, {3, 600}, {4, 550}};
  for (const auto& [column, value] : expected) {
    EXPECT_EQ(getOne(concat(kStatsEntry, {column, 0})).number, value) << column;
  }
  EXPECT_EQ(getOne({1, 3, 6, 1, 2, 1, 118, 1, 2, 1, 0}).number, 600u);
  // Current: indeterminate, critical, major, minor, warning; then since start.
  const uint32_t itu[] = {0, 1, 1, 1, 0, 0, 2, 2, 1, 0};
  for (uint32_t column = 1; column <= 10; ++column) {
    EXPECT_EQ(getOne(concat(kItuStatsEntry, {column, 0})).number, itu[column - 1]) << column;
  }
}

TEST_F(AlarmViewsTest, ClearTableShowsTheElementsEntriesByDateThenIndex) {
  const ActiveAlarm los{
      .index = 7, .raisedWall = kWall - 300, .port = 35, .type = AlarmType::kLossOfSignal};
  const ActiveAlarm failure{.index = 4, .port = 1, .type = AlarmType::kTransmitterFailure};
  // Cleared later, listed first: the table goes by date.
  const uint32_t late = clearHistory.record(1, los, 900, kWall + 60);
  const uint32_t early = clearHistory.record(1, failure, 800, kWall);
  clearHistory.record(2, los, 900, kWall + 30);  // another element's
  const std::vector<Arcs> order = {instanceOf(kWall, early), instanceOf(kWall + 60, late)};
  std::vector<Arcs> seen;
  for (const Binding& b : walk(concat(kClearEntry, {10})).bindings) {
    seen.emplace_back(b.name.begin() + static_cast<long>(kClearEntry.size()) + 1, b.name.end());
  }
  EXPECT_EQ(seen, order);
  EXPECT_EQ(walk(kClearEntry).bindings.size(), 2u * 8);
  const Arcs second = order[1];
  EXPECT_EQ(getOne(concat(concat(kClearEntry, {7}), second)).arcs,
            Arcs({1, 3, 6, 1, 2, 1, 118, 0, 3}));
  EXPECT_EQ(getOne(concat(concat(kClearEntry, {8}), second)).arcs, concat(kIfIndex, {35}));
  EXPECT_EQ(getOne(concat(concat(kClearEntry, {10}), second)).arcs,
            concat(kModelEntry, {3, 0, 1, 1}));
  for (uint32_t index : {early, late}) {
    EXPECT_EQ(getOne(concat(concat(kClearEntry, {10}), instanceOf(kWall + 30, index))).tag,
              tag::kNoSuchInstance);
  }
  // GetNext from instances that name no date (month 13, day 31 of
  // September) goes on to the next real one.
  const Arcs column = concat(kClearEntry, {10});
  const auto leaves = [&](const Arcs& from) {
    const Arcs next = getNext(concat(column, from)).name;
    return !std::equal(column.begin(), column.end(), next.begin());
  };
  EXPECT_TRUE(leaves({0, 11, 7, 209, 13}));
  EXPECT_EQ(getNext(concat(column, {0, 11, 7, 209, 9, 8, 23, 59, 59, 0, '+', 0, 0, 9})).name,
            concat(column, order[0]));
  EXPECT_EQ(getNext(concat(column, order[0])).name, concat(column, order[1]));
  EXPECT_TRUE(leaves({0, 11, 7, 209, 9, 31}));
  EXPECT_EQ(getNext(concat(column, {0, 11, 7, 209, 9, 9, 1, 46})).name, concat(column, order[0]));
}

TEST(ClearHistoryTest, TheBoundEvictsTheOldestWhicheverElement) {
  ClearHistory history;
  const ActiveAlarm alarm;
  // Ten of element 1's clears, then element 2's, past the bound, each a
  // second after the one before.
  const uint32_t extra = 5;
  std::vector<uint32_t> first;
  for (uint32_t k = 1; k <= kMaxClearedAlarms + extra; ++k) {
    const uint32_t index = history.record(k <= 10 ? 1 : 2, alarm, k, 1000 + k);
    if (k <= 10) first.push_back(index);
  }
  EXPECT_EQ(history.size(), kMaxClearedAlarms);
  ClearedAlarm entry;
  // Element 1 keeps its last five, oldest first.
  for (uint32_t k = 1; k <= 10; ++k) {
    EXPECT_EQ(history.find(1, 1000 + k, first[k - 1], &entry), k > extra) << k;
  }
  ASSERT_TRUE(history.next(1, 0, 0, &entry));
  EXPECT_EQ(entry.clearedWall, 1000 + extra + 1);
  EXPECT_FALSE(history.next(1, 1010, first[9], &entry));
  // A new entry evicts the oldest left; forgetting an element frees its room.
  const uint32_t latest = history.record(2, alarm, 0, 5);
  EXPECT_FALSE(history.find(1, 1000 + extra + 1, first[extra], &entry));
  history.forget(1);
  EXPECT_FALSE(history.next(1, 0, 0, &entry));
  EXPECT_EQ(history.size(), kMaxClearedAlarms - 4);
  ASSERT_TRUE(history.next(2, 0, 0, &entry));  // the earliest clear comes first
  EXPECT_EQ(entry.clearedWall, 5);
  EXPECT_EQ(entry.index, latest);
}

}  // namespace
}  // namespace otnsim
