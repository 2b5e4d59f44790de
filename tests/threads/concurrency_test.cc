// The shared state of the request path used from many threads at once, in
// process (so that ThreadSanitizer watches both sides).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "agent/network.h"
#include "notify/notification_budget.h"
#include "state/flight_recorder.h"
#include "state/memory_budget.h"
#include "state/token_bucket.h"

namespace otnsim::threaded {
namespace {

int64_t frozenClock() {
  return 1'000'000'000;
}

// Requests, the control API's readers and writers meet an element's first
// touch from several threads at once: one state is made and published, every
// thread gets it, and the budget holds its bytes once.
TEST(ConcurrencyTest, TheFirstTouchOfAnElementMakesOneState) {
  memoryBudget().reset();
  {
    Network network;
    network.create({64, ElementAddressing::kAddress, htonl(0x7F060001), 1161});
    network.start(ElementStart{});
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<ElementState*> seen[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        for (uint32_t k = 0; k < network.size(); ++k) {
          const ElementIndex index(k);
          // A reader may see either side of the touch; both read the same.
          EXPECT_EQ(network.read(index, [](ElementState& e) { return e.number; }), k + 1);
          seen[t].push_back(t % 2 == 0 ? network.touch(index) : &network.element(index));
          std::lock_guard lock(elementLock(*seen[t].back()));
          ++seen[t].back()->counters.snmpInPkts;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(network.madeCount(), network.size());
    for (uint32_t k = 0; k < network.size(); ++k) {
      for (int t = 0; t < kThreads; ++t) ASSERT_EQ(seen[t][k], seen[0][k]) << k;
      EXPECT_EQ(seen[0][k]->counters.snmpInPkts, uint32_t{kThreads});
    }
    // Elements the requests' touches made hold bytes; the others none.
    EXPECT_LE(memoryBudget().used(MemoryUse::kElementCopies), network.size() * kMadeElementBytes);
    EXPECT_EQ(memoryBudget().used(MemoryUse::kElementCopies) % kMadeElementBytes, 0u);
  }
  EXPECT_EQ(memoryBudget().used(), 0u);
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

// Workers record into the flight recorder while readers take its summary
// and copies and clear it: each reader's copy is in time order, and once the
// workers stop the rings end with what each recorded last.
TEST(ConcurrencyTest, TheRecorderTakesEveryWorkersDatagramsWhileReadersCopyThem) {
  memoryBudget().reset();
  FlightRecorder recorder;
  ASSERT_TRUE(recorder.start(4 * FlightRecorder::kMinShardBytes, 4));
  constexpr int kWorkers = 4;
  constexpr int64_t kEach = 20'000;
  std::atomic<int> running{kWorkers};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWorkers; ++t) {
    threads.emplace_back([&, t] {
      const uint8_t byte = static_cast<uint8_t>(t);
      for (int64_t k = 0; k < kEach; ++k) {
        recorder.record(k * kWorkers + t, RecordDirection::kRequest, static_cast<uint32_t>(t + 1),
                        IpAddress(), 161, IpAddress(), 40000, &byte, 1);
      }
      running.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; running.load() > 0; ++round) {
      const std::vector<RecordedDatagram> copy = recorder.read({});
      for (size_t i = 1; i < copy.size(); ++i) {
        ASSERT_LE(copy[i - 1].header.timeUs, copy[i].header.timeUs);
      }
      EXPECT_LE(recorder.summary().used, 4 * FlightRecorder::kMinShardBytes);
      if (round % 16 == 15) recorder.clear();
    }
  });
  for (std::thread& thread : threads) thread.join();
  // After the last clear each worker's newest entries are there, in order.
  const std::vector<RecordedDatagram> last = recorder.read({});
  EXPECT_EQ(last.size(), recorder.summary().entries);
  int64_t newest[kWorkers] = {-1, -1, -1, -1};
  for (const RecordedDatagram& datagram : last) {
    const uint32_t t = datagram.header.element - 1;
    ASSERT_GT(datagram.header.timeUs, newest[t]);
    newest[t] = datagram.header.timeUs;
  }
  for (int t = 0; t < kWorkers; ++t) {
    if (newest[t] >= 0) {
      EXPECT_EQ(newest[t], (kEach - 1) * kWorkers + t);
    }
  }
  EXPECT_TRUE(recorder.start(0, 1));
  memoryBudget().reset();
}

}  // namespace
}  // namespace otnsim::threaded
