// The directives of the scenario the agent plays (agent/scenario.h).
#include <string>
#include <string_view>

#include "agent/config_directives.h"
#include "words/numbers.h"

namespace otnsim::config {
namespace {

bool doScenario(const Line& line) {
  if (!expectCount(line, 1, "FILE")) return false;
  // A quoted `""` passes the word count, so the empty name needs its own check.
  if (line.args[0].empty()) {
    *line.fault = "empty scenario file name";
    return false;
  }
  // Only the name is stored; the file is not opened here, so a missing one is no fault of this
  // line.
  line.settings->scenarioPath = line.args[0];
  return true;
}

bool doScenarioSeed(const Line& line) {
  if (!expectCount(line, 1, "seed")) return false;
  uint32_t seed = 0;
  // Decimal digits over the whole 32-bit range, 0 included; the setting is written only after the
  // parse succeeds.
  if (!parseDecimal(line.args[0], 0, 0xFFFFFFFFu, &seed)) {
    *line.fault = "bad seed " + shownWord(line.args[0]) + " (0 to 4294967295)";
    return false;
  }
  line.settings->scenarioSeed = seed;
  return true;
}

bool doScenarioStart(const Line& line) {
  if (!expectCount(line, 1, "held or now")) return false;
  // Both words are tested before anything is stored, since the assignment below would otherwise
  // read any other word as `now`.
  if (!sameWord(line.args[0], "held") && !sameWord(line.args[0], "now")) {
    *line.fault = "bad value " + shownWord(line.args[0]) + " for scenarioStart (held or now)";
    return false;
  }
  // `held` gives true and `now` gives false.
  line.settings->scenarioHeld = sameWord(line.args[0], "held");
  return true;
}

// A later line with the same directive replaces the earlier value, as each handler here assigns a
// single setting.
constexpr Directive kDirectives[] = {
    {"scenario", doScenario},
    {"scenarioSeed", doScenarioSeed},
    {"scenarioStart", doScenarioStart},
};

}  // namespace

std::span<const Directive> scenarioDirectives() {
  return kDirectives;
}

}  // namespace otnsim::config
