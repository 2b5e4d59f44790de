/*
 * Checks the reading of scenario files: times, timing options, actions with their targets,
 * refusals and size limits, and the numbering of the targets in a range. Most tests walk a table
 * of short scripts, parse each and compare the resulting line or the start of the error message.
 * The parser reports through its return value and an error string, and a refused text must leave
 * the caller's scenario as it was. The last test builds its targets by hand, without the parser.
 */
#include "agent/scenario.h"

#include <gtest/gtest.h>

#include <string>

namespace otnsim {
namespace {

constexpr int64_t kSecond = 1'000'000;

using Kind = ScenarioTargets::Kind;

TEST(ScenarioTest, TimesTakeTheirUnitExactly) {
  struct Case {
    const char* text;
    bool accepted;
    int64_t micros;
  };
  // Zero needs no unit, but 10 does. The largest time is 8784 h, which is 366 days, and one hour
  // more is refused. 0.1s must give exactly 100,000 microseconds, though 0.1 has no exact binary
  // form.
  const Case cases[] = {
      {"0", true, 0},
      {"250ms", true, 250'000},
      {"1.5s", true, 1'500'000},
      {"0.1s", true, 100'000},
      {"2m", true, 120 * kSecond},
      {"24h", true, 86'400 * kSecond},
      {"0.000001s", true, 1},
      {"8784h", true, kMaxScenarioMicros},
      {"8785h", false, 0},
      {"10", false, 0},   // no unit
      {"s", false, 0},    // no number
      {"1.s", false, 0},  // no decimals after the point
      {"-1s", false, 0},
      {"1.0000001s", false, 0},  // finer than a microsecond
      {"1d", false, 0},
      {"1 s", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No accepted time is negative, so finding -7 afterwards shows that a refusal wrote nothing.
    int64_t micros = -7;
    EXPECT_EQ(parseScenarioTime(c.text, &micros), c.accepted);
    EXPECT_EQ(micros, c.accepted ? c.micros : -7);
  }
}

// One line read alone.
ScenarioLine lineOf(const std::string& text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(parseScenario(text, "s.scn", &scenario, &error)) << error;
  EXPECT_EQ(scenario.lines.size(), 1u);
  // EXPECT goes on after a failure, so an empty result must not be indexed; a default line lets
  // the caller continue.
  return scenario.lines.empty() ? ScenarioLine{} : scenario.lines[0];
}

TEST(ScenarioTest, TimingsReadTheirOptionsInAnyOrder) {
  struct Case {
    const char* text;
    ScenarioTiming timing;
    // In microseconds. An 'until' of -1 means that none was given, while a missing 'from' reads as
    // 0.
    int64_t from, until, period, jitter;
    double rate;
  };
  // Rates are kept per second: 30/m is 30 / 60 = 0.5 and 36/h is 36 / 3600 = 0.01. The options may
  // come in any order, and the keywords in upper or lower case.
  const Case cases[] = {
      {"at 10s repair 3", ScenarioTiming::kAt, 10 * kSecond, -1, 0, 0, 0},
      {"every 1m repair 3", ScenarioTiming::kEvery, 0, -1, 60 * kSecond, 0, 0},
      {"every 10s jitter 2s from 1m until 1h repair 3", ScenarioTiming::kEvery, 60 * kSecond,
       3600 * kSecond, 10 * kSecond, 2 * kSecond, 0},
      {"EVERY 10s until 1h FROM 1m repair 3", ScenarioTiming::kEvery, 60 * kSecond, 3600 * kSecond,
       10 * kSecond, 0, 0},
      {"random 2/s repair ON 1-5", ScenarioTiming::kRandom, 0, -1, 0, 0, 2},
      {"random 30/m from 5s repair on 1-5", ScenarioTiming::kRandom, 5 * kSecond, -1, 0, 0, 0.5},
      {"random 36/h until 1h repair on 1-5", ScenarioTiming::kRandom, 0, 3600 * kSecond, 0, 0,
       0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ScenarioLine line = lineOf(c.text);
    EXPECT_EQ(line.timing, c.timing);
    EXPECT_EQ(line.from, c.from);
    EXPECT_EQ(line.until, c.until);
    EXPECT_EQ(line.period, c.period);
    EXPECT_EQ(line.jitter, c.jitter);
    EXPECT_DOUBLE_EQ(line.ratePerSecond, c.rate);
    EXPECT_EQ(line.action.verb, ScenarioVerb::kRepair);
  }
}

TEST(ScenarioTest, ActionsReadTheirTargetsAndArguments) {
  struct Case {
    const char* action;
    ScenarioVerb verb;
    Kind kind;
    uint64_t firstLink, lastLink;
    // A first element of 1 with a last of 0 is the default and stands for the whole network, as
    // 'reboot all' shows. Rows that name links by number carry the same pair only because nothing
    // has set it; the fields a kind does not use are compared too.
    uint32_t firstElement, lastElement, firstPort, lastPort;
  };
  // 'cut 7' names a link by its number and 'cut 4:35' by one of its ends, so one verb can give two
  // kinds of target. 'clear faults' is a single verb of two words.
  const Case cases[] = {
      {"cut 7", ScenarioVerb::kCut, Kind::kLinkIds, 7, 7, 1, 0, 0, 0},
      {"cut 1-20 forward", ScenarioVerb::kCut, Kind::kLinkIds, 1, 20, 1, 0, 0, 0},
      {"cut 4:35", ScenarioVerb::kCut, Kind::kLinkEnds, 0, 0, 4, 4, 35, 35},
      {"repair 1-9:35", ScenarioVerb::kRepair, Kind::kLinkEnds, 0, 0, 1, 9, 35, 35},
      {"degrade 2:35-36 4.5", ScenarioVerb::kDegrade, Kind::kPorts, 0, 0, 2, 2, 35, 36},
      {"restore 2:35", ScenarioVerb::kRestore, Kind::kPorts, 0, 0, 2, 2, 35, 35},
      {"fail 3:1", ScenarioVerb::kFail, Kind::kPorts, 0, 0, 3, 3, 1, 1},
      {"admin 3:1 down", ScenarioVerb::kAdmin, Kind::kPorts, 0, 0, 3, 3, 1, 1},
      {"reboot 5 30", ScenarioVerb::kReboot, Kind::kElements, 0, 0, 5, 5, 0, 0},
      {"reboot all", ScenarioVerb::kReboot, Kind::kElements, 0, 0, 1, 0, 0, 0},
      {"fault 1-3 drop 10", ScenarioVerb::kFault, Kind::kElements, 0, 0, 1, 3, 0, 0},
      {"clock 2 rate 2", ScenarioVerb::kClock, Kind::kElements, 0, 0, 2, 2, 0, 0},
      {"clear faults 1-3", ScenarioVerb::kClearFaults, Kind::kElements, 0, 0, 1, 3, 0, 0},
      {"notify 4 warmstart", ScenarioVerb::kNotify, Kind::kElements, 0, 0, 4, 4, 0, 0},
      {"storm 1-100 linkDown 500 2", ScenarioVerb::kStorm, Kind::kElements, 0, 0, 1, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const ScenarioAction action = lineOf(std::string("at 1s ") + c.action).action;
    EXPECT_EQ(action.verb, c.verb);
    EXPECT_EQ(action.targets.kind, c.kind);
    EXPECT_EQ(action.targets.firstLink, c.firstLink);
    EXPECT_EQ(action.targets.lastLink, c.lastLink);
    EXPECT_EQ(action.targets.firstElement, c.firstElement);
    EXPECT_EQ(action.targets.lastElement, c.lastElement);
    EXPECT_EQ(action.targets.firstPort, c.firstPort);
    EXPECT_EQ(action.targets.lastPort, c.lastPort);
  }
  // The arguments beyond the target.
  EXPECT_EQ(lineOf("at 0 cut 1 backward").action.direction, CutDirection::kBackward);
  EXPECT_EQ(lineOf("at 0 cut 1").action.direction, CutDirection::kBoth);
  EXPECT_EQ(lineOf("at 0 degrade 1:35 4.5").action.lossCentiDb, 450u);
  EXPECT_TRUE(lineOf("at 0 admin 1:35 DOWN").action.down);
  EXPECT_FALSE(lineOf("at 0 admin 1:35 up").action.down);
  EXPECT_EQ(lineOf("at 0 reboot 1 30").action.rebootSeconds, 30u);
  EXPECT_EQ(lineOf("at 0 reboot 1").action.rebootSeconds, 0u);
  // The words are kept as text, numbers included, although the parser already refuses an unknown
  // fault name.
  EXPECT_EQ(lineOf("at 0 fault 1 delay 200 50").action.faultWords,
            (std::vector<std::string>{"delay", "200", "50"}));
  const ClockChange clock = lineOf("at 0 clock 1 offset -100").action.clock;
  EXPECT_EQ(clock.action, ClockAction::kOffset);
  EXPECT_EQ(clock.argument, -100);
  // The name is matched without regard to case and stored in its own spelling, not as it was
  // typed.
  EXPECT_EQ(lineOf("at 0 notify 1 COLDSTART").action.name, "coldStart");
  const ScenarioAction storm = lineOf("at 0 storm 1-10 alarmActiveState 2000 3").action;
  EXPECT_EQ(storm.name, "alarmActiveState");
  EXPECT_EQ(storm.stormRate, 2000u);
  EXPECT_EQ(storm.stormSeconds, 3u);
  // A random line's target comes after ON, of the kind its verb takes.
  const ScenarioAction drawn = lineOf("random 1/s degrade 6 ON 1-1000:35").action;
  EXPECT_EQ(drawn.targets.kind, Kind::kPorts);
  EXPECT_EQ(drawn.targets.lastElement, 1000u);
  // The target of a random line is not read before ON, so the word after the verb is already the
  // loss: 6 dB, or 600 hundredths.
  EXPECT_EQ(drawn.lossCentiDb, 600u);
  EXPECT_EQ(lineOf("random 1/s reboot 10 on all").action.rebootSeconds, 10u);
}

TEST(ScenarioTest, BadLinesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error;  // how the message starts
  };
  const Case cases[] = {
      {"at 1s repair 1\nsoon 1s repair 1", "s.scn:2: unknown timing 'soon'"},
      {"at 1 repair 1", "s.scn:1: expected 'at TIME ACTION'"},
      {"at 1s", "s.scn:1: missing action"},
      {"at 1s explode 3", "s.scn:1: unknown action 'explode'"},
      {"at 1s clear 3", "s.scn:1: expected 'clear faults ELEMENTS'"},
      {"at 1s clearFaults 3", "s.scn:1: unknown action 'clearFaults'"},
      {"at 1s cut", "s.scn:1: missing LINK after 'cut'"},
      {"at 1s cut x", "s.scn:1: bad link 'x'"},
      {"at 1s cut 5-2", "s.scn:1: bad link '5-2'"},
      {"at 1s cut 1 sideways", "s.scn:1: bad direction 'sideways'"},
      {"at 1s cut 1 both now", "s.scn:1: extra word after 'cut'"},
      {"at 1s repair 1 now", "s.scn:1: extra word after 'repair'"},
      {"at 1s degrade 1 3", "s.scn:1: bad port '1'"},
      {"at 1s degrade 1:70000 3", "s.scn:1: bad port '1:70000'"},
      {"at 1s degrade 1:1", "s.scn:1: missing DB after 'degrade'"},
      {"at 1s degrade 1:1 100.01", "s.scn:1: bad loss '100.01'"},
      {"at 1s admin 1:1 sideways", "s.scn:1: bad state 'sideways'"},
      {"at 1s reboot 1 3601", "s.scn:1: bad seconds '3601'"},
      {"at 1s reboot x", "s.scn:1: bad element range 'x'"},
      {"at 1s fault 1 explode", "s.scn:1: unknown fault 'explode'"},
      {"at 1s clock 1 frezee", "s.scn:1: unknown clock action 'frezee'"},
      {"at 1s notify 1 hello", "s.scn:1: unknown notification 'hello'"},
      {"at 1s storm 1 linkDown 0 1", "s.scn:1: bad rate '0'"},
      {"at 1s storm 1 linkDown 10 86401", "s.scn:1: bad seconds '86401'"},
      {"at 1s storm 1 linkDown 10", "s.scn:1: missing NAME RATE SECONDS"},
      {"every 0.5ms repair 1", "s.scn:1: expected 'every PERIOD"},
      {"every 1s jitter 2s repair 1", "s.scn:1: the jitter is longer than the period"},
      {"every 1s from 1m until 1s repair 1", "s.scn:1: 'until' comes before 'from'"},
      {"every 1s from soon repair 1", "s.scn:1: bad time 'soon' after 'from'"},
      {"random 2 repair on 1", "s.scn:1: expected 'random RATE/s"},
      {"random 0/s repair on 1", "s.scn:1: expected 'random RATE/s"},
      {"random 10001/s repair on 1", "s.scn:1: expected 'random RATE/s"},
      {"random 1/s repair 1", "s.scn:1: expected 'random RATE/s ACTION ON TARGETS'"},
      {"random 1/s repair 1 on 1", "s.scn:1: extra word after 'repair'"},
      {"random 1/s degrade 3 on 5", "s.scn:1: bad port '5'"},
      {"at 1s notify \"cold", "s.scn:1: unterminated quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scenario scenario;
    scenario.fileName = "before";
    std::string error;
    EXPECT_FALSE(parseScenario(c.text, "s.scn", &scenario, &error));
    // Only the start is compared, so the table can cut the longer usage messages short.
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    EXPECT_EQ(scenario.fileName, "before") << "a refusal leaves the scenario alone";
  }
}

TEST(ScenarioTest, CommentsAndBlankLinesKeepTheLineNumbers) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(parseScenario("# a day\n\nat 1s cut 1  # the first\n  \nat 2s repair 1\n", "d",
                            &scenario, &error))
      << error;
  ASSERT_EQ(scenario.lines.size(), 2u);
  EXPECT_EQ(scenario.lines[0].line, 3u);
  EXPECT_EQ(scenario.lines[1].line, 5u);
}

TEST(ScenarioTest, BoundsAreRefusedWhereTheyArePassed) {
  std::string error;
  Scenario scenario;
  // One long comment is a single line without an action, so only the byte limit can refuse it.
  EXPECT_FALSE(parseScenario(std::string(kMaxScenarioBytes + 1, '#'), "big", &scenario, &error));
  EXPECT_EQ(error, "big: file too large (more than 1 MiB)");

  // Blank lines count too, and the error names the first line past the limit.
  std::string lines(kMaxScenarioLines + 1, '\n');
  EXPECT_FALSE(parseScenario(lines, "long", &scenario, &error));
  EXPECT_EQ(error, "long:" + std::to_string(kMaxScenarioLines + 1) + ": more than " +
                       std::to_string(kMaxScenarioLines) + " lines");

  std::string actions;
  // The loop runs to the limit inclusive and so writes one action too many.
  for (size_t i = 0; i <= kMaxScenarioActions; ++i) actions += "at 1s repair 1\n";
  EXPECT_FALSE(parseScenario(actions, "many", &scenario, &error));
  EXPECT_EQ(error, "many:" + std::to_string(kMaxScenarioActions + 1) + ": more than " +
                       std::to_string(kMaxScenarioActions) + " actions");
  // Without its last line the text holds exactly kMaxScenarioActions actions, which is still
  // accepted. This works only while such a text stays within the byte and line limits.
  actions.resize(actions.size() - std::string("at 1s repair 1\n").size());
  EXPECT_TRUE(parseScenario(actions, "many", &scenario, &error)) << error;
}

TEST(ScenarioTest, TargetsAreCountedAndEnumeratedInOrder) {
  ScenarioTargets ports;
  ports.kind = Kind::kPorts;
  ports.firstElement = 3;
  ports.lastElement = 4;
  ports.firstPort = 35;
  ports.lastPort = 37;
  // 2 elements times 3 ports; the network's size, 10, plays no part when the range is explicit.
  ASSERT_EQ(ports.count(10), 6u);
  const uint32_t expected[][2] = {{3, 35}, {3, 36}, {3, 37}, {4, 35}, {4, 36}, {4, 37}};
  for (uint64_t k = 0; k < 6; ++k) {
    // The port runs fastest: k = 4 is 4 / 3 = 1 element on and 4 % 3 = 1 port on, which gives
    // 4:36.
    const ScenarioTarget t = targetAt(ports, k, 1);
    EXPECT_EQ(t.element, expected[k][0]);
    EXPECT_EQ(t.port, expected[k][1]);
  }
  ScenarioTargets all;  // every element of a network numbered from 101
  // With no range set, the count is the network's own size, and the index is added to its first
  // element number: 101 + 49 = 150.
  EXPECT_EQ(all.count(50), 50u);
  EXPECT_EQ(targetAt(all, 0, 101).element, 101u);
  EXPECT_EQ(targetAt(all, 49, 101).element, 150u);
  ScenarioTargets links;
  links.kind = Kind::kLinkIds;
  links.firstLink = 5;
  links.lastLink = 9;
  // Links 5 to 9 are 5 targets whatever size is passed in, and index 4 gives 5 + 4 = 9.
  EXPECT_EQ(links.count(1), 5u);
  EXPECT_EQ(targetAt(links, 4, 1).link, 9u);
}

}  // namespace
}  // namespace otnsim
