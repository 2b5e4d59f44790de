/*
 * Checks how the scalar and column accessors read, test, write and undo MIB objects, tag by tag
 * and for each form of storage. Scalar objects come from scalarOf(), which leaves their storage in
 * the shared lastStorage, so each object has to be used before the next one is made. Column
 * objects go through wordLocator(), which answers a row with a word, a freshly allocated text or
 * nothing. Table-driven cases compare the returned status and also what is left in the value or
 * the storage, so a refused call is checked for side effects as well.
 */
#include "engine/accessors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "engine_test_util.h"

namespace otnsim {
namespace {

using enginetest::intValue;
using enginetest::textValue;

// The storage of the object scalarOf made last.
StorageRef lastStorage;
// The intent is ignored: reads and writes get the same storage.
StorageRef lastStorageOf(Intent) {
  return lastStorage;
}

// An object of `objectTag` served from `storage`, a text storage holding
// `capacity` bytes and a NUL. Valid until the next call.
MibObject scalarOf(int32_t objectTag, void* storage, int32_t capacity = 127) {
  lastStorage = {.address = storage, .capacity = capacity};
  // A null storage leaves the object without a storage function at all, which is how the tests
  // reach the placeholders of scalarGet and the genErr of scalarCommit.
  return MibObject{.tag = objectTag, .storage = storage != nullptr ? lastStorageOf : nullptr};
}

// For byte strings value.value is the length, so zero bytes inside the value survive the copy.
std::string bytesOf(const VarValue& value) {
  return std::string(reinterpret_cast<const char*>(value.bytes()),
                     static_cast<size_t>(value.value));
}

// Every storage form served by scalarGet, and the tags it cannot serve.
TEST(AccessorsTest, ScalarGetServesEachStorageForm) {
  // The bits stand for 2^32 - 10. The table expects -10 for the unsigned tags too, because the
  // value field carries the 32 bits as a signed number.
  uint32_t word = 0xFFFFFFF6;  // -10 as INTEGER
  // A Counter64 is split: the first word lands in value, the second in data. The second has its
  // top bit set, so a sign extension on the way into a 64-bit data field would show up as
  // 0xFFFFFFFF80000001.
  uint32_t words[2] = {7, 0x80000001};
  char text[128] = "abc";
  // If the address were measured like a text, its length would end at the first zero byte and come
  // out as 1, not 4.
  uint8_t address[4] = {10, 0, 0, 1};
  // Five arcs, so the expected value is 5. The expected data is the address of subIds itself: the
  // get points into the storage and makes no copy.
  Oid oidStorage = oid({1, 3, 6, 1, 4294967295u});
  struct Case {
    int32_t tag;
    void* storage;
    int32_t status;
    int32_t value;
    uintptr_t data;
  };
  const Case cases[] = {
      {tag::kInteger, &word, 0, -10, 0},
      {tag::kCounter32, &word, 0, -10, 0},
      {tag::kGauge32, &word, 0, -10, 0},
      {tag::kTimeTicks, &word, 0, -10, 0},
      {tag::kUInteger32, &word, 0, -10, 0},
      {tag::kCounter64, words, 0, 7, 0x80000001},
      {tag::kOctetString, text, 0, 3, reinterpret_cast<uintptr_t>(text)},
      {tag::kBitString, text, 0, 3, reinterpret_cast<uintptr_t>(text)},
      {tag::kOpaque, text, 0, 3, reinterpret_cast<uintptr_t>(text)},
      // An address is always its four bytes, zero bytes included.
      {tag::kIpAddress, address, 0, 4, reinterpret_cast<uintptr_t>(address)},
      {tag::kObjectId, &oidStorage, 0, 5, reinterpret_cast<uintptr_t>(oidStorage.subIds)},
      {tag::kNull, &word, errorStatus::genErr, 0, 0},
      {tag::kNsapAddress, text, errorStatus::genErr, 0, 0},
      {0x99, &word, errorStatus::genErr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag));
    const MibObject object = scalarOf(c.tag, c.storage);
    VarValue value;
    // No case expects these numbers, so a field that was left alone can be told from one that was
    // set to zero.
    value.tag = -5;
    value.value = -5;
    value.data = 5;
    EXPECT_EQ(scalarGet(&object, &scalarInstances.rows[0], &value), c.status);
    if (c.status != 0) {
      // A failed get leaves the value alone.
      EXPECT_EQ(value.tag, -5);
      EXPECT_EQ(value.value, -5);
      EXPECT_EQ(value.data, 5u);
      continue;
    }
    EXPECT_EQ(value.tag, c.tag);
    EXPECT_EQ(value.value, c.value);
    // Zero in the table means that data is not checked, as for the 32-bit numbers.
    if (c.data != 0) {
      EXPECT_EQ(value.data, c.data);
    }
  }
}

// Placeholders are compared by address, so a getter has to point at the shared placeholder objects
// and not at equal copies.
TEST(AccessorsTest, PlaceholdersPerTag) {
  const uintptr_t text = reinterpret_cast<uintptr_t>(placeholderText);
  struct Case {
    int32_t tag;
    int32_t status;
    int32_t value;
    uintptr_t data;
  };
  const Case cases[] = {
      {tag::kInteger, 0, 0, 0},
      {tag::kCounter32, 0, 0, 0},
      {tag::kGauge32, 0, 0, 0},
      {tag::kTimeTicks, 0, 0, 0},
      {tag::kUInteger32, 0, 0, 0},
      {tag::kCounter64, 0, 0, 0},
      {tag::kOctetString, 0, 4, text},
      {tag::kBitString, 0, 4, text},
      {tag::kIpAddress, 0, 4, text},
      {tag::kOpaque, 0, 4, text},
      {tag::kObjectId, 0, 1, reinterpret_cast<uintptr_t>(placeholderOid.subIds)},
      {tag::kNull, errorStatus::genErr, 0, 0},
      {tag::kNsapAddress, errorStatus::genErr, 0, 0},
      {0x30, errorStatus::genErr, 0, 0},
  };
  // The table below only compares addresses and lengths; these lines pin down the contents.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(placeholderText), 4), "wxyz");
  EXPECT_EQ(placeholderOid.count, 1);
  EXPECT_EQ(placeholderOid.subIds[0], 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag));
    // scalarGet with no storage serves exactly what placeholderGet serves.
    for (auto get : {placeholderGet, scalarGet}) {
      const MibObject object = scalarOf(c.tag, nullptr);
      VarValue value;
      // value.value keeps its default here, and the 0 expected for the failing tags relies on
      // that.
      value.tag = -5;
      // For Counter64 data starts at 9, so the expected 0 proves that the getter clears the second
      // word. The other numeric tags start at 0, which leaves open whether they touch data.
      value.data = c.tag == tag::kCounter64 ? 9 : 0;
      ASSERT_EQ(get(&object, &scalarInstances.rows[0], &value), c.status);
      EXPECT_EQ(value.tag, c.status == 0 ? c.tag : -5);
      EXPECT_EQ(value.value, c.value);
      EXPECT_EQ(value.data, c.data);
    }
  }
}

