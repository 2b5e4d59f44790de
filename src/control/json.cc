/*
 * Turns text into JSON values and back, and reports bad text as a sentence for the caller. Parsing
 * first builds the value under a depth limit; text that fails is then read a second time by
 * ErrorCatcher, because the value parser, run without exceptions, says only that it failed.
 */
#include "control/json.h"

namespace otnsim {
namespace {

// Takes nothing but the library's own description of a parse error.
class ErrorCatcher : public nlohmann::json_sax<Json> {
 public:
  std::string error;

  // Returning true lets the parser go on to the next token, so that it reaches the error.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& problem) override {
    error = problem.what();
    return false;
  }
};

}  // namespace

bool parseJson(std::string_view text, Json* out, std::string* error) {
  // The library passes the depth a container starts at (0: the outermost);
  // refusing one there keeps everything inside it from being built.
  bool tooDeep = false;
  const Json::parser_callback_t limitDepth = [&tooDeep](int depth, Json::parse_event_t event,
                                                        Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // With kMaxJsonDepth at 32, the 32nd nested container starts at depth 31 and passes; the 33rd
    // starts at depth 32 and sets the flag, which stays set and refuses every later event.
    if (opens && depth >= kMaxJsonDepth) tooDeep = true;
    return !tooDeep;
  };
  *out = Json::parse(text.begin(), text.end(), limitDepth, /*allow_exceptions=*/false);
  // Tested before is_discarded(), since refused events can also leave a discarded value, which
  // would then be reported as malformed JSON.
  if (tooDeep) {
    *out = Json();
    *error = "the document nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) +
             " levels";
    return false;
  }
  if (!out->is_discarded()) return true;
  ErrorCatcher catcher;
  (void)Json::sax_parse(text.begin(), text.end(), &catcher);
  // The library's text starts with its exception's name in brackets.
  std::string_view why = catcher.error;
  // "[name] reason" becomes "reason": `close` is the closing bracket's position, and the 2 skips
  // it and the space.
  if (const size_t close = why.find("] "); why.starts_with("[") && close != why.npos) {
    why.remove_prefix(close + 2);
  }
  *error =
      "malformed JSON: " + (why.empty() ? std::string("not a JSON document") : std::string(why));
  return false;
}

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::string dumpJson(const Json& value) {
  // The library's default handler throws on bytes that are not UTF-8; this one does not.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

const char* jsonKind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    // The stored type decides, not the value: 1.0 is parsed as a float and lands here, though it
    // is whole.
    case Json::value_t::number_float:
      return "a fractional number";
    default:
      return "another kind of value";
  }
}

}  // namespace otnsim
