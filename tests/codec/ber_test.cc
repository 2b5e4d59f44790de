/*
 * Pins down the BER parsers and builders byte by byte, mostly through tables of hex strings and
 * expected values. The item parsers take a pointer and a count of remaining bytes, and return the
 * position after what they read, or null when they refuse. The builders mirror this with the room
 * left in the output. Later tests join the two halves by parsing what was built, and compare
 * building with and without an OidMemo. A change to accepted forms or written bytes therefore
 * shows up as a changed table row.
 */
#include "codec/ber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/tags.h"
#include "hex_bytes.h"

namespace otnsim {
namespace {

// Also the 64-bit pattern of -1, so kAllOnes64 - 128 below is the pattern of -129.
constexpr uint64_t kAllOnes64 = std::numeric_limits<uint64_t>::max();

TEST(BerTest, ParseLengthForms) {
  struct Case {
    const char* hex;
    // An empty optional stands for a refusal, which keeps it apart from an accepted length of 0.
    std::optional<int32_t> length;  // nullopt: refused
    int32_t consumed;
  };
  // In 82 01 2C the low seven bits of 82 announce two length bytes, and 0x012C is 300, so three
  // bytes are consumed. With 84 the value may reach 0x7FFFFFFF, the largest an int32_t holds; one
  // more is refused.
  const Case cases[] = {
      {"05", 5, 1},
      {"7F", 127, 1},
      {"81 80", 128, 2},
      {"81 05", 5, 2},  // longer than needed, still accepted
      {"82 01 2C", 300, 3},
      {"84 00 00 00 05", 5, 5},
      {"84 7F FF FF FF", 0x7FFFFFFF, 5},
      {"84 80 00 00 00", std::nullopt, 0},  // beyond any buffer
      {"80", std::nullopt, 0},              // indefinite form
      {"85 00 00 00 00 05", std::nullopt, 0},
      {"FF", std::nullopt, 0},
      {"82 01", std::nullopt, 0},  // length bytes cut off
      {"84 00 00 00", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const Bytes bytes = fromHex(c.hex);
    SCOPED_TRACE(c.hex);
    auto input = exactCopy(bytes);
    int32_t length = -1;
    const uint8_t* end = parseLength(input.get(), static_cast<int32_t>(bytes.size()), &length);
    // The pointer alone tells success from refusal. The assertion also guarantees that c.length
    // has a value in the checks after the continue.
    ASSERT_EQ(end != nullptr, c.length.has_value());
    if (!end) continue;
    EXPECT_EQ(length, *c.length);
    EXPECT_EQ(end - input.get(), c.consumed);
  }
}

// The count goes in as the bytes available and comes out as the length of the content, so a caller
// can walk the content with the same variable.
TEST(BerTest, ParseHeaderReplacesRemainingByContentLength) {
  struct Case {
    const char* hex;
    bool accepted;
    uint8_t tag;
    int32_t contentLength;
    int32_t headerLength;
  };
  // For A2 84 00 00 00 02 05 00 the header takes one tag byte and five length bytes, so the count
  // goes from 8 to 2. In the refused 30 03 05 00 three content bytes are promised and only two
  // follow.
  const Case cases[] = {
      {"04 02 41 42", true, 0x04, 2, 2},
      {"30 00", true, 0x30, 0, 2},
      {"A2 84 00 00 00 02 05 00", true, 0xA2, 2, 6},
      {"30 03 05 00", false, 0, 0, 0},  // content runs past the bytes
      {"1F 01 00", false, 0, 0, 0},     // high-tag-number form
      {"3F 00", false, 0, 0, 0},
      {"04 80 00 00", false, 0, 0, 0},
      {"04", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes bytes = fromHex(c.hex);
    SCOPED_TRACE(c.hex);
    auto input = exactCopy(bytes);
    int32_t remaining = static_cast<int32_t>(bytes.size());
    uint8_t tag = 0;
    const uint8_t* content = parseHeader(input.get(), &remaining, &tag);
    ASSERT_EQ(content != nullptr, c.accepted);
    if (!content) continue;
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(remaining, c.contentLength);
    EXPECT_EQ(content - input.get(), c.headerLength);
  }
}

// A tag byte whose low five bits are all set announces in BER that the tag number follows in
// further bytes. parseHeader refuses it, while parseInt takes 1F as an ordinary one-byte tag and
// reads the value behind it.
TEST(BerTest, OnlyParseHeaderRefusesHighTagNumberForm) {
  const Bytes bytes = fromHex("1F 01 05");
  int32_t remaining = 3;
  uint8_t tag = 0;
  int32_t value = 0;
  ASSERT_NE(parseInt(bytes.data(), &remaining, &tag, &value, 4), nullptr);
  EXPECT_EQ(tag, 0x1F);
  EXPECT_EQ(value, 5);
}

// Each input read by the three number parsers; nullopt means refused.
TEST(BerTest, NumberParsersByContent) {
  struct Case {
    const char* hex;
    std::optional<int32_t> asInt;
    std::optional<uint32_t> asUnsigned;
    std::optional<uint64_t> asUnsigned64;
  };
  // Content is read as a signed number first. A lone FF is -1 for parseInt and is sign-extended to
  // 64 ones by parseUnsigned64, yet parseUnsigned gives 255. A leading 00 keeps a value positive:
  // 00 80 00 00 00 no longer fits parseInt but is 0x80000000 for the other two. Nine content bytes
  // pass parseUnsigned64 when the first is 00, and ten are refused even if the value is only 1.
  // Empty content counts as 0.
  const Case cases[] = {
      {"02 00", 0, 0u, 0u},
      {"02 01 00", 0, 0u, 0u},
      {"02 01 7F", 127, 127u, 127u},
      {"02 01 FF", -1, 255u, kAllOnes64},
      {"02 02 00 FF", 255, 255u, 255u},
      {"02 02 FF 7F", -129, 0xFF7Fu, kAllOnes64 - 128},
      {"02 81 01 05", 5, 5u, 5u},
      {"02 04 80 00 00 00", INT32_MIN, 0x80000000u, 0xFFFFFFFF80000000u},
      {"02 05 00 80 00 00 00", std::nullopt, 0x80000000u, 0x80000000u},
      {"02 05 00 FF FF FF FF", std::nullopt, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"41 05 01 00 00 00 00", std::nullopt, std::nullopt, 0x100000000u},
      {"46 06 01 00 00 00 00 00", std::nullopt, std::nullopt, 0x10000000000u},
      {"46 09 00 FF FF FF FF FF FF FF FF", std::nullopt, std::nullopt, kAllOnes64},
      {"46 09 01 00 00 00 00 00 00 00 00", std::nullopt, std::nullopt, std::nullopt},
      {"46 0A 00 00 00 00 00 00 00 00 00 01", std::nullopt, std::nullopt, std::nullopt},
      {"02 03 01 02", std::nullopt, std::nullopt, std::nullopt},  // cut off
      {"02", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Bytes bytes = fromHex(c.hex);
    SCOPED_TRACE(c.hex);
    auto input = exactCopy(bytes);
    // All three blocks start again from this size, because a parser changes the count it is given.
    const int32_t size = static_cast<int32_t>(bytes.size());
    // A parser that accepts consumes the whole item and nothing more.
    auto checkConsumed = [&](const uint8_t* end, int32_t remaining, uint8_t tag) {
      EXPECT_EQ(end, input.get() + size);
      EXPECT_EQ(remaining, 0);
      EXPECT_EQ(tag, bytes[0]);
    };
    {
      int32_t remaining = size;
      uint8_t tag = 0;
      int32_t value = 0;
      const uint8_t* end = parseInt(input.get(), &remaining, &tag, &value, 4);
      EXPECT_EQ(end != nullptr, c.asInt.has_value()) << "parseInt";
      // Both conditions are needed: a parser that wrongly accepts must not lead to reading an
      // empty optional. The mismatch is already reported above, and the other parsers still get
      // their turn.
      if (end && c.asInt) {
        EXPECT_EQ(value, *c.asInt);
        checkConsumed(end, remaining, tag);
      }
    }
    {
      int32_t remaining = size;
      uint8_t tag = 0;
      uint32_t value = 0;
      const uint8_t* end = parseUnsigned(input.get(), &remaining, &tag, &value, 4);
      EXPECT_EQ(end != nullptr, c.asUnsigned.has_value()) << "parseUnsigned";
      if (end && c.asUnsigned) {
        EXPECT_EQ(value, *c.asUnsigned);
        checkConsumed(end, remaining, tag);
      }
    }
    {
      int32_t remaining = size;
      uint8_t tag = 0;
      uint32_t high = 0;
      uint32_t low = 0;
      const uint8_t* end = parseUnsigned64(input.get(), &remaining, &tag, &high, &low, 8);
      EXPECT_EQ(end != nullptr, c.asUnsigned64.has_value()) << "parseUnsigned64";
      if (end && c.asUnsigned64) {
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        EXPECT_EQ((uint64_t{high} << 32) | low, *c.asUnsigned64);
        checkConsumed(end, remaining, tag);
      }
    }
  }
}

// The last argument is the size of the value in bytes: 4 for the 32-bit functions and 8 for the
// 64-bit ones. Another size must be refused before the counts, the tag or the output change.
TEST(BerTest, WrongValueSizeFailsBeforeTouchingAnything) {
  const Bytes bytes = fromHex("02 01 05");
  uint8_t out[16] = {};
  int32_t remaining = 3;
  // Sixteen bytes are ample for the values below, so the builders can fail only because of the
  // size argument.
  int32_t room = sizeof out;
  uint8_t tag = 0;
  int32_t value = 0;
  uint32_t word = 0;
  EXPECT_EQ(parseInt(bytes.data(), &remaining, &tag, &value, 8), nullptr);
  EXPECT_EQ(parseUnsigned(bytes.data(), &remaining, &tag, &word, 8), nullptr);
  EXPECT_EQ(parseUnsigned64(bytes.data(), &remaining, &tag, &word, &word, 4), nullptr);
  EXPECT_EQ(buildInt(out, &room, 0x02, 1, 8), nullptr);
  EXPECT_EQ(buildUnsigned(out, &room, 0x41, 1, 2), nullptr);
  EXPECT_EQ(buildUnsigned64(out, &room, 0x46, 0, 1, 4), nullptr);
  EXPECT_EQ(remaining, 3);
  EXPECT_EQ(room, 16);
  EXPECT_EQ(tag, 0);
  EXPECT_EQ(out[0], 0);
}

// The length goes in as the capacity of the area and comes out as the number of bytes copied. A
// string that does not fit is refused, not shortened.
TEST(BerTest, ParseStringHonoursCapacity) {
  struct Case {
    const char* hex;
    int32_t capacity;
    bool accepted;
  };
  // An empty string fits even a capacity of 0. The tag is not limited to 04: an item with tag 40
  // is accepted and its tag handed back.
  const Case cases[] = {
      {"04 03 61 62 63", 3, true},    {"04 03 61 62 63", 2, false}, {"04 00", 0, true},
      {"40 04 7F 00 00 01", 4, true}, {"04 03 61 62", 8, false},  // cut off
  };
  for (const Case& c : cases) {
    const Bytes bytes = fromHex(c.hex);
    SCOPED_TRACE(c.hex);
    auto input = exactCopy(bytes);
    // The area is no larger than the stated capacity, so a write beyond it would leave the
    // allocation, where a memory checker can see it.
    auto area = std::make_unique<uint8_t[]>(c.capacity);
    int32_t remaining = static_cast<int32_t>(bytes.size());
    int32_t length = c.capacity;
    uint8_t tag = 0;
    const uint8_t* end = parseString(input.get(), &remaining, &tag, area.get(), &length);
    ASSERT_EQ(end != nullptr, c.accepted);
    if (!end) continue;
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(tag, bytes[0]);
    // The accepted rows all use a one-byte length, so their content starts at index 2.
    EXPECT_EQ(Bytes(area.get(), area.get() + length), Bytes(bytes.begin() + 2, bytes.end()));
  }
}

// The first encoded number holds two arcs, as first * 40 + second, and later numbers hold one arc
// each in groups of seven bits. Capacity and result are counted in arcs, not in bytes.
TEST(BerTest, ParseOidForms) {
  struct Case {
    const char* hex;
    int32_t capacity;
    std::optional<std::vector<uint32_t>> arcs;
  };
  // 2B is 43, hence 1.3. 88 37 is 8 * 128 + 55 = 1079, which divides into 26 * 40 + 39. DD 65 is
  // 93 * 128 + 101 = 12005, or 300 * 40 + 5, and 300 in 8 bits is 44. In 90 80 80 80 05 the
  // leading group lands on bit 32 and is lost, which leaves 5. Empty content yields the single arc
  // 0, so it needs room for one arc.
  const Case cases[] = {
      {"06 03 2B 06 01", 32, std::vector<uint32_t>{1, 3, 6, 1}},
      {"06 00", 32, std::vector<uint32_t>{0}},
      {"06 01 00", 32, std::vector<uint32_t>{0, 0}},
      {"06 08 2B 06 01 02 01 01 01 00", 32, std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 1, 1, 0}},
      {"06 02 88 37", 32, std::vector<uint32_t>{26, 39}},      // 1079: no special case at 80
      {"06 02 DD 65", 32, std::vector<uint32_t>{44, 5}},       // 12005: 300 kept to 8 bits
      {"06 03 2B 80 01", 32, std::vector<uint32_t>{1, 3, 1}},  // non-minimal accepted
      {"06 06 2B 90 80 80 80 05", 32, std::vector<uint32_t>{1, 3, 5}},  // low 32 bits
      {"06 04 2B 8F FF FF FF 7F", 32, std::nullopt},                    // length 4 cuts the arc
      {"06 06 2B 8F FF FF FF 7F", 32, std::vector<uint32_t>{1, 3, 0xFFFFFFFF}},
      {"06 02 2B 86", 32, std::nullopt},  // last byte expects another
      {"06 05 2B 06", 32, std::nullopt},  // cut off
      {"06 03 2B 06 01", 4, std::vector<uint32_t>{1, 3, 6, 1}},
      {"06 03 2B 06 01", 3, std::nullopt},  // refused, not truncated
      {"06 00", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const Bytes bytes = fromHex(c.hex);
    SCOPED_TRACE(::testing::Message() << c.hex << " capacity " << c.capacity);
    auto input = exactCopy(bytes);
    auto area = std::make_unique<uint32_t[]>(c.capacity);
    int32_t remaining = static_cast<int32_t>(bytes.size());
    int32_t count = c.capacity;
    uint8_t tag = 0;
    const uint8_t* end = parseOid(input.get(), &remaining, &tag, area.get(), &count);
    ASSERT_EQ(end != nullptr, c.arcs.has_value());
    if (!end) continue;
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(end, input.get() + bytes.size());
    // Building the vector from count checks the number of arcs along with their values.
    EXPECT_EQ(std::vector<uint32_t>(area.get(), area.get() + count), *c.arcs);
  }
}

// The first encoded number yields two arcs, so 31 numbers fill the 32 places exactly and a 32nd
// would need a 33rd place.
TEST(BerTest, ParseOidAcceptsThirtyOneEncodedSubIdsInCapacity32) {
  for (int encoded : {31, 32}) {
    SCOPED_TRACE(encoded);
    Bytes bytes = {0x06, static_cast<uint8_t>(encoded), 0x2B};
    // The numbers stay below 0x80 and take one byte each, so the length byte equals their count.
    // Number i lands in area[i + 1], which makes area[31] equal to 30.
    for (int i = 1; i < encoded; ++i) bytes.push_back(static_cast<uint8_t>(i));
    auto input = exactCopy(bytes);
    uint32_t area[kMaxSubIds] = {};
    int32_t remaining = static_cast<int32_t>(bytes.size());
    int32_t count = kMaxSubIds;
    uint8_t tag = 0;
    const uint8_t* end = parseOid(input.get(), &remaining, &tag, area, &count);
    if (encoded == 31) {
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(count, 32);
      EXPECT_EQ(area[31], 30u);
    } else {
      EXPECT_EQ(end, nullptr);
    }
  }
}

using Builder = std::function<uint8_t*(uint8_t*, int32_t*)>;

// The closure keeps its own copy of the arcs, because the parameter is gone by the time the table
// runs the builder. Two arcs share the first number: 2.100 becomes 2 * 40 + 100 = 180, written 81
// 34. With fewer than two arcs the content is a single 00.
Builder oidBuilder(std::vector<uint32_t> arcs) {
  return [arcs](uint8_t* c, int32_t* r) {
    return buildOid(c, r, 0x06, arcs.data(), static_cast<int32_t>(arcs.size()));
  };
}

// Every builder writes exactly the expected bytes into a buffer of exactly
// their size, and fails with one byte less.
TEST(BerTest, BuildersWriteExactlyTheirBytes) {
  // The bit string row captures this array by reference, so it must outlive the table.
  const uint8_t bits[] = {0x02, 0x0F};
  struct Case {
    const char* what;
    Builder build;
    const char* expected;
  };
  // Integers take the fewest bytes that keep their sign: 128 needs 00 80, because 80 alone would
  // read as -128, and -129 needs FF 7F. The unsigned builders add a leading 00 whenever the top
  // bit is set, so a 32-bit value can take five content bytes. buildSequenceHeader writes the 82
  // form even for a length of 5, so its size does not depend on the length. The wide first OID
  // number exceeds 32 bits: 0xFFFFFFFF * 40 + 39 needs six groups of seven bits.
  const Case cases[] = {
      {"length 0", [](uint8_t* c, int32_t* r) { return buildLength(c, r, 0); }, "00"},
      {"length 127", [](uint8_t* c, int32_t* r) { return buildLength(c, r, 127); }, "7F"},
      {"length 128", [](uint8_t* c, int32_t* r) { return buildLength(c, r, 128); }, "81 80"},
      {"length 255", [](uint8_t* c, int32_t* r) { return buildLength(c, r, 255); }, "81 FF"},
      {"length 256", [](uint8_t* c, int32_t* r) { return buildLength(c, r, 256); }, "82 01 00"},
      {"length 65535", [](uint8_t* c, int32_t* r) { return buildLength(c, r, 65535); }, "82 FF FF"},
      {"header 300", [](uint8_t* c, int32_t* r) { return buildHeader(c, r, 0x04, 300); },
       "04 82 01 2C"},
      {"header 5", [](uint8_t* c, int32_t* r) { return buildHeader(c, r, 0xA2, 5); }, "A2 05"},
      {"sequence 5", [](uint8_t* c, int32_t* r) { return buildSequenceHeader(c, r, 0x30, 5); },
       "30 82 00 05"},
      {"sequence 300", [](uint8_t* c, int32_t* r) { return buildSequenceHeader(c, r, 0x30, 300); },
       "30 82 01 2C"},
      {"int 0", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, 0, 4); }, "02 01 00"},
      {"int 127", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, 127, 4); }, "02 01 7F"},
      {"int 128", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, 128, 4); },
       "02 02 00 80"},
      {"int -1", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, -1, 4); }, "02 01 FF"},
      {"int -128", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, -128, 4); },
       "02 01 80"},
      {"int -129", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, -129, 4); },
       "02 02 FF 7F"},
      {"int 0x800000", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, 0x800000, 4); },
       "02 04 00 80 00 00"},
      {"int min", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, INT32_MIN, 4); },
       "02 04 80 00 00 00"},
      {"int max", [](uint8_t* c, int32_t* r) { return buildInt(c, r, 0x02, INT32_MAX, 4); },
       "02 04 7F FF FF FF"},
      {"unsigned 0", [](uint8_t* c, int32_t* r) { return buildUnsigned(c, r, 0x41, 0, 4); },
       "41 01 00"},
      {"unsigned 128", [](uint8_t* c, int32_t* r) { return buildUnsigned(c, r, 0x41, 128, 4); },
       "41 02 00 80"},
      {"unsigned 256", [](uint8_t* c, int32_t* r) { return buildUnsigned(c, r, 0x42, 256, 4); },
       "42 02 01 00"},
      {"unsigned 0x7FFFFFFF",
       [](uint8_t* c, int32_t* r) { return buildUnsigned(c, r, 0x43, 0x7FFFFFFF, 4); },
       "43 04 7F FF FF FF"},
      {"unsigned 0xFF800000",
       [](uint8_t* c, int32_t* r) { return buildUnsigned(c, r, 0x41, 0xFF800000, 4); },
       "41 05 00 FF 80 00 00"},
      {"unsigned max",
       [](uint8_t* c, int32_t* r) { return buildUnsigned(c, r, 0x41, 0xFFFFFFFF, 4); },
       "41 05 00 FF FF FF FF"},
      {"u64 0", [](uint8_t* c, int32_t* r) { return buildUnsigned64(c, r, 0x46, 0, 0, 8); },
       "46 01 00"},
      {"u64 2^32", [](uint8_t* c, int32_t* r) { return buildUnsigned64(c, r, 0x46, 1, 0, 8); },
       "46 05 01 00 00 00 00"},
      {"u64 low max",
       [](uint8_t* c, int32_t* r) { return buildUnsigned64(c, r, 0x46, 0, 0xFFFFFFFF, 8); },
       "46 05 00 FF FF FF FF"},
      {"u64 max",
       [](uint8_t* c, int32_t* r) {
         // The top bit of the high half is set, so a 00 goes in front and the content grows to
         // nine bytes.
         return buildUnsigned64(c, r, 0x46, 0xFFFFFFFF, 0xFFFFFFFF, 8);
       },
       "46 09 00 FF FF FF FF FF FF FF FF"},
      {"bit string", [&](uint8_t* c, int32_t* r) { return buildString(c, r, 0x03, bits, 2); },
       "03 02 02 0F"},
      {"empty string", [](uint8_t* c, int32_t* r) { return buildString(c, r, 0x04, nullptr, 0); },
       "04 00"},
      {"null", [](uint8_t* c, int32_t* r) { return buildNull(c, r, 0x05); }, "05 00"},
      {"noSuchInstance", [](uint8_t* c, int32_t* r) { return buildNull(c, r, 0x81); }, "81 00"},
      {"oid sysDescr.0", oidBuilder({1, 3, 6, 1, 2, 1, 1, 1, 0}), "06 08 2B 06 01 02 01 01 01 00"},
      {"oid one arc", oidBuilder({5}), "06 01 00"},
      {"oid no arc", oidBuilder({}), "06 01 00"},
      {"oid 2.100", oidBuilder({2, 100}), "06 02 81 34"},
      {"oid max arc", oidBuilder({1, 3, 0xFFFFFFFF}), "06 06 2B 8F FF FF FF 7F"},
      {"oid wide first", oidBuilder({0xFFFFFFFF, 39}), "06 06 84 FF FF FF FF 7F"},
  };
  for (const Case& c : cases) {
    const Bytes expected = fromHex(c.expected);
    const int32_t size = static_cast<int32_t>(expected.size());
    SCOPED_TRACE(c.what);
    auto exact = std::make_unique<uint8_t[]>(size);
    // The room goes in as the bytes available and comes out as the bytes left, here 0.
    int32_t room = size;
    uint8_t* end = c.build(exact.get(), &room);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end, exact.get() + size);
    EXPECT_EQ(room, 0);
    EXPECT_EQ(hexBytes(exact.get(), size), hexBytes(expected));

    // The shortest row is one byte long, so this may be an array of no elements, which new allows.
    auto tooSmall = std::make_unique<uint8_t[]>(size - 1);
    room = size - 1;
    EXPECT_EQ(c.build(tooSmall.get(), &room), nullptr);
  }
}

