/*
 * Checks encodeMessage and decodeMessage against bytes worked out by hand, and against each other
 * by round trip. For decoding, MessageParts holds the pieces of a request, a test swaps some of
 * them, and build() wraps them with fresh lengths before decode() reads the result. For encoding,
 * responseWith() makes a PDU of one binding and encode() turns it into bytes, an empty result
 * standing for failure. Both helpers allocate buffers of exactly the stated size, so that an
 * overrun does not land in spare room. The tests share constants but no mutable state, so their
 * order does not matter.
 */
#include "codec/message.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/oid.h"
#include "hex_bytes.h"

namespace otnsim {
namespace {

constexpr Oid kSysUpTime0 = oid({1, 3, 6, 1, 2, 1, 1, 3, 0});
const Bytes kPublic = {'p', 'u', 'b', 'l', 'i', 'c'};

// tag, shortest definite length, content.
Bytes wrap(uint8_t tag, const Bytes& content) {
  // Content of 6 bytes gets the length 06, 200 bytes get 81 C8, and 257 bytes get 82 01 01. Two
  // length bytes are the longest form written here, so content must stay below 65536 bytes.
  Bytes item = {tag};
  const size_t n = content.size();
  if (n < 0x80) {
    item.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFF) {
    item.insert(item.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    item.insert(item.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  item.insert(item.end(), content.begin(), content.end());
  return item;
}

// Joins the parts in the order given and adds no header; nesting comes from wrap() alone.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// BER packs the first two arcs into one byte, 40 * 1 + 3 = 43 = 2B, which is why nine arcs take
// eight content bytes.
const Bytes kNameSysUpTime = fromHex("06 08 2B 06 01 02 01 01 03 00");
// Three INTEGERs in the order the PDU needs them: request-id 1, error-status 0, error-index 0.
const Bytes kRequestFields = fromHex("02 01 01 02 01 00 02 01 00");

// A message from its parts; lengths are computed.
struct MessageParts {
  // Version, community and fields carry their own headers, so a test can give them a wrong tag or
  // length and build() passes it through untouched.
  Bytes version = fromHex("02 01 00");
  Bytes community = wrap(0x04, kPublic);
  uint8_t pduTag = 0xA0;
  Bytes fields = kRequestFields;
  uint8_t listTag = 0x30;
  // Bindings back to back, without the header of the list around them, which build() adds from
  // listTag. Two bindings are therefore given as a plain concatenation.
  Bytes bindings = wrap(0x30, cat({kNameSysUpTime, fromHex("05 00")}));

  Bytes build() const {
    // Wrapped from the inside out, since an outer length depends on the finished inner bytes. With
    // the defaults, the 14-byte binding makes a 16-byte list, 9 bytes of fields bring the PDU
    // content to 25, and the PDU's 27 bytes plus 3 of version and 8 of community give 38 bytes
    // inside the outer header.
    return wrap(0x30,
                cat({version, community, wrap(pduTag, cat({fields, wrap(listTag, bindings)}))}));
  }
};

struct Decoded {
  int result = 99;
  PduPtr pdu = newPdu(0);
  Bytes community;
  // Stays -1 when decodeMessage returns without storing a version.
  int32_t version = -1;
};

// Decodes from an exact-size heap copy into an exact-size community area.
Decoded decode(const Bytes& message, int32_t communityCapacity = kMaxCommunityLength) {
  Decoded d;
  auto input = exactCopy(message);
  auto area = std::make_unique<uint8_t[]>(communityCapacity);
  // A length still negative after the call means that none was stored; the community is then left
  // empty and `area` is not read.
  int32_t communityLength = -1;
  d.result = decodeMessage(d.pdu.get(), input.get(), static_cast<int32_t>(message.size()),
                           area.get(), communityCapacity, &communityLength, &d.version);
  if (communityLength >= 0) d.community.assign(area.get(), area.get() + communityLength);
  return d;
}

// Encodes into an exact heap buffer of `capacity`; empty on failure, and
// then the length must be left as it was.
Bytes encode(const Pdu& pdu, int32_t capacity = kMaxMessageSize, int32_t version = 0,
             const Bytes& community = kPublic) {
  auto buffer = std::make_unique<uint8_t[]>(capacity);
  // Goes in as the room available and comes back as the size of the message, so it is set afresh
  // for each call.
  int32_t length = capacity;
  if (encodeMessage(pdu, buffer.get(), &length, version, community.data(),
                    static_cast<int32_t>(community.size())) != 0) {
    EXPECT_EQ(length, capacity);
    return {};
  }
  // The message must start at the first byte of the buffer, however much room is left behind it.
  return Bytes(buffer.get(), buffer.get() + length);
}

PduPtr responseWith(const VarValue& value) {
  PduPtr pdu = newPdu(pduType::kResponse);
  // A request-id of 1 takes one content byte, so the three integer fields come to 9 bytes. The
  // sizes expected by the tests that use this helper count on it.
  pdu->requestId = 1;
  appendBinding(pdu.get(), kSysUpTime0.subIds, kSysUpTime0.count, value);
  return pdu;
}

// The lengths add up from the end: name 10 + value 3 = 0D, plus its 4-byte header = 11, plus the
// list header and 9 bytes of fields = 1C, plus the PDU header, community 8 and version 3 = 29,
// plus the outer header = 45 bytes. The outer and binding headers are expected in the 82 form even
// for these small lengths. Capacity 45 must therefore succeed and 44 must fail.
TEST(MessageTest, EncodesTheSysUpTimeResponseExactly) {
  PduPtr pdu = responseWith(VarValue{tag::kTimeTicks, 100, 0});
  const Bytes expected = fromHex(
      "30 82 00 29 / 02 01 00 / 04 06 70 75 62 6C 69 63 / A2 1C / 02 01 01 / 02 01 00 / 02 01 00"
      "/ 30 11 / 30 82 00 0D / 06 08 2B 06 01 02 01 01 03 00 / 43 01 64");
  ASSERT_EQ(expected.size(), 45u);
  EXPECT_EQ(hexBytes(encode(*pdu, 45)), hexBytes(expected));
  EXPECT_TRUE(encode(*pdu, 44).empty());
  EXPECT_EQ(encode(*pdu, 4000), expected);
}

// Whatever the capacity, a response comes out whole or not at all: from its
// exact size up the same bytes, below it nothing. Responses of 1, 6 and 40
// bindings take each length form (short, 81 LL and 82 LL LL) in their
// headers.
TEST(MessageTest, EncodesTheSameBytesAtEveryCapacityThatHoldsThem) {
  // Ten bytes of text make a 12-byte value, and the name below takes 16, so a binding has 28 bytes
  // of content. Six bindings push the list past 127 bytes but not past 255, and forty push it past
  // 255, which is how the counts reach the three length forms.
  const Bytes text(10, 't');
  for (uint32_t count : {1u, 6u, 40u}) {
    PduPtr pdu = newPdu(pduType::kResponse);
    pdu->requestId = 0x1234;
    for (uint32_t i = 0; i < count; ++i) {
      // The last arc is the row number, from 1 up, so that a lost, repeated or misplaced binding
      // shows when the message is read back. It stays below 128 and so takes one byte in every
      // row, keeping the bindings equal in size.
      const uint32_t name[] = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 6, i + 1};
      VarValue value{tag::kOctetString, 0, 0};
      value.setBytes(text.data(), static_cast<int32_t>(text.size()));
      appendBinding(pdu.get(), name, 14, value);
    }
    const Bytes whole = encode(*pdu, kMaxMessageSize, 1);
    ASSERT_FALSE(whole.empty());
    // The reference itself must read back as what was encoded.
    Decoded d = decode(whole);
    ASSERT_EQ(d.result, kDecoded);
    EXPECT_EQ(d.pdu->requestId, 0x1234);
    uint32_t row = 0;
    for (const VarBind* b = d.pdu->bindings.get(); b != nullptr; b = b->next.get()) {
      ++row;
      ASSERT_EQ(b->nameLength, 14);
      // Rows are counted from 1 along the list, so this checks the order of the bindings, and the
      // count after the loop checks that none is missing.
      EXPECT_EQ(b->name[13], row);
      ASSERT_EQ(b->valueLength, 10);
      EXPECT_EQ(Bytes(b->valueData.get(), b->valueData.get() + 10), text);
    }
    EXPECT_EQ(row, count);
    const auto exact = static_cast<int32_t>(whole.size());
    // Starts one byte short, the largest capacity that must fail, and then goes up through
    // capacities that must all give the reference bytes. A length form or a position chosen from
    // the free room, not from the content, would show up here as a difference.
    for (int32_t capacity = exact - 1; capacity <= std::min(exact + 400, kMaxMessageSize);
         ++capacity) {
      SCOPED_TRACE(::testing::Message() << count << " bindings, capacity " << capacity);
      const Bytes message = encode(*pdu, capacity, 1);
      if (capacity < exact) {
        EXPECT_TRUE(message.empty());
      } else {
        EXPECT_EQ(message, whole);
      }
    }
  }
}

TEST(MessageTest, NoMessageExceedsMaxMessageSizeWhateverTheCapacity) {
  bool reachedLimit = false;
  // Around a value this long the message has 50 more bytes: outer header 4, version 3, community
  // 8, PDU header 4, fields 9, list header 4, binding header 4, name 10 and value header 4. A
  // value of 1450 bytes thus gives exactly 1500, and the range runs from below that point to
  // beyond it.
  for (int32_t size = 1440; size < 1500; ++size) {
    const Bytes text(size, 'x');
    VarValue value{tag::kOctetString, 0, 0};
    value.setBytes(text.data(), size);
    PduPtr pdu = responseWith(value);
    // The buffer has room for far more than 1500 bytes, so a refusal must come from the fixed
    // limit and not from the capacity.
    const Bytes message = encode(*pdu, 4000);
    EXPECT_LE(message.size(), 1500u) << size;
    reachedLimit |= message.size() == 1500;
    // An empty result is the expected outcome above the limit. What does come out must be a
    // complete message, not one cut off at 1500 bytes.
    if (!message.empty()) {
      EXPECT_EQ(decode(message).result, kDecoded) << size;
    }
  }
  // Without this check the loop would also pass if the encoder gave up early and never used the
  // last bytes allowed.
  EXPECT_TRUE(reachedLimit);
}

TEST(MessageTest, EncodesEachValueForm) {
  const uint8_t address[] = {127, 0, 0, 1};
  const uint32_t arcs[] = {1, 3, 6, 1};
  VarValue ip{tag::kIpAddress, 0, 0};
  ip.setBytes(address, 4);
  VarValue objectId{tag::kObjectId, 0, 0};
  // For an OBJECT IDENTIFIER the second argument counts arcs, not bytes: four arcs here occupy 16
  // bytes of memory.
  objectId.setBytes(arcs, 4);
  struct Case {
    VarValue value;
    const char* valueBytes;
  };
  // Numbers use the fewest bytes that keep their sign. INTEGER -1 is the single byte FF, while the
  // same bits in a Counter32 mean 4294967295 and need a leading 00, as does Gauge32 128, since 80
  // alone would read as negative. Counter64 takes its high word from the second member and its low
  // word from the third, so {1, 2} becomes 01 00 00 00 02.
  const Case cases[] = {
      {VarValue{tag::kInteger, -1, 0}, "02 01 FF"},
      {VarValue{tag::kCounter32, -1, 0}, "41 05 00 FF FF FF FF"},
      {VarValue{tag::kGauge32, 128, 0}, "42 02 00 80"},
      {VarValue{tag::kUInteger32, 0, 0}, "47 01 00"},
      {VarValue{tag::kCounter64, 1, 2}, "46 05 01 00 00 00 02"},
      {ip, "40 04 7F 00 00 01"},
      {objectId, "06 03 2B 06 01"},
      {VarValue{tag::kNull, 0, 0}, "05 00"},
      {VarValue{tag::kNoSuchInstance, 0, 0}, "81 00"},
      {VarValue{tag::kEndOfMibView, 0, 0}, "82 00"},
      {VarValue{tag::kBitString, 0, 0}, "03 00"},  // appendBinding keeps no BIT STRING bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueBytes);
    PduPtr pdu = responseWith(c.value);
    const Bytes message = encode(*pdu);
    const Bytes value = fromHex(c.valueBytes);
    // The value is the last item of the message, so comparing the tail is enough. The size check
    // comes first because a failed encoding is empty, and stepping back from its end would leave
    // the vector.
    ASSERT_GE(message.size(), value.size());
    EXPECT_EQ(hexBytes(Bytes(message.end() - value.size(), message.end())), hexBytes(value));
  }
}

TEST(MessageTest, EncodingFails) {
  struct Case {
    const char* what;
    uint8_t tag;
    bool withBytes;
    int32_t valueLength;
    int32_t version;
    size_t communityLength;
  };
  const Case cases[] = {
      {"unknown tag 0x09", 0x09, false, 0, 0, 6},
      {"INTEGER without bytes", tag::kInteger, false, 4, 0, 6},
      {"decoded BIT STRING (no bytes)", tag::kBitString, false, 2, 0, 6},
      {"version 2", tag::kNull, false, 0, 2, 6},
      {"community of 128 bytes", tag::kNull, false, 0, 1, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PduPtr pdu = newPdu(pduType::kResponse);
    // The binding is filled in by hand because appendBinding cannot produce these states: it
    // stores four bytes for an INTEGER and sets the length of a BIT STRING to 0. A BIT STRING that
    // claims 2 bytes but has none is what decoding leaves behind.
    pdu->bindings = std::make_unique<VarBind>();
    pdu->bindings->tag = c.tag;
    pdu->bindings->valueLength = c.valueLength;
    EXPECT_TRUE(encode(*pdu, kMaxMessageSize, c.version, Bytes(c.communityLength, 'c')).empty());
  }
  // The last accepted community length.
  PduPtr pdu = responseWith(VarValue{tag::kNull, 0, 0});
  // 127 is also the largest length that fits BER's one-byte short form; the table above has 128 as
  // the first length refused.
  const Bytes message = encode(*pdu, kMaxMessageSize, 1, Bytes(127, 'c'));
  ASSERT_FALSE(message.empty());
  Decoded d = decode(message, 256);
  EXPECT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.community.size(), 127u);
  EXPECT_EQ(d.version, 1);
}

TEST(MessageTest, EmptyBindingListBothWays) {
  PduPtr pdu = newPdu(pduType::kResponse);
  pdu->requestId = 9;
  const Bytes message = encode(*pdu);
  ASSERT_GE(message.size(), 2u);
  // An empty list is still written, as the header 30 00 at the very end. Reading it back gives a
  // null list, not a binding without content.
  EXPECT_EQ(message[message.size() - 2], 0x30);
  EXPECT_EQ(message.back(), 0x00);
  Decoded d = decode(message);
  ASSERT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.pdu->type, pduType::kResponse);
  EXPECT_EQ(d.pdu->requestId, 9);
  EXPECT_EQ(d.pdu->bindings, nullptr);
}

TEST(MessageTest, TrapPduFieldsBothWays) {
  PduPtr pdu = newPdu(pduType::kTrap);
  const Oid enterprise = oid({1, 3, 6, 1, 4, 1, 7431});
  // Sized for the whole subIds array, since the copy below takes all of it and not just the seven
  // arcs in use; enterpriseLength tells how many count.
  pdu->enterprise = std::make_unique<uint32_t[]>(kMaxSubIds);
  std::memcpy(pdu->enterprise.get(), enterprise.subIds, sizeof enterprise.subIds);
  pdu->enterpriseLength = enterprise.count;
  // sin_addr is kept in network byte order, so the encoder can be expected to write 7F 00 00 01 on
  // any host.
  pdu->agentAddress.sin_addr.s_addr = htonl(0x7F000001);
  pdu->genericTrap = 6;
  pdu->specificTrap = 3;
  // The top bit is set on purpose: the time stamp is expected as exactly four bytes, 80 00 00 00,
  // and must come back as the same unsigned number.
  pdu->timeStamp = 0x80000000;
  const Bytes message = encode(*pdu);
  const Bytes tail = fromHex(
      "A4 1D 06 07 2B 06 01 04 01 BA 07 40 04 7F 00 00 01 02 01 06 02 01 03 43 04 80 00 00 00"
      " 30 00");
  ASSERT_GE(message.size(), tail.size());
  EXPECT_EQ(hexBytes(Bytes(message.end() - tail.size(), message.end())), hexBytes(tail));

  Decoded d = decode(message);
  ASSERT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.pdu->type, pduType::kTrap);
  ASSERT_EQ(d.pdu->enterpriseLength, 7);
  EXPECT_EQ(d.pdu->enterprise[6], 7431u);
  EXPECT_EQ(ntohl(d.pdu->agentAddress.sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(d.pdu->genericTrap, 6);
  EXPECT_EQ(d.pdu->specificTrap, 3);
  EXPECT_EQ(d.pdu->timeStamp, 0x80000000u);
}

TEST(MessageTest, TrapPduWithShortAgentAddressFillsItsFirstBytes) {
  MessageParts parts;
  parts.pduTag = 0xA4;
  // The enterprise, a two-byte address 0A 01, both trap numbers and the time stamp 5. The time
  // stamp is checked as well, because it is found only if the short address moves the reader on by
  // its own length and not by four.
  parts.fields = fromHex("06 01 00 40 02 0A 01 02 01 00 02 01 00 43 01 05");
  Decoded d = decode(parts.build());
  ASSERT_EQ(d.result, kDecoded);
  // Looks at the bytes as they lie in memory, so the expected text is the same on hosts of either
  // byte order.
  const auto* address = reinterpret_cast<const uint8_t*>(&d.pdu->agentAddress.sin_addr);
  EXPECT_EQ(hexBytes(address, 4), "0A 01 00 00");
  EXPECT_EQ(d.pdu->timeStamp, 5u);
}

TEST(MessageTest, DecodeResults) {
  const Bytes nullBinding = wrap(0x30, cat({kNameSysUpTime, fromHex("05 00")}));
  struct Case {
    const char* what;
    MessageParts parts;
    int result;
  };
  // Applies one change to a fresh set of default parts. build() then computes the enclosing
  // lengths anew, so a case fails for the part it changed and not for a stale length around it.
  auto with = [](auto change) {
    MessageParts parts;
    change(parts);
    return parts;
  };
  const Case cases[] = {
      {"GetRequest", MessageParts{}, kDecoded},
      {"version and community tags are not checked", with([](MessageParts& p) {
         // The tag is that of a Counter32, but the content still reads as 1, a supported version.
         p.version = fromHex("41 01 01");
         p.community = wrap(0x40, kPublic);
       }),
       kDecoded},
      {"version 2", with([](MessageParts& p) { p.version = fromHex("02 01 02"); }),
       kUnsupportedVersion},
      {"version 3, the rest unreadable", with([](MessageParts& p) {
         p.version = fromHex("02 01 03");
         // These bytes could not be read as fields, yet the expected result is the unsupported
         // version. The version must therefore be judged before anything inside the PDU is parsed.
         p.fields = fromHex("FF FF FF");
       }),
       kUnsupportedVersion},
      {"version -1", with([](MessageParts& p) { p.version = fromHex("02 01 FF"); }),
       kUnsupportedVersion},
      {"version of 5 bytes",
       with([](MessageParts& p) { p.version = fromHex("02 05 00 00 00 00 01"); }), kUndecodable},
      {"bindings list tagged 0x31", with([](MessageParts& p) { p.listTag = 0x31; }), kUndecodable},
      {"binding tagged 0x31", with([&](MessageParts& p) {
         p.bindings = wrap(0x31, cat({kNameSysUpTime, fromHex("05 00")}));
       }),
       kUndecodable},
      {"name tagged 0x04", with([](MessageParts& p) {
         p.bindings = wrap(0x30, fromHex("04 08 2B 06 01 02 01 01 03 00 05 00"));
       }),
       kUndecodable},
      {"INTEGER value of 5 bytes", with([](MessageParts& p) {
         // The five bytes hold just the number 1, so it is the length that is refused, not the
         // size of the number.
         p.pduTag = 0xA3;
         p.bindings = wrap(0x30, cat({kNameSysUpTime, fromHex("02 05 00 00 00 00 01")}));
       }),
       kUndecodable},
      {"OCTET STRING value of 4 bytes", with([](MessageParts& p) {
         p.pduTag = 0xA3;
         p.bindings = wrap(0x30, cat({kNameSysUpTime, fromHex("04 04 61 62 63 64")}));
       }),
       kDecoded},
      {"value in the high-tag-number form", with([](MessageParts& p) {
         // With the low five bits of the tag all set, BER continues the tag number in the
         // following bytes, a form this decoder is expected to reject.
         p.bindings = wrap(0x30, cat({kNameSysUpTime, fromHex("1F 00")}));
       }),
       kUndecodable},
      {"value running past its binding", with([](MessageParts& p) {
         // The header is written by hand because wrap() would compute the true length. It claims
         // 12 bytes, 10 for the name and 2 for the value, while the value needs 5. The other 3
         // bytes do exist inside the list, so only a check against the binding's own end can catch
         // this.
         p.bindings = cat({fromHex("30 0C"), kNameSysUpTime, fromHex("04 03 61 62 63")});
       }),
       kUndecodable},
      {"name of 33 arcs", with([](MessageParts& p) {
         // 32 content bytes, but the first one, 2B, stands for two arcs, which makes 33.
         Bytes name = {0x06, 32, 0x2B};
         name.insert(name.end(), 31, 0x01);
         p.bindings = wrap(0x30, cat({name, fromHex("05 00")}));
       }),
       kUndecodable},
      {"request-id of 5 bytes",
       with([](MessageParts& p) { p.fields = fromHex("02 05 01 00 00 00 00 02 01 00 02 01 00"); }),
       kUndecodable},
      {"fields missing", with([](MessageParts& p) { p.fields = fromHex("02 01 01"); }),
       kUndecodable},
      {"two bindings", with([&](MessageParts& p) {
         p.bindings = cat({nullBinding, nullBinding});
       }),
       kDecoded},
  };
  for (const Case& c : cases) {
    const Bytes message = c.parts.build();
    SCOPED_TRACE(::testing::Message() << c.what << ": " << hexBytes(message));
    EXPECT_EQ(decode(message).result, c.result);
  }
}

TEST(MessageTest, DecodesAGetRequestAndIgnoresTrailingBytes) {
  Bytes message = MessageParts{}.build();
  // Added after build(), so the outer length does not cover these bytes and the decoder must stop
  // where that length ends.
  message.insert(message.end(), {0xDE, 0xAD, 0x30});
  Decoded d = decode(message);
  ASSERT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.version, 0);
  EXPECT_EQ(d.community, kPublic);
  EXPECT_EQ(d.pdu->type, pduType::kGetRequest);
  EXPECT_EQ(d.pdu->requestId, 1);
  ASSERT_NE(d.pdu->bindings, nullptr);
  const VarBind& b = *d.pdu->bindings;
  EXPECT_EQ(std::vector<uint32_t>(b.name.get(), b.name.get() + b.nameLength),
            std::vector<uint32_t>(kSysUpTime0.subIds, kSysUpTime0.subIds + 9));
  EXPECT_EQ(b.tag, tag::kNull);
  EXPECT_EQ(b.valueLength, 0);
  EXPECT_EQ(b.valueData, nullptr);
  EXPECT_EQ(b.next, nullptr);
}

TEST(MessageTest, GetBulkParametersLandInErrorFields) {
  MessageParts parts;
  parts.version = fromHex("02 01 01");
  parts.pduTag = 0xA5;
  // Request-id 42, then 1 and 10. In a GetBulk request the second and third integers are
  // non-repeaters and max-repetitions, and they share the fields that hold error status and index
  // in other PDUs.
  parts.fields = fromHex("02 01 2A 02 01 01 02 01 0A");
  Decoded d = decode(parts.build());
  ASSERT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.pdu->type, pduType::kGetBulkRequest);
  EXPECT_EQ(d.pdu->requestId, 42);
  EXPECT_EQ(d.pdu->errorStatus, 1);
  EXPECT_EQ(d.pdu->errorIndex, 10);
}

TEST(MessageTest, CommunityMustFitTheCapacityAndNeverExceeds256) {
  struct Case {
    size_t length;
    int32_t capacity;
    int result;
  };
  // Two separate limits are probed, each at its edge: 63 bytes fill a capacity of 63 and 64 do not
  // fit, while 257 bytes are refused although 300 would hold them.
  const Case cases[] = {
      {63, 63, kDecoded},   {64, 63, kUndecodable},   {0, 63, kDecoded},
      {256, 300, kDecoded}, {257, 300, kUndecodable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << " in " << c.capacity);
    MessageParts parts;
    parts.community = wrap(0x04, Bytes(c.length, 'k'));
    Decoded d = decode(parts.build(), c.capacity);
    EXPECT_EQ(d.result, c.result);
    if (c.result == kDecoded) {
      EXPECT_EQ(d.community, Bytes(c.length, 'k'));
    }
  }
}

TEST(MessageTest, DecodedValueForms) {
  const uint32_t minusOne = 0xFFFFFFFF;
  const uint32_t u255 = 255;
  // Lays the numbers out in the host's byte order, as the decoder is expected to store them;
  // copying whole words keeps the expectation valid on any host.
  auto words = [](std::vector<uint32_t> w) {
    Bytes b(w.size() * 4);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
  };
  struct Case {
    const char* value;
    uint8_t tag;
    int32_t valueLength;
    Bytes stored;  // empty: no bytes
  };
  // The same content FF gives different numbers by type: all ones for INTEGER and Counter64, 255
  // for Counter32. Numbers are stored at a fixed width, 4 bytes or 8 for Counter64 with the high
  // word first, however short they were in the message. BIT STRING and the unknown tag 0x09 are
  // accepted, but just their tag and length are kept.
  const Case cases[] = {
      {"05 00", tag::kNull, 0, {}},
      {"05 02 AA BB", tag::kNull, 2, {}},  // declared length kept
      {"80 00", tag::kNoSuchObject, 0, {}},
      {"02 01 FF", tag::kInteger, 4, words({minusOne})},
      {"41 01 FF", tag::kCounter32, 4, words({u255})},
      {"43 05 00 FF FF FF FF", tag::kTimeTicks, 4, words({minusOne})},
      {"46 01 FF", tag::kCounter64, 8, words({minusOne, minusOne})},
      {"46 05 01 00 00 00 02", tag::kCounter64, 8, words({1, 2})},
      {"04 03 61 62 63", tag::kOctetString, 3, {'a', 'b', 'c'}},
      {"44 01 00", tag::kOpaque, 1, {0}},
      {"40 04 7F 00 00 01", tag::kIpAddress, 4, {127, 0, 0, 1}},
      {"06 03 2B 06 01", tag::kObjectId, 4, words({1, 3, 6, 1})},  // a count, not bytes
      {"03 02 07 80", tag::kBitString, 2, {}},
      {"09 01 00", 0x09, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    MessageParts parts;
    parts.pduTag = 0xA3;
    parts.bindings = wrap(0x30, cat({kNameSysUpTime, fromHex(c.value)}));
    Decoded d = decode(parts.build());
    ASSERT_EQ(d.result, kDecoded);
    const VarBind& b = *d.pdu->bindings;
    EXPECT_EQ(b.tag, c.tag);
    EXPECT_EQ(b.valueLength, c.valueLength);
    if (c.stored.empty()) {
      EXPECT_EQ(b.valueData, nullptr);
    } else {
      ASSERT_NE(b.valueData, nullptr);
      // Compares by the size of the expected bytes and not by valueLength, which for an OBJECT
      // IDENTIFIER is 4 arcs where 16 bytes are stored.
      EXPECT_EQ(hexBytes(b.valueData.get(), c.stored.size()), hexBytes(c.stored));
    }
  }
}

}  // namespace
}  // namespace otnsim
