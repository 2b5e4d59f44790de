/*
 * Maps a choice and its word to compliance modes through one table, where a row may set both modes
 * or leave one alone. Because untouched modes keep their value, the order of calls matters:
 * compliance "standard" and then bulkOverflow "tooBig" leaves the rfc3584 exceptions with tooBig,
 * while the reverse order ends with trim.
 */
#include "words/compliance_words.h"

#include "words/numbers.h"

namespace otnsim {
namespace {

// The words of each choice and the modes each word sets (kUnchanged: none).
constexpr int kUnchanged = -1;
// The modes are held as int so that kUnchanged, -1, stays distinct from values that fit the
// uint8_t fields.
struct ComplianceWord {
  ComplianceChoice choice;
  std::string_view word;
  int v1Exceptions;
  int bulkOverflow;
};

using enum ComplianceChoice;
// clang-format off
constexpr ComplianceWord kWords[] = {
    // choice       word        v1Exceptions           bulkOverflow
    {kCompliance,   "designed", kV1ExceptionsDesigned, kBulkOverflowTooBig},
    {kCompliance,   "standard", kV1ExceptionsRfc3584,  kBulkOverflowTrim},
    {kV1Exceptions, "designed", kV1ExceptionsDesigned, kUnchanged},
    {kV1Exceptions, "rfc3584",  kV1ExceptionsRfc3584,  kUnchanged},
    {kBulkOverflow, "tooBig",   kUnchanged,            kBulkOverflowTooBig},
    {kBulkOverflow, "trim",     kUnchanged,            kBulkOverflowTrim},
};
// clang-format on

}  // namespace

bool applyComplianceWord(ComplianceChoice choice, std::string_view word, ComplianceModes* modes) {
  for (const ComplianceWord& w : kWords) {
    // Both must match, since "designed" occurs under two choices with different effects.
    if (w.choice != choice || !sameWord(w.word, word)) continue;
    if (w.v1Exceptions != kUnchanged) modes->v1Exceptions = static_cast<uint8_t>(w.v1Exceptions);
    if (w.bulkOverflow != kUnchanged) modes->bulkOverflow = static_cast<uint8_t>(w.bulkOverflow);
    return true;
  }
  return false;
}

const char* complianceWords(ComplianceChoice choice) {
  switch (choice) {
    case kCompliance:
      return "designed or standard";
    case kV1Exceptions:
      return "designed or rfc3584";
    case kBulkOverflow:
      return "tooBig or trim";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

}  // namespace otnsim
