/*
 * Splits command texts into words and feeds them to parseClockChange, then feeds single words to
 * parseTimeRate. Accepted rows check the numbers stored; refused rows check the message and that
 * the output keeps its starting value.
 */
#include "words/clock_words.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace otnsim {
namespace {

// Splits at whitespace, so an empty text gives an empty list; that is how the "" row reaches the
// "missing clock action" message.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(ClockWordsTest, ActionsAreReadOrRefusedNamingWhatIsAccepted) {
  struct Case {
    const char* text;
    ClockAction action;
    // Ticks for an offset, thousandths for a rate: "rate 0.5" gives 500 and "rate 1000" gives
    // 1'000'000. Freeze and run leave 0 here.
    int64_t argument;
    const char* fault;  // "" when accepted; else how the message starts
  };
  const Case cases[] = {
      {"freeze", ClockAction::kFreeze, 0, ""},
      {"Freeze", ClockAction::kFreeze, 0, ""},
      {"RUN", ClockAction::kRun, 0, ""},
      {"offset -100", ClockAction::kOffset, -100, ""},
      {"Offset 4294967295", ClockAction::kOffset, 4294967295LL, ""},
      {"rate 0.5", ClockAction::kRate, 500, ""},
      {"rate 1000", ClockAction::kRate, 1'000'000, ""},
      {"frezee", {}, 0, "unknown clock action 'frezee' (offset, freeze, run or rate)"},
      {"frezee 2", {}, 0, "unknown clock action 'frezee' (offset, freeze, run or rate)"},
      {"rat 5", {}, 0, "unknown clock action 'rat' (offset, freeze, run or rate)"},
      {"", {}, 0, "missing clock action (offset, freeze, run or rate)"},
      {"freeze now", {}, 0, "extra word after 'freeze'"},
      {"offset", {}, 0, "expected one argument after 'offset'"},
      {"rate 1 2", {}, 0, "expected one argument after 'rate'"},
      {"offset x", {}, 0, "bad tick count 'x' (-4294967295 to 4294967295)"},
      {"offset 4294967296", {}, 0, "bad tick count '4294967296'"},
      {"rate 0", {}, 0, "bad rate '0' (0.001 to 1000)"},
      {"rate 1001", {}, 0, "bad rate '1001' (0.001 to 1000)"},
      {"rate nan", {}, 0, "bad rate 'nan'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No accepted row gives 77, so the value proves both that an accepted action writes its
    // argument (0 for freeze) and that a refused one does not.
    ClockChange change{ClockAction::kOffset, 77};
    const std::string fault = parseClockChange(split(c.text), &change);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
      EXPECT_EQ(change.action, c.action);
      EXPECT_EQ(change.argument, c.argument);
    } else {
      // Only the start is compared, which lets a row such as "offset 4294967296" leave out the
      // range that follows in the message.
      EXPECT_TRUE(fault.starts_with(c.fault)) << fault;
      EXPECT_EQ(change.argument, 77) << "a refusal leaves the change alone";
    }
  }
}

TEST(ClockWordsTest, TimeRateIsReadInMillionthsWithinItsBounds) {
  struct Case {
    const char* word;
    // Zero is free to mark a refusal because the lowest rate, 0.01, already gives 10'000. The
    // highest, 10000, gives 10'000'000'000, which needs more than 32 bits.
    uint64_t millionths;  // 0: refused
  };
  const Case cases[] = {
      {"1", 1'000'000},
      {"0.01", 10'000},
      {"10000", 10'000'000'000},
      {"2.5", 2'500'000},
      {"0.333333", 333'333},
      {"0.009", 0},
      {"10000.5", 0},
      {"0", 0},
      {"-1", 0},
      {"fast", 0},
      {"", 0},
      {"inf", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    uint64_t millionths = 7;
    const std::string fault = parseTimeRate(c.word, &millionths);
    if (c.millionths != 0) {
      EXPECT_EQ(fault, "");
      EXPECT_EQ(millionths, c.millionths);
    } else {
      EXPECT_TRUE(fault.starts_with("bad time rate '")) << fault;
      // The bounds must be named whatever the cause, for "fast" as well as for the out-of-range
      // "0.009".
      EXPECT_NE(fault.find("(0.01 to 10000)"), std::string::npos) << fault;
      EXPECT_EQ(millionths, 7u);
    }
  }
}

}  // namespace
}  // namespace otnsim
