/*
 * Turns the words for faults and clock changes into settings on an element, and lets the faults
 * spoil the answers to its requests. addFault fills an ElementFaults from one fault's words;
 * applyElementRules does this for each fault rule that covers the current element, then makes the
 * clock changes. On the request path dropByFault, answerWithFaultError, misshapeAnswer and
 * planResponse read those settings and leave the request alone when there are none. Drop and
 * jitter draw from one random state kept with the faults, so the order of the draws decides their
 * outcome.
 */
#include "agent/faults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "agent/settings.h"
#include "engine/registry.h"
#include "state/element.h"

namespace otnsim {
namespace {

// The messages in addFault spell this bound out as 60000, so the two must change together.
constexpr uint32_t kMaxDelayMs = 60'000;

// Both bounds are inclusive, and *value is written only on success, so a caller's default survives
// a failure.
bool readNumber(std::string_view text, int64_t minimum, int64_t maximum, int64_t* value) {
  int64_t parsed = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // from_chars stops at the first character it can't use: "12x" parses as 12 with `end` at the x,
  // so the second test refuses it. Empty text and overflow come back in `status`.
  if (status != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < minimum || parsed > maximum) return false;
  *value = parsed;
  return true;
}

// Takes dotted numbers with an optional leading dot and writes *out only when the whole text is
// good. Fewer than two arcs are refused.
bool readOid(std::string_view text, Oid* out) {
  Oid result;
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty()) {
    const size_t dot = text.find('.');
    int64_t arc = 0;
    // The count is tested before the arc is stored, which keeps the write inside subIds. An empty
    // arc, as in "1..3", fails in readNumber because it has no digits.
    if (result.count == kMaxSubIds || !readNumber(text.substr(0, dot), 0, 0xFFFFFFFF, &arc)) {
      return false;
    }
    result.subIds[result.count++] = static_cast<uint32_t>(arc);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
    // A trailing dot, as in "1.3.", leaves nothing here; without this test the loop would end and
    // accept it.
    if (text.empty()) return false;
  }
  if (result.count < 2) return false;
  *out = result;
  return true;
}

// Other request types give 0, which shares no bit with any mask, so an error fault passes them by
// even when set for every type.
uint8_t faultBitOf(uint32_t type) {
  switch (type) {
    case pduType::kGetRequest:
      return kFaultOnGet;
    case pduType::kGetNextRequest:
      return kFaultOnGetNext;
    case pduType::kGetBulkRequest:
      return kFaultOnGetBulk;
    case pduType::kSetRequest:
      return kFaultOnSet;
    default:
      return 0;
  }
}

// The limits count the kind word too: "delay 100 20" is three words. `words` must not be empty, as
// the messages quote its first word.
std::string expectWords(const std::vector<std::string>& words, size_t least, size_t most) {
  if (words.size() < least) return "missing argument after '" + words[0] + "'";
  if (words.size() > most) return "extra word after '" + words[0] + "'";
  return {};
}

}  // namespace

// "5" gives {5, 5}, "3-7" gives {3, 7} and "all" gives {1, 0}, where 0 leaves the end open. The
// bound here is kMaxElements; checkRuleRanges compares with the real network size later.
std::string parseRuleRange(std::string_view text, RuleRange* range) {
  if (text == "all") {
    *range = {1, 0};
    return {};
  }
  const size_t dash = text.find('-');
  int64_t first = 0;
  int64_t last = 0;
  if (!readNumber(text.substr(0, dash), 1, kMaxElements, &first)) {
    return "bad element range '" + std::string(text) + "' (N, N-M or all)";
  }
  last = first;
  // `first` is the minimum for the second number, so a reversed range such as "7-3" is refused.
  if (dash != std::string_view::npos &&
      (!readNumber(text.substr(dash + 1), first, kMaxElements, &last))) {
    return "bad element range '" + std::string(text) + "' (N, N-M or all)";
  }
  *range = {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
  return {};
}

// A name's position in kNames is its status value, so the order of that table matters. The match
// is case-sensitive.
int32_t errorStatusNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(errorStatus::kNames); ++i) {
    if (name == errorStatus::kNames[i]) return static_cast<int32_t>(i);
  }
  return -1;
}

