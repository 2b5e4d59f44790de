/*
 * Turns scenario text into a list of timed actions and maps ranges of targets to single ones.
 * loadScenarioFile reads a file and hands its bytes to parseScenario, which cuts them into lines;
 * readLine takes the timing and its options, and readAction the verb, before readTargets and
 * readArguments fill in the rest. The readers that return a string return an empty one for success
 * and otherwise the reason, which parseScenario prefixes with file and line number. The first bad
 * line ends the parse, and the caller's Scenario is replaced only when the whole text has been
 * read. ScenarioTargets::count and targetAt then let a caller number a range's targets from 0 and
 * pick one by its index.
 */
#include "agent/scenario.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "agent/config_directives.h"
#include "agent/notification_storm.h"
#include "mib/standard_views/links.h"
#include "words/element_words.h"
#include "words/fault_words.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

using Words = std::vector<std::string>;

// The largest element and port numbers a target may name.
constexpr uint32_t kMaxTargetElement = 4294967295u;
constexpr uint32_t kMaxTargetPort = 65535;
// The error texts write this limit, like those for reboot and storm seconds, the random rate and
// the file size, as literal numbers, so a changed constant needs its message changed too.
constexpr uint32_t kMaxStormRate = 100'000'000;

// Indexed by the value of ScenarioVerb, so the order here must be that of the enum. "clearFaults"
// is a name for output only: readAction takes that verb as the two words "clear faults".
constexpr const char* kVerbNames[kScenarioVerbs] = {
    "cut",    "repair", "degrade", "restore",     "fail",   "admin",
    "reboot", "fault",  "clock",   "clearFaults", "notify", "storm",
};

// The notifications `notify` and `storm` send, by name.
constexpr const char* kNotificationNames[] = {
    "coldStart", "warmStart", "authenticationFailure", "linkDown", "linkUp", "alarmActiveState",
};
// The same names as in kNotificationNames, written out for the error message; a name added there
// has to be added here by hand.
constexpr const char* kNotificationWords =
    "coldStart, warmStart, authenticationFailure, linkDown, linkUp or alarmActiveState";

// A unit's suffix and its length in microseconds, which parseScenarioTime tries in table order.
struct TimeUnit {
  const char* word;
  int64_t micros;
};
// Longest first, so that "ms" is not read as "m" followed by "s".
constexpr TimeUnit kTimeUnits[] = {
    {"ms", 1'000}, {"s", 1'000'000}, {"m", 60'000'000}, {"h", 3'600'000'000}};

// Reads N or N-M of decimal numbers from `least` to `most`, N <= M.
bool parseNumberRange(std::string_view text, uint32_t least, uint32_t most, uint32_t* first,
                      uint32_t* last) {
  // Without a dash, find gives npos and substr(0, npos) is the whole text, so "5" becomes the
  // range 5 to 5. "3-7" gives 3 and 7.
  const size_t dash = text.find('-');
  uint32_t a = 0, b = 0;
  if (!parseDecimal(text.substr(0, dash), least, most, &a)) return false;
  b = a;
  if (dash != std::string_view::npos && !parseDecimal(text.substr(dash + 1), least, most, &b)) {
    return false;
  }
  // A reversed range such as "7-3" is refused rather than swapped; the outputs are written only
  // after this check.
  if (b < a) return false;
  *first = a;
  *last = b;
  return true;
}

// E:P with a range on either side, into *targets (elements and ports).
bool parsePortRange(std::string_view text, ScenarioTargets* targets) {
  // "2-4:7" gives elements 2 to 4 and port 7 to 7. When the element side is good and the port side
  // is not, the elements have already been written to *targets, so callers pass a scratch object.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return parseNumberRange(text.substr(0, colon), 1, kMaxTargetElement, &targets->firstElement,
                          &targets->lastElement) &&
         parseNumberRange(text.substr(colon + 1), 1, kMaxTargetPort, &targets->firstPort,
                          &targets->lastPort);
}

