#include "mib/rip_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "codec/tags.h"
#include "mib/mib.h"
#include "mib_test_util.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::Binding;
using mibtest::concat;
using mibtest::get;
using mibtest::getOne;

const Arcs kRipIfConfEntry = {1, 3, 6, 1, 2, 1, 23, 3, 1};

// The four raw bytes of 192.1.1.n as an IpAddress value holds them. n must fit in one byte:
// address(5) is C0 01 01 05.
std::string address(uint32_t n) {
  return std::string("\xC0\x01\x01", 3) + char(n);
}

class RipInterfaceTest : public mibtest::RealMibTest {
 protected:
  void TearDown() override {
    // The key is a global buffer that outlives the test, and this also runs after a failed ASSERT.
    std::strcpy(ripAuthenticationKey, "kwm");
    RealMibTest::TearDown();
  }
};

TEST_F(RipInterfaceTest, WalkServesThirteenColumnsOfTenRowsColumnByColumn) {
  struct Column {
    uint8_t tag;
    uint32_t number;
    const char* text;  // nullptr: the row's address
  };
  // Entry k describes column k + 1. Number and text are both compared for every column, so the one
  // a type does not use must hold what decoding leaves there: 0 for strings, empty for integers.
  const Column columns[13] = {
      {tag::kIpAddress, 0, nullptr}, {tag::kOctetString, 0, "wxyz"},  // placeholder
      {tag::kInteger, 1, ""},        {tag::kOctetString, 0, ""},      // key reads empty
      {tag::kInteger, 3, ""},        {tag::kInteger, 3, ""},         {tag::kInteger, 0, ""},
      {tag::kInteger, 0, ""},  // placeholder
      {tag::kIpAddress, 0, nullptr}, {tag::kInteger, 2, ""},         {tag::kTimeTicks, 30, ""},
      {tag::kTimeTicks, 120, ""},    {tag::kTimeTicks, 180, ""},
  };
  mibtest::Walk walk = mibtest::walk({1, 3, 6, 1, 2, 1, 23, 3});
  EXPECT_TRUE(walk.ascending);
  // Fatal on a mismatch, because the loop below indexes exactly 130 bindings.
  ASSERT_EQ(walk.bindings.size(), 130u);
  for (uint32_t i = 0; i < 130; ++i) {
    // The order is all rows of one column, then the next column: i = 57 is column 6, row 8.
    uint32_t column = i / 10 + 1;
    uint32_t row = i % 10 + 1;
    SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
    const Binding& b = walk.bindings[i];
    const Column& expected = columns[column - 1];
    EXPECT_EQ(b.name, concat(kRipIfConfEntry, {column, 192, 1, 1, row}));
    EXPECT_EQ(b.tag, expected.tag);
    EXPECT_EQ(b.number, expected.number);
    EXPECT_EQ(b.bytes, expected.text == nullptr ? address(row) : std::string(expected.text));
  }
}

TEST_F(RipInterfaceTest, AuthenticationKeyIsNeverServed) {
  std::strcpy(ripAuthenticationKey, "secret");
  for (uint32_t row : {1u, 10u}) {
    Binding key = getOne(concat(kRipIfConfEntry, {4, 192, 1, 1, row}));
    // The instance must still exist with its string type; only its content is withheld.
    EXPECT_EQ(key.tag, tag::kOctetString);
    EXPECT_EQ(key.bytes, "");
  }
}

TEST_F(RipInterfaceTest, OnlyTheTenAddressesAreInstances) {
  // Near misses: one past the last row, row 0, an index one arc short, another third octet, one
  // arc too many, and a lone 0.
  const Arcs absent[] = {
      concat(kRipIfConfEntry, {1, 192, 1, 1, 11}),   concat(kRipIfConfEntry, {1, 192, 1, 1, 0}),
      concat(kRipIfConfEntry, {1, 192, 1, 1}),       concat(kRipIfConfEntry, {1, 192, 1, 2, 1}),
      concat(kRipIfConfEntry, {1, 192, 1, 1, 1, 0}), concat(kRipIfConfEntry, {1, 0}),
  };
  for (const Arcs& instance : absent) {
    SCOPED_TRACE(mibtest::dotted(instance));
    EXPECT_EQ(get({instance}).bindings[0].tag, tag::kNoSuchInstance);
  }
  EXPECT_EQ(getOne(concat(kRipIfConfEntry, {1, 192, 1, 1, 5})).bytes, address(5));
  EXPECT_EQ(getOne(concat(kRipIfConfEntry, {11, 192, 1, 1, 10})).number, 30u);
}

TEST_F(RipInterfaceTest, LocatorKnowsOnlyItsColumnsAndRows) {
  struct Case {
    uint32_t column;
    Arcs row;
    bool found;
  };
  // Columns 2 and 8 are refused here although the walk serves them, so their placeholders do not
  // come from this locator. Column 4 is found, so the empty key is not the result of a missing
  // address.
  const Case cases[] = {
      {1, {192, 1, 1, 1}, true},   {13, {192, 1, 1, 10}, true}, {4, {192, 1, 1, 3}, true},
      {2, {192, 1, 1, 1}, false},  {8, {192, 1, 1, 1}, false},  {14, {192, 1, 1, 1}, false},
      {1, {192, 1, 1, 11}, false}, {1, {192, 1, 1, 0}, false},  {1, {10, 1, 1, 1}, false},
      {1, {192, 1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "." + mibtest::dotted(c.row));
    MibObject object;
    object.name = oid({1, 3, 6, 1, 2, 1, 23, 3, 1, c.column});
    InstanceIndex index;
    for (size_t i = 0; i < c.row.size(); ++i) index.subIds[i] = c.row[i];
    // The count carries the index length, which is how the three-arc case differs from a full
    // address.
    index.count = static_cast<int32_t>(c.row.size());
    const StorageRef storage = locateRipInterfaceValue(&object, &index, Intent::kRead);
    EXPECT_EQ(storage.address != nullptr, c.found);
    EXPECT_FALSE(storage.allocated);
  }
}

}  // namespace
}  // namespace otnsim