// Works on a copy that is stored only at the end, so an error in a late word changes nothing.
// Faults of other kinds, the random state and the drop count carry over; naming a kind again
// replaces its values.
std::string addFault(const std::vector<std::string>& words, ElementFaults* faults) {
  if (words.empty()) return "missing fault kind";
  ElementFaults result = *faults;
  const std::string& kind = words[0];
  int64_t number = 0;
  std::string fault;
  if (kind == "delay") {
    if (!(fault = expectWords(words, 2, 3)).empty()) return fault;
    if (!readNumber(words[1], 0, kMaxDelayMs, &number))
      return "bad delay '" + words[1] + "' (0 to 60000 ms)";
    result.delayMs = static_cast<uint32_t>(number);
    // Without this, "delay 100" after "delay 100 20" would keep the old jitter.
    result.jitterMs = 0;
    if (words.size() == 3) {
      // `number` still holds the delay when it is passed as the maximum, so the jitter can't
      // exceed the delay.
      if (!readNumber(words[2], 0, number, &number))
        return "bad jitter '" + words[2] + "' (0 to the delay)";
      result.jitterMs = static_cast<uint32_t>(number);
    }
  } else if (kind == "drop") {
    if (!(fault = expectWords(words, 2, 2)).empty()) return fault;
    if (!readNumber(words[1], 0, 100, &number))
      return "bad drop share '" + words[1] + "' (0 to 100)";
    result.dropPercent = static_cast<uint32_t>(number);
  } else if (kind == "mute" || kind == "duplicate" || kind == "wrongRequestId") {
    if (!(fault = expectWords(words, 1, 1)).empty()) return fault;
    if (kind == "mute") result.mute = true;
    if (kind == "duplicate") result.duplicate = true;
    if (kind == "wrongRequestId") result.wrongRequestId = true;
  } else if (kind == "error") {
    if (!(fault = expectWords(words, 2, 5)).empty()) return fault;
    const int32_t status = errorStatusNamed(words[1]);
    // Besides the -1 of an unknown name this refuses status 0, which answerWithFaultError takes to
    // mean that no error fault is set.
    if (status <= 0) return "bad error-status '" + words[1] + "' (tooBig ... inconsistentName)";
    // `next` walks over the optional words. For "error genErr 2 for set" it starts at the 2, moves
    // to "for" at position 3, and 3 + 2 equals the five words. Without an index it finds "for" at
    // once and the index stays 1.
    size_t next = 2;
    int32_t index = 1;
    if (next < words.size() && words[next] != "for") {
      if (!readNumber(words[next], 0, 2147483647, &number))
        return "bad error-index '" + words[next] + "'";
      index = static_cast<int32_t>(number);
      ++next;
    }
    uint8_t on = kFaultOnEvery;
    if (next < words.size()) {
      if (words[next] != "for" || next + 2 != words.size())
        return "expected 'for get|getnext|getbulk|set'";
      const std::string& type = words[next + 1];
      on = type == "get"       ? kFaultOnGet
           : type == "getnext" ? kFaultOnGetNext
           : type == "getbulk" ? kFaultOnGetBulk
           : type == "set"     ? kFaultOnSet
                               : 0;
      if (on == 0) return "bad request type '" + type + "' (get, getnext, getbulk or set)";
    }
    result.errorStatus = status;
    result.errorIndex = index;
    result.errorOn = on;
  } else if (kind == "nonIncreasing") {
    if (!(fault = expectWords(words, 2, 2)).empty()) return fault;
    if (!readOid(words[1], &result.nonIncreasing)) return "bad OID '" + words[1] + "'";
  } else if (kind == "truncate") {
    if (!(fault = expectWords(words, 2, 2)).empty()) return fault;
    // The minimum is 1 because planResponse reads 0 as no truncation.
    if (!readNumber(words[1], 1, kMaxMessageSize, &number))
      return "bad byte count '" + words[1] + "' (1 to 1500)";
    result.truncateBytes = static_cast<uint32_t>(number);
  } else {
    return "unknown fault '" + kind + "'";
  }
  *faults = result;
  return {};
}

