// The routes that give elements faults, change their clocks and switch their
// standard answers.
#include <memory>
#include <string>
#include <vector>

#include "agent/element_factory.h"
#include "agent/fault_hooks.h"
#include "control/routes.h"
#include "engine/uptime_clock.h"
#include "words/clock_words.h"
#include "words/compliance_words.h"
#include "words/fault_words.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

// The words of one fault or clock line, split at blanks.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  size_t start = text.find_first_not_of(' ');
  while (start != std::string::npos) {
    const size_t end = text.find(' ', start);
    words.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  }
  return words;
}

}  // namespace

// {"faults": ["delay 2000 100", "drop 10", ...]}: the elements' faults become
// exactly these, each written as a fault line of the configuration is after
// its ELEMENTS; [] removes them all.
void putFaults(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  if (!onlyMembers(call.body, {"faults"}, "the body", response)) return;
  const Json& list = call.body.contains("faults") ? call.body["faults"] : Json();
  if (!list.is_array()) {
    answerError(response, 400, "\"faults\" must be an array of fault lines such as \"drop 10\"");
    return;
  }
  ElementFaults faults;
  for (const Json& line : list) {
    if (!line.is_string()) {
      answerError(response, 400, "each fault must be a string such as \"delay 2000 100\"");
      return;
    }
    if (std::string fault = addFault(wordsOf(line.get<std::string>()), &faults); !fault.empty()) {
      answerError(response, 400, fault);
      return;
    }
  }
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    onElement(call.context, number, [&](ElementState& element) {
      if (list.empty()) {
        element.faults.reset();
        return;
      }
      auto own = std::make_unique<ElementFaults>(faults);
      own->random = faultRandomSeed(call.context.start.faultSeed, element.number);
      element.faults = std::move(own);
    });
    outcome.succeeded();
  }
  outcome.answer(response);
}

void deleteFaults(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    onElement(call.context, number, [](ElementState& element) { element.faults.reset(); });
    outcome.succeeded();
  }
  outcome.answer(response);
}

// {"action": "offset", "ticks": -100} | {"action": "freeze"} | {"action":
// "run"} | {"action": "rate", "factor": 1000}.
void putClock(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  if (!onlyMembers(call.body, {"action", "ticks", "factor"}, "the clock change", response)) {
    return;
  }
  const Json& action = call.body.contains("action") ? call.body["action"] : Json();
  if (!action.is_string()) {
    answerError(response, 400, "\"action\" must be offset, freeze, run or rate");
    return;
  }
  std::vector<std::string> words = {action.get<std::string>()};
  if (std::string unknown = checkClockAction(words[0]); !unknown.empty()) {
    answerError(response, 400, unknown);
    return;
  }
  const char* argument = sameWord(words[0], "offset") ? "ticks"
                         : sameWord(words[0], "rate") ? "factor"
                                                      : nullptr;
  for (const char* name : {"ticks", "factor"}) {
    if (call.body.contains(name) && (argument == nullptr || std::string(name) != argument)) {
      answerError(response, 400, std::string("\"") + name + "\" does not go with " + words[0]);
      return;
    }
  }
  if (argument != nullptr) {
    const Json& value = call.body.contains(argument) ? call.body[argument] : Json();
    if (!value.is_number()) {
      answerError(response, 400, std::string("\"") + argument + "\" must be a number");
      return;
    }
    words.push_back(value.is_number_integer() ? std::to_string(value.get<int64_t>())
                                              : std::to_string(value.get<double>()));
  }
  ClockChange change;
  if (std::string fault = parseClockChange(words, &change); !fault.empty()) {
    answerError(response, 400, fault);
    return;
  }
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    onElement(call.context, number,
              [&](ElementState&) { changeClock(change.action, change.argument); });
    outcome.succeeded();
  }
  outcome.answer(response);
}

// {"compliance": "standard"}, {"v1Exceptions": "rfc3584", "bulkOverflow":
// "trim"}: as the directives of the same names, compliance first.
void putSettings(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  if (!onlyMembers(call.body, {"compliance", "v1Exceptions", "bulkOverflow"}, "the settings",
                   response)) {
    return;
  }
  struct Field {
    const char* name;
    ComplianceChoice choice;
  };
  static constexpr Field kFields[] = {
      {"compliance", ComplianceChoice::kCompliance},
      {"v1Exceptions", ComplianceChoice::kV1Exceptions},
      {"bulkOverflow", ComplianceChoice::kBulkOverflow},
  };
  // Checked on a scratch copy first, so that a bad field changes nothing.
  for (const Field& field : kFields) {
    if (!call.body.contains(field.name)) continue;
    const Json& word = call.body[field.name];
    ComplianceModes scratch;
    if (!word.is_string() ||
        !applyComplianceWord(field.choice, word.get<std::string>(), &scratch)) {
      answerError(response, 400,
                  std::string("\"") + field.name + "\" must be " + complianceWords(field.choice));
      return;
    }
  }
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    onElement(call.context, number, [&](ElementState& element) {
      ComplianceModes chosen = complianceOf(element);
      for (const Field& field : kFields) {
        if (call.body.contains(field.name)) {
          (void)applyComplianceWord(field.choice, call.body[field.name].get<std::string>(),
                                    &chosen);
        }
      }
      setCompliance(chosen, &element);
    });
    outcome.succeeded();
  }
  outcome.answer(response);
}

}  // namespace otnsim
