// The directives of the control API and of the standard answers.
#include <string>
#include <string_view>

#include "agent/config_directives.h"
#include "words/address_words.h"
#include "words/compliance_words.h"
#include "words/numbers.h"

namespace otnsim::config {
namespace {

// `choice` selects both the setting to change and the list of words shown in the fault. The three
// directives write into the same compliance value, in the order their lines stand.
bool takeComplianceWord(const Line& line, ComplianceChoice choice) {
  if (!expectCount(line, 1, "WORD")) return false;
  if (applyComplianceWord(choice, line.args[0], &line.settings->start.compliance)) return true;
  *line.fault = "bad value " + shownWord(line.args[0]) + " for " + shownWord(line.name) + " (" +
                complianceWords(choice) + ")";
  return false;
}

bool doCompliance(const Line& line) {
  return takeComplianceWord(line, ComplianceChoice::kCompliance);
}

bool doV1Exceptions(const Line& line) {
  return takeComplianceWord(line, ComplianceChoice::kV1Exceptions);
}

bool doBulkOverflow(const Line& line) {
  return takeComplianceWord(line, ComplianceChoice::kBulkOverflow);
}

// Takes address and port together as one word; both are parsed straight into the settings.
bool doControl(const Line& line) {
  if (!expectCount(line, 1, "ADDR:PORT")) return false;
  if (!parseAddressEndpoint(line.args[0], &line.settings->controlAddress,
                            &line.settings->controlPort)) {
    *line.fault =
        "bad control address " + shownWord(line.args[0]) + " (expected " + kEndpointWords + ")";
    return false;
  }
  // Recorded after the parse succeeds, so it names the last line that set the endpoint.
  line.settings->controlOrigin = line.origin;
  return true;
}

// The token is a word of visible ASCII; no message shows it.
bool doControlToken(const Line& line) {
  if (!expectCount(line, 1, "TEXT")) return false;
  const std::string& token = line.args[0];
  // An empty token can only come from a quoted `""`, since a bare word has at least one character.
  if (token.empty() || token.size() > kMaxControlToken) {
    *line.fault = "controlToken must be 1 to " + std::to_string(kMaxControlToken) + " bytes";
    return false;
  }
  // A quoted text can carry blanks or \xHH bytes, so each byte is checked. Bytes from 0x80 up fail
  // whether char is signed (negative, below the blank) or unsigned (above `~`).
  for (char c : token) {
    if (c <= ' ' || c > '~') {
      *line.fault = "controlToken may hold only visible ASCII characters";
      return false;
    }
  }
  // Stored after the whole token has passed; a later controlToken line replaces it.
  line.settings->controlToken = token;
  return true;
}

// parseLine matches these names in any case and calls the handler beside them.
constexpr Directive kDirectives[] = {
    {"compliance", doCompliance},     {"v1Exceptions", doV1Exceptions},
    {"bulkOverflow", doBulkOverflow}, {"control", doControl},
    {"controlToken", doControlToken},
};

}  // namespace

std::span<const Directive> controlDirectives() {
  return kDirectives;
}

}  // namespace otnsim::config