// *change is written only when the action and its argument are both good. A rate is kept as a
// whole number of thousandths: 2.5 becomes 2500, and the smallest, 0.001, becomes 1.
std::string parseClockChange(const std::vector<std::string>& words, ClockChange* change) {
  if (words.empty()) return "missing clock action";
  const std::string& action = words[0];
  if (action == "freeze" || action == "run") {
    if (words.size() != 1) return "extra word after '" + action + "'";
    *change = {action == "freeze" ? ClockAction::kFreeze : ClockAction::kRun, 0};
    return {};
  }
  if (words.size() != 2) return "expected one argument after '" + action + "'";
  if (action == "offset") {
    int64_t ticks = 0;
    if (!readNumber(words[1], -4294967295LL, 4294967295LL, &ticks)) {
      return "bad tick count '" + words[1] + "'";
    }
    *change = {ClockAction::kOffset, ticks};
    return {};
  }
  if (action == "rate") {
    char* end = nullptr;
    const double factor = std::strtod(words[1].c_str(), &end);
    // The range test is written as a negation so that "nan", which strtod accepts and which fails
    // every comparison, is refused too.
    if (end == words[1].c_str() || *end != '\0' || !(factor >= 0.001 && factor <= 1000)) {
      return "bad rate '" + words[1] + "' (0.001 to 1000)";
    }
    *change = {ClockAction::kRate, std::llround(factor * 1000)};
    return {};
  }
  return "unknown clock action '" + action + "' (offset, freeze, run or rate)";
}