TEST(BerTest, BuildLengthRefusesWhatCannotBeWritten) {
  uint8_t out[8];
  // These lie just outside the range on both sides: 65535 is the largest length that two length
  // bytes can hold. Eight bytes of room would be enough for a header, so lack of space is not the
  // cause of the refusal.
  for (int32_t length : {-1, 65536}) {
    SCOPED_TRACE(length);
    int32_t room = sizeof out;
    EXPECT_EQ(buildLength(out, &room, length), nullptr);
    EXPECT_EQ(buildHeader(out, &room, 0x04, length), nullptr);
    EXPECT_EQ(buildSequenceHeader(out, &room, 0x30, length), nullptr);
  }
}

// buildOid keeps only the first kMaxSubIds arcs and still succeeds, whereas parseOid refuses a
// name that is too long for its area.
TEST(BerTest, OidOfMaximalSizeRoundTripsAndLongerIsCut) {
  // The further arcs are 0xFFFFFFFF minus their index. They are all different, so a lost or
  // shifted arc would show, and all large enough to need five bytes.
  std::vector<uint32_t> arcs = {2, 39};
  while (arcs.size() < 40) arcs.push_back(0xFFFFFFFF - static_cast<uint32_t>(arcs.size()));
  uint8_t out[200];
  int32_t room = sizeof out;
  uint8_t* end = buildOid(out, &room, 0x06, arcs.data(), static_cast<int32_t>(arcs.size()));
  ASSERT_NE(end, nullptr);
  // 3 header bytes, 1 for 2.39, 5 for each of the 30 further arcs kept.
  EXPECT_EQ(end - out, 3 + 1 + 5 * 30);

  uint32_t parsed[kMaxSubIds];
  int32_t remaining = static_cast<int32_t>(end - out);
  int32_t count = kMaxSubIds;
  uint8_t tag = 0;
  ASSERT_NE(parseOid(out, &remaining, &tag, parsed, &count), nullptr);
  // 40 arcs went in and 32 come back, the number that the builder kept.
  ASSERT_EQ(count, kMaxSubIds);
  EXPECT_EQ(std::vector<uint32_t>(parsed, parsed + count),
            std::vector<uint32_t>(arcs.begin(), arcs.begin() + kMaxSubIds));
}

