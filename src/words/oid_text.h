// OIDs as text: dotted decimal arcs, as the configuration file
// (`fault N nonIncreasing OID`) and the control API write them.
#pragma once

#include <string>
#include <string_view>

#include "codec/oid.h"

namespace otnsim {

// Reads "1.3.6.1.2.1.1.5.0" (an optional leading '.', then 1 to kMaxSubIds
// arcs of 0 to 4294967295, one '.' between two) into *oid. Returns false with
// *error saying what is wrong ("empty OID", "bad OID: ..."), leaving *oid
// as it was.
[[nodiscard]] bool parseOidText(std::string_view text, Oid* oid, std::string* error);

}  // namespace otnsim
