/*
 * Parses dotted object identifiers with parseOidText and checks the arc count, or the reason given
 * and an unchanged Oid.
 */
#include "words/oid_text.h"

#include <gtest/gtest.h>

#include <string>

namespace otnsim {
namespace {

TEST(OidTextTest, DottedArcsAreReadOrRefusedWithTheirReason) {
  // The loop starts at 1 because the text already holds one arc, so it ends with exactly
  // kMaxSubIds. One more ".1" must then be refused.
  const std::string longest = [] {
    std::string text = "1";
    for (int i = 1; i < kMaxSubIds; ++i) text += ".1";
    return text;
  }();
  struct Case {
    std::string text;
    int32_t count;  // -1: refused
    const char* error;
  };
  const Case cases[] = {
      {"1.3.6.1.2.1.1.5.0", 9, ""},
      {".1.3.6", 3, ""},
      {"1", 1, ""},
      {"0.4294967295", 2, ""},
      {longest, kMaxSubIds, ""},
      {longest + ".1", -1, "more than"},
      {"", -1, "empty OID"},
      {".", -1, "empty OID"},
      {"1.3.", -1, "arc 3 is not a decimal number"},
      {"1..3", -1, "arc 2"},
      {"1.3.6.x", -1, "arc 4"},
      {"1.4294967296", -1, "arc 2"},
      {"1.-3", -1, "arc 2"},
      {"1.3 ", -1, "arc 2"},
  };
  for (const Case& c : cases) {
    // The longest rows would flood a failure message, so the trace shows 40 characters.
    SCOPED_TRACE(c.text.substr(0, 40));
    Oid read = oid({9, 9});
    std::string error;
    const bool ok = parseOidText(c.text, &read, &error);
    EXPECT_EQ(ok, c.count >= 0) << error;
    if (ok) {
      EXPECT_EQ(read.count, c.count);
    } else {
      // Arcs are numbered from 1 in messages: "1..3" fails at arc 2 and "1.3." at the empty arc 3.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(read.count, 2) << "a refusal leaves the OID alone";
    }
  }
  Oid last;
  std::string error;
  ASSERT_TRUE(parseOidText("1.3.6.1.4294967295", &last, &error));
  // The fifth arc holds the largest 32-bit value, which would turn negative in a signed field.
  EXPECT_EQ(last.subIds[4], 4294967295u);
}

}  // namespace
}  // namespace otnsim
