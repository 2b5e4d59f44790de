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

// How deeply arrays and objects may nest in a document; the outermost
// counts as one.
inline constexpr int kMaxJsonDepth = 32;

// Parses `text` into *out. Returns false with *error naming where and what
// is wrong, or naming kMaxJsonDepth for a document that nests deeper (found
// while parsing: the deeper values are never built).
[[nodiscard]] bool parseJson(std::string_view text, Json* out, std::string* error);

// The member `name` of `object`, or nullptr when `object` is no object or
// has no such member. Never copies: the pointer is valid while `object` is
// alive and unchanged.
const Json* member(const Json& object, std::string_view name);

// `value` as compact text; bytes that are not UTF-8 become U+FFFD.
std::string dumpJson(const Json& value);

// The JSON type of `value` in words ("a string", "an object", ...).
const char* jsonKind(const Json& value);

}  // namespace otnsim
