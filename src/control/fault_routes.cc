// The routes that give elements faults, change their clocks and switch their
// standard answers, and read each of them back in the form its PUT takes.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/element_factory.h"
#include "agent/fault_hooks.h"
#include "control/routes.h"
#include "control/values.h"
#include "engine/uptime_clock.h"
#include "mib/standard_views/standard_views.h"
#include "state/compliance_modes.h"
#include "words/clock_words.h"
#include "words/compliance_words.h"
#include "words/fault_words.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

// What the faults of one element hold: the object and its heap block's header.
constexpr uint64_t kFaultsMemory = sizeof(ElementFaults) + 2 * sizeof(void*);

// More fault lines than there are kinds of fault only repeat one.
constexpr size_t kMaxFaultLines = 32;

// The tick offset a PUT takes, as the configuration's clock lines do.
constexpr int64_t kMaxClockTicks = 4294967295LL;
// The factors a PUT may ask for. The lower bound is one thousandth, the unit in which rateFactor
// reads a rate back.
constexpr double kMinRate = 0.001;
constexpr double kMaxRate = 1000;

// The words of one fault line, split at blanks.
std::vector<std::string> wordsOf(const std::string& text) {
  // Only the space character separates words, and a run of spaces yields no empty word: "delay
  // 2000 100" gives "delay", "2000" and "100". Text that is empty or all spaces gives no words.
  std::vector<std::string> words;
  size_t start = text.find_first_not_of(' ');
  while (start != std::string::npos) {
    const size_t end = text.find(' ', start);
    // For the last word end is npos; the length is then larger than what is left, and substr stops
    // at the end of the text.
    words.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  }
  return words;
}

struct RequestTypeWord {
  uint8_t bit;
  const char* word;
};
constexpr RequestTypeWord kRequestTypeWords[] = {
    {kFaultOnGet, "get"},
    {kFaultOnGetNext, "getnext"},
    {kFaultOnGetBulk, "getbulk"},
    {kFaultOnSet, "set"},
};

// Writes the status name, the index and, where one request type is chosen, " for " and its word.
std::string errorFaultLine(const ElementFaults& faults) {
  std::string line = std::string("error ") + errorStatusName(faults.errorStatus) + " " +
                     std::to_string(faults.errorIndex);
  for (const RequestTypeWord& type : kRequestTypeWords) {
    // Compared for equality, not masked: the suffix appears only when errorOn is exactly one of
    // the bits in the table. A value that combines bits adds nothing to the line.
    if (faults.errorOn == type.bit) line += std::string(" for ") + type.word;
  }
  return line;
}

struct SettingWord {
  uint8_t value;
  const char* word;
};
constexpr SettingWord kV1ExceptionWords[] = {{kV1ExceptionsDesigned, "designed"},
                                             {kV1ExceptionsRfc3584, "rfc3584"}};
constexpr SettingWord kBulkOverflowWords[] = {{kBulkOverflowTooBig, "tooBig"},
                                              {kBulkOverflowTrim, "trim"}};

// N is deduced from the table, so one lookup serves tables of different lengths. A value not in
// the table reads as "unknown".
template <size_t N>
const char* settingWord(const SettingWord (&words)[N], uint8_t value) {
  for (const SettingWord& entry : words) {
    if (entry.value == value) return entry.word;
  }
  return "unknown";
}

// A number as JSON: an integer when it is whole.
Json rateFactor(uint32_t thousandths) {
  // 2000 thousandths give the integer 2, 1500 give 1.5.
  if (thousandths % 1000 == 0) return Json(thousandths / 1000);
  return Json(static_cast<double>(thousandths) / 1000.0);
}

// {"action": ...} with its argument, as putClock takes it.
Json clockAction(const char* action, const char* argument = nullptr, Json value = Json()) {
  // Without an argument name `value` is ignored, as for "freeze", which takes none.
  Json out;
  out["action"] = action;
  if (argument != nullptr) out[argument] = std::move(value);
  return out;
}