// What a verb acts on, as its first word after the verb gives it.
enum class Takes : uint8_t { kLink, kPorts, kElements };

// The result decides both how readTargets parses the target word and which word a "missing"
// message names. A verb not listed here falls to the default and takes elements.
Takes takes(ScenarioVerb verb) {
  switch (verb) {
    case ScenarioVerb::kCut:
    case ScenarioVerb::kRepair:
      return Takes::kLink;
    case ScenarioVerb::kDegrade:
    case ScenarioVerb::kRestore:
    case ScenarioVerb::kFail:
    case ScenarioVerb::kAdmin:
      return Takes::kPorts;
    default:
      return Takes::kElements;
  }
}

// Parses into a local copy and assigns it to *targets only at the end, so a bad word leaves
// *targets as it was. In the link and port cases `break` means success, and running past it
// reaches the error return.
std::string readTargets(Takes what, const std::string& word, ScenarioTargets* targets) {
  ScenarioTargets read;
  switch (what) {
    case Takes::kLink: {
      uint32_t first = 0, last = 0;
      // A colon alone tells a link end from a link id: "3:1" is an end, "3" or "3-9" are ids. Both
      // kinds later mean links, but count and targetAt treat ends like ports.
      if (word.find(':') != std::string::npos) {
        read.kind = ScenarioTargets::Kind::kLinkEnds;
        if (parsePortRange(word, &read)) break;
      } else if (parseNumberRange(word, 1, 0xFFFFFFFFu, &first, &last)) {
        read.kind = ScenarioTargets::Kind::kLinkIds;
        read.firstLink = first;
        read.lastLink = last;
        break;
      }
      return "bad link " + shownWord(word) + " (a link id N or N-M, or an end E:P)";
    }
    case Takes::kPorts:
      read.kind = ScenarioTargets::Kind::kPorts;
      if (parsePortRange(word, &read)) break;
      return "bad port " + shownWord(word) + " (E:P, each N or N-M)";
    case Takes::kElements: {
      read.kind = ScenarioTargets::Kind::kElements;
      // A last element of 0 stands for the whole network in count and targetAt; the actual size is
      // not needed until then.
      RuleRange range;
      if (std::string fault = parseRuleRange(word, &range, 1, kMaxTargetElement); !fault.empty()) {
        return fault;
      }
      read.firstElement = range.first;
      read.lastElement = range.last;
      break;
    }
  }
  *targets = read;
  return {};
}

// The counts include the verb itself in words[0], so `least` 2 means one argument. With `least` 1
// the "missing" message cannot arise, since the verb is there.
std::string expectArguments(const Words& words, size_t least, size_t most, const char* what) {
  if (words.size() < least) return std::string("missing ") + what + " after " + shownWord(words[0]);
  if (words.size() > most) return "extra word after " + shownWord(words[0]);
  return {};
}