// The same pair gives the same state, so an element's draws can be repeated by using the same
// seed. A result of 0 is allowed for, as faultDraw replaces it.
uint64_t faultRandomSeed(uint64_t faultSeed, uint32_t number) {
  // splitmix64 of the pair, so that neighbouring elements draw apart.
  uint64_t z = faultSeed * 0x9E3779B97F4A7C15ULL + number;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

uint32_t faultDraw(ElementFaults* faults) {
  // xorshift64*; a zero state would stay zero.
  uint64_t x = faults->random != 0 ? faults->random : 0x853C49E6748FEA9BULL;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  faults->random = x;
  // The state kept is the shifted value; the multiplication only shapes the output, whose upper 32
  // bits are returned.
  return static_cast<uint32_t>((x * 0x2545F4914F6CDD1DULL) >> 32);
}

namespace {

bool covers(const RuleRange& range, uint32_t number) {
  return number >= range.first && (range.last == 0 || number <= range.last);
}

}  // namespace

// The caller must have made the element current. Rules act in list order, so of two fault rules of
// one kind the later one wins.
void applyElementRules(const std::vector<FaultRule>& faults, const std::vector<ClockRule>& clocks,
                       uint64_t faultSeed, uint32_t number) {
  ElementState& element = currentElement();
  for (const FaultRule& rule : faults) {
    if (!covers(rule.range, number)) continue;
    // The faults are made and seeded at the first rule that covers the element. Later rules add to
    // them without restarting the random state, and an element no rule covers gets none.
    if (element.faults == nullptr) {
      element.faults = std::make_unique<ElementFaults>();
      element.faults->random = faultRandomSeed(faultSeed, number);
    }
    (void)addFault(rule.words, element.faults.get());
  }
  for (const ClockRule& rule : clocks) {
    if (covers(rule.range, number)) changeClock(rule.change.action, rule.change.argument);
  }
}

std::string checkRuleRanges(const std::vector<FaultRule>& faults,
                            const std::vector<ClockRule>& clocks, uint32_t elements) {
  auto check = [elements](const RuleRange& range, const std::string& origin) -> std::string {
    // An open range has `last` 0 and passes the second test, so "all" fits a network of any size
    // from one element up.
    if (range.first > elements || range.last > elements) {
      return origin + ": element range beyond the " + std::to_string(elements) +
             (elements == 1 ? " element" : " elements") + " of this agent";
    }
    return {};
  };
  for (const FaultRule& rule : faults) {
    if (std::string fault = check(rule.range, rule.origin); !fault.empty()) return fault;
  }
  for (const ClockRule& rule : clocks) {
    if (std::string fault = check(rule.range, rule.origin); !fault.empty()) return fault;
  }
  return {};
}

bool dropByFault(ElementFaults* faults) {
  if (faults == nullptr || faults->dropPercent == 0) return false;
  // The remainder is 0 to 99, so a share of 30 loses the draws that give 0 to 29, and 100 loses
  // every request. With a share of 0 the function returns earlier and uses up no draw.
  if (faultDraw(faults) % 100 >= faults->dropPercent) return false;
  ++faults->dropped;
  return true;
}

// The copy has to come before the assignments, or it would overwrite them. In a GetBulk request
// the error fields hold other numbers, so both must be replaced.
bool answerWithFaultError(const ElementFaults* faults, const Pdu& request, Pdu* answer) {
  if (faults == nullptr || faults->errorStatus == 0) return false;
  if ((faults->errorOn & faultBitOf(request.type)) == 0) return false;
  copyPdu(request, answer);
  answer->type = pduType::kResponse;
  answer->errorStatus = faults->errorStatus;
  answer->errorIndex = faults->errorIndex;
  return true;
}

void misshapeAnswer(const ElementFaults* faults, const Pdu& request, Pdu* answer) {
  if (faults == nullptr) return;
  // The addition is unsigned so that the largest request-id wraps around instead of overflowing a
  // signed integer.
  if (faults->wrongRequestId)
    answer->requestId = static_cast<int32_t>(static_cast<uint32_t>(request.requestId) + 1);
  const Oid& limit = faults->nonIncreasing;
  if (limit.count == 0) return;
  if (request.type != pduType::kGetNextRequest && request.type != pduType::kGetBulkRequest) return;
  // The names asked for, in the order the answer's columns repeat them.
  std::vector<const VarBind*> asked;
  for (const VarBind* b = request.bindings.get(); b != nullptr; b = b->next.get())
    asked.push_back(b);
  if (asked.empty()) return;
  // A GetBulk request carries its non-repeaters count in the errorStatus field. The clamp turns a
  // negative count into 0 and one above the bindings into their number. For GetNext every binding
  // counts as a non-repeater.
  const size_t nonRepeaters = request.type == pduType::kGetBulkRequest
                                  ? static_cast<size_t>(std::clamp<int32_t>(
                                        request.errorStatus, 0, static_cast<int32_t>(asked.size())))
                                  : asked.size();
  const size_t repeaters = asked.size() - nonRepeaters;
  // A binding whose name has reached the limit answers the name before it in
  // its column (the name asked for, at the first repetition) again.
  std::vector<BindingName> previous(asked.size());
  std::vector<int32_t> previousLength(asked.size());
  for (size_t i = 0; i < asked.size(); ++i) {
    previous[i] = asked[i]->name;
    previousLength[i] = asked[i]->nameLength;
  }
  size_t position = 0;
  for (VarBind* b = answer->bindings.get(); b != nullptr; b = b->next.get(), ++position) {
    // With three names asked and one non-repeater, positions 0 to 4 fall in columns 0, 1, 2, 1, 2.
    // Testing `repeaters` for 0 avoids a division by zero, and the min keeps a longer answer
    // inside the arrays.
    const size_t column = position < nonRepeaters || repeaters == 0
                              ? std::min(position, asked.size() - 1)
                              : nonRepeaters + (position - nonRepeaters) % repeaters;
    // A name equal to the limit is replaced as well. Only the name changes; the binding keeps its
    // value.
    if (compareOid(b->name.get(), b->nameLength, limit.subIds, limit.count) >= 0) {
      b->name = previous[column];
      b->nameLength = previousLength[column];
    }
    // Recorded after the replacement, so a column that stays at or past the limit repeats the same
    // name to its end.
    previous[column] = b->name;
    previousLength[column] = b->nameLength;
  }
}

ResponsePlan planResponse(ElementFaults* faults, int32_t* length) {
  ResponsePlan plan;
  if (faults == nullptr) return plan;
  // Only a longer response is cut, so the length never grows.
  if (faults->truncateBytes != 0 && *length > static_cast<int32_t>(faults->truncateBytes)) {
    *length = static_cast<int32_t>(faults->truncateBytes);
  }
  if (faults->duplicate) plan.copies = 2;
  if (faults->delayMs != 0 || faults->jitterMs != 0) {
    int64_t delayMs = faults->delayMs;
    if (faults->jitterMs != 0) {
      // The draw is spread over -jitter to +jitter. With delay 100 and jitter 20 the span is 41; a
      // draw of 45 leaves 4, so the shift is -16 and the delay 84 ms.
      const int64_t span = 2 * int64_t{faults->jitterMs} + 1;
      delayMs += static_cast<int64_t>(faultDraw(faults) % span) - faults->jitterMs;
    }
    plan.delayNs = std::max<int64_t>(delayMs, 0) * 1'000'000;
  }
  return plan;
}

}  // namespace otnsim