// An OBJECT IDENTIFIER comes out the same however much room follows it, and
// nothing after it is touched: a short name, and contents of 127, 128 (the
// first needing 81 LL) and 156 bytes (the longest).
TEST(BerTest, BuildOidWritesTheSameItemWhateverRoomFollows) {
  // A wide arc starts at 0xF0000000 and takes five bytes, a narrow one takes a single byte. With
  // one byte for 1.3 that gives 1 + 25 * 5 + 1 = 127, and one narrow arc more gives 128. The last
  // row starts with a six-byte number: 6 + 30 * 5 = 156.
  auto arcsOf = [](std::vector<uint32_t> head, int32_t wide, int32_t narrow) {
    for (int32_t i = 0; i < wide; ++i) head.push_back(0xF0000000u + static_cast<uint32_t>(i));
    for (int32_t i = 0; i < narrow; ++i) head.push_back(static_cast<uint32_t>(i));
    return head;
  };
  struct Case {
    std::vector<uint32_t> arcs;
    int32_t contentLength;
  };
  const Case cases[] = {
      {{1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 4, 3}, 14},
      {arcsOf({1, 3}, 25, 1), 127},
      {arcsOf({1, 3}, 25, 2), 128},
      {arcsOf({0xFFFFFFFF, 39}, 30, 0), 156},
  };
  constexpr uint8_t kUntouched = 0xEE;
  for (const Case& c : cases) {
    const auto count = static_cast<int32_t>(c.arcs.size());
    // Tag and length take two bytes for content below 0x80, and three once the length needs the 81
    // form.
    const int32_t itemLength = c.contentLength + (c.contentLength < 0x80 ? 2 : 3);
    auto exact = std::make_unique<uint8_t[]>(itemLength);
    int32_t room = itemLength;
    // The item built with no byte to spare is the reference for all the roomier buffers below.
    ASSERT_EQ(buildOid(exact.get(), &room, 0x06, c.arcs.data(), count), exact.get() + itemLength);
    const std::string expected = hexBytes(exact.get(), itemLength);
    for (int32_t extra = 1; extra <= 200; ++extra) {
      SCOPED_TRACE(::testing::Message()
                   << c.contentLength << " content bytes, " << extra << " bytes to spare");
      // The buffer is filled with a marker first, so that a write behind the item can be detected.
      std::vector<uint8_t> out(static_cast<size_t>(itemLength + extra), kUntouched);
      room = static_cast<int32_t>(out.size());
      uint8_t* end = buildOid(out.data(), &room, 0x06, c.arcs.data(), count);
      ASSERT_EQ(end, out.data() + itemLength);
      EXPECT_EQ(room, extra);
      EXPECT_EQ(hexBytes(out.data(), itemLength), expected);
      // Counting the marker over the whole tail catches stray writes at any distance, not only
      // right behind the item.
      EXPECT_EQ(std::count(out.begin() + itemLength, out.end(), kUntouched), extra);
    }
  }
}

