/*
 * Checks that countEvent() maps a selector number to one field of the current element's
 * AgentCounters and leaves the other listed fields alone. The counters live in the shared current
 * element, so the fixture saves them before a test and puts them back after it, and the tests
 * compare against a snapshot instead of assuming zero.
 */
#include "state/counters.h"

#include <gtest/gtest.h>

#include "state/element.h"

namespace otnsim {
namespace {

// Restores the live counters, which other tests watch move.
class CountersTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = currentElement().counters; }
  void TearDown() override { currentElement().counters = saved_; }
  AgentCounters saved_;
};

TEST_F(CountersTest, EachSelectorIncrementsItsOwnCounter) {
  struct Case {
    int selector;
    uint32_t AgentCounters::*counter;  // nullptr: nothing changes
  };
  // Plain numbers pin the mapping, which doesn't follow the order of kAll: selector 2 is the ASN
  // parse errors, 5 the bad community names.
  const Case cases[] = {
      {0, &AgentCounters::snmpInPkts},
      {1, &AgentCounters::snmpInBadVersions},
      {2, &AgentCounters::snmpInASNParseErrs},
      {3, &AgentCounters::snmpSilentDrops},
      {4, &AgentCounters::snmpProxyDrops},
      {5, &AgentCounters::snmpInBadCommunityNames},
      {6, &AgentCounters::snmpInBadCommunityUses},
      {7, nullptr},
      {-1, nullptr},
      {1000, nullptr},
  };
  constexpr uint32_t AgentCounters::*kAll[] = {
      &AgentCounters::snmpInPkts,
      &AgentCounters::snmpInBadVersions,
      &AgentCounters::snmpInBadCommunityNames,
      &AgentCounters::snmpInBadCommunityUses,
      &AgentCounters::snmpInASNParseErrs,
      &AgentCounters::snmpSilentDrops,
      &AgentCounters::snmpProxyDrops,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    const AgentCounters before = currentElement().counters;
    EXPECT_EQ(countEvent(c.selector), 0);
    // With a nullptr counter no field matches, so an unknown selector must leave all of kAll
    // unchanged.
    for (auto field : kAll) {
      EXPECT_EQ(currentElement().counters.*field, before.*field + (field == c.counter ? 1u : 0u));
    }
  }
}

TEST_F(CountersTest, WrapsToZero) {
  currentElement().counters.snmpInPkts = 0xFFFFFFFF;
  countEvent(kCountInPkts);
  EXPECT_EQ(currentElement().counters.snmpInPkts, 0u);
}

}  // namespace
}  // namespace otnsim
