// The override map's share of the memory budget: every entry holds its
// approximate size, a replacement holds the new size, and nothing is left
// held once the entries or the map are gone.
#include "state/override_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/tags.h"
#include "state/memory_budget.h"

namespace otnsim {
namespace {

// The memory budget is reached through memoryBudget() and shared by the tests, so it is reset on
// both sides of each one: a limit set or refusals counted by one test would otherwise change what
// the next one reads.
class OverrideMapTest : public ::testing::Test {
 protected:
  void SetUp() override { memoryBudget().reset(); }
  void TearDown() override { memoryBudget().reset(); }
};

OverrideValue text(size_t length) {
  OverrideValue value;
  value.tag = tag::kOctetString;
  value.bytes.assign(length, 'x');
  return value;
}

OverrideValue objectId(size_t count) {
  OverrideValue value;
  value.tag = tag::kObjectId;
  value.subIds.assign(count, 7);
  return value;
}

OverrideValue integer(int32_t number) {
  OverrideValue value;
  value.tag = tag::kInteger;
  value.number = number;
  return value;
}

// Reads only the overrides' share. The check at the end of a map's life uses used() without an
// argument instead.
uint64_t used() {
  return memoryBudget().used(MemoryUse::kOverrides);
}

TEST_F(OverrideMapTest, AnOverrideCountsItsKeyItsValueAndTheNode) {
  const std::vector<uint32_t> shortKey = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  const std::vector<uint32_t> longKey(40, 9);
  // A value's bytes and sub-identifiers each count in full, above what a
  // number of the same key holds; a longer key costs more.
  const uint64_t number = overrideMemory(shortKey, integer(5));
  // The text's length is added byte for byte, plus two pointers' worth (16 bytes where a pointer
  // takes 8) that a number does not pay for.
  EXPECT_EQ(overrideMemory(shortKey, text(1024)), number + 1024 + 2 * sizeof(void*));
  // Ten sub-identifiers at four bytes each make the 40.
  EXPECT_EQ(overrideMemory(shortKey, objectId(10)), number + 40 + 2 * sizeof(void*));
  // The long key has 31 more sub-identifiers than the short one, so the same number costs 124
  // bytes more.
  EXPECT_EQ(overrideMemory(longKey, integer(5)), number + (40 - 9) * sizeof(uint32_t));
  // About 1.2 KiB for the largest text, as the heap holds it.
  EXPECT_GT(overrideMemory(shortKey, text(kMaxOverrideBytes)), 1100u);
  EXPECT_LT(overrideMemory(shortKey, text(kMaxOverrideBytes)), 1400u);
}

TEST_F(OverrideMapTest, PutReplaceEraseAndTheEndOfTheMapKeepTheBudgetExact) {
  const std::vector<uint32_t> a = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  const std::vector<uint32_t> b = {1, 3, 6, 1, 2, 1, 1, 6, 0};
  {
    OverrideMap map;
    ASSERT_EQ(map.put(a, text(100)), kOverridePut);
    ASSERT_EQ(map.put(b, integer(1)), kOverridePut);
    EXPECT_EQ(used(), overrideMemory(a, text(100)) + overrideMemory(b, integer(1)));
    // Replacing must swap the old size for the new one. Adding the 900-byte value without
    // releasing the 100-byte one would leave the budget too high by the whole old entry.
    ASSERT_EQ(map.put(a, text(900)), kOverridePut);
    EXPECT_EQ(used(), overrideMemory(a, text(900)) + overrideMemory(b, integer(1)));
    ASSERT_EQ(map.put(a, integer(2)), kOverridePut);
    EXPECT_EQ(used(), overrideMemory(a, integer(2)) + overrideMemory(b, integer(1)));
    EXPECT_EQ(used(), map.reserved());
    EXPECT_TRUE(map.erase(b));
    // The second erase finds nothing and must release nothing, which the sum below confirms.
    EXPECT_FALSE(map.erase(b));
    EXPECT_EQ(used(), overrideMemory(a, integer(2)));
    // Puts a second entry back so that the map still holds two, a number and a text, when the
    // block ends.
    ASSERT_EQ(map.put(b, text(10)), kOverridePut);
  }
  EXPECT_EQ(memoryBudget().used(), 0u) << "the map gives back what it held when it goes";
}

TEST_F(OverrideMapTest, AtTheLimitAPutChangesNothingAndAShrinkingReplacementStillGoes) {
  const std::vector<uint32_t> a = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  const std::vector<uint32_t> b = {1, 3, 6, 1, 2, 1, 1, 6, 0};
  // One byte short of holding both entries: a's text fits alone, and b is then refused by that
  // single byte.
  memoryBudget().setLimit(overrideMemory(a, text(500)) + overrideMemory(b, integer(0)) - 1);
  OverrideMap map;
  ASSERT_EQ(map.put(a, text(500)), kOverridePut);
  EXPECT_EQ(map.put(b, integer(1)), kOverrideNoMemory);
  // This text grows a's entry by b's whole size, again one byte more than is left, so a
  // replacement meets the same limit as a new entry.
  EXPECT_EQ(map.put(a, text(500 + overrideMemory(b, integer(0)))), kOverrideNoMemory);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.find(a)->bytes.size(), 500u) << "the refused replacement left the value";
  EXPECT_EQ(map.find(b), nullptr);
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kOverrides), 2u);
  EXPECT_EQ(used(), overrideMemory(a, text(500)));

  // Shrinking from 500 bytes to 20 frees 480, and b's number is then put into that room.
  ASSERT_EQ(map.put(a, text(20)), kOverridePut) << "a smaller value needs no more room";
  EXPECT_EQ(used(), overrideMemory(a, text(20)));
  EXPECT_EQ(map.put(b, integer(1)), kOverridePut) << "and leaves room for another";
}

TEST_F(OverrideMapTest, AFullMapRefusesANewInstanceButReplacesItsOwn) {
  OverrideMap map;
  for (uint32_t k = 0; k < kMaxOverrides; ++k) {
    ASSERT_EQ(map.put(std::vector<uint32_t>{1, 3, k}, integer(1)), kOverridePut);
  }
  const uint64_t full = used();
  // 1.4 is a new key and meets the entry count, while 1.3.0 below is already held and is only
  // replaced.
  EXPECT_EQ(map.put(std::vector<uint32_t>{1, 4}, integer(1)), kOverridesFull);
  EXPECT_EQ(map.put(std::vector<uint32_t>{1, 3, 0}, integer(2)), kOverridePut);
  EXPECT_EQ(used(), full);
  // Refusals by count are reported as kOverridesFull and leave the budget's own refusal counter
  // alone.
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kOverrides), 0u);
}

}  // namespace
}  // namespace otnsim