// The result is 0 for an acceptable text and -1 otherwise. Bytes above 0x7F are refused, and a CR
// must be followed directly by LF or NUL. In "\r\r\n" the first CR is followed by another CR, so
// the text fails although the second CR is well paired; in "ab\r" the CR has no follower at all.
TEST(AccessorsTest, IsDisplayStringFollowsNvtAscii) {
  struct Case {
    std::string bytes;
    int expected;
  };
  // Texts with a zero byte are built with an explicit length, since the constructor from a plain
  // literal would stop at that byte and drop the part under test.
  const Case cases[] = {
      {"", 0},
      {"plain text", 0},
      {std::string("ab\r\ncd"), 0},
      {std::string("ab\r\0", 4), 0},
      {std::string("ab\r\0cd", 6), 0},
      {std::string("a\0b", 3), 0},
      {"ab\rcd", -1},
      {"ab\r", -1},
      {"\r", -1},
      {"\r\r\n", -1},
      {"ab\n\rcd", -1},
      {"a\x80", -1},
      {"\xff", -1},
      {"\xba\xc5och", -1},
      {"\x7f", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(isDisplayString(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                              static_cast<int32_t>(c.bytes.size())),
              c.expected);
  }
}

TEST(AccessorsTest, ScalarTestChecksTheValueByTheObjectsTag) {
  // The texts are named locals because textValue() only points into them; a temporary would be
  // gone before the cases run. The lengths 127 and 128 lie on either side of the limit.
  const std::string text127(127, 'a');
  const std::string text128(128, 'a');
  const std::string crLf = "ab\r\ncd";
  const std::string crAlone = "ab\rcd";
  const std::string high = "caf\xe9";
  const std::string three = "abc";
  const std::string four = std::string("\x0a\x00\x00\x01", 4);
  const std::string five = "abcde";
  uint32_t oidArcs[] = {1, 3};
  VarValue oidValue;
  oidValue.tag = tag::kObjectId;
  // The length of an OID value counts arcs, not bytes: 2 for these two 32-bit numbers.
  oidValue.setBytes(oidArcs, 2);
  struct Case {
    const char* what;
    int32_t objectTag;
    VarValue value;
    int32_t status;
  };
  // The statuses tell the reasons apart: badValue for a value of the right kind with a bad length
  // or bad characters, wrongType for a number offered to a text object, and genErr for an object
  // whose tag is not supported.
  const Case cases[] = {
      {"INTEGER", tag::kInteger, intValue(-1), 0},
      {"Gauge32", tag::kGauge32, intValue(5, tag::kGauge32), 0},
      {"Counter64", tag::kCounter64, intValue(5, tag::kCounter64), 0},
      {"OID", tag::kObjectId, oidValue, 0},
      {"127 bytes", tag::kOctetString, textValue(text127), 0},
      {"128 bytes", tag::kOctetString, textValue(text128), errorStatus::badValue},
      {"CR LF", tag::kOctetString, textValue(crLf), 0},
      {"CR alone", tag::kOctetString, textValue(crAlone), errorStatus::badValue},
      {"8-bit byte", tag::kOctetString, textValue(high), errorStatus::badValue},
      {"Opaque 128 bytes", tag::kOpaque, textValue(text128, tag::kOpaque), errorStatus::badValue},
      {"address of 3", tag::kIpAddress, textValue(three, tag::kIpAddress), errorStatus::badValue},
      {"address of 4", tag::kIpAddress, textValue(four, tag::kIpAddress), 0},
      {"address of 5", tag::kIpAddress, textValue(five, tag::kIpAddress), errorStatus::badValue},
      {"NULL object", tag::kNull, intValue(0, tag::kNull), errorStatus::genErr},
      {"NsapAddress object", tag::kNsapAddress, textValue(five, tag::kNsapAddress),
       errorStatus::genErr},
      // A number where a text is due has no bytes to look at.
      {"INTEGER for a text", tag::kOctetString, intValue(4), errorStatus::wrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The test never looks at the storage: a null one is fine.
    const MibObject object = scalarOf(c.objectTag, nullptr);
    VarValue value = c.value;
    EXPECT_EQ(scalarTest(&object, &scalarInstances.rows[0], &value), c.status);
  }
}

TEST(AccessorsTest, ScalarCommitWritesEachStorageForm) {
  uint32_t word = 0;
  const MibObject ticks = scalarOf(tag::kTimeTicks, &word);
  // -2 has the bit pattern 0xFFFFFFFE, which is what the unsigned word must hold afterwards.
  VarValue ticksValue = intValue(-2, tag::kTimeTicks);
  // The scalar accessors are called without an index here; the storage function alone decides
  // where the value goes.
  ASSERT_EQ(scalarCommit(&ticks, nullptr, &ticksValue), 0);
  EXPECT_EQ(word, 0xFFFFFFFEu);

  uint32_t words[2] = {};
  VarValue wide = intValue(1, tag::kCounter64);
  wide.data = 2;
  const MibObject counter = scalarOf(tag::kCounter64, words);
  ASSERT_EQ(scalarCommit(&counter, nullptr, &wide), 0);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 2u);

  uint8_t address[4] = {};
  const std::string tenDotOne("\x0a\x00\x00\x01", 4);
  VarValue addressValue = textValue(tenDotOne, tag::kIpAddress);
  const MibObject ipAddress = scalarOf(tag::kIpAddress, address);
  ASSERT_EQ(scalarCommit(&ipAddress, nullptr, &addressValue), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(address), 4), tenDotOne);
  // No scalarOf() call has come in between, so the get reads the very bytes that the commit wrote.
  VarValue readBack;
  ASSERT_EQ(scalarGet(&ipAddress, nullptr, &readBack), 0);
  EXPECT_EQ(bytesOf(readBack), tenDotOne);

  // Starts with four arcs and receives three: the count must shrink, and the fourth arc must be
  // zeroed and not keep its 9.
  Oid oidStorage = oid({9, 9, 9, 9});
  const uint32_t arcs[] = {1, 3, 6};
  VarValue oidValue;
  oidValue.tag = tag::kObjectId;
  oidValue.setBytes(arcs, 3);
  const MibObject objectId = scalarOf(tag::kObjectId, &oidStorage);
  ASSERT_EQ(scalarCommit(&objectId, nullptr, &oidValue), 0);
  EXPECT_EQ(oidStorage.count, 3);
  EXPECT_EQ(oidStorage.subIds[2], 6u);
  EXPECT_EQ(oidStorage.subIds[3], 0u);
}

