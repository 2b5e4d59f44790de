// Get, GetNext and GetBulk on the lookup fixture registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/operations.h"
#include "engine/registry.h"
#include "lookup_fixture.h"

namespace otnsim {
namespace {

using enginetest::Arcs;
using enginetest::describeAll;
using enginetest::dotted;
using enginetest::kFullView;
using enginetest::kLowView;
using enginetest::LookupRegistry;
using enginetest::makeRequest;
using enginetest::priv;
using Lines = std::vector<std::string>;

const std::string p = "1.3.6.1.4.1.99999.";

class RetrievalTest : public ::testing::Test {
 protected:
  // Runs `operation` and returns the response's bindings as text.
  template <typename Operation>
  Lines run(Operation operation, const Pdu& request, uint32_t view) {
    response_ = newPdu(pduType::kResponse);
    response_->errorStatus = 99;
    response_->errorIndex = 99;
    EXPECT_EQ(operation(request, response_.get(), view), 0);
    return describeAll(*response_);
  }

  LookupRegistry registry_;
  PduPtr response_;
};

TEST_F(RetrievalTest, GetAnswersEachBindingUnderItsOwnName) {
  struct Case {
    Arcs oid;
    uint32_t view;
    std::string line;
  };
  const Case cases[] = {
      {priv({1, 1, 0}), kLowView, p + "1.1.0 02=42"},
      {priv({1, 2, 0}), kLowView, p + "1.2.0 04='hello'"},
      {priv({2, 1, 2, 7}), kLowView, p + "2.1.2.7 02=7"},
      {priv({3, 1, 1, 2147483648u, 5}), kLowView, p + "3.1.1.2147483648.5 02=5"},
      {priv({5, 1, 1, 6}), kLowView, p + "5.1.1.6 02=6"},
      {priv({1, 1}), kLowView, p + "1.1 81"},
      {priv({1, 1, 0, 5}), kLowView, p + "1.1.0.5 81"},
      {priv({2, 1, 1, 99}), kLowView, p + "2.1.1.99 81"},
      {priv({4, 1, 1, 1}), kLowView, p + "4.1.1.1 81"},
      {priv({1}), kLowView, p + "1 80"},
      {priv({1, 9, 0}), kLowView, p + "1.9.0 80"},
      {{1, 3, 6, 1, 2, 1, 1, 1, 0}, kLowView, "1.3.6.1.2.1.1.1.0 80"},
      {{1, 3, 6, 1, 2, 1, 1, 1, 0}, kFullView, "1.3.6.1.2.1.1.1.0 04='hello'"},
      {priv({1, 3, 0}), kLowView, p + "1.3.0 80"},
      {priv({1, 3, 0}), kFullView, p + "1.3.0 42=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dotted(c.oid));
    PduPtr request = makeRequest(pduType::kGetRequest, {c.oid});
    EXPECT_EQ(run(handleGet, *request, c.view), Lines{c.line});
    EXPECT_EQ(response_->errorStatus, errorStatus::noError);
    EXPECT_EQ(response_->errorIndex, 0);
  }
}

// A failing get handler gives NULL and genErr; the index names the last
// failing binding, not the last binding, and the handler's own status
// (badValue in the fixture) is not reported.
TEST_F(RetrievalTest, GetReportsGenErrAtTheLastFailure) {
  const Arcs good = priv({1, 1, 0});
  const Arcs bad = priv({1, 4, 0});
  PduPtr twoFailures = makeRequest(pduType::kGetRequest, {good, bad, bad});
  EXPECT_EQ(run(handleGet, *twoFailures, kLowView),
            (Lines{p + "1.1.0 02=42", p + "1.4.0 05", p + "1.4.0 05"}));
  EXPECT_EQ(response_->errorStatus, errorStatus::genErr);
  EXPECT_EQ(response_->errorIndex, 3);

  PduPtr failureFirst = makeRequest(pduType::kGetRequest, {bad, good});
  EXPECT_EQ(run(handleGet, *failureFirst, kLowView), (Lines{p + "1.4.0 05", p + "1.1.0 02=42"}));
  EXPECT_EQ(response_->errorStatus, errorStatus::genErr);
  EXPECT_EQ(response_->errorIndex, 1);
}

TEST_F(RetrievalTest, HandlersSeeTheEnginesCopyOfTheEntry) {
  PduPtr request = makeRequest(pduType::kGetRequest, {priv({2, 1, 1, 3})});
  run(handleGet, *request, kLowView);
  ASSERT_NE(LookupRegistry::lastObjectSeen, nullptr);
  for (int32_t i = 0; i < objectCount(); ++i) {
    EXPECT_NE(LookupRegistry::lastObjectSeen, registryEntry(i));
  }
}

TEST_F(RetrievalTest, GetNextAnswersTheNextInstanceOrEndOfView) {
  PduPtr request = makeRequest(
      pduType::kGetNextRequest,
      {priv({1, 1}), {1, 3}, priv({2, 1, 1, 10}), priv({4294967295u, 0}), priv({1, 1})});
  EXPECT_EQ(run(handleGetNext, *request, kLowView),
            (Lines{p + "1.1.0 02=42", p + "1.1.0 02=42", p + "2.1.2.1 02=1", p + "4294967295.0 82",
                   p + "1.1.0 02=42"}));
  EXPECT_EQ(response_->errorStatus, errorStatus::noError);
  EXPECT_EQ(response_->errorIndex, 0);
}

TEST_F(RetrievalTest, GetNextReportsGenErrUnderTheInstanceName) {
  // Under the low view the object after P.1.2 is the failing P.1.4.
  PduPtr request = makeRequest(pduType::kGetNextRequest, {priv({1, 2, 0}), priv({1, 1, 0})});
  EXPECT_EQ(run(handleGetNext, *request, kLowView),
            (Lines{p + "1.4.0 05", p + "1.2.0 04='hello'"}));
  EXPECT_EQ(response_->errorStatus, errorStatus::genErr);
  EXPECT_EQ(response_->errorIndex, 1);
}

TEST_F(RetrievalTest, GetBulkSpendsABudgetOfTwentyFiveLookups) {
  struct Case {
    int32_t bindings, nonRepeaters, maxRepetitions;
    size_t answered;
  };
  const Case cases[] = {
      {3, 0, 10, 25},    // 8 repetitions and the first repeater of the ninth
      {5, 5, 0, 5},      // non-repeaters only
      {5, 2, 0, 2},      // max-repetitions 0: no repeater answered
      {2, -3, 2, 4},     // negative non-repeaters count as 0
      {3, 7, 4, 3},      // more non-repeaters than bindings: all are
      {2, 0, -1, 0},     // negative max-repetitions count as 0
      {32, 30, 10, 30},  // the non-repeaters alone exceed the budget
      {22, 20, 3, 25},   // 20 + two repetitions of 2 + one more
      {30, 0, 1, 25},    // one repetition, cut at the 25th repeater
      {30, -3, 1, 25},   // the budget starts at 0, not at -3
      {0, 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bindings) + " bindings, non-repeaters " +
                 std::to_string(c.nonRepeaters) + ", max-repetitions " +
                 std::to_string(c.maxRepetitions));
    std::vector<enginetest::Request> bindings(static_cast<size_t>(c.bindings),
                                              enginetest::Request{priv({2, 1, 1})});
    PduPtr request =
        makeRequest(pduType::kGetBulkRequest, bindings, c.nonRepeaters, c.maxRepetitions);
    EXPECT_EQ(run(handleGetBulk, *request, kLowView).size(), c.answered);
    EXPECT_EQ(response_->errorStatus, errorStatus::noError);
    EXPECT_EQ(response_->errorIndex, 0);
  }
}

TEST_F(RetrievalTest, GetBulkAnswersRepetitionByRepetition) {
  PduPtr request = makeRequest(pduType::kGetBulkRequest,
                               {priv({2, 1, 1}), priv({2, 1, 2}), priv({3, 1, 1})}, 0, 10);
  const Lines lines = run(handleGetBulk, *request, kLowView);
  ASSERT_EQ(lines.size(), 25u);
  const Lines firstTwoRepetitions(lines.begin(), lines.begin() + 6);
  EXPECT_EQ(firstTwoRepetitions,
            (Lines{p + "2.1.1.1 02=1", p + "2.1.2.1 02=1", p + "3.1.1.1.1 02=1", p + "2.1.1.2 02=2",
                   p + "2.1.2.2 02=2", p + "3.1.1.1.2 02=2"}));
  // The third repeater crosses the empty table into the generated column.
  EXPECT_EQ(lines[23], p + "5.1.1.8 02=8");
  EXPECT_EQ(lines[24], p + "2.1.1.9 02=9");
}

TEST_F(RetrievalTest, GetBulkRepeatsEndOfViewUnderTheLastName) {
  PduPtr request = makeRequest(pduType::kGetBulkRequest, {priv({5, 1, 1, 8})}, 0, 10);
  Lines expected = {p + "5.1.1.10 02=10", p + "4294967295.0 02=0"};
  expected.resize(10, p + "4294967295.0 82");
  EXPECT_EQ(run(handleGetBulk, *request, kLowView), expected);
}

TEST_F(RetrievalTest, GetBulkNonRepeaterPastTheEndAnswersEndOfView) {
  PduPtr request =
      makeRequest(pduType::kGetBulkRequest, {priv({4294967295u, 0}), priv({1, 1})}, 1, 1);
  EXPECT_EQ(run(handleGetBulk, *request, kLowView),
            (Lines{p + "4294967295.0 82", p + "1.1.0 02=42"}));
}

// A repeater's failure names the repeater's position in the request, and its
// walk goes on from the instance that failed.
TEST_F(RetrievalTest, GetBulkReportsGenErrAtTheRepeatersPosition) {
  PduPtr request =
      makeRequest(pduType::kGetBulkRequest, {priv({1, 1, 0}), priv({1, 2, 0}), priv({1, 2})}, 1, 2);
  EXPECT_EQ(run(handleGetBulk, *request, kLowView),
            (Lines{p + "1.2.0 04='hello'", p + "1.4.0 05", p + "1.2.0 04='hello'",
                   p + "2.1.1.1 02=1", p + "1.4.0 05"}));
  EXPECT_EQ(response_->errorStatus, errorStatus::genErr);
  EXPECT_EQ(response_->errorIndex, 3);
}

}  // namespace
}  // namespace otnsim
