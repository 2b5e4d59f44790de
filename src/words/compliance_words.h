// The words that choose where an element's answers follow the standards
// (state/compliance_modes.h). The configuration file names the choices
// compliance, v1Exceptions and bulkOverflow; the command line --compliance,
// --v1-exceptions and --bulk-overflow; the control API's PUT .../settings
// the configuration's names.
#pragma once

#include <string_view>

#include "state/compliance_modes.h"

namespace otnsim {

enum class ComplianceChoice {
  kCompliance,    // designed | standard: both at once (standard: rfc3584 and trim)
  kV1Exceptions,  // designed | rfc3584
  kBulkOverflow,  // tooBig | trim
};

// Sets the modes that `choice` decides from `word` (any letter case).
// Returns false, leaving *modes as it was, for a word that `choice` does not
// take.
[[nodiscard]] bool applyComplianceWord(ComplianceChoice choice, std::string_view word,
                                       ComplianceModes* modes);

// The words `choice` takes, for messages: "designed or rfc3584".
const char* complianceWords(ComplianceChoice choice);

}  // namespace otnsim