TEST(BerTest, IntegersRoundTripAtEveryByteBoundary) {
  const int64_t bounds[] = {0, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0x7FFFFF, 0x800000, 0x7FFFFFFF};
  for (int64_t bound : bounds) {
    // For 0x80 this gives 127, 128, 129 and -129, -128, -127, the places where the encoded length
    // changes. The sums are done in 64 bits, so they cannot overflow at 0x7FFFFFFF.
    for (int64_t near : {bound - 1, bound, bound + 1, -bound - 1, -bound, -bound + 1}) {
      // Near the largest bound some neighbours leave the int32_t range: 0x80000000 is skipped,
      // while -0x80000000 is INT32_MIN and is tested.
      if (near < INT32_MIN || near > INT32_MAX) continue;
      const int32_t value = static_cast<int32_t>(near);
      SCOPED_TRACE(value);
      uint8_t out[8];
      int32_t room = sizeof out;
      uint8_t* end = buildInt(out, &room, 0x02, value, 4);
      ASSERT_NE(end, nullptr);
      int32_t remaining = static_cast<int32_t>(end - out);
      int32_t parsed = 0;
      uint8_t tag = 0;
      ASSERT_NE(parseInt(out, &remaining, &tag, &parsed, 4), nullptr);
      EXPECT_EQ(parsed, value);

      // The same 32 bits are tried as an unsigned value, so -1 becomes 0xFFFFFFFF. That takes five
      // content bytes and seven in all, which still fits the eight-byte buffer.
      const uint32_t unsignedValue = static_cast<uint32_t>(value);
      room = sizeof out;
      end = buildUnsigned(out, &room, 0x41, unsignedValue, 4);
      ASSERT_NE(end, nullptr);
      remaining = static_cast<int32_t>(end - out);
      uint32_t parsedUnsigned = 0;
      ASSERT_NE(parseUnsigned(out, &remaining, &tag, &parsedUnsigned, 4), nullptr);
      EXPECT_EQ(parsedUnsigned, unsignedValue);
    }
  }
}

