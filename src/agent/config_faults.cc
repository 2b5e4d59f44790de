// The directives of faults and clock changes.
#include <string>
#include <string_view>
#include <vector>

#include "agent/config_directives.h"
#include "words/clock_words.h"
#include "words/fault_words.h"
#include "words/numbers.h"

namespace otnsim::config {
namespace {

bool doFault(const Line& line) {
  // Two words are the minimum; how many more a kind takes is left to addFault.
  if (line.count < 2) {
    *line.fault = "missing ELEMENTS KIND after " + shownWord(line.name);
    return false;
  }
  FaultRule rule;
  if (std::string fault = parseRuleRange(line.args[0], &rule.range, 1, kMaxElements);
      !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  // Copied because line.args points into the word list of parseLine, which ends with the line.
  // With count 3 the rule keeps args[1] and args[2].
  rule.words.assign(line.args + 1, line.args + line.count);
  // A throwaway target: addFault runs here to check the words, so a mistake is reported with this
  // line's origin. The rule stores the words, not the result of this trial.
  ElementFaults trial;
  if (std::string fault = addFault(rule.words, &trial); !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  rule.origin = line.origin;
  // Rules are appended, so several fault lines add up and keep the order of the file.
  line.settings->faults.push_back(std::move(rule));
  return true;
}

bool doFaultSeed(const Line& line) {
  if (!expectCount(line, 1, "seed")) return false;
  uint32_t seed = 0;
  // Parsed into a local, so the setting changes only when the whole word is a number in range.
  if (!parseDecimal(line.args[0], 0, 0xFFFFFFFFu, &seed)) {
    *line.fault = "bad seed " + shownWord(line.args[0]) + " (0 to 4294967295)";
    return false;
  }
  line.settings->faultSeed = seed;
  return true;
}

bool doClock(const Line& line) {
  if (line.count < 2) {
    *line.fault = "missing ELEMENTS ACTION after " + shownWord(line.name);
    return false;
  }
  ClockRule rule;
  if (std::string fault = parseRuleRange(line.args[0], &rule.range, 1, kMaxElements);
      !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  // parseClockChange takes a vector, hence the copy of the words after ELEMENTS. Unlike a fault
  // rule, a clock rule keeps the parsed change and not its words.
  const std::vector<std::string> words(line.args + 1, line.args + line.count);
  if (std::string fault = parseClockChange(words, &rule.change); !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  rule.origin = line.origin;
  // Appended in file order, as the fault rules are.
  line.settings->clocks.push_back(std::move(rule));
  return true;
}

// timeRate FACTOR: the network clock's speed (0.01 to 10000).
bool doTimeRate(const Line& line) {
  if (!expectCount(line, 1, "FACTOR")) return false;
  if (std::string fault = parseTimeRate(line.args[0], &line.settings->timeRate); !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  return true;
}

constexpr Directive kDirectives[] = {
    {"fault", doFault},
    {"faultSeed", doFaultSeed},
    {"clock", doClock},
    {"timeRate", doTimeRate},
};

}  // namespace

std::span<const Directive> faultDirectives() {
  return kDirectives;
}

}  // namespace otnsim::config
