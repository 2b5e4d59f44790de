/*
 * Cuts one arc at a time off the front of the text and collects the values in a local Oid, which
 * is copied to the caller only after the last arc has parsed.
 */
#include "words/oid_text.h"

#include "words/numbers.h"

namespace otnsim {

bool parseOidText(std::string_view text, Oid* oid, std::string* error) {
  if (text.starts_with(".")) text.remove_prefix(1);
  if (text.empty()) {
    *error = "empty OID";
    return false;
  }
  Oid result;
  while (true) {
    const size_t dot = text.find('.');
    uint32_t value = 0;
    if (!parseDecimal(text.substr(0, dot), 0, 0xFFFFFFFFu, &value)) {
      *error = "bad OID: arc " + std::to_string(result.count + 1) +
               " is not a decimal number up to 4294967295";
      return false;
    }
    // Tested before the store, so the index used below never reaches kMaxSubIds.
    if (result.count == kMaxSubIds) {
      *error = "bad OID: more than " + std::to_string(kMaxSubIds) + " arcs";
      return false;
    }
    result.subIds[result.count++] = value;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  *oid = result;
  return true;
}

}  // namespace otnsim