// A run of names written one after another with one OidMemo gives the bytes
// that buildOid gives each name alone, whatever the names share; with room to
// spare and near the end of the output alike.
TEST(BerTest, BuildOidWithMemoWritesWhatBuildOidWrites) {
  // A name of such arcs takes more than 150 bytes, so a capacity of 60 refuses the first one and
  // 200 has no room for a second.
  const std::vector<uint32_t> big(kMaxSubIds, 0xFFFFFFFFu);
  // The first run has neighbours that share a long beginning, repeat, shrink or grow. The second
  // changes the two arcs that share one number, includes names of one arc and none, and ends with
  // arcs at the edges of two and three encoded bytes. The third repeats a name and then cuts it
  // short.
  const std::vector<std::vector<std::vector<uint32_t>>> runs = {
      {{1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 3, 35},
       {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 3, 36},
       {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 4, 1},
       {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 4, 1},
       {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1},
       {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 4, 1, 200000}},
      {{1, 3, 6}, {1, 4, 6}, {2, 3, 6}, {2, 3}, {1}, {}, {1, 3}, {1, 3, 0x80, 0x3FFF, 0x4000}},
      {{1, 3, 6, 1, 2, 1, 1, 5, 0}, {1, 3, 6, 1, 2, 1, 1, 5, 0}, {1, 3, 6, 1, 2, 1, 1}},
      {big, big, {0xFFFFFFFFu, 0xFFFFFFFFu, 1}, big},
  };
  for (const auto& names : runs) {
    for (const int32_t capacity : {1500, 200, 60}) {
      SCOPED_TRACE("run of " + std::to_string(names.size()) + " names, capacity " +
                   std::to_string(capacity));
      std::vector<uint8_t> expected(static_cast<size_t>(capacity), 0xEE);
      std::vector<uint8_t> actual(static_cast<size_t>(capacity), 0xEE);
      uint8_t* plain = expected.data();
      uint8_t* remembered = actual.data();
      int32_t plainRoom = capacity;
      int32_t rememberedRoom = capacity;
      // A fresh memo serves one whole run, so whatever a name leaves in it affects the next one.
      // It starts anew for another capacity, because the output starts anew too.
      OidMemo memo;
      for (const std::vector<uint32_t>& name : names) {
        const auto count = static_cast<int32_t>(name.size());
        plain = buildOid(plain, &plainRoom, tag::kObjectId, name.data(), count);
        remembered =
            buildOid(remembered, &rememberedRoom, tag::kObjectId, name.data(), count, &memo);
        // Both ways must run out of room at the same name. After that there is no position to go
        // on from, so the run ends.
        ASSERT_EQ(plain == nullptr, remembered == nullptr);
        if (plain == nullptr) break;
        EXPECT_EQ(plain - expected.data(), remembered - actual.data());
        EXPECT_EQ(plainRoom, rememberedRoom);
      }
      // Whole buffers are compared, including the 0xEE filling behind the last item and anything
      // that a refused name may have left there.
      EXPECT_EQ(hexBytes(expected), hexBytes(actual));
    }
  }
}

}  // namespace
}  // namespace otnsim
