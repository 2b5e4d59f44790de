// The shared state of the request path used from many threads at once, in
// process (so that ThreadSanitizer watches both sides).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "notify/notification_budget.h"
#include "state/token_bucket.h"

namespace otnsim::threaded {
namespace {

int64_t frozenClock() {
  return 1'000'000'000;
}

TEST(ConcurrencyTest, ProcessBudgetGrantsEachTokenOnceAcrossThreads) {
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  NotificationBudget budget(1, 500, frozenClock, sink);
  constexpr int kThreads = 8;
  constexpr int kAsks = 1000;
  std::atomic<int> allowed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread's element bucket is its own, as an element's is its lock holder's.
      TokenBucket element(0, 0);
      for (int i = 0; i < kAsks; ++i) {
        if (budget.allowDatagram(&element)) allowed.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(allowed.load(), 500);
  EXPECT_EQ(budget.heldBack(), uint64_t{kThreads * kAsks - 500});
  NotificationBudget copy = budget;
  EXPECT_EQ(copy.heldBack(), budget.heldBack());
  std::fclose(sink);
}

}  // namespace
}  // namespace otnsim::threaded
