// The words of a clock change, as a `clock ELEMENTS ACTION [ARG]` line of
// the configuration file writes them after the ELEMENTS (and the control
// API's PUT .../clock as JSON): offset TICKS, freeze, run or rate FACTOR.
// Actions take any case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uptime_clock.h"
#include "words/element_words.h"

namespace otnsim {

struct ClockChange {
  ClockAction action = ClockAction::kRun;
  int64_t argument = 0;  // ticks for kOffset, thousandths for kRate
};

// "" when `word` is one of the four actions (any case), else the message
// that names it and the four.
std::string checkClockAction(std::string_view word);

// Reads ACTION [ARG] into *change. Returns "" or what is wrong (an unknown
// action is named with the four there are), leaving *change as it was.
std::string parseClockChange(const std::vector<std::string>& words, ClockChange* change);

// Reads the FACTOR of `timeRate` (and --time-rate): a decimal fraction from
// 0.01 to 10000, into millionths (engine/uptime_clock.h's kRealTimeRate is
// 1). Returns "" or what is wrong, leaving *millionths as it was.
std::string parseTimeRate(std::string_view word, uint64_t* millionths);

// A clock change for a range of elements, as a configuration line gives it;
// `origin` names the line (FILE:LINE).
struct ClockRule {
  RuleRange range;
  ClockChange change;
  std::string origin;
};

}  // namespace otnsim