// The words of the clock change `body` asks for, checked field by field.
// On failure answers 400 and returns false.
bool clockWords(const Json& body, std::vector<std::string>* words, ControlResponse* response) {
  // A missing action and one that is no string get the same answer; get_ref below needs the
  // string.
  const Json* action = member(body, "action");
  if (action == nullptr || !action->is_string()) {
    answerError(response, 400, "\"action\" must be offset, freeze, run or rate");
    return false;
  }
  const std::string& name = action->get_ref<const std::string&>();
  // An empty result means the action is known; otherwise it is the text of the answer.
  if (std::string unknown = checkClockAction(name); !unknown.empty()) {
    answerError(response, 400, unknown);
    return false;
  }
  // The words take the order parseClockChange reads: the action, then its argument if it has one.
  words->assign(1, name);
  const bool offset = sameWord(name, "offset");
  const bool rate = sameWord(name, "rate");
  // Null for the actions that take no argument; the loop below then refuses both fields.
  const char* argument = offset ? "ticks" : rate ? "factor" : nullptr;
  for (const char* field : {"ticks", "factor"}) {
    // One side is made a std::string so that characters are compared, not pointers. {"action":
    // "freeze", "ticks": 5} is refused here instead of having its ticks ignored.
    if (member(body, field) != nullptr && (argument == nullptr || std::string(field) != argument)) {
      answerError(response, 400,
                  std::string("\"") + field + "\" does not go with " + name.substr(0, 40));
      return false;
    }
  }
  std::string error;
  if (offset) {
    int64_t ticks = 0;
    if (!readInteger(member(body, "ticks"), "ticks", -kMaxClockTicks, kMaxClockTicks, &ticks,
                     &error)) {
      answerError(response, 400, error);
      return false;
    }
    words->push_back(std::to_string(ticks));
  } else if (rate) {
    const Json* factor = member(body, "factor");
    // Both comparisons are negated so that a NaN, for which every comparison is false, would be
    // refused too.
    if (factor == nullptr || !factor->is_number() || !(factor->get<double>() >= kMinRate) ||
        !(factor->get<double>() <= kMaxRate)) {
      answerError(response, 400, "\"factor\" must be a number 0.001 to 1000");
      return false;
    }
    char text[40];
    // Seventeen significant digits carry a double through text unchanged. Within 0.001 to 1000 the
    // %g form uses no exponent, and the text fits the buffer with room to spare.
    std::snprintf(text, sizeof text, "%.17g", factor->get<double>());
    words->push_back(text);
  }
  return true;
}

}  // namespace

// An element without a faults object reads as [], the same list that removes faults in a PUT.
// Otherwise each fault that is set gives one line, in a fixed order that need not be the order in
// which they were given.
Json faultsJson(const ElementState& element) {
  Json lines = Json::array();
  if (element.faults == nullptr) return lines;
  const ElementFaults& f = *element.faults;
  // Jitter alone still needs the delay in front of it: delay 0 with jitter 50 reads "delay 0 50".
  // A jitter of 0 is left out, so delay 2000 reads "delay 2000".
  if (f.delayMs > 0 || f.jitterMs > 0) {
    lines.push_back("delay " + std::to_string(f.delayMs) +
                    (f.jitterMs > 0 ? " " + std::to_string(f.jitterMs) : std::string()));
  }
  if (f.dropPercent > 0) lines.push_back("drop " + std::to_string(f.dropPercent));
  if (f.mute) lines.push_back("mute");
  if (f.errorStatus != 0) lines.push_back(errorFaultLine(f));
  if (f.duplicate) lines.push_back("duplicate");
  if (f.wrongRequestId) lines.push_back("wrongRequestId");
  if (f.nonIncreasing.count > 0) {
    lines.push_back("nonIncreasing " + oidText(f.nonIncreasing.subIds, f.nonIncreasing.count));
  }
  if (f.truncateBytes > 0) lines.push_back("truncate " + std::to_string(f.truncateBytes));
  return lines;
}

// Lists only what differs from a plain running clock: no offset, rate 1000 (factor 1) and not
// frozen give []. A running clock has no entry of its own.
Json clockJson(const ElementState& element) {
  Json changes = Json::array();
  // The offset is kept modulo 2^32; it reads back as the signed 32-bit value.
  const auto ticks = static_cast<int32_t>(element.uptimeOffset);
  // A stored offset of 4294967196 is 2^32 - 100 and reads back as -100.
  if (ticks != 0) changes.push_back(clockAction("offset", "ticks", ticks));
  if (element.clockRate != 1000) {
    changes.push_back(clockAction("rate", "factor", rateFactor(element.clockRate)));
  }
  if (element.clockFrozen) changes.push_back(clockAction("freeze"));
  return changes;
}

