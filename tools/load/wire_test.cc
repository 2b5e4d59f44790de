/*
 * Checks the message code from both sides: the encoder against a byte-exact GetRequest, the
 * decoder against a hand-built response, and the two against each other in a round trip. The
 * refusal and corruption tests start from copies of the same constant response, so their byte
 * offsets depend on its exact layout. Small helpers build names and headers, and hex dumps in the
 * trace messages identify the input that failed. The last two tests cover the text parsers, the
 * subtree check and name ordering.
 */
#include "load/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace otnsim::load {
namespace {

using Bytes = std::vector<uint8_t>;

// The four-character buffer is exactly enough: two hex digits, a space and the terminating null.
std::string hexBytes(const Bytes& bytes) {
  std::string text;
  char digits[4];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  return text;
}

// A parse failure is recorded but does not stop the calling test, since gtest's ASSERT macros
// cannot be used in a function that returns a value.
WireOid dotted(const char* text) {
  WireOid oid;
  EXPECT_TRUE(parseDottedOid(text, &oid)) << text;
  return oid;
}

// Response, request-id 1, community "public", sysUpTime.0 = TimeTicks 100,
// with the four-byte binding header an agent may write.
const Bytes kResponse = {0x30, 0x82, 0x00, 0x29, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',
                         'l',  'i',  'c',  0xA2, 0x1C, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02,
                         0x01, 0x00, 0x30, 0x11, 0x30, 0x82, 0x00, 0x0D, 0x06, 0x08, 0x2B, 0x06,
                         0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x43, 0x01, 0x64};

// A ResponseView holds kMaxViewBindings entries, so it is allocated on the heap. It dies on
// return, so only the verdict comes out.
bool decodes(const Bytes& bytes) {
  auto view = std::make_unique<ResponseView>();
  return decodeResponse(bytes.data(), static_cast<int32_t>(bytes.size()), view.get());
}

RequestHeader publicHeader(uint8_t pduType, int32_t version) {
  // The header stores only a pointer to the community, so the bytes must be static to outlive this
  // call.
  static const uint8_t kPublic[] = {'p', 'u', 'b', 'l', 'i', 'c'};
  RequestHeader header;
  header.pduType = pduType;
  header.version = version;
  header.community = kPublic;
  header.communityLength = 6;
  return header;
}

TEST(LoadWireTest, EncodesGetRequestAndPatchesRequestIdInPlace) {
  const WireOid name = dotted("1.3.6.1.2.1.1.5.0");
  uint8_t out[1500];
  int32_t idOffset = 0;
  const int32_t length =
      encodeRequest(publicHeader(0xA0, 0), 0x01020304, &name, 1, nullptr, out, 1500, &idOffset);
  // The length is 43: a two-byte outer header plus 0x29 (41) content bytes. The request-id content
  // starts at 17, after the outer header (2), version (3), community (8), PDU header (2) and the
  // id's own tag and length (2).
  const Bytes expected = {0x30, 0x29, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',
                          'i',  'c',  0xA0, 0x1C, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04, 0x02,
                          0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                          0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};
  ASSERT_EQ(length, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(Bytes(out, out + length), expected);
  EXPECT_EQ(idOffset, 17);
  patchRequestId(out + idOffset, 0x7FFFFFFE);
  EXPECT_EQ(Bytes(out + 17, out + 21), (Bytes{0x7F, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(encodeRequest(publicHeader(0xA0, 0), 1, &name, 1, nullptr, out, 1500, nullptr), -1)
      << "request-ids below kFirstRequestId have a shorter form and cannot be patched";
  // One byte less than the 43 the message needs, so this checks the exact capacity limit.
  EXPECT_EQ(encodeRequest(publicHeader(0xA0, 0), 0x01000000, &name, 1, nullptr, out, 42, nullptr),
            -1);
}

// Whatever the encoder writes, the decoder must read back: PDU fields, every
// name (long ones, large arcs, first arc 2) and Set values.
TEST(LoadWireTest, DecoderReadsBackWhatTheEncoderWrites) {
  // Arcs 2000 to 16000 take two bytes and 17000 to 127000 take three, so with one byte for 1.3 the
  // name has 364 content bytes. That forces long-form lengths on the name and on everything that
  // encloses it.
  WireOid longName;
  longName.subIds[0] = 1;
  longName.subIds[1] = 3;
  for (int32_t i = 2; i < kMaxWireSubIds; ++i) longName.subIds[i] = static_cast<uint32_t>(i * 1000);
  longName.count = kMaxWireSubIds;
  const WireOid names[] = {dotted("1.3.6.1.4.1.4294967295.127.128"), dotted("2.999.3"), longName};
  WireValue value;
  // -129 needs two content bytes, FF 7F, because one byte reaches only down to -128.
  ASSERT_TRUE(parseWireValue("i:-129", &value));
  RequestHeader header = publicHeader(0xA5, 1);
  header.nonRepeaters = 1;
  header.maxRepetitions = 25;
  uint8_t out[1500];
  const int32_t length = encodeRequest(header, 0x7FFFFFFF, names, 3, &value, out, 1500, nullptr);
  ASSERT_GT(length, 0);
  auto view = std::make_unique<ResponseView>();
  ASSERT_TRUE(decodeResponse(out, length, view.get()));
  EXPECT_EQ(view->version, 1);
  EXPECT_EQ(view->pduType, 0xA5);
  EXPECT_EQ(view->requestId, 0x7FFFFFFF);
  // A GetBulk carries non-repeaters and max-repetitions in the positions of error-status and
  // error-index, so 1 and 25 come back in those fields.
  EXPECT_EQ(view->errorStatus, 1);
  EXPECT_EQ(view->errorIndex, 25);
  ASSERT_EQ(view->bindingCount, 3);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    WireOid decoded;
    ASSERT_TRUE(decodeOidContent(view->bindings[i].name, view->bindings[i].nameLength, &decoded));
    EXPECT_EQ(compareWireOid(decoded, names[i]), 0);
    EXPECT_EQ(view->bindings[i].valueTag, 0x02);
    EXPECT_EQ(Bytes(view->bindings[i].value, view->bindings[i].value + 2), (Bytes{0xFF, 0x7F}));
  }
}

TEST(LoadWireTest, DecodesResponseWithLongFormBindingHeader) {
  auto view = std::make_unique<ResponseView>();
  ASSERT_TRUE(decodeResponse(kResponse.data(), static_cast<int32_t>(kResponse.size()), view.get()));
  EXPECT_EQ(view->pduType, 0xA2);
  EXPECT_EQ(view->requestId, 1);
  // The community points into the datagram and has no terminator, so the length must be given.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->community), 6), "public");
  ASSERT_EQ(view->bindingCount, 1);
  EXPECT_EQ(view->bindings[0].valueTag, 0x43);
  EXPECT_EQ(view->bindings[0].valueLength, 1);
}

TEST(LoadWireTest, RefusesEveryTruncationAndTrailingBytes) {
  // The cuts run from the empty datagram to one byte short of the whole 45.
  for (size_t cut = 0; cut < kResponse.size(); ++cut) {
    const Bytes part(kResponse.begin(), kResponse.begin() + static_cast<ptrdiff_t>(cut));
    SCOPED_TRACE(hexBytes(part));
    EXPECT_FALSE(decodes(part));
  }
  // The outer length still says 41, so the added byte lies after the message, not inside it.
  Bytes longer = kResponse;
  longer.push_back(0x00);
  EXPECT_FALSE(decodes(longer));
}

TEST(LoadWireTest, RefusesMalformedItems) {
  struct Case {
    const char* what;
    size_t at;  // offset in kResponse to replace from
    Bytes with;
  };
  // Bytes are overwritten in place, so later offsets do not move. At 27, 0x12 claims 18 bytes
  // where 17 remain. At 41, 0x80 sets the continuation bit on the name's last byte. At 42, the
  // length stays 1 although an IpAddress has four bytes.
  const Case cases[] = {
      {"indefinite message length", 1, {0x80}},
      {"message length past the datagram", 1, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"outer SET instead of SEQUENCE", 0, {0x31}},
      {"high tag number", 15, {0xBF}},
      {"binding name as OCTET STRING", 32, {0x04}},
      {"name with a leading 0x80 arc octet", 34, {0x80}},
      {"name ending inside an arc", 41, {0x80}},
      {"IpAddress of one byte", 42, {0x40}},
      {"bindings list claims more than the PDU", 27, {0x12}},
  };
  for (const Case& c : cases) {
    Bytes bytes = kResponse;
    // Grows the copy only when a replacement would run past its end, where std::copy would write
    // out of bounds.
    bytes.resize(std::max(bytes.size(), c.at + c.with.size()));
    std::copy(c.with.begin(), c.with.end(), bytes.begin() + static_cast<ptrdiff_t>(c.at));
    SCOPED_TRACE(std::string(c.what) + ": " + hexBytes(bytes));
    EXPECT_FALSE(decodes(bytes));
  }
}

// No single-byte change may make the decoder read outside the datagram; the
// sanitizer build turns any such read into a failure.
TEST(LoadWireTest, SurvivesEverySingleByteCorruption) {
  for (size_t at = 0; at < kResponse.size(); ++at) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int byte = 0; byte < 256; ++byte) {
      Bytes bytes = kResponse;
      bytes[at] = static_cast<uint8_t>(byte);
      (void)decodes(bytes);
    }
  }
}

TEST(LoadWireTest, ParsesDottedNamesAndValues) {
  struct OidCase {
    const char* text;
    bool accepted;
  };
  // The first two arcs are encoded together as 40 * first + second, so 1.40 would give 80, the
  // same as 2.0. Under a first arc of 2 there is no such limit, hence 2.100 is accepted.
  // 4294967296 is one more than 32 bits hold.
  const OidCase oids[] = {
      {"1.3.6.1", true}, {".1.3.6.1", true}, {"2.100", true},
      {"1", false},      {"3.1", false},     {"1.40", false},
      {"1..3", false},   {"1.3.", false},    {"1.3.4294967296", false},
      {"1.3.x", false},  {"", false},
  };
  for (const OidCase& c : oids) {
    SCOPED_TRACE(c.text);
    WireOid oid;
    EXPECT_EQ(parseDottedOid(c.text, &oid), c.accepted);
  }
  struct ValueCase {
    const char* text;
    bool accepted;
    uint8_t tag;
    Bytes content;
  };
  // 128 needs the leading 00 because 80 alone means -128. 2147483648 is one above the int32_t
  // maximum, and x:0 has half a byte.
  const ValueCase values[] = {
      {"i:0", true, 0x02, {0x00}},
      {"i:128", true, 0x02, {0x00, 0x80}},
      {"i:-1", true, 0x02, {0xFF}},
      {"s:ab", true, 0x04, {'a', 'b'}},
      {"x:00ff", true, 0x04, {0x00, 0xFF}},
      {"null", true, 0x05, {}},
      {"i:", false, 0, {}},
      {"i:2147483648", false, 0, {}},
      {"x:0", false, 0, {}},
      {"q:1", false, 0, {}},
  };
  for (const ValueCase& c : values) {
    SCOPED_TRACE(c.text);
    WireValue value;
    ASSERT_EQ(parseWireValue(c.text, &value), c.accepted);
    // For refused text the tag and content columns are only fillers and are not compared.
    if (!c.accepted) continue;
    EXPECT_EQ(value.tag, c.tag);
    EXPECT_EQ(Bytes(value.content, value.content + value.length), c.content);
  }
}

TEST(LoadWireTest, SubtreeAndOrder) {
  const WireOid root = dotted("1.3.6.1.2.1.1");
  EXPECT_TRUE(isUnder(root, dotted("1.3.6.1.2.1.1.1.0")));
  EXPECT_FALSE(isUnder(root, root));
  EXPECT_FALSE(isUnder(root, dotted("1.3.6.1.2.1.2.1")));
  EXPECT_LT(compareWireOid(root, dotted("1.3.6.1.2.1.1.0")), 0);
  // As signed numbers 4294967295 would be -1 and sort before 5. The arcs differ before either name
  // ends, so the shorter length does not matter.
  EXPECT_GT(compareWireOid(dotted("1.3.6.1.4294967295"), dotted("1.3.6.1.5.1")), 0);
}

}  // namespace
}  // namespace otnsim::load