// A text is stored up to its first zero byte, the rest of its length zeroed,
// and reads back shorter than written.
TEST(AccessorsTest, TextWithAZeroByteReadsBackShorter) {
  char text[128];
  // The filler shows which bytes the commit reached.
  std::memset(text, 'x', sizeof text);
  const std::string written("ab\0cd", 5);
  const MibObject object = scalarOf(tag::kOctetString, text);
  VarValue value = textValue(written);
  ASSERT_EQ(scalarTest(&object, nullptr, &value), 0);
  ASSERT_EQ(scalarCommit(&object, nullptr, &value), 0);
  // Five bytes were written: "ab", then zeros for the other three, then the terminator at index 5.
  // Index 6 still holds the filler, so the commit stops right after the terminator.
  EXPECT_EQ(std::string(text, 7), std::string("ab\0\0\0\0x", 7));
  VarValue readBack;
  ASSERT_EQ(scalarGet(&object, nullptr, &readBack), 0);
  EXPECT_EQ(bytesOf(readBack), "ab");

  // 127 bytes fill the storage with its terminator.
  const std::string longest(127, 'q');
  value = textValue(longest);
  ASSERT_EQ(scalarCommit(&object, nullptr, &value), 0);
  EXPECT_EQ(text[126], 'q');
  EXPECT_EQ(text[127], 0);
}

