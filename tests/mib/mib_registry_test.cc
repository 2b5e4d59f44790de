#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "codec/tags.h"
#include "engine/accessors.h"
#include "engine/registry.h"
#include "mib/mib.h"
#include "mib/port_tables.h"
#include "mib_test_util.h"

namespace otnsim {
namespace {

using mibtest::dotted;
using mibtest::kDefaultReadView;
using mibtest::kFullView;
using mibtest::RealMibTest;

class MibRegistryTest : public RealMibTest {};

std::string nameOf(const MibObject* object) {
  return dotted(object->name.subIds, object->name.count);
}

TEST_F(MibRegistryTest, SortedNamesAreStrictlyAscendingAndNoneIsAPrefixOfAnother) {
  ASSERT_EQ(objectCount(), 230);
  for (int32_t i = 1; i < objectCount(); ++i) {
    const MibObject* a = registryEntry(i - 1);
    const MibObject* b = registryEntry(i);
    SCOPED_TRACE(nameOf(a) + " / " + nameOf(b));
    // -2: a sorts before b at a differing sub-identifier. That excludes equal
    // names (0) and a prefix (-1); in a sorted list a prefix of any later name
    // would also be a prefix of its neighbour, so neighbours suffice.
    EXPECT_EQ(compareOid(a->name.subIds, a->name.count, b->name.subIds, b->name.count), -2);
  }
}

TEST_F(MibRegistryTest, CompositionMatchesTheDesignedCounts) {
  std::map<int32_t, int> tags, access, readViews;
  std::map<Handler, int> getters;
  int scalars = 0;
  for (int32_t i = 0; i < objectCount(); ++i) {
    const MibObject* object = registryEntry(i);
    ++tags[object->tag];
    ++access[object->access];
    ++readViews[static_cast<int32_t>(object->readView)];
    ++getters[object->get];
    if (object->instances == &scalarInstances) ++scalars;
  }
  EXPECT_EQ(tags, (std::map<int32_t, int>{{tag::kInteger, 114},
                                          {tag::kOctetString, 60},
                                          {tag::kGauge32, 23},
                                          {tag::kCounter32, 15},
                                          {tag::kIpAddress, 9},
                                          {tag::kTimeTicks, 6},
                                          {tag::kObjectId, 3}}));
  EXPECT_EQ(access, (std::map<int32_t, int>{{kReadOnly, 221}, {kReadWrite, 9}}));
  EXPECT_EQ(readViews, (std::map<int32_t, int>{
                           {0, 18}, {0x0000FF00, 210}, {static_cast<int32_t>(0xF0000000), 2}}));
  EXPECT_EQ(scalars, 121);
  // The profile selector has a getter of its own.
  EXPECT_EQ(getters[scalarGet], 67);
  EXPECT_EQ(getters[profileSelectorGet], 1);
  EXPECT_EQ(getters[placeholderGet], 54);
  EXPECT_EQ(getters[columnGet], 45);
}

TEST_F(MibRegistryTest, HandlerSlotsFollowTheAccess) {
  for (int32_t i = 0; i < objectCount(); ++i) {
    const MibObject* object = registryEntry(i);
    SCOPED_TRACE(nameOf(object));
    EXPECT_NE(object->get, nullptr);
    EXPECT_NE(object->instances, nullptr);
    EXPECT_GE(object->name.count, 8);
    EXPECT_LE(object->name.count, 15);
    if (object->get == columnGet) {
      EXPECT_NE(object->locator, nullptr);
    }
    if (object->access == kReadOnly) {
      EXPECT_EQ(object->test, nullptr);
      EXPECT_EQ(object->commit, nullptr);
      EXPECT_EQ(object->undo, nullptr);
    } else {
      EXPECT_EQ(object->access, kReadWrite);
      EXPECT_NE(object->test, nullptr);
      EXPECT_NE(object->commit, nullptr);
      EXPECT_NE(object->undo, nullptr);
    }
  }
}

// Instances a whole-MIB walk serves.
//
// Without a profile (selector 0), with every view bit:
//   system group 8 scalars + sysORTable 3 columns x 3 rows         17
//   snmp group 7 counters + snmpEnableAuthenTraps + snmpSetSerialNo  9
//   RIP interface table 13 columns x 10 rows                       130
//   transmission placeholders                                        6
//   enterprise scalars 46 + total-ports and four count scalars      51
//   device placeholders 46 + the profile selector                   47
//                                                                  ---
//                                                                  260
// The default read view 0x0000FFFF lacks the top bits of sysDescr and the
// three sysORID instances: 256.
//
// A profile adds, per port: 11 all-ports columns, and for a port of a kind
// with T table columns and S sub-table columns, T + S + 17 S (sub-table 4
// has 17 rows per port). OCh T=6 S=6: 6+6+102 = 114; OMS T=4 S=3: 4+3+51 =
// 58; OTS T=6 S=17: 6+17+289 = 312; OSC T=4 S=5: 4+5+85 = 94.
//   profile 1: 40 x 11 + 32 x 114 + 2 x 58 + 4 x 312 + 2 x 94
//              = 440 + 3648 + 116 + 1248 + 188 = 5640 -> 5900 (5896)
//   profile 2: 103 x 11 + 80 x 114 + 8 x 58 + 10 x 312 + 5 x 94
//              = 1133 + 9120 + 464 + 3120 + 470 = 14307 -> 14567 (14563)
TEST_F(MibRegistryTest, WholeMibWalkServesEveryInstanceOnceInOrder) {
  struct Case {
    int selectorLength;
    uint32_t view;
    size_t instances;
  };
  const Case cases[] = {
      {0, kFullView, 260},         {0, kDefaultReadView, 256}, {1, kFullView, 5900},
      {1, kDefaultReadView, 5896}, {2, kFullView, 14567},      {2, kDefaultReadView, 14563},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("profile " + std::to_string(c.selectorLength) + " view " + std::to_string(c.view));
    selectProfile(c.selectorLength);
    mibtest::Walk walk = mibtest::walk({1, 3}, c.view);
    EXPECT_TRUE(walk.ascending);
    EXPECT_TRUE(walk.endedInEndOfView);
    EXPECT_EQ(walk.bindings.size(), c.instances);
  }
}

}  // namespace
}  // namespace otnsim
