/*
 * Adds one fault, given as words, to the set of faults an element has. addFault picks the branch
 * by the first word, fills in a copy of the set and stores it back only when every argument was
 * accepted. An empty string means success throughout, so the helpers' messages pass straight up to
 * the caller. Calls accumulate: different kinds stand side by side, while a repeated kind replaces
 * its own values.
 */
#include "words/fault_words.h"

#include "codec/tags.h"
#include "words/numbers.h"
#include "words/oid_text.h"

namespace otnsim {
namespace {

// The fault kinds, for the message that refuses an unknown one.
constexpr const char* kKinds =
    "delay, drop, mute, error, duplicate, wrongRequestId, nonIncreasing or truncate";

struct RequestType {
  std::string_view word;
  uint8_t bit;
};
constexpr RequestType kRequestTypes[] = {
    {"get", kFaultOnGet},
    {"getnext", kFaultOnGetNext},
    {"getbulk", kFaultOnGetBulk},
    {"set", kFaultOnSet},
};

// The counts include the kind itself, so "drop 5" is 2 words. `words` must not be empty.
std::string expectWords(const std::vector<std::string>& words, size_t least, size_t most) {
  if (words.size() < least) return "missing argument after '" + words[0] + "'";
  if (words.size() > most) return "extra word after '" + words[0] + "'";
  return {};
}

// The jitter is bounded by the delay just read: "delay 200 50" is taken, "delay 200 300" refused.
// Leaving it out sets it to 0, even if an earlier delay gave one.
std::string delayFault(const std::vector<std::string>& words, ElementFaults* result) {
  if (std::string fault = expectWords(words, 2, 3); !fault.empty()) return fault;
  uint32_t delay = 0;
  if (!parseDecimal(words[1], 0, kMaxDelayMs, &delay))
    return "bad delay '" + words[1] + "' (0 to 60000 ms)";
  uint32_t jitter = 0;
  if (words.size() == 3 && !parseDecimal(words[2], 0, delay, &jitter))
    return "bad jitter '" + words[2] + "' (0 to the delay)";
  result->delayMs = delay;
  result->jitterMs = jitter;
  return {};
}

// error STATUS [INDEX] [for get|getnext|getbulk|set]
std::string errorFault(const std::vector<std::string>& words, ElementFaults* result) {
  if (std::string fault = expectWords(words, 2, 5); !fault.empty()) return fault;
  const int32_t status = errorStatusNamed(words[1]);
  // Refuses 0 (noError) as well as the -1 of an unknown name.
  if (status <= 0) return "bad error-status '" + words[1] + "' (tooBig ... inconsistentName)";
  // `next` walks over the optional parts. "error genErr 3 for set" reads index 3 and finds "for"
  // at 3, with 3 + 2 == 5 words; "error genErr for set" keeps index 1 and finds it at 2.
  size_t next = 2;
  uint32_t index = 1;
  if (next < words.size() && !sameWord(words[next], "for")) {
    // The upper limit is INT32_MAX, so the cast to int32_t below keeps the value.
    if (!parseDecimal(words[next], 0, 2147483647, &index))
      return "bad error-index '" + words[next] + "' (0 to 2147483647)";
    ++next;
  }
  uint8_t on = kFaultOnEvery;
  if (next < words.size()) {
    if (!sameWord(words[next], "for") || next + 2 != words.size())
      return "expected 'for get|getnext|getbulk|set'";
    const std::string& type = words[next + 1];
    // 0 stands for no match, so each bit in the table must be nonzero.
    on = 0;
    for (const RequestType& t : kRequestTypes) {
      if (sameWord(type, t.word)) on = t.bit;
    }
    if (on == 0) return "bad request type '" + type + "' (get, getnext, getbulk or set)";
  }
  result->errorStatus = status;
  result->errorIndex = static_cast<int32_t>(index);
  result->errorOn = on;
  return {};
}

}  // namespace

// A name's position in kNames is its status number, so the order of that table matters.
int32_t errorStatusNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(errorStatus::kNames); ++i) {
    if (sameWord(name, errorStatus::kNames[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

std::string addFault(const std::vector<std::string>& words, ElementFaults* faults) {
  if (words.empty()) return std::string("missing fault kind (") + kKinds + ")";
  ElementFaults result = *faults;
  const std::string& kind = words[0];
  std::string fault;
  if (sameWord(kind, "delay")) {
    fault = delayFault(words, &result);
  } else if (sameWord(kind, "drop")) {
    uint32_t share = 0;
    if (!(fault = expectWords(words, 2, 2)).empty()) return fault;
    if (!parseDecimal(words[1], 0, 100, &share))
      return "bad drop share '" + words[1] + "' (0 to 100)";
    result.dropPercent = share;
  } else if (sameWord(kind, "mute") || sameWord(kind, "duplicate") ||
             sameWord(kind, "wrongRequestId")) {
    if (!(fault = expectWords(words, 1, 1)).empty()) return fault;
    // These kinds only switch their flag on; no word here switches it off.
    if (sameWord(kind, "mute")) result.mute = true;
    if (sameWord(kind, "duplicate")) result.duplicate = true;
    if (sameWord(kind, "wrongRequestId")) result.wrongRequestId = true;
  } else if (sameWord(kind, "error")) {
    fault = errorFault(words, &result);
  } else if (sameWord(kind, "nonIncreasing")) {
    if (!(fault = expectWords(words, 2, 2)).empty()) return fault;
    std::string why;
    if (!parseOidText(words[1], &result.nonIncreasing, &why))
      return "bad OID '" + words[1].substr(0, 40) + "' (dotted decimal, such as 1.3.6.1.2.1.1.5.0)";
  } else if (sameWord(kind, "truncate")) {
    uint32_t bytes = 0;
    if (!(fault = expectWords(words, 2, 2)).empty()) return fault;
    if (!parseDecimal(words[1], 1, kMaxMessageSize, &bytes))
      return "bad byte count '" + words[1] + "' (1 to 1500)";
    result.truncateBytes = bytes;
  } else {
    return "unknown fault '" + kind.substr(0, 40) + "' (" + kKinds + ")";
  }
  // Only delayFault and errorFault can leave a message here; the other branches return theirs at
  // once.
  if (!fault.empty()) return fault;
  *faults = result;
  return {};
}

}  // namespace otnsim
