// The network's events against ifAdminStatus writes on worker threads: no
// lock order that can deadlock, no race (the ThreadSanitizer build), and
// counts that agree with the elements' alarms. Events run on one thread
// while four others write their own elements' ports as the request path
// does (the element's lock held, then settleDeferred without it).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "../mib/mib_test_util.h"
#include "agent/network.h"
#include "agent/network_events.h"
#include "mib/alarms/clear_history.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/standard_views.h"
#include "state/community_table.h"
#include "state/element_lock.h"

namespace otnsim::threaded {
namespace {

// The setup swaps process-wide state (community table, registry, views, links) for its own, and
// the end of the test puts it back for whatever test runs next in this process.
TEST(EventsConcurrencyTest, EventsAndAdminWritesOnOtherThreadsAgree) {
  constexpr uint32_t kElements = 8;
  // No trap destination: the notifications are built and go nowhere.
  CommunityEntry saved[kCommunityRows];
  for (int i = 0; i < kCommunityRows; ++i) {
    saved[i] = communityTable[i];
    communityTable[i] = CommunityEntry{};
  }
  // Kept so that the registry in use before can be restored and sorted again at the end.
  const MibObject** previous = currentRegistry();
  configureStandardViews(kIfView, kDefaultTrafficLoad);
  useRegistry(mibRegistryWithViews(kIfView));
  sortRegistry();
  ASSERT_EQ(buildPortIndexes(), 0);
  ASSERT_EQ(buildStandardViewIndexes(), 0);
  ElementStart start;
  start.profile = 1;
  Network network;
  network.create({kElements, ElementAddressing::kAddress, htonl(0x7F210001), 1161}, start);
  network.start(start);
  LinkSettings ring;
  ring.topology = Topology::kRing;
  ASSERT_EQ(processLinks.install(ring, 1, kElements, 1), "");
  networkEvents.attach(&network, &start);

  const mibtest::Arcs admin = {1, 3, 6, 1, 2, 1, 2, 2, 1, 7};
  std::atomic<bool> running{true};
  std::vector<std::thread> writers;
  for (uint32_t w = 0; w < 4; ++w) {
    // w is captured by value because the loop changes it while the threads run. Everything else is
    // a reference to a local of the test, which is why the writers are joined before it goes on.
    writers.emplace_back([&, w] {
      std::mt19937 random(w);
      while (running.load()) {
        // Writer w keeps to elements 2w + 1 and 2w + 2, so writer 3 takes 7 and 8. Writers never
        // meet on an element; they contend with the events thread.
        const uint32_t number = w * 2 + 1 + random() % 2;
        // Other ports than the 36 and 40 that the events name, so an element can have both kinds
        // of trouble at once.
        const uint32_t port = random() % 2 == 0 ? 35 : 39;
        {
          ElementState& element = network.element(ElementIndex(number - 1));
          std::lock_guard lock(elementLock(element));
          // Gives up this round; the guard releases the lock on the way out.
          if (element.rebooting) continue;
          // mibtest::set is given no element, so the scope has to say which one the write is for
          // while the lock is held.
          ElementScope scope(element);
          (void)mibtest::set(
              {{testsupport::concat(admin, {port}), mibtest::intValue(random() % 2 == 0 ? 1 : 2)}});
        }
        // Runs after the inner block has ended and released the element's lock. Moving it inside
        // would call it with the lock held.
        networkEvents.settleDeferred();
      }
    });
  }
  // A fixed seed gives the same 2000 events on each run; what varies is how they interleave with
  // the writers.
  std::mt19937 random(99);
  const uint64_t links = processLinks.linkCount();
  for (int i = 0; i < 2000; ++i) {
    const ElementNumber element{1 + static_cast<uint32_t>(random() % kElements)};
    // The events' results are dropped, as the test judges the state they leave behind. Link ids
    // count from 1, hence the 1 + below.
    switch (random() % 6) {
      case 0:
        (void)networkEvents.cut(1 + random() % links, static_cast<CutDirection>(random() % 3));
        break;
      case 1:
        (void)networkEvents.repair(1 + random() % links);
        break;
      case 2:
        (void)networkEvents.degrade(element, 36, random() % 2500);
        break;
      case 3:
        (void)networkEvents.fail(element, 40);
        break;
      case 4:
        (void)networkEvents.restore(element, random() % 2 == 0 ? 36 : 40);
        break;
      case 5:
        (void)networkEvents.reboot(element, random() % 2 == 0 ? 0 : 3);
        break;
    }
  }
  // The flag must fall before the joins, or the writers would loop on and the test would hang.
  running = false;
  for (std::thread& writer : writers) writer.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A reboot may still be under way when the last event returns. The comparison needs a network at
  // rest, so this waits up to ten seconds for it.
  const auto anyRebooting = [&] {
    for (uint32_t n = 1; n <= kElements; ++n) {
      if (networkEvents.rebooting(n)) return true;
    }
    return false;
  };
  while (anyRebooting() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(anyRebooting());

  // The counts agree with the rows.
  const auto counted = [&] {
    uint64_t total = 0;
    for (Severity severity : {Severity::kCritical, Severity::kMajor, Severity::kMinor}) {
      total += networkEvents.activeAlarms(severity);
    }
    return total;
  };
  // Counts the alarms from the elements themselves, independently of the running totals that
  // counted() reads. Each element is locked in turn, and one without an alarm store adds nothing.
  const auto rows = [&] {
    uint64_t total = 0;
    for (uint32_t k = 0; k < kElements; ++k) {
      const ElementState& element = network.element(ElementIndex(k));
      std::lock_guard lock(elementLock(element));
      if (element.alarms != nullptr) total += element.alarms->active.size();
    }
    return total;
  };
  EXPECT_EQ(counted(), rows());
  // Undone, everything is as it was: no alarm, no condition.
  for (uint64_t id = 1; id <= links; ++id) (void)networkEvents.repair(id);
  for (uint32_t n = 1; n <= kElements; ++n) {
    for (uint32_t port : {35u, 36u, 39u, 40u}) {
      (void)networkEvents.restore(ElementNumber{n}, port);
      (void)networkEvents.setAdmin(ElementNumber{n}, port, false);
    }
  }
  EXPECT_EQ(rows(), 0u);
  EXPECT_EQ(counted(), 0u);
  EXPECT_EQ(networkEvents.conditions(), 0u);

  // Done while network and start still exist, since attach() was given pointers to both.
  networkEvents.reset();
  processLinks.clear();
  clearHistory.clear();
  configureStandardViews(0, kDefaultTrafficLoad);
  useRegistry(previous);
  sortRegistry();
  for (int i = 0; i < kCommunityRows; ++i) communityTable[i] = saved[i];
}

}  // namespace
}  // namespace otnsim::threaded
