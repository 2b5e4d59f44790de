// Values, OIDs and element ranges as the control API reads and writes them.
#include "control/values.h"

#include <gtest/gtest.h>

#include "control/element_range.h"
#include "engine/overrides.h"

namespace otnsim {
namespace {

// Uses EXPECT because a function that returns a value cannot use gtest's ASSERT macros. After a
// parse failure the test is marked failed but goes on with whatever `out` holds.
Json parsed(const std::string& text) {
  Json out;
  std::string error;
  EXPECT_TRUE(parseJson(text, &out, &error)) << text << ": " << error;
  return out;
}

// Each case goes from text to OverrideValue and back to text, and the result is compared as a
// string. A new case must therefore be written exactly as dumpJson prints it: no spaces, type
// before value, lower-case hex. The numbers sit at the ends of their types, so a narrowing or sign
// error on either path changes the text.
TEST(ValuesTest, EveryTypeReadsAndWritesBackTheSame) {
  const char* cases[] = {
      R"({"type":"INTEGER","value":-2147483648})",
      R"({"type":"INTEGER","value":2147483647})",
      R"({"type":"Counter32","value":4294967295})",
      R"({"type":"Gauge32","value":0})",
      R"({"type":"TimeTicks","value":123})",
      R"({"type":"Counter64","value":18446744073709551615})",
      R"({"type":"IpAddress","value":"192.0.2.1"})",
      R"({"type":"OBJECT IDENTIFIER","value":"1.3.6.1.4.1.4294967295"})",
      R"({"type":"OCTET STRING","value":{"hex":"6869"}})",
      R"({"type":"Opaque","value":{"hex":"00ff"}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    OverrideValue value;
    std::string error;
    ASSERT_TRUE(readValue(parsed(text), &value, &error)) << error;
    Json back = valueJson(overrideAsValue(value));
    // Printable bytes come back with their text too.
    if (back["value"].is_object()) back["value"].erase("text");
    EXPECT_EQ(dumpJson(back), text);
  }
}

TEST(ValuesTest, TextComesBackOnlyForPrintableBytes) {
  struct Case {
    const char* given;
    const char* answered;
  };
  // A null answer means the value must be refused, as with the upper-case key "HEX". Upper-case
  // hex digits are accepted but written back in lower case. The byte 0a is a newline and c3a9 is
  // the UTF-8 form of é; neither comes back with text, while an empty string does.
  const Case cases[] = {
      {R"({"type":"OCTET STRING","value":{"text":"ne 1"}})",
       R"({"type":"OCTET STRING","value":{"hex":"6e652031","text":"ne 1"}})"},
      {R"({"type":"OCTET STRING","value":{"text":""}})",
       R"({"type":"OCTET STRING","value":{"hex":"","text":""}})"},
      {R"({"type":"OCTET STRING","value":{"text":"é"}})",
       R"({"type":"OCTET STRING","value":{"hex":"c3a9"}})"},
      {R"({"type":"OCTET STRING","value":{"HEX":"0A"}})", nullptr},
      {R"({"type":"OCTET STRING","value":{"hex":"0A"}})",
       R"({"type":"OCTET STRING","value":{"hex":"0a"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    OverrideValue value;
    std::string error;
    const bool read = readValue(parsed(c.given), &value, &error);
    // Fatal, because an unexpected success would otherwise carry a null c.answered into the
    // comparison below.
    ASSERT_EQ(read, c.answered != nullptr) << error;
    if (read) {
      EXPECT_EQ(dumpJson(valueJson(overrideAsValue(value))), c.answered);
    }
  }
}

TEST(ValuesTest, OidTextIsDottedDecimal) {
  struct Case {
    const char* text;
    int32_t arcs;  // -1: refused
  };
  // One leading dot is allowed, but empty arcs, signs and trailing blanks are not. An arc must fit
  // 32 bits, so 4294967295 passes and 4294967296 fails; 32 arcs are the most accepted.
  const Case cases[] = {
      {"1.3.6.1", 4},
      {".1.3.6.1", 4},
      {"0", 1},
      {"4294967295", 1},
      {"4294967296", -1},
      {"", -1},
      {".", -1},
      {"1..3", -1},
      {"1.3.", -1},
      {"1.-3", -1},
      {"1.3.6.1 ", -1},
      {"+1", -1},
      {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20."
       "21.22.23.24.25.26.27.28.29.30.31.32",
       32},
      {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28.29.30.31.32.33",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Oid oid;
    std::string error;
    const bool read = parseOidText(c.text, &oid, &error);
    EXPECT_EQ(read, c.arcs >= 0) << error;
    if (read) {
      EXPECT_EQ(oid.count, c.arcs);
    }
  }
}

TEST(ElementRangeTest, NumbersRangesAndAll) {
  struct Case {
    const char* text;
    uint32_t first, last;  // 0: refused
  };
  // All cases are read against 10 elements, so "all" is 1 to 10 in either letter case and "11" or
  // "1-11" is refused. Zero can mark a refusal because element numbers start at 1.
  const Case cases[] = {
      {"1", 1, 1},    {"10", 10, 10}, {"2-5", 2, 5}, {"3-3", 3, 3},
      {"all", 1, 10}, {"0", 0, 0},    {"11", 0, 0},  {"5-2", 0, 0},
      {"1-11", 0, 0}, {"-3", 0, 0},   {"2-", 0, 0},  {"ALL", 1, 10},
      {"1,2", 0, 0},  {"", 0, 0},     {"01", 1, 1},  {"99999999999", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ElementRange range;
    std::string error;
    const bool read = parseElementRange(c.text, 10, &range, &error);
    EXPECT_EQ(read, c.first != 0) << error;
    if (read) {
      EXPECT_EQ(range.first.value, c.first);
      EXPECT_EQ(range.last.value, c.last);
    } else {
      // A refusal must also say why, since the caller has only this text to go on.
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace otnsim
