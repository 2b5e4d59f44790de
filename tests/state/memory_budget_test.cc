/*
 * Checks the shared memory budget and the ways its limit is found. Reservations are counted by use
 * against a single limit, and a refusal changes nothing but that use's refusal count. The size
 * parser and the cgroup lookup are tested apart from the budget: the first takes plain text, the
 * second a scratch directory in place of the cgroup mount and a string in place of
 * /proc/self/cgroup.
 */
#include "state/memory_budget.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace otnsim {
namespace {

// The budget is one object for the whole process, so a limit or reservation left behind would
// change the tests that follow.
class MemoryBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { memoryBudget().reset(); }
  void TearDown() override { memoryBudget().reset(); }
};

TEST_F(MemoryBudgetTest, RefusesWhatWouldPassTheLimitAndCountsIt) {
  MemoryBudget& budget = memoryBudget();
  budget.setLimit(1000);
  EXPECT_TRUE(budget.reserve(MemoryUse::kOverrides, 600));
  // 600 + 400 reaches the limit exactly, which is allowed; one byte more is not.
  EXPECT_TRUE(budget.reserve(MemoryUse::kHeldResponses, 400));
  EXPECT_FALSE(budget.reserve(MemoryUse::kOverrides, 1));
  // Added to the 1000 in use, this would wrap round to 999 and seem to fit, so the check has to
  // hold without overflowing.
  EXPECT_FALSE(budget.reserve(MemoryUse::kAnswers, UINT64_MAX));
  EXPECT_EQ(budget.used(), 1000u);
  EXPECT_EQ(budget.used(MemoryUse::kOverrides), 600u);
  EXPECT_EQ(budget.refusals(MemoryUse::kOverrides), 1u);
  EXPECT_EQ(budget.refusals(MemoryUse::kAnswers), 1u);
  EXPECT_EQ(budget.refusals(MemoryUse::kHeldResponses), 0u);
  // Room given back by one use is open to the others: the overrides go from 600 to 1000.
  budget.release(MemoryUse::kHeldResponses, 400);
  EXPECT_TRUE(budget.reserve(MemoryUse::kOverrides, 400));
  EXPECT_EQ(budget.used(MemoryUse::kOverrides), 1000u);
}

TEST_F(MemoryBudgetTest, AReservationGivesItsBytesBackWhenItEnds) {
  memoryBudget().setLimit(100);
  {
    MemoryReservation held = MemoryReservation::tryReserve(MemoryUse::kRangeActions, 80);
    ASSERT_TRUE(held.ok());
    EXPECT_FALSE(MemoryReservation::tryReserve(MemoryUse::kRangeActions, 30).ok());
    // The move hands over the 80 bytes without reserving them again, and they must be given back
    // once, though two objects end with this block.
    MemoryReservation moved = std::move(held);
    EXPECT_EQ(memoryBudget().used(), 80u);
  }
  EXPECT_EQ(memoryBudget().used(), 0u);
  EXPECT_TRUE(MemoryReservation::tryReserve(MemoryUse::kRangeActions, 100).ok());
}

TEST(MemorySizeTest, ReadsDecimalSizesWithBinaryUnits) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  };
  // Units are powers of 1024, in either case for K. 18446744073709551616 is 2^64, one past the
  // largest value, and 17179869184G is 2^34 * 2^30, the same number reached through the unit. Both
  // are refused rather than wrapped.
  const Case cases[] = {
      {"0", true, 0},
      {"1536", true, 1536},
      {"64K", true, 64ull << 10},
      {"64k", true, 64ull << 10},
      {"12M", true, 12ull << 20},
      {"3G", true, 3ull << 30},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"17179869184G", false, 0},
      {"", false, 0},
      {"G", false, 0},
      {"12MB", false, 0},
      {"-1", false, 0},
      {"1.5G", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(parseMemorySize(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(MemorySizeTest, TheDefaultLimitIsAPartOfWhatTheMachineHas) {
  const uint64_t limit = defaultMemoryLimit();
  EXPECT_GT(limit, 0u);
}

// A scratch cgroup mount: files written under a directory of its own.
class CgroupTree {
 public:
  CgroupTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "otnsim-cgroup-XXXXXX").string();
    // mkdtemp writes the chosen name into the pattern itself. If it fails, root_ stays empty,
    // which the test checks before it writes.
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~CgroupTree() {
    // The overload with an error code doesn't throw for a failed removal, which would be fatal in
    // a destructor.
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  CgroupTree(const CgroupTree&) = delete;
  CgroupTree& operator=(const CgroupTree&) = delete;

  const std::string& root() const { return root_; }
  void write(const std::string& file, const std::string& text) const {
    // Joined as strings because `file` starts with a slash: the path operator / would take it as
    // absolute and drop the root.
    const std::filesystem::path path = root_ + file;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // limit is read.
    std::ofstream(path) << text;
  }

 private:
  std::string root_;
};

// The limit is the smallest one on the process's own cgroup and its
// ancestors, as /proc/self/cgroup names it: a systemd unit's MemoryMax sits
// on a cgroup below the mount, a container's on the mount itself.
TEST(MemorySizeTest, TheCgroupLimitIsTheSmallestOnTheProcesssCgroupAndAbove) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* self;
    uint64_t limit;
  };
  // A limit of 0 means that none was found, and "max" counts as none. In the first v1 case the
  // huge value on the mount loses to 3000000 on the process's own cgroup, and the lines of other
  // controllers are passed over.
  const Case cases[] = {
      {"v2: none set anywhere", {{"/a/b/memory.max", "max\n"}}, "0::/a/b\n", 0},
      {"v2: the process's own cgroup", {{"/a/b/memory.max", "2097152\n"}}, "0::/a/b\n", 2097152},
      {"v2: an ancestor's smaller limit",
       {{"/a/b/memory.max", "max\n"}, {"/a/memory.max", "1048576\n"}},
       "0::/a/b\n",
       1048576},
      {"v2: the smaller of two set",
       {{"/a/b/memory.max", "4096\n"}, {"/a/memory.max", "8192\n"}},
       "0::/a/b\n",
       4096},
      {"v2: a private cgroup namespace, the mount itself",
       {{"/memory.max", "65536\n"}},
       "0::/\n",
       65536},
      {"v2: a path the mount does not show falls back to the mount",
       {{"/memory.max", "65536\n"}},
       "0::/kubepods/pod1/c1\n",
       65536},
      {"v1: the memory controller's line",
       {{"/memory/svc/memory.limit_in_bytes", "3000000\n"},
        {"/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       "9:name=systemd:/\n4:memory:/svc\n0::/\n",
       3000000},
      {"v1: memory among other controllers",
       {{"/memory/x/memory.limit_in_bytes", "123456\n"}},
       "3:cpu,memory:/x\n",
       123456},
      {"nothing readable", {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case, so files from the one before can't lower its limit.
    CgroupTree tree;
    ASSERT_FALSE(tree.root().empty());
    for (const auto& [file, text] : c.files) tree.write(file, text);
    EXPECT_EQ(cgroupMemoryLimit(tree.root(), c.self), c.limit);
  }
}

}  // namespace
}  // namespace otnsim