// Reads the arguments of `verb` (words[0] is the verb, the target taken out)
// into *action.
std::string readArguments(const Words& words, ScenarioAction* action) {
  switch (action->verb) {
    case ScenarioVerb::kCut:
      if (std::string fault = expectArguments(words, 1, 2, "direction"); !fault.empty()) {
        return fault;
      }
      if (words.size() == 1 || sameWord(words[1], "both")) {
        action->direction = CutDirection::kBoth;
      } else if (sameWord(words[1], "forward")) {
        action->direction = CutDirection::kForward;
      } else if (sameWord(words[1], "backward")) {
        action->direction = CutDirection::kBackward;
      } else {
        return "bad direction " + shownWord(words[1]) + " (both, forward or backward)";
      }
      return {};
    case ScenarioVerb::kDegrade:
      if (std::string fault = expectArguments(words, 2, 2, "DB"); !fault.empty()) return fault;
      if (!parseLossDb(words[1], &action->lossCentiDb)) {
        return "bad loss " + shownWord(words[1]) + " (0 to 100 dB, two decimals)";
      }
      return {};
    case ScenarioVerb::kAdmin:
      if (std::string fault = expectArguments(words, 2, 2, "up or down"); !fault.empty()) {
        return fault;
      }
      if (!sameWord(words[1], "up") && !sameWord(words[1], "down")) {
        return "bad state " + shownWord(words[1]) + " (up or down)";
      }
      action->down = sameWord(words[1], "down");
      return {};
    case ScenarioVerb::kReboot:
      if (std::string fault = expectArguments(words, 1, 2, "SECONDS"); !fault.empty()) {
        return fault;
      }
      if (words.size() == 2 &&
          !parseDecimal(words[1], 0, kMaxRebootSeconds, &action->rebootSeconds)) {
        return "bad seconds " + shownWord(words[1]) + " (0 to 3600)";
      }
      return {};
    case ScenarioVerb::kFault: {
      Words kind(words.begin() + 1, words.end());
      // The fault words are tried on a throwaway ElementFaults so that a bad kind or argument is
      // reported with its line number at load time. The action keeps the words themselves, not the
      // trial's result.
      ElementFaults trial;
      if (std::string fault = addFault(kind, &trial); !fault.empty()) return fault;
      action->faultWords = std::move(kind);
      return {};
    }
    case ScenarioVerb::kClock:
      return parseClockChange(Words(words.begin() + 1, words.end()), &action->clock);
    case ScenarioVerb::kNotify:
    case ScenarioVerb::kStorm: {
      const bool storm = action->verb == ScenarioVerb::kStorm;
      if (std::string fault = storm ? expectArguments(words, 4, 4, "NAME RATE SECONDS")
                                    : expectArguments(words, 2, 2, "NAME");
          !fault.empty()) {
        return fault;
      }
      // The stored name is the table's spelling, not the word as typed. No table name is empty, so
      // an empty action->name after the loop means that nothing matched.
      for (const char* name : kNotificationNames) {
        if (sameWord(words[1], name)) action->name = name;
      }
      if (action->name.empty()) {
        return "unknown notification " + shownWord(words[1]) + " (" + kNotificationWords + ")";
      }
      if (!storm) return {};
      if (!parseDecimal(words[2], 1, kMaxStormRate, &action->stormRate)) {
        return "bad rate " + shownWord(words[2]) + " (notifications a second, 1 to 100000000)";
      }
      if (!parseDecimal(words[3], 1, kMaxStormSeconds, &action->stormSeconds)) {
        return "bad seconds " + shownWord(words[3]) + " (1 to 86400)";
      }
      return {};
    }
    default:  // repair, restore, fail, clear faults: nothing after the target
      return expectArguments(words, 1, 1, "");
  }
}

// Reads ACTION: `words` from the verb on. With `drawn`, the action is
// written without its target and `targetWord` gives the targets.
std::string readAction(Words words, const std::string* targetWord, ScenarioAction* action) {
  // Reached when a line ends after its timing and options, as in "at 5s", or when nothing stands
  // before "on" in a random line. The code below reads words[0] and relies on this check.
  if (words.empty()) return "missing action";
  // "clear faults" is the one verb of two words.
  const bool clear = sameWord(words[0], "clear");
  if (clear) {
    if (words.size() < 2 || !sameWord(words[1], "faults")) {
      return "expected 'clear faults ELEMENTS'";
    }
    // Dropping "clear" leaves "faults" in words[0] and the target in words[1], the layout of the
    // one-word verbs, so the code below serves both. Later messages therefore name "faults" as the
    // verb.
    words.erase(words.begin());
    action->verb = ScenarioVerb::kClearFaults;
  }
  bool known = clear;
  for (int32_t v = 0; v < kScenarioVerbs && !clear; ++v) {
    // The table's "clearFaults" is skipped so that this one-word form is not accepted as an
    // action.
    if (v != static_cast<int32_t>(ScenarioVerb::kClearFaults) &&
        sameWord(words[0], kVerbNames[v])) {
      action->verb = static_cast<ScenarioVerb>(v);
      known = true;
    }
  }
  if (!known) {
    return "unknown action " + shownWord(words[0]) +
           " (cut, repair, degrade, restore, fail, admin, reboot, fault, clock, clear faults, "
           "notify or storm)";
  }
  std::string target;
  if (targetWord != nullptr) {
    target = *targetWord;
  } else {
    if (words.size() < 2) {
      return "missing " +
             std::string(takes(action->verb) == Takes::kLink    ? "LINK"
                         : takes(action->verb) == Takes::kPorts ? "E:P"
                                                                : "ELEMENTS") +
             " after " + shownWord(words[0]);
    }
    target = words[1];
    // Taking the target out leaves the verb and its arguments, the same layout as a drawn action:
    // "degrade 3:1 2.5" becomes "degrade 2.5" with target "3:1".
    words.erase(words.begin() + 1);
  }
  if (std::string fault = readTargets(takes(action->verb), target, &action->targets);
      !fault.empty()) {
    return fault;
  }
  return readArguments(words, action);
}

