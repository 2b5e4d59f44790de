// Faults and clocks that tests set on elements: their words (as the
// configuration file and the control API write them) and what they do to a
// request's answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/pdu.h"
#include "engine/uptime_clock.h"
#include "state/faults.h"

namespace otnsim {

// Elements 1..N named as "K", "K-M" or "all"; `last` 0 stands for the last
// element of whatever network there is.
struct ElementRange {
  uint32_t first = 1;
  uint32_t last = 0;
};

// Reads an ELEMENTS word. Returns "" or what is wrong.
std::string parseElementRange(std::string_view text, ElementRange* range);

// Adds the fault that `words` (KIND [ARGS]) describe to *faults. Returns ""
// or what is wrong, leaving *faults as it was.
std::string addFault(const std::vector<std::string>& words, ElementFaults* faults);

// A clock change: offset TICKS, freeze, run or rate FACTOR.
struct ClockChange {
  ClockAction action = ClockAction::kRun;
  int64_t argument = 0;
};
std::string parseClockChange(const std::vector<std::string>& words, ClockChange* change);

// A fault or a clock change for a range of elements, as a configuration
// line gives it; `origin` names the line (FILE:LINE).
struct FaultRule {
  ElementRange range;
  std::vector<std::string> words;
  std::string origin;
};
struct ClockRule {
  ElementRange range;
  ClockChange change;
  std::string origin;
};

// What the rules do to the current element, numbered `number`: its faults
// (seeded from `faultSeed`), then its clock.
void applyElementRules(const std::vector<FaultRule>& faults, const std::vector<ClockRule>& clocks,
                       uint64_t faultSeed, uint32_t number);

// "" when every rule's range lies within a network of `elements`, else the
// first rule's origin and what is wrong.
std::string checkRuleRanges(const std::vector<FaultRule>& faults,
                            const std::vector<ClockRule>& clocks, uint32_t elements);

// The fault generator's first state for element `number`.
uint64_t faultRandomSeed(uint64_t faultSeed, uint32_t number);

// One draw from an element's fault generator, 0 to 2^32 - 1.
uint32_t faultDraw(ElementFaults* faults);

// The error-status of its RFC 3416 name ("tooBig", "genErr", ...), or -1.
int32_t errorStatusNamed(std::string_view name);

// What the loop does with a response besides sending it: how many copies,
// and how long after its request came.
struct ResponsePlan {
  int32_t copies = 1;
  int64_t delayNs = 0;
};

// The request-path hooks, all a no-op for an element without faults:
// True when the drop fault loses this request (counted in the faults).
bool dropByFault(ElementFaults* faults);
// True when an error fault answers `request` instead of its operation;
// *answer then carries the error and the request's bindings.
bool answerWithFaultError(const ElementFaults* faults, const Pdu& request, Pdu* answer);
// Rewrites a made answer: the request-id and the non-increasing names.
void misshapeAnswer(const ElementFaults* faults, const Pdu& request, Pdu* answer);
// The plan of a response of `*length` bytes, which it may cut.
ResponsePlan planResponse(ElementFaults* faults, int32_t* length);

}  // namespace otnsim
