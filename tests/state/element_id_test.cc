#include "state/element_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace otnsim {
namespace {

// Neither kind of name is the other, nor a bare number (the compile-time
// half; element_number_misuse.cc checks the calls themselves).
static_assert(!std::is_convertible_v<ElementIndex, ElementNumber>);
static_assert(!std::is_convertible_v<ElementNumber, ElementIndex>);
static_assert(!std::is_convertible_v<uint32_t, ElementIndex>);
static_assert(!std::is_convertible_v<uint32_t, ElementNumber>);
static_assert(!std::is_convertible_v<ElementIndex, uint32_t>);
static_assert(!std::is_constructible_v<ElementNumber, ElementIndex>);

TEST(ElementIdTest, NumbersAreTheIndexPlusTheBasePlusOneBothWays) {
  struct Case {
    uint32_t index, base, number;
  };
  constexpr Case kCases[] = {
      {0, 0, 1},
      {2, 0, 3},
      {0, 100, 101},
      {999'999, 4'000'000, 5'000'000},
      {0, 0xFFFFFFFEu, 0xFFFFFFFFu},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.index << " + " << c.base);
    EXPECT_EQ(numberOf(ElementIndex(c.index), c.base).value, c.number);
    EXPECT_EQ(indexOf(ElementNumber(c.number), c.base).value, c.index);
  }
}

}  // namespace
}  // namespace otnsim
