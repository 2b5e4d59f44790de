// The JSON documents of the control API, through nlohmann-json, used
// without exceptions: parsing reports failures as values, and dumping
// replaces what is not UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace otnsim {

// Objects keep their members in the order written, so answers read in a
// fixed order.
using Json = nlohmann::ordered_json;

// Parses `text` into *out. Returns false with *error naming where and what
// is wrong.
[[nodiscard]] bool parseJson(std::string_view text, Json* out, std::string* error);

// `value` as compact text; bytes that are not UTF-8 become U+FFFD.
std::string dumpJson(const Json& value);

// The JSON type of `value` in words ("a string", "an object", ...).
const char* jsonKind(const Json& value);

}  // namespace otnsim
