/*
 * Checks when a scenario's occurrences fall due, in what order they come out and how the random
 * ones are drawn. Text is parsed into a Scenario, a ScenarioSchedule is built on it with a seed,
 * and the schedule is emptied one occurrence at a time into plain records that can be compared
 * whole. Fixed seeds keep the statistical checks repeatable. The last test instead looks ahead in
 * a schedule without emptying it.
 */
#include "agent/scenario_schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace otnsim {
namespace {

constexpr int64_t kSecond = 1'000'000;

Scenario parsed(const std::string& text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(parseScenario(text, "s", &scenario, &error)) << error;
  return scenario;
}

// Every occurrence up to `limit`, as (time, file line, target).
struct Seen {
  int64_t time;
  uint32_t line;
  // Counts from 0 within the line's own range and is not an element number: a line on 11-20 gives
  // 0 to 9.
  uint64_t target;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> drain(const Scenario& scenario, uint64_t seed, size_t limit = 100'000) {
  ScenarioSchedule schedule(scenario, seed, 1000);
  std::vector<Seen> seen;
  while (!schedule.empty() && seen.size() < limit) {
    const ScenarioOccurrence o = schedule.take();
    seen.push_back({o.time, scenario.lines[o.lineIndex].line, o.target});
  }
  return seen;
}

TEST(ScenarioScheduleTest, OccurrencesComeInTimeOrderTiesInLineOrder) {
  const Scenario scenario = parsed(
      "every 10s from 5s until 35s repair 1\n"
      "at 15s repair 1\n"
      "at 0 repair 1\n"
      "at 15s repair 1\n");
  const std::vector<Seen> expected = {
      {0, 3, 0},
      {5 * kSecond, 1, 0},
      {15 * kSecond, 1, 0},
      {15 * kSecond, 2, 0},
      {15 * kSecond, 4, 0},
      {25 * kSecond, 1, 0},
      {35 * kSecond, 1, 0},
  };
  EXPECT_EQ(drain(scenario, 1), expected);
}

TEST(ScenarioScheduleTest, JitterDelaysEachOccurrenceWithinItsBound) {
  const Scenario scenario = parsed("every 10s jitter 3s until 1h repair 1\n");
  const std::vector<Seen> seen = drain(scenario, 7);
  // 3600 s / 10 s + 1 = 361: the first falls at 0 and the last at 1 h, where its delay does not
  // drop it.
  ASSERT_EQ(seen.size(), 361u);
  int64_t lateness = 0;
  for (size_t k = 0; k < seen.size(); ++k) {
    // Measured from the undelayed time k * 10 s, so delays that added up would fail here. The
    // jitter is shorter than the period, so the k-th taken is also the k-th due.
    const int64_t late = seen[k].time - int64_t(k) * 10 * kSecond;
    ASSERT_GE(late, 0);
    ASSERT_LE(late, 3 * kSecond);
    lateness += late;
  }
  // Spread over the bound, not stuck at one end.
  EXPECT_NEAR(double(lateness) / double(seen.size()), 1.5 * kSecond, 0.3 * kSecond);
}

TEST(ScenarioScheduleTest, RandomLinesArePoissonWithUniformTargets) {
  const Scenario scenario = parsed("random 5/s until 1h reboot on 11-20\n");
  const std::vector<Seen> seen = drain(scenario, 1);
  // 18,000 expected; the count of a Poisson process has a deviation of 134.
  EXPECT_NEAR(double(seen.size()), 18'000, 700);
  std::map<uint64_t, int> perTarget;
  int64_t previous = 0;
  for (const Seen& s : seen) {
    ASSERT_GT(s.time, previous);
    ASSERT_LE(s.time, 3600 * kSecond);
    previous = s.time;
    ++perTarget[s.target];
  }
  ASSERT_EQ(perTarget.size(), 10u);
  for (const auto& [target, count] : perTarget) {
    EXPECT_LT(target, 10u);
    // About 1,800 are expected for each target with a deviation of about 40, so 250 leaves wide
    // room.
    EXPECT_NEAR(count, double(seen.size()) / 10, 250) << "target " << target;
  }
}

TEST(ScenarioScheduleTest, DrawsFollowTheSeedAndTheirOwnLineOnly) {
  const std::string randomLine = "random 2/s until 10m cut on 1-500\n";
  const Scenario alone = parsed("at 1s repair 1\n" + randomLine);
  const std::vector<Seen> first = drain(alone, 42);
  EXPECT_EQ(drain(alone, 42), first) << "the same seed draws the same";
  EXPECT_NE(drain(alone, 43), first) << "another seed draws otherwise";

  // Another random line in between leaves this line's draws as they were.
  const Scenario crowded =
      parsed("at 1s repair 1\n" + randomLine + "random 9/s until 10m cut on 1-500\n");
  std::vector<Seen> own;
  for (const Seen& s : drain(crowded, 42)) {
    if (s.line != 3) own.push_back(s);
  }
  EXPECT_EQ(own, first);
}

TEST(ScenarioScheduleTest, UpcomingListsWithoutTaking) {
  const Scenario scenario = parsed("every 1s repair 1\nat 500ms repair 1\nat 3s repair 1\n");
  ScenarioSchedule schedule(scenario, 1, 10);
  const std::vector<ScenarioOccurrence> next = schedule.upcoming(2);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].time, 0);
  EXPECT_EQ(next[1].time, 500'000);
  EXPECT_EQ(schedule.next().time, 0) << "nothing was taken";
  EXPECT_EQ(schedule.upcoming(10).size(), 3u) << "one pending occurrence per line";
}

}  // namespace
}  // namespace otnsim
