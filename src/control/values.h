// Values and names as the control API writes them in JSON:
//   {"type": T, "value": V}
// T one of the type names below; V a number for the numeric types, dotted
// text for OBJECT IDENTIFIER and IpAddress, and {"hex": "..."} or
// {"text": "..."} for OCTET STRING and Opaque. Answers give the bytes as
// "hex" and, when every byte is printable ASCII, as "text" too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/oid.h"
#include "codec/pdu.h"
#include "control/json.h"
#include "state/override_map.h"
#include "words/oid_text.h"

namespace otnsim {

// The name of a value tag ("INTEGER", "OCTET STRING", ..., "noSuchObject"),
// or "tag 0xNN" for one without a name.
std::string typeName(int32_t valueTag);

// The tag of one of the nine type names a request may give, or -1.
int32_t typeTag(std::string_view name);

// OIDs are read by parseOidText (words/oid_text.h), as the configuration
// reads them; written as dotted decimal by oidText.
std::string oidText(const uint32_t* subIds, int32_t count);

// *oid holds `prefix` as its first arcs (a prefix of itself too).
bool oidStartsWith(const Oid& oid, const Oid& prefix);

// Reads {"type": T, "value": V} (`given` must be an object with exactly
// those members) into *out. Checks the value's range and size: INTEGER
// -2^31..2^31-1, the 32-bit unsigned types 0..2^32-1, Counter64 0..2^64-1,
// OCTET STRING and Opaque at most kMaxOverrideBytes bytes, an OBJECT
// IDENTIFIER value 2 to kMaxSubIds arcs that BER can carry (first arc 0 to
// 2, second below 40 under 0 and 1). Returns false with *error naming what
// is wrong.
[[nodiscard]] bool readValue(const Json& given, OverrideValue* out, std::string* error);

// The same from the "type" and "value" members of a larger object, whose
// other members the caller checks.
[[nodiscard]] bool readTypedValue(const Json& type, const Json& value, OverrideValue* out,
                                  std::string* error);

// Reads `value`, the member `field` of a request (nullptr: absent), as a
// JSON integer minimum..maximum; one too large for 64 bits, a fraction or
// another kind of value is refused too. Returns false with *error naming the
// field and its range.
[[nodiscard]] bool readInteger(const Json* value, const char* field, int64_t minimum,
                               int64_t maximum, int64_t* out, std::string* error);

// {"type": T, "value": V} for a value as the engine serves it (for the
// exceptions and NULL: the type name and a null value).
Json valueJson(const VarValue& value);

// {"oid": ..., "type": T, "value": V}.
Json instanceJson(const uint32_t* name, int32_t nameLength, const VarValue& value);

}  // namespace otnsim
