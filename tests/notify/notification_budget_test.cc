#include "notify/notification_budget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace otnsim {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// The injected clock: whatever the test sets.
int64_t fakeNowNs = 0;
int64_t fakeClock() {
  return fakeNowNs;
}

// A budget on the fake clock that reports into a string.
class NotificationBudgetTest : public testing::Test {
 protected:
  void SetUp() override {
    fakeNowNs = 1000 * kSecond;
    report_ = open_memstream(&text_, &size_);
    ASSERT_NE(report_, nullptr);
  }
  void TearDown() override {
    std::fclose(report_);
    std::free(text_);
  }
  NotificationBudget budget(uint32_t rate, uint32_t burst) {
    return NotificationBudget(rate, burst, fakeClock, report_);
  }
  // How many of `count` datagrams the budget lets through now.
  static int allowed(NotificationBudget* budget, int count) {
    int sent = 0;
    for (int i = 0; i < count; ++i) sent += budget->allowDatagram() ? 1 : 0;
    return sent;
  }
  std::string reported() {
    std::fflush(report_);
    return std::string(text_, size_);
  }

  std::FILE* report_ = nullptr;
  char* text_ = nullptr;
  size_t size_ = 0;
};

// 60 notifications to 16 destinations in one request: 960 datagrams, of
// which the default budget lets a hundred through.
TEST_F(NotificationBudgetTest, CutsAFanOutToTheBurstAndCountsTheRest) {
  NotificationBudget live = budget(kDefaultNotificationRate, kDefaultNotificationBurst);
  EXPECT_EQ(allowed(&live, 60 * 16), 100);
  EXPECT_EQ(live.heldBack(), 860u);
  fakeNowNs += kSecond / 2;
  EXPECT_EQ(allowed(&live, 960), 50) << "half a second refills half the rate";
  EXPECT_EQ(live.heldBack(), 860u + 910u);
}

// A datagram is sent only when both the element's bucket and the process's
// have a token, and only a datagram sent takes one from either.
TEST_F(NotificationBudgetTest, ADatagramEitherBucketRefusesTakesNoToken) {
  constexpr int kUnlimited = -1;
  struct Case {
    int elementTokens;  // of a burst of 1; kUnlimited: rate 0
    int processTokens;
    bool sent;
    int elementAfter;
    int processAfter;
  };
  const Case cases[] = {
      {1, 0, false, 1, 0},
      {0, 1, false, 0, 1},
      {0, 0, false, 0, 0},
      {1, 1, true, 0, 0},
      {kUnlimited, 0, false, kUnlimited, 0},
      {kUnlimited, 1, true, kUnlimited, 0},
      {0, kUnlimited, false, 0, kUnlimited},
      {1, kUnlimited, true, 0, kUnlimited},
  };
  // What a bucket holds now, as the table writes it.
  auto tokens = [](TokenBucket bucket) {
    return bucket.unlimited() ? kUnlimited : static_cast<int>(bucket.available(fakeNowNs));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "element " << c.elementTokens << ", process " << c.processTokens);
    TokenBucket element(c.elementTokens == kUnlimited ? 0 : 1, 1);
    if (c.elementTokens == 0) {
      ASSERT_TRUE(element.take(fakeNowNs));
    }
    NotificationBudget process = budget(c.processTokens == kUnlimited ? 0 : 1, 1);
    if (c.processTokens == 0) {
      ASSERT_TRUE(process.allowDatagram());
    }
    const uint64_t heldBefore = process.heldBack();

    EXPECT_EQ(process.allowDatagram(&element), c.sent);
    EXPECT_EQ(tokens(element), c.elementAfter);
    EXPECT_EQ(tokens(process.bucket()), c.processAfter);
    EXPECT_EQ(process.heldBack() - heldBefore, c.sent ? 0u : 1u);
  }
}

TEST_F(NotificationBudgetTest, RateZeroSendsEverythingAndReportsNothing) {
  NotificationBudget unlimited = budget(0, 0);
  EXPECT_EQ(allowed(&unlimited, 100'000), 100'000);
  EXPECT_EQ(unlimited.heldBack(), 0u);
  EXPECT_EQ(reported(), "");
}

std::string line(int notSent) {
  return "otnsim: over notificationLimit, notification datagrams not sent so far: " +
         std::to_string(notSent) + "\n";
}

// One line at the first datagram held back, then at most one a minute, and
// only when the count has grown since the last line.
TEST_F(NotificationBudgetTest, ReportsTheCountAtMostOnceAMinuteWhileItGrows) {
  struct Step {
    int64_t afterNs;  // since the previous step
    int datagrams;
    std::string newLines;
  };
  const Step steps[] = {
      {0, 3, ""},                    // within the burst: nothing to say
      {0, 5, line(1)},               // the first held back is reported at once; 4 held back
      {30 * kSecond, 10, ""},        // 10
      {30 * kSecond - 1, 10, ""},    // 16
      {1, 10, line(17)},             // a minute on, at the next held back; 26
      {120 * kSecond, 1, line(26)},  // sent, and the rest is reported
      {120 * kSecond, 4, ""},        // the count stands still: no line
      {0, 1, line(27)},
  };
  NotificationBudget limited = budget(1, 4);  // 1 a second, bursts of 4
  std::string expected;
  for (const Step& step : steps) {
    fakeNowNs += step.afterNs;
    SCOPED_TRACE(testing::Message() << "at " << fakeNowNs / kSecond << " s, after "
                                    << limited.heldBack() << " held back");
    (void)allowed(&limited, step.datagrams);
    expected += step.newLines;
    EXPECT_EQ(reported(), expected);
  }
}

}  // namespace
}  // namespace otnsim