// Reads RATE/s (or /m, /h) into occurrences a second.
bool parseRate(std::string_view text, double* perSecond) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view unit = text.substr(slash + 1);
  // Stays 0 for an unknown unit, which the test below turns into a failure.
  double divisor = 0;
  if (unit == "s") divisor = 1;
  if (unit == "m") divisor = 60;
  if (unit == "h") divisor = 3600;
  double rate = 0;
  // The limit is scaled to the unit, so it is the rate per second that is bounded: "600000/m" is
  // the most for a minute and equals 10000 a second. "30/m" gives 0.5.
  if (divisor == 0 || !parseFraction(text.substr(0, slash), 0, kMaxScenarioRate * divisor, &rate)) {
    return false;
  }
  if (!(rate > 0)) return false;
  *perSecond = rate / divisor;
  return true;
}

// Reads the options of `every` (jitter, from, until) and `random` (from,
// until) starting at words[*at], stopping at the first other word.
std::string readOptions(const Words& words, size_t* at, bool takesJitter, ScenarioLine* line) {
  // Options come in pairs in any order, and a repeated one overrides the earlier value. The loop
  // ends at the first word that is no option, where the action begins, with *at left on it.
  while (*at + 1 < words.size()) {
    const std::string& option = words[*at];
    int64_t* slot = nullptr;
    // For a `random` line "jitter" is not an option, so it ends the loop and is then refused as an
    // unknown action.
    if (takesJitter && sameWord(option, "jitter")) slot = &line->jitter;
    if (sameWord(option, "from")) slot = &line->from;
    if (sameWord(option, "until")) slot = &line->until;
    if (slot == nullptr) return {};
    if (!parseScenarioTime(words[*at + 1], slot)) {
      return "bad time " + shownWord(words[*at + 1]) + " after " + shownWord(option) +
             " (a number with ms, s, m or h)";
    }
    *at += 2;
  }
  return {};
}

