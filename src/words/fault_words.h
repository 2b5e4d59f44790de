// The words of a fault, as a `fault ELEMENTS KIND [ARGS]` line of the
// configuration file and the control API's PUT .../faults write them after
// the ELEMENTS: what they are, which arguments they take, and the fault each
// gives an element (state/faults.h). Kinds and keywords take any case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/faults.h"
#include "words/element_words.h"

namespace otnsim {

// The largest delay (and jitter) in milliseconds.
inline constexpr uint32_t kMaxDelayMs = 60'000;

// Adds the fault that `words` (KIND [ARGS]) describe to *faults. Returns ""
// or what is wrong, naming the word and what is accepted, leaving *faults as
// it was.
std::string addFault(const std::vector<std::string>& words, ElementFaults* faults);

// The error-status of its RFC 3416 name ("tooBig", "genErr", ...; any
// case), or -1.
int32_t errorStatusNamed(std::string_view name);

// A fault for a range of elements, as a configuration line gives it;
// `origin` names the line (FILE:LINE).
struct FaultRule {
  RuleRange range;
  std::vector<std::string> words;
  std::string origin;
};

}  // namespace otnsim
