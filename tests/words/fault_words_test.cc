/*
 * Feeds split command texts to addFault, which changes an ElementFaults in place. The first test
 * goes through the accepted and refused forms of each kind; the second checks which fields the
 * words set and how later words combine with earlier ones.
 */
#include "words/fault_words.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "codec/tags.h"

namespace otnsim {
namespace {

// Runs of whitespace count as one break and an empty text gives no words, which is the case behind
// "missing fault kind".
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(FaultWordsTest, EachKindIsReadOrRefusedNamingWhatIsAccepted) {
  struct Case {
    const char* text;
    const char* fault;  // "" when accepted; else how the message starts
  };
  const Case cases[] = {
      {"delay 2000", ""},
      {"DELAY 2000 500", ""},
      {"delay 60001", "bad delay '60001' (0 to 60000 ms)"},
      {"delay 10 11", "bad jitter '11' (0 to the delay)"},
      {"delay", "missing argument after 'delay'"},
      {"delay 1 1 1", "extra word after 'delay'"},
      {"drop 30", ""},
      {"drop 101", "bad drop share '101' (0 to 100)"},
      {"Mute", ""},
      {"mute now", "extra word after 'mute'"},
      {"error genErr", ""},
      {"error GENERR 2 FOR GetNext", ""},
      {"error tooBig for set", ""},
      {"error noError", "bad error-status 'noError' (tooBig ... inconsistentName)"},
      {"error genErr x", "bad error-index 'x' (0 to 2147483647)"},
      {"error genErr 1 for walk", "bad request type 'walk' (get, getnext, getbulk or set)"},
      {"error genErr 1 to get", "expected 'for get|getnext|getbulk|set'"},
      {"duplicate", ""},
      {"wrongrequestid", ""},
      {"nonIncreasing 1.3.6.1.2.1.1.4", ""},
      {"nonIncreasing 1.3.", "bad OID '1.3.' (dotted decimal"},
      {"truncate 20", ""},
      {"truncate 0", "bad byte count '0' (1 to 1500)"},
      {"sulk",
       "unknown fault 'sulk' (delay, drop, mute, error, duplicate, wrongRequestId, "
       "nonIncreasing or truncate)"},
      {"", "missing fault kind (delay, drop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ElementFaults faults;
    // 99 differs from the 20 of the accepted truncate row, and "truncate 0" would replace it if
    // the count were stored before its range was checked.
    faults.truncateBytes = 99;
    const std::string fault = addFault(split(c.text), &faults);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      // The expected text may be just the beginning of the message, as in the row for '1.3.',
      // which stops inside the parenthesis.
      EXPECT_TRUE(fault.starts_with(c.fault)) << fault;
      EXPECT_EQ(faults.truncateBytes, 99u) << "a refusal leaves the faults alone";
    }
  }
}

TEST(FaultWordsTest, WordsSetTheFaultsTheyName) {
  ElementFaults faults;
  // The words give status, index and request type in that order; the index and the "for" part may
  // be left out, as the rows above show.
  ASSERT_EQ(addFault(split("error noSuchName 2 for getnext"), &faults), "");
  EXPECT_EQ(faults.errorStatus, errorStatus::noSuchName);
  EXPECT_EQ(faults.errorIndex, 2);
  EXPECT_EQ(faults.errorOn, kFaultOnGetNext);
  // Both calls work on the same object: 300 with jitter 20, then 100 alone, must end as 100 with
  // jitter 0, while the error set earlier remains.
  ASSERT_EQ(addFault(split("delay 300 20"), &faults), "");
  ASSERT_EQ(addFault(split("delay 100"), &faults), "");
  EXPECT_EQ(faults.delayMs, 100u);
  EXPECT_EQ(faults.jitterMs, 0u) << "a later delay replaces the jitter too";
  EXPECT_EQ(faults.errorStatus, errorStatus::noSuchName) << "other faults stay";
  // Status names match in any letter case, and an unknown name gives -1 rather than a status.
  EXPECT_EQ(errorStatusNamed("INCONSISTENTNAME"), errorStatus::inconsistentName);
  EXPECT_EQ(errorStatusNamed("tooBigg"), -1);
}

}  // namespace
}  // namespace otnsim