// `words` must not be empty; parseScenario skips blank lines before calling.
std::string readLine(const Words& words, ScenarioLine* line) {
  const std::string& timing = words[0];
  if (sameWord(timing, "at")) {
    line->timing = ScenarioTiming::kAt;
    if (words.size() < 2 || !parseScenarioTime(words[1], &line->from)) {
      return "expected 'at TIME ACTION', TIME a number with ms, s, m or h";
    }
    return readAction(Words(words.begin() + 2, words.end()), nullptr, &line->action);
  }
  if (sameWord(timing, "every")) {
    line->timing = ScenarioTiming::kEvery;
    if (words.size() < 2 || !parseScenarioTime(words[1], &line->period) ||
        line->period < kMinScenarioPeriodMicros) {
      return "expected 'every PERIOD ...', PERIOD 1ms or more with ms, s, m or h";
    }
    size_t at = 2;
    if (std::string fault = readOptions(words, &at, true, line); !fault.empty()) return fault;
    // A jitter equal to the period is allowed: with "every 10s jitter 10s" an occurrence may be
    // late by up to one full period.
    if (line->jitter > line->period) return "the jitter is longer than the period";
    // `until` is -1 when not given, hence the test for 0 or more. An `until` equal to `from` is
    // accepted.
    if (line->until >= 0 && line->until < line->from) return "'until' comes before 'from'";
    return readAction(Words(words.begin() + static_cast<ptrdiff_t>(at), words.end()), nullptr,
                      &line->action);
  }
  if (sameWord(timing, "random")) {
    line->timing = ScenarioTiming::kRandom;
    if (words.size() < 2 || !parseRate(words[1], &line->ratePerSecond)) {
      return "expected 'random RATE/s ...', RATE above 0 and at most 10000 a second (/s, /m "
             "or /h)";
    }
    size_t at = 2;
    if (std::string fault = readOptions(words, &at, false, line); !fault.empty()) return fault;
    if (line->until >= 0 && line->until < line->from) return "'until' comes before 'from'";
    size_t on = at;
    while (on < words.size() && !sameWord(words[on], "on")) ++on;
    // Exactly one word must follow "on". Without an "on", the index equals words.size() and this
    // test fails as well, so words[on + 1] below is always in range.
    if (on + 2 != words.size()) return "expected 'random RATE/s ACTION ON TARGETS'";
    return readAction(Words(words.begin() + static_cast<ptrdiff_t>(at),
                            words.begin() + static_cast<ptrdiff_t>(on)),
                      &words[on + 1], &line->action);
  }
  return "unknown timing " + shownWord(timing) + " (at, every or random)";
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// `verb` must be one of the enumerators: the index is not checked.
const char* scenarioVerbName(ScenarioVerb verb) {
  return kVerbNames[static_cast<size_t>(verb)];
}

uint64_t ScenarioTargets::count(uint32_t elements) const {
  switch (kind) {
    case Kind::kLinkIds:
      return lastLink - firstLink + 1;
    case Kind::kLinkEnds:
    case Kind::kPorts:
      // Widened to 64 bits before multiplying: elements 1-4294967295 with ports 1-65535 are about
      // 2.8e14 targets, far beyond 32 bits.
      return (uint64_t{lastElement} - firstElement + 1) * (uint64_t{lastPort} - firstPort + 1);
    case Kind::kElements:
      if (lastElement == 0) return elements;
      return uint64_t{lastElement} - firstElement + 1;
  }
  return 0;
}

ScenarioTarget targetAt(const ScenarioTargets& targets, uint64_t k, uint32_t firstNumber) {
  ScenarioTarget target;
  switch (targets.kind) {
    case ScenarioTargets::Kind::kLinkIds:
      target.link = targets.firstLink + k;
      break;
    case ScenarioTargets::Kind::kLinkEnds:
    case ScenarioTargets::Kind::kPorts: {
      // The port runs fastest. For 2-3:5-7 there are 3 ports an element, so k = 4 gives element 2
      // + 4 / 3 = 3 and port 5 + 4 % 3 = 6. k must be below count(), or the element runs past the
      // range.
      const uint64_t ports = uint64_t{targets.lastPort} - targets.firstPort + 1;
      target.element = static_cast<uint32_t>(targets.firstElement + k / ports);
      target.port = static_cast<uint32_t>(targets.firstPort + k % ports);
      break;
    }
    case ScenarioTargets::Kind::kElements:
      // For all elements the numbering starts at `firstNumber`, the caller's number of the first
      // element: with 100, k = 3 gives element 103.
      target.element = static_cast<uint32_t>(
          (targets.lastElement == 0 ? firstNumber : targets.firstElement) + k);
      break;
  }
  return target;
}

bool parseScenarioTime(std::string_view text, int64_t* micros) {
  // Zero is the one time that needs no unit.
  if (text == "0") {
    *micros = 0;
    return true;
  }
  for (const TimeUnit& unit : kTimeUnits) {
    const std::string_view word = unit.word;
    if (!text.ends_with(word)) continue;
    const std::string_view number = text.substr(0, text.size() - word.size());
    // Digits, then at most six decimals: integers all the way, so that
    // "0.1s" is exactly 100000 microseconds.
    const size_t dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const std::string_view decimals =
        dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    // The digit limits keep the integer arithmetic within 64 bits: `value` stays below 1e9, and
    // `fraction` below 1e6, whose product with an hour's 3.6e9 microseconds is 3.6e15. An empty
    // whole part is refused, so ".5s" has to be written "0.5s".
    if (whole.empty() || whole.size() > 9 || decimals.size() > 6) return false;
    if (dot != std::string_view::npos && decimals.empty()) return false;
    int64_t value = 0;
    for (const char c : whole) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    int64_t fraction = 0, scale = 1;
    for (const char c : decimals) {
      if (c < '0' || c > '9') return false;
      fraction = fraction * 10 + (c - '0');
      scale *= 10;
    }
    // Dividing the limit avoids an overflow in the multiplication below. 366 days are 8784 hours,
    // so "8784h" passes, while "8784.5h" passes here and is refused by the check on the total.
    if (value > kMaxScenarioMicros / unit.micros) return false;
    // Multiplying before dividing keeps the decimals: "1.5s" is 1 * 1000000 + 5 * 1000000 / 10 =
    // 1500000. What is finer than a microsecond is cut off, so "0.0005ms" becomes 0.
    const int64_t total = value * unit.micros + fraction * unit.micros / scale;
    if (total > kMaxScenarioMicros) return false;
    *micros = total;
    return true;
  }
  return false;
}

bool parseScenario(std::string_view text, std::string_view fileName, Scenario* scenario,
                   std::string* error) {
  const std::string name(fileName);
  if (text.size() > kMaxScenarioBytes) {
    *error = name + ": file too large (more than 1 MiB)";
    return false;
  }
  Scenario read;
  read.fileName = name;
  // Copied before the loop, which consumes `text` from the front.
  read.text = std::string(text);
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::string origin = name + ":" + std::to_string(lineNumber);
    if (lineNumber > kMaxScenarioLines) {
      *error = origin + ": more than " + std::to_string(kMaxScenarioLines) + " lines";
      return false;
    }
    const size_t end = text.find('\n');
    const std::string_view lineText = text.substr(0, end);
    // A last line without a newline is still read, and a newline at the very end does not start
    // another line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    Words words;
    std::string fault;
    if (!config::splitLine(lineText, &words, &fault)) {
      *error = origin + ": " + fault;
      return false;
    }
    if (words.empty()) continue;
    // Tested before the line is parsed and after blank ones are skipped, so 10000 actions are
    // accepted and the next line with words is refused.
    if (read.lines.size() == kMaxScenarioActions) {
      *error = origin + ": more than " + std::to_string(kMaxScenarioActions) + " actions";
      return false;
    }
    ScenarioLine line;
    line.line = static_cast<uint32_t>(lineNumber);
    if (fault = readLine(words, &line); !fault.empty()) {
      *error = origin + ": " + fault;
      return false;
    }
    read.lines.push_back(std::move(line));
  }
  *scenario = std::move(read);
  return true;
}

bool loadScenarioFile(const std::string& path, Scenario* scenario, std::string* error) {
  if (path.empty()) {
    *error = "empty scenario file name (expected the path of a file)";
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::string text;
  char chunk[4096];
  while (true) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    text.append(chunk, got);
    // Checked after each chunk, so an oversized file is given up at most 4096 bytes past the limit
    // instead of being read whole. A file of exactly 1 MiB passes.
    if (text.size() > kMaxScenarioBytes) {
      *error = path + ": file too large (more than 1 MiB)";
      return false;
    }
    if (got < sizeof chunk) break;
  }
  // A short read means either the end of the file or an error; only ferror tells them apart, and
  // without it a file cut off by a read error would be parsed as if complete.
  if (std::ferror(file.get())) {
    *error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  return parseScenario(text, path, scenario, error);
}

}  // namespace otnsim
