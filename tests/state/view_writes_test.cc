#include "state/view_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>

namespace otnsim {
namespace {

TEST(ViewWritesTest, EntriesStaySortedByProfileAndPortAcrossGrowth) {
  // Every port of both profiles in a random order, each reserved, inserted
  // and then found with what it was given, the store growing from nothing
  // and keeping its texts.
  std::vector<std::pair<int32_t, int32_t>> order;
  for (int32_t slot = 0; slot < kViewProfiles; ++slot) {
    for (int32_t port = 1; port <= kMaxViewPorts; ++port) order.emplace_back(slot, port);
  }
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::unique_ptr<ViewWrites> writes;
  std::map<std::pair<int32_t, int32_t>, uint32_t> model;
  for (const auto& [slot, port] : order) {
    ASSERT_TRUE(ViewWrites::reserve(&writes, 1));
    if (writes->extras == nullptr) writes->extras = std::make_unique<ViewExtras>();
    writes->extras->profileChange = 42;
    ASSERT_EQ(writes->find(slot, port), nullptr);
    PortWrites entry;
    entry.port = static_cast<uint8_t>(port);
    entry.lastChange = static_cast<uint32_t>(slot * 1000 + port);
    ASSERT_NE(writes->insert(slot, entry), nullptr);
    model[{slot, port}] = entry.lastChange;
    ASSERT_LE(writes->used(), writes->room());
    // Every entry is where it was put, in order, whichever slot grew.
    for (int32_t s = 0; s < kViewProfiles; ++s) {
      const std::span<const PortWrites> ports = std::as_const(*writes).ports(s);
      EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(),
                                 [](auto& a, auto& b) { return a.port < b.port; }));
      for (const PortWrites& held : ports) {
        EXPECT_EQ(model.at({s, held.port}), held.lastChange);
      }
    }
    EXPECT_EQ(writes->used(), static_cast<int32_t>(model.size()));
    EXPECT_EQ(writes->extras->profileChange, 42u);
  }
  EXPECT_EQ(writes->used(), ViewWrites::kMaxEntries);
  // Full: no more room can be made, and what it holds stays.
  EXPECT_FALSE(ViewWrites::reserve(&writes, 1));
  PortWrites extra;
  EXPECT_EQ(writes->insert(0, extra), nullptr);
  EXPECT_EQ(writes->find(1, kMaxViewPorts)->lastChange, 1000u + kMaxViewPorts);
}

TEST(ViewWritesTest, ReserveMakesAStoreOfOneBlockAndRefusesPastTheBound) {
  std::unique_ptr<ViewWrites> writes;
  ASSERT_TRUE(ViewWrites::reserve(&writes, 0));
  ASSERT_NE(writes, nullptr);
  EXPECT_EQ(writes->room(), 1);
  EXPECT_EQ(writes->used(), 0);
  const ViewWrites* before = writes.get();
  EXPECT_TRUE(ViewWrites::reserve(&writes, 1));
  EXPECT_EQ(writes.get(), before);  // the room was there
  EXPECT_FALSE(ViewWrites::reserve(&writes, ViewWrites::kMaxEntries + 1));
  EXPECT_EQ(writes.get(), before);
  EXPECT_EQ(ViewWrites::make(0), nullptr);
  EXPECT_EQ(ViewWrites::make(ViewWrites::kMaxEntries + 1), nullptr);
}

}  // namespace
}  // namespace otnsim