// Refused commits write nothing.
TEST(AccessorsTest, ScalarCommitRefusals) {
  // All rows share this text, so it is compared after each case.
  char text[128] = "kept";
  const std::string text128(128, 'a');
  const std::string three = "abc";
  struct Case {
    const char* what;
    int32_t objectTag;
    void* storage;
    VarValue value;
    int32_t status;
  };
  // The statuses differ from those of scalarTest for the same mistakes: an overlong text or a
  // short address gives genErr here and badValue there, while an unsupported tag gives wrongType
  // here and genErr there.
  const Case cases[] = {
      {"null storage", tag::kInteger, nullptr, intValue(1), errorStatus::genErr},
      {"NULL object", tag::kNull, text, intValue(0, tag::kNull), errorStatus::wrongType},
      {"NsapAddress object", tag::kNsapAddress, text, textValue(three, tag::kNsapAddress),
       errorStatus::wrongType},
      {"text over 127 bytes", tag::kOctetString, text, textValue(text128), errorStatus::genErr},
      {"address of 3 bytes", tag::kIpAddress, text, textValue(three, tag::kIpAddress),
       errorStatus::genErr},
      {"number for a text", tag::kOctetString, text, intValue(3), errorStatus::wrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MibObject object = scalarOf(c.objectTag, c.storage);
    VarValue value = c.value;
    EXPECT_EQ(scalarCommit(&object, nullptr, &value), c.status);
    EXPECT_STREQ(text, "kept");
  }
}

// A commit never writes more than its storage holds, and a get never reads
// past it, whatever the value's own limit.
TEST(AccessorsTest, TextStorageCapacityBoundsCommitAndGet) {
  // The array is larger than the declared capacity: four text bytes, the terminator at index 4 and
  // one spare byte.
  char text[6] = "abcd";
  const MibObject object = scalarOf(tag::kOctetString, text, /*capacity=*/4);
  const std::string five = "12345";
  VarValue value = textValue(five);
  // The test passes although five bytes don't fit, because it doesn't consult the storage. The
  // commit therefore has to check the capacity itself.
  EXPECT_EQ(scalarTest(&object, nullptr, &value), 0);
  EXPECT_EQ(scalarCommit(&object, nullptr, &value), errorStatus::genErr);
  EXPECT_STREQ(text, "abcd");

  // Now the first zero byte is at index 5. A search for it without a bound would return "abcdX";
  // the get must stop after four bytes.
  text[4] = 'X';  // no NUL inside the capacity
  VarValue readBack;
  ASSERT_EQ(scalarGet(&object, nullptr, &readBack), 0);
  EXPECT_EQ(bytesOf(readBack), "abcd");
}

TEST(AccessorsTest, UndoAlwaysFails) {
  uint32_t word = 5;
  const MibObject object = scalarOf(tag::kInteger, &word);
  VarValue value = intValue(9);
  EXPECT_EQ(scalarUndo(&object, nullptr, &value), errorStatus::undoFailed);
  EXPECT_EQ(columnUndo(&object, nullptr, &value), errorStatus::undoFailed);
  // A failed undo must leave the storage as it was, neither restored nor set to the 9 passed in.
  EXPECT_EQ(word, 5u);
}

// A two-row column: rows 1 and 2 hold words; row 3 does not exist; row 7
// is served from a storage allocated for each call.
uint32_t columnWords[2] = {11, 22};

StorageRef wordLocator(const MibObject*, const InstanceIndex* index, Intent) {
  // An empty StorageRef means that the row doesn't exist; the accessors turn it into genErr.
  if (index->count != 1) return {};
  if (index->subIds[0] == 7) {
    // Room for 127 bytes and a terminator. The allocated flag hands ownership to the accessor,
    // which must release the block.
    char* storage = static_cast<char*>(::operator new[](128));
    std::strcpy(storage, "made for this call");
    return {.address = storage, .capacity = 127, .allocated = true};
  }
  if (index->subIds[0] < 1 || index->subIds[0] > 2) return {};
  // Row numbers start at 1 and the array at 0, so row 2 is columnWords[1].
  return {.address = &columnWords[index->subIds[0] - 1]};
}

InstanceIndex row(uint32_t number) {
  InstanceIndex index;
  index.subIds[0] = number;
  index.count = 1;
  return index;
}

TEST(AccessorsTest, ColumnAccessorsUseTheLocatorsRow) {
  const MibObject column{.tag = tag::kGauge32, .locator = wordLocator};
  const InstanceIndex second = row(2);
  VarValue value;
  ASSERT_EQ(columnGet(&column, &second, &value), 0);
  EXPECT_EQ(value.tag, tag::kGauge32);
  EXPECT_EQ(value.value, 22);

  value = intValue(99, tag::kGauge32);
  ASSERT_EQ(columnTest(&column, &second, &value), 0);
  // Testing a value must not store it: the word is still 22 until the commit.
  EXPECT_EQ(columnWords[1], 22u);
  ASSERT_EQ(columnCommit(&column, &second, &value), 0);
  EXPECT_EQ(columnWords[1], 99u);
  EXPECT_EQ(columnWords[0], 11u);

  // Two ways to have no storage, a locator that finds no such row and an object without a locator,
  // must give the same error.
  const InstanceIndex absent = row(3);
  const MibObject noLocator{.tag = tag::kGauge32};
  for (const MibObject* object : {&column, &noLocator}) {
    value = intValue(5, tag::kGauge32);
    EXPECT_EQ(columnGet(object, &absent, &value), errorStatus::genErr);
    // The failed get leaves the 5 in place.
    EXPECT_EQ(value.value, 5);
    EXPECT_EQ(columnTest(object, &absent, &value), errorStatus::genErr);
    EXPECT_EQ(columnCommit(object, &absent, &value), errorStatus::genErr);
  }
  // The words are shared by the whole program; putting back 22 lets the test run again in the same
  // process.
  columnWords[1] = 22;
}

// An allocated storage stays readable after columnGet returns (until the next
// columnGet), and every call releases what it was given (the sanitizer build
// reports a leak or a use after free).
TEST(AccessorsTest, ColumnAccessorsReleaseAllocatedStorage) {
  const MibObject column{.tag = tag::kOctetString, .locator = wordLocator};
  const InstanceIndex allocatedRow = row(7);
  VarValue value;
  ASSERT_EQ(columnGet(&column, &allocatedRow, &value), 0);
  EXPECT_EQ(bytesOf(value), "made for this call");
  // The second get allocates a new block and may release the first, so the earlier bytes were
  // checked before this call.
  ASSERT_EQ(columnGet(&column, &allocatedRow, &value), 0);
  EXPECT_EQ(bytesOf(value), "made for this call");

  const std::string text = "fine";
  VarValue written = textValue(text);
  // Each of these calls makes the locator allocate once more, and nothing is left for the caller
  // to free.
  EXPECT_EQ(columnTest(&column, &allocatedRow, &written), 0);
  EXPECT_EQ(columnCommit(&column, &allocatedRow, &written), 0);

  // A get that fails releases at once.
  const MibObject nullColumn{.tag = tag::kNull, .locator = wordLocator};
  // Row 7 exists, so the error comes from the tag, which the getters don't serve.
  EXPECT_EQ(columnGet(&nullColumn, &allocatedRow, &value), errorStatus::genErr);
}

}  // namespace
}  // namespace otnsim