// The members have the names putSettings takes. "compliance" is not among them, since that word is
// applied to the modes and not shown as a setting of its own.
Json settingsJson(const ElementState& element) {
  Json out;
  out["v1Exceptions"] = settingWord(kV1ExceptionWords, element.v1Exceptions);
  out["bulkOverflow"] = settingWord(kBulkOverflowWords, element.bulkOverflow);
  out["standardViews"] = standardViewsWord(element.standardViews);
  return out;
}

// {"faults": ["delay 2000 100", "drop 10", ...]}: the elements' faults become
// exactly these, each written as a fault line of the configuration is after
// its ELEMENTS; [] removes them all.
void putFaults(const RouteCall& call, ControlResponse* response) {
  // The whole request is checked before the loop over the range, so a bad line answers 400 with no
  // element changed. Past that point a range can be left partly changed: elements handled before a
  // stop keep their new faults, and the outcome gathers what happened.
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  if (!onlyMembers(call.body, {"faults"}, "the body", response)) return;
  const Json* list = member(call.body, "faults");
  if (list == nullptr || !list->is_array() || list->size() > kMaxFaultLines) {
    answerError(response, 400,
                "\"faults\" must be an array of at most " + std::to_string(kMaxFaultLines) +
                    " fault lines such as \"drop 10\"");
    return;
  }
  // All lines add to this one object, which then serves as the pattern for each element in the
  // range.
  ElementFaults faults;
  for (const Json& line : *list) {
    if (!line.is_string()) {
      answerError(response, 400, "each fault must be a string such as \"delay 2000 100\"");
      return;
    }
    // An empty string means the line was taken; otherwise it is the reason, cut to 200 characters
    // for the answer.
    if (std::string fault = addFault(wordsOf(line.get_ref<const std::string&>()), &faults);
        !fault.empty()) {
      answerError(response, 400, fault.substr(0, 200));
      return;
    }
  }
  const bool none = list->empty();
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    // Checked before the faults of this element are touched, so a stop recorded in the outcome
    // ends the loop here.
    if (outcome.stopped()) break;
    onElement(call.context, number, [&](ElementState& element) {
      if (none) {
        // An empty list drops the object instead of storing an empty one, so it needs no
        // reservation and cannot be refused for memory.
        element.faults.reset();
        return outcome.succeeded();
      }
      // Each element owns its copy, because the reservation and the random state in it belong to
      // that element alone.
      auto own = std::make_unique<ElementFaults>(faults);
      // Faults the API gave before hold their room already.
      if (element.faults != nullptr && element.faults->memory.reservation.ok()) {
        // Moved, not taken anew: the old object is about to be replaced, and a second reservation
        // could be refused although the room needed is the same.
        own->memory.reservation = std::move(element.faults->memory.reservation);
      } else {
        own->memory.reservation =
            MemoryReservation::tryReserve(MemoryUse::kRangeActions, kFaultsMemory);
        // Returns before element.faults is assigned, so a refused element keeps the faults it had.
        if (!own->memory.reservation.ok()) return outcome.refused(number, MemoryUse::kRangeActions);
      }
      // Set anew on each PUT from the start's seed and the element's number; the random state of
      // the replaced faults is not carried over.
      own->random = faultRandomSeed(call.context.start.faultSeed, element.number);
      element.faults = std::move(own);
      outcome.succeeded();
    });
  }
  outcome.answer(response);
}

void getFaults(const RouteCall& call, ControlResponse* response) {
  ElementNumber number{0};
  if (!elementNumber(call, &number, response)) return;
  Json body;
  // The body has the form putFaults takes, so it can be sent back as it is.
  body["faults"] =
      readElement(call.context, number, [](ElementState& element) { return faultsJson(element); });
  answer(response, 200, body);
}

// Leaves the elements as a PUT of an empty list does, but reads no body and reserves no memory.
void deleteFaults(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    onElement(call.context, number, [](ElementState& element) { element.faults.reset(); });
    outcome.succeeded();
  }
  outcome.answer(response);
}

// {"action": "offset", "ticks": -100} | {"action": "freeze"} | {"action":
// "run"} | {"action": "rate", "factor": 1000}.
void putClock(const RouteCall& call, ControlResponse* response) {
  // The body is checked twice before any clock changes: clockWords checks the JSON fields and
  // turns them into words, then parseClockChange reads those words as a clock change. One parsed
  // change serves the whole range.
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  if (!onlyMembers(call.body, {"action", "ticks", "factor"}, "the clock change", response)) {
    return;
  }
  std::vector<std::string> words;
  if (!clockWords(call.body, &words, response)) return;
  ClockChange change;
  if (std::string fault = parseClockChange(words, &change); !fault.empty()) {
    answerError(response, 400, fault.substr(0, 200));
    return;
  }
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    // changeClock is given no element, so the call depends on running inside onElement for this
    // number.
    onElement(call.context, number,
              [&](ElementState&) { changeClock(change.action, change.argument); });
    outcome.succeeded();
  }
  outcome.answer(response);
}

