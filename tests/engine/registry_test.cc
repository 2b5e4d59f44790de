/*
 * Checks how the registry sorts its entries, compares names, finds objects, rows and instances,
 * and composes instance names. Expected answers are written out by hand, taken from a plain
 * front-to-back scan, or recorded from the same lookup on a freshly sorted registry. Many tests
 * run on the LookupRegistry fixture, while those that need nested names, bare tables or an empty
 * registry build their own. The registry and the hint its lookups keep are shared state, so the
 * history checks sort again wherever an answer must not be affected by what ran before.
 */
#include "engine/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lookup_fixture.h"

namespace otnsim {
namespace {

using enginetest::Arcs;
using enginetest::dotted;
using enginetest::instanceText;
using enginetest::kFullView;
using enginetest::kLowView;
using enginetest::LookupRegistry;
using enginetest::priv;

// The sign gives the order and the size tells why: 0 for equal names, 1 or -1 when one name is a
// proper prefix of the other, 2 or -2 when a differing arc decides. A result of 1 therefore means
// that a lies under b, which the tests below use to recognise containment.
int compare(const Arcs& a, const Arcs& b) {
  return compareOid(a.data(), static_cast<int32_t>(a.size()), b.data(),
                    static_cast<int32_t>(b.size()));
}

TEST(RegistryTest, CompareOidIsLexicographicUnsignedWithPrefixFirst) {
  struct Case {
    Arcs a, b;
    int expected;
  };
  // {1, 3, 5, 9} is less than {1, 3, 6} although it is longer, because 5 < 6 decides at the third
  // arc. The arcs from 2147483648 up would give the opposite sign if they were compared as signed
  // numbers.
  const Case cases[] = {
      {{}, {}, 0},
      {{}, {1}, -1},
      {{1}, {}, 1},
      {{1, 3, 6}, {1, 3, 6}, 0},
      {{1, 3}, {1, 3, 6}, -1},
      {{1, 3, 6, 1}, {1, 3}, 1},
      {{1, 3, 5, 9}, {1, 3, 6}, -2},
      {{1, 3, 7}, {1, 3, 6, 9}, 2},
      {{1, 2147483648u}, {1, 5}, 2},
      {{1, 2147483647u}, {1, 4294967295u}, -2},
      {{0}, {4294967295u}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dotted(c.a) + " vs " + dotted(c.b));
    EXPECT_EQ(compare(c.a, c.b), c.expected);
  }
}

class RegistryLookupTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each starts with a newly installed
  // registry and refilled tables.
  LookupRegistry registry_;
};

TEST_F(RegistryLookupTest, SortRegistryOrdersEveryEntryStrictly) {
  ASSERT_EQ(objectCount(), LookupRegistry::kEntryCount);
  for (int32_t i = 1; i < objectCount(); ++i) {
    const Oid& before = registryEntry(i - 1)->name;
    const Oid& after = registryEntry(i)->name;
    SCOPED_TRACE(dotted(before.subIds, before.count) + " then " +
                 dotted(after.subIds, after.count));
    // Exactly -2 is required, not just a negative value: 0 would be a duplicate name and -1 a name
    // that contains its successor. With neither present, at most one fixture object can contain a
    // request.
    EXPECT_EQ(compareOid(before.subIds, before.count, after.subIds, after.count), -2);
  }
  // Nothing lost or duplicated by the sort.
  for (const MibObject* const* entry = LookupRegistry::unsorted(); *entry != nullptr; ++entry) {
    // Entries are matched by address, so the sort has to move the pointers and not copy the
    // objects.
    int matches = 0;
    for (int32_t i = 0; i < objectCount(); ++i) matches += registryEntry(i) == *entry;
    EXPECT_EQ(matches, 1);
  }
  // One past the end and -1 must both give null, not a read outside the array.
  EXPECT_EQ(registryEntry(objectCount()), nullptr);
  EXPECT_EQ(registryEntry(-1), nullptr);
}

// Probes that land on, inside, between, before and after the fixture objects.
const std::vector<Arcs>& probes() {
  static const std::vector<Arcs> all = {
      {},
      {1, 3},
      {1, 3, 6, 1, 2, 1, 1, 1},
      {1, 3, 6, 1, 2, 1, 1, 1, 0},
      {1, 3, 6, 1, 2, 1, 1, 2},
      priv({}),
      priv({1}),
      priv({1, 1}),
      priv({1, 1, 0}),
      priv({1, 1, 0, 5}),
      priv({1, 2, 0}),
      priv({1, 9}),
      priv({2, 1, 1, 10}),
      priv({2, 1, 2}),
      priv({3, 1, 1, 2147483648u, 5}),
      priv({4}),
      priv({5, 1, 1, 7}),
      priv({2147483648u}),
      priv({4294967295u}),
      priv({4294967295u, 0, 1}),
      {1, 4},
      {4294967295u},
  };
  return all;
}

// findObject must agree with a scan of the sorted registry: results 1 and 2
// name the object that equals or contains the request, -2 the object just
// before it, -1 and 0 the object just after it.
TEST_F(RegistryLookupTest, FindObjectReportsWhereTheRequestLies) {
  for (const Arcs& probe : probes()) {
    SCOPED_TRACE(dotted(probe));
    // -7 is no valid position, so a findObject that leaves it unset fails the range check below.
    int32_t position = -7;
    const int result = findObject(probe.data(), static_cast<int32_t>(probe.size()), &position);
    ASSERT_GE(position, 0);
    ASSERT_LT(position, objectCount());
    // Compares the probe with the name at a position, probe first: 1 means that the object there
    // contains the probe, 2 that the probe lies wholly after it.
    auto compareAt = [&](int32_t at) {
      const Oid& name = registryEntry(at)->name;
      return compare(probe, Arcs(name.subIds, name.subIds + name.count));
    };
    const int here = compareAt(position);
    // A request in a gap may be reported from either side. P.1.9 lies between P.1.4 and P.2.1.1,
    // so -2 at the former and -1 at the latter both pass; the neighbour checks make sure that no
    // other object lies between.
    switch (result) {
      case 1:
        EXPECT_EQ(here, 0);
        break;
      case 2:
        EXPECT_EQ(here, 1);
        break;
      case -2:
        EXPECT_EQ(here, 2);
        // A probe such as 1.4 sorts after the last object and has no right-hand neighbour to
        // compare.
        if (position + 1 < objectCount()) {
          EXPECT_LT(compareAt(position + 1), 0);
        }
        break;
      case -1:
      case 0:
        EXPECT_EQ(here, result == 0 ? -1 : -2);
        // The neighbour before must compare as 2. A 1 there would mean that it contains the
        // request, and the result should have been 2.
        if (position > 0) {
          EXPECT_EQ(compareAt(position - 1), 2);
        }
        break;
      default:
        ADD_FAILURE() << "result " << result;
    }
  }
}

// The reference row search: a front-to-back scan.
int scanRows(const InstanceTable& table, const Arcs& suffix, int32_t* row) {
  const int32_t length = static_cast<int32_t>(suffix.size());
  // On a miss *row is left at the first row greater than the suffix, or at table.count when there
  // is none. In the two-part table {1} gives row 0, {2, 3} gives row 3 and {4294967295} gives row
  // 4.
  for (*row = 0; *row < table.count; ++*row) {
    const InstanceIndex& candidate = table.rows[*row];
    const int c = compareOid(candidate.subIds, candidate.count, suffix.data(), length);
    if (c == 0) return 0;
    // Rows ascend, so once one is greater no later row can match.
    if (c > 0) return -1;
  }
  return -1;
}

TEST_F(RegistryLookupTest, FindInstanceRowAgreesWithAScanOfTheRows) {
  const Arcs alphabet = {0, 1, 2, 3, 5, 10, 11, 2147483648u, 4294967295u};
  // Grows while the loop below walks it, giving every suffix of zero to three arcs: 1 + 9 + 81 +
  // 729 = 820. Three arcs is one more than the longest row, so suffixes that run past a row are
  // covered too.
  std::vector<Arcs> suffixes = {{}};
  // Indexing is needed here, since push_back may move the elements and would invalidate iterators.
  for (size_t start = 0; start < suffixes.size(); ++start) {
    if (suffixes[start].size() == 3) continue;
    for (uint32_t arc : alphabet) suffixes.push_back(enginetest::concat(suffixes[start], {arc}));
  }
  for (const Arcs& column : {priv({2, 1, 1}), priv({3, 1, 1}), priv({4, 1, 1})}) {
    const MibObject* entry = nullptr;
    for (int32_t i = 0; i < objectCount(); ++i) {
      const Oid& name = registryEntry(i)->name;
      if (Arcs(name.subIds, name.subIds + name.count) == column) entry = registryEntry(i);
    }
    ASSERT_NE(entry, nullptr);
    for (const Arcs& suffix : suffixes) {
      SCOPED_TRACE(dotted(column) + " row " + dotted(suffix));
      // Neither search may leave -1 behind: even for the empty table the scan reports row 0.
      int32_t expectedRow = -1;
      const int expected = scanRows(*entry->instances, suffix, &expectedRow);
      int32_t row = -1;
      EXPECT_EQ(findInstanceRow(entry, &row, suffix.data(), static_cast<int32_t>(suffix.size())),
                expected);
      // The row is compared on a miss as well, where it is the place the suffix would take among
      // the rows.
      EXPECT_EQ(row, expectedRow);
    }
  }
}

// One lookupExact call and its answer. `index` is the part of the request past the object's name,
// as far as an index record holds it, and is empty when no object answers.
struct ExactCase {
  Arcs oid;
  int mode;
  uint32_t view;
  int result;
  Arcs index;
};

TEST_F(RegistryLookupTest, LookupExactResolvesInstancesUnderTheView) {
  // P.1.1 names an object but no instance of it, so it gives kNoSuchInstance with an empty index;
  // P.1 is only a prefix of objects and gives kNoSuchObject. A request under an object keeps its
  // suffix even when no row matches, as {99} does. The last two rows use modes other than read and
  // write, which find no object even under the full view.
  const ExactCase cases[] = {
      {priv({1, 1, 0}), kModeRead, kFullView, kFound, {0}},
      {priv({1, 1}), kModeRead, kFullView, kNoSuchInstance, {}},
      {priv({1}), kModeRead, kFullView, kNoSuchObject, {}},
      {priv({}), kModeRead, kFullView, kNoSuchObject, {}},
      {{1, 3}, kModeRead, kFullView, kNoSuchObject, {}},
      {{}, kModeRead, kFullView, kNoSuchObject, {}},
      {priv({1, 1, 0, 5}), kModeRead, kFullView, kNoSuchInstance, {0, 5}},
      {priv({1, 1, 1}), kModeRead, kFullView, kNoSuchInstance, {1}},
      {priv({1, 9, 0}), kModeRead, kFullView, kNoSuchObject, {}},
      {priv({2, 1, 1, 1}), kModeRead, kFullView, kFound, {1}},
      {priv({2, 1, 2, 10}), kModeRead, kFullView, kFound, {10}},
      {priv({2, 1, 1, 99}), kModeRead, kFullView, kNoSuchInstance, {99}},
      {priv({2, 1, 1, 0}), kModeRead, kFullView, kNoSuchInstance, {0}},
      // A suffix longer than an index record holds keeps its first 15.
      {priv({2, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}),
       kModeRead,
       kFullView,
       kNoSuchInstance,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {priv({3, 1, 1, 1, 2}), kModeRead, kFullView, kFound, {1, 2}},
      {priv({3, 1, 1, 2147483648u, 5}), kModeRead, kFullView, kFound, {2147483648u, 5}},
      {priv({3, 1, 1, 1}), kModeRead, kFullView, kNoSuchInstance, {1}},
      {priv({3, 1, 1, 1, 2, 0}), kModeRead, kFullView, kNoSuchInstance, {1, 2, 0}},
      {priv({4, 1, 1, 1}), kModeRead, kFullView, kNoSuchInstance, {1}},
      {priv({5, 1, 1, 4}), kModeRead, kFullView, kFound, {4}},
      {priv({5, 1, 1, 5}), kModeRead, kFullView, kNoSuchInstance, {5}},
      {priv({5, 1, 1, 4, 1}), kModeRead, kFullView, kNoSuchInstance, {4, 1}},
      {priv({4294967295u, 0}), kModeRead, kFullView, kFound, {0}},
      {priv({4294967294u, 0}), kModeRead, kFullView, kNoSuchObject, {}},
      // Views: hidden objects are absent; writing goes by writeView.
      {priv({1, 3, 0}), kModeRead, kLowView, kNoSuchObject, {}},
      {priv({1, 3, 0}), kModeRead, kFullView, kFound, {0}},
      {{1, 3, 6, 1, 2, 1, 1, 1, 0}, kModeRead, kLowView, kNoSuchObject, {}},
      {priv({1, 2, 0}), kModeRead, kLowView, kFound, {0}},
      {priv({1, 2, 0}), kModeWrite, kLowView, kNoSuchObject, {}},
      {priv({1, 2, 0}), kModeWrite, 0xF0000000, kFound, {0}},
      {priv({1, 2, 0}), 3, kFullView, kNoSuchObject, {}},
      {priv({1, 2, 0}), 0, kFullView, kNoSuchObject, {}},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(dotted(c.oid) + " mode " + std::to_string(c.mode));
    MibObject object;
    InstanceIndex index;
    // A count no lookup would produce, so that one which forgets to set it, above all on failure,
    // does not pass by chance.
    index.count = 99;
    ASSERT_EQ(lookupExact(c.oid.data(), static_cast<int32_t>(c.oid.size()), c.mode, c.view, &object,
                          &index),
              c.result);
    EXPECT_EQ(dotted(index.subIds, index.count), dotted(c.index));
    if (c.result != kNoSuchObject) {
      // The record is a full copy of the entry that contains the request.
      EXPECT_NE(object.get, nullptr);
      EXPECT_NE(object.instances, nullptr);
      // The request must not sort before the name it was resolved to: an equal name compares as 0,
      // a request under the name as 1.
      EXPECT_GE(compareOid(c.oid.data(), static_cast<int32_t>(c.oid.size()), object.name.subIds,
                           object.name.count),
                0);
    }
  }
}

struct NextCase {
  Arcs oid;
  uint32_t view;
  std::string next;  // empty: end of the view
};

TEST_F(RegistryLookupTest, LookupNextFindsTheFollowingVisibleInstance) {
  const std::string p = "1.3.6.1.4.1.99999.";
  // The answer is strictly after the request, which need not exist itself. P.2.1.1.10 is the last
  // row of its column, so the next is P.2.1.2.1; after P.3.1.1.2147483648.5 the empty column
  // P.4.1.1 is passed over and the generator gives P.5.1.1.2. Under the low view P.1.2.0 leads to
  // P.1.4.0, because P.1.3 is hidden.
  const NextCase cases[] = {
      {{}, kFullView, "1.3.6.1.2.1.1.1.0"},
      {{}, kLowView, p + "1.1.0"},
      {{1, 3}, kFullView, "1.3.6.1.2.1.1.1.0"},
      {{1, 3, 6, 1, 2, 1, 1, 1}, kLowView, p + "1.1.0"},
      {priv({}), kFullView, p + "1.1.0"},
      {priv({1, 1}), kFullView, p + "1.1.0"},
      {priv({1, 1, 0}), kFullView, p + "1.2.0"},
      {priv({1, 1, 0, 5}), kFullView, p + "1.2.0"},
      {priv({1, 2, 0}), kFullView, p + "1.3.0"},
      {priv({1, 2, 0}), kLowView, p + "1.4.0"},
      {priv({1, 4, 0}), kFullView, p + "2.1.1.1"},
      {priv({1, 9}), kFullView, p + "2.1.1.1"},
      {priv({2, 1, 1, 5, 7}), kFullView, p + "2.1.1.6"},
      {priv({2, 1, 1, 10}), kFullView, p + "2.1.2.1"},
      {priv({2, 1, 1, 99}), kFullView, p + "2.1.2.1"},
      {priv({2, 1, 2, 10}), kFullView, p + "3.1.1.1.1"},
      {priv({3, 1, 1, 1}), kFullView, p + "3.1.1.1.1"},
      {priv({3, 1, 1, 1, 2}), kFullView, p + "3.1.1.2.1"},
      {priv({3, 1, 1, 2, 1}), kFullView, p + "3.1.1.2147483648.5"},
      {priv({3, 1, 1, 2, 4294967295u}), kFullView, p + "3.1.1.2147483648.5"},
      {priv({3, 1, 1, 2147483648u, 5}), kFullView, p + "5.1.1.2"},
      {priv({4}), kFullView, p + "5.1.1.2"},
      {priv({5, 1, 1}), kFullView, p + "5.1.1.2"},
      {priv({5, 1, 1, 3, 9}), kFullView, p + "5.1.1.4"},
      {priv({5, 1, 1, 4}), kFullView, p + "5.1.1.6"},
      {priv({5, 1, 1, 10}), kFullView, p + "4294967295.0"},
      {priv({2147483648u}), kFullView, p + "4294967295.0"},
      {priv({4294967295u}), kFullView, p + "4294967295.0"},
      {priv({4294967295u, 0}), kFullView, ""},
      {priv({4294967295u, 0, 1}), kFullView, ""},
      {{1, 4}, kFullView, ""},
      {{}, 0, p + "1.1.0"},  // a mask of 0 is visible to every view
  };
  for (const NextCase& c : cases) {
    SCOPED_TRACE(dotted(c.oid) + " view " + std::to_string(c.view));
    MibObject object;
    InstanceIndex index;
    const int result =
        lookupNext(c.oid.data(), static_cast<int32_t>(c.oid.size()), c.view, &object, &index);
    EXPECT_EQ(result, c.next.empty() ? kEndOfView : kFound);
    // At the end of the view there is no instance to name, so object and index are not examined.
    if (result == kFound) {
      EXPECT_EQ(instanceText(object, index), c.next);
    }
  }
}

// Walking the whole view with lookupNext visits every instance once, in
// ascending order, and each one resolves with lookupExact.
TEST_F(RegistryLookupTest, WalkVisitsEveryInstanceInOrder) {
  // A length of 0 is the empty name, which sorts before every instance, so the walk starts at the
  // first one.
  uint32_t current[kMaxSubIds] = {};
  int32_t length = 0;
  std::vector<std::string> walked;
  MibObject object;
  InstanceIndex index;
  while (lookupNext(current, length, kFullView, &object, &index) == kFound) {
    // Composed into its own buffer, because the previous name is still needed for the order check.
    uint32_t next[kMaxSubIds];
    int32_t nextLength = 0;
    composeInstanceOid(object.name.subIds, object.name.count, index.subIds, index.count, next,
                       &nextLength);
    // Strict growth also rules out visiting an instance twice. ASSERT leaves the test at once,
    // where EXPECT would let a walk that stands still go on looping.
    ASSERT_LT(compareOid(current, length, next, nextLength), 0);
    MibObject exactObject;
    InstanceIndex exactIndex;
    EXPECT_EQ(lookupExact(next, nextLength, kModeRead, kFullView, &exactObject, &exactIndex),
              kFound)
        << dotted(next, nextLength);
    std::copy_n(next, nextLength, current);
    length = nextLength;
    walked.push_back(dotted(current, length));
    // Well above the 35 instances expected; it bounds a walk that keeps ascending without reaching
    // the end.
    ASSERT_LT(walked.size(), 100u);
  }
  // Scalars 6, one-part rows 2 x 10, two-part rows 4, empty 0, generated 5.
  EXPECT_EQ(walked.size(), 35u);
  EXPECT_EQ(walked.front(), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(walked.back(), "1.3.6.1.4.1.99999.4294967295.0");
}

// Everything the lookups say about `request`: findObject, lookupExact in both
// modes, lookupNext under two views, and the row search of `rowsOf` (the
// request's part past that object's name as the suffix, when it has one).
// With `forget`, each call starts from a freshly sorted registry, as if it
// were the first lookup.
std::string lookupsOf(const Arcs& request, const MibObject* rowsOf, bool forget) {
  const auto length = static_cast<int32_t>(request.size());
  // Sorting again drops the lookup hint. When `forget` is false this does nothing, so the hint
  // also carries over from one call to the next within this function.
  auto fresh = [forget] {
    if (forget) sortRegistry();
  };
  std::string text;
  fresh();
  // A fixed start value keeps the text the same between runs even if the call leaves the position
  // alone.
  int32_t position = -7;
  const int found = findObject(request.data(), length, &position);
  text += "find " + std::to_string(found) + " at " + std::to_string(position);
  for (int mode : {kModeRead, kModeWrite}) {
    fresh();
    // New records for each call, so that nothing left by the previous lookup can show up in this
    // one's text.
    MibObject object;
    InstanceIndex index;
    const int result = lookupExact(request.data(), length, mode, kFullView, &object, &index);
    text += "; exact " + std::to_string(result) + " " +
            dotted(object.name.subIds, object.name.count) + " [" +
            dotted(index.subIds, index.count) + "]";
  }
  for (uint32_t view : {kFullView, kLowView}) {
    fresh();
    MibObject object;
    InstanceIndex index;
    const int result = lookupNext(request.data(), length, view, &object, &index);
    text += "; next " + std::to_string(result) + " " + instanceText(object, index);
  }
  if (rowsOf != nullptr) {
    const Oid& name = rowsOf->name;
    Arcs suffix = request;
    // 1 means that the request lies strictly under the name: for P.3.1.1.1.2 and P.3.1.1 the
    // suffix becomes {1, 2}. In the other cases, the name itself included, the whole request
    // serves as the suffix, which still must give the same answer each time.
    if (compareOid(request.data(), length, name.subIds, name.count) == 1) {
      suffix.assign(request.begin() + name.count, request.end());
    }
    fresh();
    int32_t row = -7;
    const int result =
        findInstanceRow(rowsOf, &row, suffix.data(), static_cast<int32_t>(suffix.size()));
    text += "; row " + std::to_string(result) + " at " + std::to_string(row);
  }
  return text;
}

// The lookups keep a hint of where the last one answered, since a walk or a
// GetBulk looks next from there. The answers must not depend on it: after
// any earlier request, each request is answered as it is first thing.
void expectLookupsIndependentOfHistory(const std::vector<Arcs>& requests, const MibObject* rowsOf) {
  // The reference answers, one for each request and in the same order, each lookup made without a
  // hint.
  std::vector<std::string> firstThing;
  for (const Arcs& request : requests) firstThing.push_back(lookupsOf(request, rowsOf, true));
  int differences = 0;
  for (const Arcs& before : requests) {
    for (size_t i = 0; i < requests.size(); ++i) {
      // Clears what the previous pair left, so that `before` is the only history the compared
      // answers can depend on.
      sortRegistry();
      (void)lookupsOf(before, rowsOf, false);
      const std::string after = lookupsOf(requests[i], rowsOf, false);
      if (after == firstThing[i]) continue;
      // The first few differences are shown; the count tells the rest.
      if (++differences <= 3) {
        ADD_FAILURE() << dotted(requests[i]) << " after " << dotted(before) << ":\n  " << after
                      << "\nfirst thing:\n  " << firstThing[i];
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST_F(RegistryLookupTest, LookupsDoNotDependOnEarlierLookups) {
  // The probes, every instance and every instance's neighbours.
  std::vector<Arcs> requests = probes();
  // The walk starts from the empty name and adds three requests for each instance it meets. With
  // 35 instances and 22 probes that makes 127 requests, hence 127 x 127 = 16129 ordered pairs.
  uint32_t current[kMaxSubIds] = {};
  int32_t length = 0;
  MibObject object;
  InstanceIndex index;
  while (lookupNext(current, length, kFullView, &object, &index) == kFound) {
    // Writing straight into `current` is fine here: the name and the index come from the object
    // and index records, not from that buffer.
    composeInstanceOid(object.name.subIds, object.name.count, index.subIds, index.count, current,
                       &length);
    const Arcs instance(current, current + length);
    requests.push_back(instance);
    // Appending 0 gives the smallest name that sorts after the instance, so a next lookup must
    // move on from it.
    requests.push_back(enginetest::concat(instance, {0}));
    Arcs after = instance;
    // The last arcs in this fixture are at most 10, so the increment cannot wrap. P.2.1.1.10 gives
    // P.2.1.1.11, just past the column's last row.
    ++after.back();
    requests.push_back(after);
  }
  // Stays valid through the repeated sorting, which reorders the pointers and leaves the objects
  // where they are.
  const MibObject* twoPartColumn = nullptr;
  for (int32_t i = 0; i < objectCount(); ++i) {
    const Oid& name = registryEntry(i)->name;
    if (Arcs(name.subIds, name.subIds + name.count) == priv({3, 1, 1})) {
      twoPartColumn = registryEntry(i);
    }
  }
  ASSERT_NE(twoPartColumn, nullptr);
  expectLookupsIndependentOfHistory(requests, twoPartColumn);
}

// Where one name is a prefix of another, both can contain a request, and
// which one answers is the binary search's choice: no hint may override it.
// Sorted, this registry is 1.3.6.1.2, P.0, P.1 (rows 2.5, 2.5, 7: ascending
// with a repeat), P.1.2 (rows 4 to 6), P.3; the search probes P.1 first.
TEST(RegistryTest, LookupsInARegistryOfNestedNamesDoNotDependOnEarlierLookups) {
  // The repeated row 2.5 gives a row search two equally good answers, so a hint that settled on
  // the other one would change the reported row. The tables are declared before the objects that
  // point to them and so outlive them.
  InstanceTable outerRows;
  outerRows.rows.reset(new InstanceIndex[3]);
  outerRows.rows[0] = InstanceIndex{{2, 5}, 2};
  outerRows.rows[1] = InstanceIndex{{2, 5}, 2};
  outerRows.rows[2] = InstanceIndex{{7}, 1};
  outerRows.count = 3;
  InstanceTable innerRows;
  ASSERT_EQ(fillInstanceRange(4, 6, &innerRows), 0);
  // Sets just the name and the instances. No handler is needed, because the lookups are compared
  // by names, indexes and positions and no value is read.
  auto entry = [](const Arcs& name, InstanceTable* instances) {
    MibObject object;
    std::copy(name.begin(), name.end(), object.name.subIds);
    object.name.count = static_cast<int32_t>(name.size());
    object.instances = instances;
    return object;
  };
  const MibObject outer = entry(priv({1}), &outerRows);
  const MibObject inner = entry(priv({1, 2}), &innerRows);
  const MibObject others[] = {entry({1, 3, 6, 1, 2}, &scalarInstances),
                              entry(priv({0}), &scalarInstances),
                              entry(priv({3}), &scalarInstances)};
  const MibObject* entries[] = {&others[2], &inner, &others[0], &outer, &others[1], nullptr};
  // Declared after the tables, the objects and the array, so it is destroyed first and the
  // registry does not outlive what it points to.
  enginetest::ScopedRegistry registry(entries);

  // P.1.2.5 is the case that matters most: it is row 2.5 of P.1 and also row 5 of P.1.2. P.1.7 is
  // a row of P.1 only, and P.1.2.7 lies under both names without being a row of either.
  const std::vector<Arcs> requests = {{},
                                      priv({}),
                                      priv({0, 0}),
                                      priv({1}),
                                      priv({1, 1}),
                                      priv({1, 2}),
                                      priv({1, 2, 4}),
                                      priv({1, 2, 5}),
                                      priv({1, 2, 5, 1}),
                                      priv({1, 2, 6}),
                                      priv({1, 2, 7}),
                                      priv({1, 7}),
                                      priv({1, 8}),
                                      priv({2}),
                                      priv({3, 0}),
                                      priv({4})};
  // The row search uses P.1, so a request such as P.1.2.5 is searched there as {2, 5}, the
  // repeated row.
  expectLookupsIndependentOfHistory(requests, &outer);
}

TEST(RegistryTest, FillInstanceRangeReplacesRows) {
  InstanceTable table;
  // Both ends are included: 3 to 7 makes 7 - 3 + 1 = 5 rows, each with a single arc.
  ASSERT_EQ(fillInstanceRange(3, 7, &table), 0);
  ASSERT_EQ(table.count, 5);
  for (int32_t k = 0; k < table.count; ++k) {
    EXPECT_EQ(table.rows[k].count, 1);
    EXPECT_EQ(table.rows[k].subIds[0], static_cast<uint32_t>(3 + k));
  }
  // An end one below the start is the empty range, 0 - 1 + 1 = 0 rows, and succeeds; the five
  // earlier rows must be gone. Contrast 5 to 3 below, which is refused.
  ASSERT_EQ(fillInstanceRange(1, 0, &table), 0);
  EXPECT_EQ(table.count, 0);
  ASSERT_EQ(fillInstanceRange(9, 9, &table), 0);
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.rows[0].subIds[0], 9u);
  // 2^32 rows cannot be counted in the table: it is left empty, and the
  // caller is told, so that start-up cannot go on with a table cut short.
  ASSERT_EQ(fillInstanceRange(INT32_MIN, INT32_MAX, &table), -1);
  // The row 9 from the previous call must be gone too: a failed fill does not keep the old
  // contents.
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(fillInstanceRange(5, 3, &table), -1) << "a range that ends before it starts";
  // A refused range leaves the table usable, so a later fill succeeds and gives the clear below
  // some rows to release.
  ASSERT_EQ(fillInstanceRange(1, 2, &table), 0);
  ASSERT_EQ(clearInstanceTable(&table), 0);
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(table.rows, nullptr);
}

TEST(RegistryTest, ComposeInstanceOidKeepsWithinAnOid) {
  const Oid name = oid({1, 3, 6, 1, 4, 1, 99999, 2, 1, 1});
  const uint32_t index[] = {7, 8};
  // Sized for the longest name, since the composed result may fill all kMaxSubIds arcs.
  uint32_t out[kMaxSubIds] = {};
  int32_t length = 0;
  ASSERT_EQ(composeInstanceOid(name.subIds, name.count, index, 2, out, &length), 0);
  EXPECT_EQ(dotted(out, length), "1.3.6.1.4.1.99999.2.1.1.7.8");
  // A name of 30 arcs takes at most two of an index's arcs.
  const uint32_t longIndex[kMaxIndexSubIds] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t longName[30] = {};
  // Cutting the index short still counts as success, so a caller learns of it only from the
  // length.
  ASSERT_EQ(composeInstanceOid(longName, 30, longIndex, 8, out, &length), 0);
  EXPECT_EQ(length, kMaxSubIds);
  // The name fills out[0] to out[29], so the index arcs 1 and 2 land in out[30] and out[31] and
  // the rest are dropped.
  EXPECT_EQ(out[31], 2u);
}

TEST(RegistryTest, EmptyRegistryFindsNothing) {
  // A null list is accepted and stands for a registry without entries.
  enginetest::ScopedRegistry empty(nullptr);
  EXPECT_EQ(objectCount(), 0);
  const uint32_t arcs[] = {1, 3, 6};
  MibObject object;
  InstanceIndex index;
  EXPECT_EQ(lookupExact(arcs, 3, kModeRead, kFullView, &object, &index), kNoSuchObject);
  // A length of 0 asks for the first instance of all; with no entries the answer is the end of the
  // view.
  EXPECT_EQ(lookupNext(arcs, 0, kFullView, &object, &index), kEndOfView);
}

}  // namespace
}  // namespace otnsim
