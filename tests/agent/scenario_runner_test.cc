// The scenario's thread in process, on a network of three elements without
// links: clock changes are the actions, as each leaves a mark (the uptime
// offset) that counts how often it was applied. Also run under
// ThreadSanitizer (label threads): control requests meet the thread.
#include "agent/scenario_runner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "agent/network.h"
#include "agent/network_events.h"

namespace otnsim {
namespace {

class ScenarioRunnerTest : public testing::Test {
 protected:
  void SetUp() override {
    resetProcessElement();
    network_.create({3, ElementAddressing::kAddress, IpAddress(htonl(0x7F000001)), 1161}, start_);
    network_.start(start_);
    networkEvents.attach(&network_, &start_);
    scenarioRunner.attach(&network_, start_);
  }
  void TearDown() override {
    scenarioRunner.reset();
    networkEvents.reset();
    resetProcessElement();
  }

  void load(const std::string& text, bool held = false) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(parseScenario(text, "s", &scenario, &error)) << error;
    ASSERT_TRUE(scenarioRunner.load(std::move(scenario), 1, held, false, &error)) << error;
  }

  // The status once the scenario has finished (a failure after 10 s).
  ScenarioStatus finished() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ScenarioStatus status = scenarioRunner.status(0);
    while (status.state != ScenarioState::kFinished &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      status = scenarioRunner.status(0);
    }
    EXPECT_EQ(status.state, ScenarioState::kFinished);
    return status;
  }

  uint32_t offset(uint32_t number) {
    return network_.read(ElementIndex(number - 1),
                         [](ElementState& element) { return element.uptimeOffset; });
  }

  ElementStart start_;
  Network network_;
};

TEST_F(ScenarioRunnerTest, EveryOccurrenceIsAppliedOnceToEachOfItsTargets) {
  load(
      "every 10ms until 100ms clock 2 offset 1\n"
      "at 50ms clock 1-3 offset 1000\n"
      "random 200/s until 100ms clock offset 7 ON 1-3\n");
  const ScenarioStatus status = finished();
  const uint64_t drawn = status.counts.occurrences - 12;
  EXPECT_GT(drawn, 0u);
  EXPECT_EQ(status.counts.applied[static_cast<int>(ScenarioVerb::kClock)], 11 + 3 + drawn);
  EXPECT_EQ(status.counts.refused, 0u);
  EXPECT_EQ(offset(1) + offset(2) + offset(3), 11 + 3000 + 7 * drawn);
  EXPECT_EQ((offset(2) - 1011) % 7, 0u);
}

TEST_F(ScenarioRunnerTest, PausesAndResumesLoseAndRepeatNothing) {
  load("every 1ms until 300ms clock 1 offset 1\n", /*held=*/true);
  std::string error;
  ASSERT_EQ(scenarioRunner.start(&error), 200) << error;
  for (int i = 0; i < 50; ++i) {
    if (scenarioRunner.pause(&error) != 200) break;  // finished meanwhile
    const int64_t paused = scenarioRunner.status(3).time;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(scenarioRunner.status(3).time, paused) << "a paused scenario's time stands still";
    ASSERT_EQ(scenarioRunner.resume(&error), 200) << error;
  }
  const ScenarioStatus status = finished();
  EXPECT_EQ(status.counts.occurrences, 301u);
  EXPECT_EQ(offset(1), 301u);
  EXPECT_EQ(scenarioRunner.pause(&error), 409);
  EXPECT_EQ(error, "the scenario is finished, not running");
}

TEST_F(ScenarioRunnerTest, TargetsAreCheckedAtLoadAndRefusalsCountedAtPlay) {
  Scenario scenario;
  std::string error;
  uint32_t line = 0;
  ASSERT_TRUE(parseScenario("at 0 clock 1 offset 1\nat 0 cut 1\n", "s", &scenario, &error));
  EXPECT_FALSE(scenarioRunner.load(scenario, 1, false, false, &error, &line));
  EXPECT_EQ(error, "s:2: no link 1 (the network has 0)");
  EXPECT_EQ(line, 2u);
  ASSERT_TRUE(parseScenario("at 0 reboot 2-4\n", "s", &scenario, &error));
  EXPECT_FALSE(scenarioRunner.load(scenario, 1, false, false, &error, &line));
  EXPECT_EQ(error, "s:1: no element 4 (the network has 1 to 3)");
  EXPECT_EQ(scenarioRunner.status(0).state, ScenarioState::kNone);

  // An end that is not linked is refused when it plays; the rest goes on.
  load("at 0 cut 2:35\nat 10ms clock 3 offset 5\n");
  const ScenarioStatus status = finished();
  EXPECT_EQ(status.counts.refused, 1u);
  EXPECT_TRUE(status.lastRefusal.starts_with("s:1: ")) << status.lastRefusal;
  EXPECT_EQ(offset(3), 5u);

  // A process that plays part of a larger network acts on its own elements
  // of a range and on no others.
  scenarioRunner.attach(&network_, start_, /*partOfLarger=*/true);
  load("at 0 clock 2-9 offset 3\n");
  const ScenarioStatus part = finished();
  EXPECT_EQ(part.counts.applied[static_cast<int>(ScenarioVerb::kClock)], 2u);
  EXPECT_EQ(part.counts.refused, 0u);
  EXPECT_EQ(offset(3), 8u);
}

}  // namespace
}  // namespace otnsim
