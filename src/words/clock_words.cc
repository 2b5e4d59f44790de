/*
 * Turns the words of a clock change into an action and an integer argument. The action is looked
 * up in one table, which also says whether an argument must follow; the argument is then
 * range-checked and scaled to whole units. Errors come back as text, and outputs are written last.
 */
#include "words/clock_words.h"

#include <cmath>

#include "words/numbers.h"

namespace otnsim {
namespace {

struct ActionWord {
  const char* word;
  ClockAction action;
  bool takesArgument;
};
constexpr ActionWord kActions[] = {
    {"offset", ClockAction::kOffset, true},
    {"freeze", ClockAction::kFreeze, false},
    {"run", ClockAction::kRun, false},
    {"rate", ClockAction::kRate, true},
};

// Returns a pointer into the constant table, or nullptr for an unknown word.
const ActionWord* actionNamed(std::string_view word) {
  for (const ActionWord& a : kActions) {
    if (sameWord(word, a.word)) return &a;
  }
  return nullptr;
}

}  // namespace

std::string checkClockAction(std::string_view word) {
  if (actionNamed(word) != nullptr) return {};
  return "unknown clock action " + shownWord(word) + " (offset, freeze, run or rate)";
}

std::string parseClockChange(const std::vector<std::string>& words, ClockChange* change) {
  if (words.empty()) return "missing clock action (offset, freeze, run or rate)";
  const std::string& word = words[0];
  const ActionWord* action = actionNamed(word);
  // The lookup has just failed, so this returns the message and never "".
  if (action == nullptr) return checkClockAction(word);
  if (!action->takesArgument) {
    if (words.size() != 1) return "extra word after '" + std::string(action->word) + "'";
    *change = {action->action, 0};
    return {};
  }
  if (words.size() != 2) return "expected one argument after '" + std::string(action->word) + "'";
  if (action->action == ClockAction::kOffset) {
    int64_t ticks = 0;
    if (!parseSignedDecimal(words[1], -4294967295LL, 4294967295LL, &ticks)) {
      return "bad tick count " + shownWord(words[1]) + " (-4294967295 to 4294967295)";
    }
    *change = {ClockAction::kOffset, ticks};
    return {};
  }
  // Whatever takes an argument and is not offset is read as a rate here; another such action needs
  // its own branch above. "rate 1.5" is stored as 1500, and the smallest, 0.001, as 1.
  double factor = 0;
  if (!parseFraction(words[1], 0.001, 1000, &factor)) {
    return "bad rate " + shownWord(words[1]) + " (0.001 to 1000)";
  }
  *change = {ClockAction::kRate, std::llround(factor * 1000)};
  return {};
}

// Rounds to the nearest millionth: 2.5 gives 2500000. The largest factor gives 10000000000, which
// needs more than 32 bits.
std::string parseTimeRate(std::string_view word, uint64_t* millionths) {
  double factor = 0;
  if (!parseFraction(word, 0.01, 10000, &factor)) {
    return "bad time rate " + shownWord(word) + " (0.01 to 10000)";
  }
  *millionths = static_cast<uint64_t>(std::llround(factor * 1e6));
  return {};
}

}  // namespace otnsim
