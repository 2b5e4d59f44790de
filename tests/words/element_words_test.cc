/*
 * Reads element ranges with parseRuleRange and checks either the bounds stored or the start of the
 * message and an untouched range.
 */
#include "words/element_words.h"

#include <gtest/gtest.h>

#include <string>

namespace otnsim {
namespace {

TEST(ElementWordsTest, RangesAreReadOrRefusedWithTheirReason) {
  struct Case {
    const char* text;
    // "all" is stored as 1 and 0. A typed range cannot collide with that, since 0 lies below the
    // minimum and "9-3" is refused for running backwards.
    uint32_t first, last;  // last 0: all
    const char* fault;     // "" when accepted
  };
  const Case cases[] = {
      {"7", 7, 7, ""},
      {"3-9", 3, 9, ""},
      {"5-5", 5, 5, ""},
      {"all", 1, 0, ""},
      {"ALL", 1, 0, ""},
      {"All", 1, 0, ""},
      {"1000", 1000, 1000, ""},
      {"0", 0, 0, "bad element range '0' (N, N-M or all)"},
      {"1001", 0, 0, "bad element range '1001' (N, N-M or all)"},
      {"9-3", 0, 0, "bad element range '9-3': runs backwards (N-M with N <= M)"},
      {"x", 0, 0, "bad element range 'x' (N, N-M or all)"},
      {"3-", 0, 0, "bad element range '3-'"},
      {"-3", 0, 0, "bad element range '-3'"},
      {"1-2-3", 0, 0, "bad element range '1-2-3'"},
      {"alll", 0, 0, "bad element range 'alll'"},
      {"", 0, 0, "bad element range ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RuleRange range{42, 42};
    // The limits 1 and 1000 are inclusive and come from the caller: "1000" is read, while "0" and
    // "1001" are refused.
    const std::string fault = parseRuleRange(c.text, &range, 1, 1000);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
      EXPECT_EQ(range.first, c.first);
      EXPECT_EQ(range.last, c.last);
    } else {
      EXPECT_TRUE(fault.starts_with(c.fault)) << fault;
      EXPECT_EQ(range.first, 42u) << "a refusal leaves the range alone";
    }
  }
}

}  // namespace
}  // namespace otnsim
