// What the faults a test sets on an element (state/faults.h) do to a
// request's answer: the hooks of the request path, and the fault generator
// that drop and jitter draw from. The words that set faults are in
// words/fault_words.h.
#pragma once

#include <cstdint>

#include "codec/pdu.h"
#include "state/faults.h"

namespace otnsim {

// The fault generator's first state for element `number`.
uint64_t faultRandomSeed(uint64_t faultSeed, uint32_t number);

// One draw from an element's fault generator, 0 to 2^32 - 1.
uint32_t faultDraw(ElementFaults* faults);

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
