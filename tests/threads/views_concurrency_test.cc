// The standard views from many threads at once, in process: each thread
// serves its own element, as a worker holding the element's lock does, while
// a neighbour switches profiles; the link table's mirror of the profiles is
// the state they share (so that ThreadSanitizer watches both sides).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "../mib/mib_test_util.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/standard_views.h"

namespace otnsim::threaded {
namespace {

using mibtest::Arcs;

TEST(ViewsConcurrencyTest, NeighboursReadLinksWhileAnElementSwitchesProfiles) {
  const MibObject** previous = currentRegistry();
  configureStandardViews(kAllViews, kDefaultTrafficLoad);
  useRegistry(mibRegistryWithViews(kAllViews));
  sortRegistry();
  ASSERT_EQ(buildPortIndexes(), 0);
  ASSERT_EQ(buildStandardViewIndexes(), 0);
  constexpr uint32_t kElements = 4;
  LinkSettings ring;
  ring.topology = Topology::kRing;
  ASSERT_EQ(processLinks.install(ring, 1, kElements, 1), "");
  auto elements = std::make_unique<ElementState[]>(kElements);
  for (uint32_t k = 0; k < kElements; ++k) {
    elements[k].number = k + 1;
    elements[k].standardViews = kAllViews;
    ElementScope scope(elements[k]);
    selectPortProfile(1);
  }

  // Element 2's first OTS (35) meets element 3's second (36): element 3
  // switches between profile 1 (an OTS there) and 2 (an OCh).
  std::atomic<int> reading{3};
  std::atomic<int> switches{0};
  std::thread switcher([&] {
    ElementScope scope(elements[2]);
    while (reading.load() > 0) {
      selectPortProfile(switches.fetch_add(1) % 2 == 0 ? 2 : 1);
    }
    selectPortProfile(1);
  });
  std::vector<std::thread> readers;
  std::atomic<int> odd{0};
  for (uint32_t k : {0u, 1u, 3u}) {
    readers.emplace_back([&, k] {
      ElementScope scope(elements[k]);
      const Arcs received = {1, 3, 6, 1, 2, 1, 99, 1, 1, 1, 4, 2035};
      const int32_t linked = sensorValueOf(transmitPowerCentiDbm(kOts, k + 2, 36) - 1000);
      const int32_t unlinked = sensorValueOf(unlinkedReceivePowerCentiDbm(kOts, k + 1, 35));
      // Two of each element's four fibres lead to element 3, or none does.
      for (int i = 0; i < 300; ++i) {
        const mibtest::Walk remotes = mibtest::walk({1, 0, 8802, 1, 1, 2, 1, 4, 1, 1, 7});
        if (remotes.bindings.size() < (k == 0 ? 4u : 2u) || remotes.bindings.size() > 4) {
          odd.fetch_add(1);
        }
        const auto value = static_cast<int32_t>(mibtest::getOne(received).number);
        if (k == 1 && value != linked && value != unlinked) odd.fetch_add(1);
      }
      reading.fetch_sub(1);
    });
  }
  switcher.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_GT(switches.load(), 0);

  processLinks.clear();
  configureStandardViews(0, kDefaultTrafficLoad);
  useRegistry(previous);
  sortRegistry();
}

}  // namespace
}  // namespace otnsim::threaded