void getClock(const RouteCall& call, ControlResponse* response) {
  ElementNumber number{0};
  if (!elementNumber(call, &number, response)) return;
  Json body;
  // Each entry is a putClock body of its own. That route takes one action per request, so a clock
  // with an offset and a rate needs two PUTs to set again.
  body["changes"] =
      readElement(call.context, number, [](ElementState& element) { return clockJson(element); });
  answer(response, 200, body);
}

// {"compliance": "standard"}, {"v1Exceptions": "rfc3584", "bulkOverflow":
// "trim"}, {"standardViews": "if,lldp"}: as the directives of the same
// names, compliance first.
void putSettings(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  if (!elementRange(call, &range, response)) return;
  if (!onlyMembers(call.body, {"compliance", "v1Exceptions", "bulkOverflow", "standardViews"},
                   "the settings", response)) {
    return;
  }
  uint32_t views = 0;
  const Json* viewList = member(call.body, "standardViews");
  if (viewList != nullptr) {
    // A value that is no string gets its own reason and shares the answer below with the lists
    // that do not parse.
    std::string fault = viewList->is_string()
                            ? parseStandardViews(viewList->get_ref<const std::string&>(), &views)
                            : std::string("not a string");
    if (!fault.empty()) {
      answerError(response, 400,
                  "\"standardViews\" must be none, all, or a comma-separated list of if, entity, "
                  "sensor, lldp, alarm: " +
                      fault.substr(0, 100));
      return;
    }
    // Worked out once, before the loop, so the whole range stores the same set.
    views = impliedStandardViews(views);
  }
  struct Field {
    const char* name;
    ComplianceChoice choice;
  };
  // This order is the order of applying, whatever order the JSON members come in: a later field
  // has the last word over what an earlier one set.
  static constexpr Field kFields[] = {
      {"compliance", ComplianceChoice::kCompliance},
      {"v1Exceptions", ComplianceChoice::kV1Exceptions},
      {"bulkOverflow", ComplianceChoice::kBulkOverflow},
  };
  // Checked on a scratch copy first, so that a bad field changes nothing.
  bool given[std::size(kFields)] = {};
  // Only the verdict on each word matters; the modes collected here are dropped, and each element
  // starts from its own modes below.
  ComplianceModes scratch;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const Json* word = member(call.body, kFields[i].name);
    if (word == nullptr) continue;
    if (!word->is_string() ||
        !applyComplianceWord(kFields[i].choice, word->get_ref<const std::string&>(), &scratch)) {
      answerError(
          response, 400,
          std::string("\"") + kFields[i].name + "\" must be " + complianceWords(kFields[i].choice));
      return;
    }
    // Remembers which fields the body had, so the loop over the elements applies just those.
    given[i] = true;
  }
  RangeOutcome outcome(range, "changed");
  for (const ElementNumber number : range) {
    if (!madeForChange(call.context, number, &outcome)) break;
    onElement(call.context, number, [&](ElementState& element) {
      // Starting from the element's present modes keeps the settings the request does not mention.
      ComplianceModes chosen = complianceOf(element);
      for (size_t i = 0; i < std::size(kFields); ++i) {
        // A field marked here has been found to be a string and a known word, so the lookup and
        // get_ref need no second check.
        if (given[i]) {
          (void)applyComplianceWord(
              kFields[i].choice, member(call.body, kFields[i].name)->get_ref<const std::string&>(),
              &chosen);
        }
      }
      setCompliance(chosen, &element);
      // Tests the member, not the value of `views`: a list that comes to 0 is still stored, and a
      // request without the member leaves the element's views alone.
      if (viewList != nullptr) element.standardViews = static_cast<uint8_t>(views);
    });
    outcome.succeeded();
  }
  outcome.answer(response);
}

void getSettings(const RouteCall& call, ControlResponse* response) {
  ElementNumber number{0};
  if (!elementNumber(call, &number, response)) return;
  answer(response, 200, readElement(call.context, number, [](ElementState& element) {
           return settingsJson(element);
         }));
}

}  // namespace otnsim
