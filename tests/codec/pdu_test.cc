/*
 * Checks how a PDU owns its bindings: appending, presenting a stored value through bindingToValue,
 * deep copying with copyPdu, and releasing. PDUs are either built with appendBinding or read from
 * hex text by decode(), because the two routes can leave different states, such as the length of a
 * BIT STRING. Several tests change or release the source before they look at the result, so that
 * storage still shared with it would be noticed. A recurring rule is that valueLength counts
 * bytes, except for an OBJECT IDENTIFIER, where it counts sub-identifiers.
 */
#include "codec/pdu.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/message.h"
#include "codec/oid.h"
#include "hex_bytes.h"

namespace otnsim {
namespace {

constexpr Oid kSysUpTime0 = oid({1, 3, 6, 1, 2, 1, 1, 3, 0});

// The pointers are borrowed from the PDU and are valid only while it lives and keeps these
// bindings.
std::vector<const VarBind*> bindingsOf(const Pdu& pdu) {
  std::vector<const VarBind*> list;
  for (const VarBind* b = pdu.bindings.get(); b != nullptr; b = b->next.get()) list.push_back(b);
  return list;
}

// Treats valueLength as a count of bytes, so it does not suit an OBJECT IDENTIFIER, whose values
// the tests copy out with memcpy. A missing buffer and an empty one both give an empty result;
// where the difference matters, valueData is checked directly.
Bytes valueBytes(const VarBind& b) {
  if (!b.valueData) return {};
  return Bytes(b.valueData.get(), b.valueData.get() + b.valueLength);
}

// The third member is the low word of a Counter64 and is left at 0 for the other types.
VarValue numberValue(int32_t tag, int32_t value) {
  return VarValue{tag, value, 0};
}

PduPtr decode(const char* hex) {
  const Bytes bytes = fromHex(hex);
  PduPtr pdu = newPdu(0);
  uint8_t community[64];
  int32_t communityLength = 0;
  int32_t version = -1;
  // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one. After a failed decode the PDU is therefore still handed back, and
  // callers check its bindings or rely on a message known to be good.
  EXPECT_EQ(decodeMessage(pdu.get(), bytes.data(), static_cast<int32_t>(bytes.size()), community,
                          63, &communityLength, &version),
            kDecoded);
  return pdu;
}

TEST(PduTest, NewPduHasOnlyItsType) {
  PduPtr pdu = newPdu(pduType::kResponse);
  EXPECT_EQ(pdu->type, 0xA2u);
  EXPECT_EQ(pdu->requestId, 0);
  EXPECT_EQ(pdu->errorStatus, 0);
  EXPECT_EQ(pdu->errorIndex, 0);
  EXPECT_EQ(pdu->enterprise, nullptr);
  EXPECT_EQ(pdu->bindings, nullptr);
  // Calling it without a PDU is allowed and must do nothing.
  freePdu(nullptr);  // harmless
}

TEST(PduTest, AppendBindingStoresEachValueForm) {
  const uint8_t nsap[] = {0x47, 0x00, 0x05, 0x80, 0xFF};
  const Oid nine = oid({1, 3, 6, 1, 4, 1, 7431, 1, 2});
  const uint32_t one = 1;
  // The expected bytes are taken from memory and not written out, so the comparison holds
  // whichever byte order the host uses.
  uint8_t oneBytes[4];
  std::memcpy(oneBytes, &one, 4);
  struct Case {
    VarValue value;
    Bytes stored;
    int32_t valueLength;
  };
  VarValue nsapValue{tag::kNsapAddress, 0, 0};
  nsapValue.setBytes(nsap, 5);
  VarValue oidValue{tag::kObjectId, 0, 0};
  oidValue.setBytes(nine.subIds, nine.count);
  VarValue bitString{tag::kBitString, 0, 0};
  // Two bytes are offered, yet the table expects no bytes and a length of 0. The appended binding
  // then stays consistent and encodes as an empty BIT STRING.
  bitString.setBytes(nsap, 2);
  // The number 7 given with noSuchInstance, NULL and the unknown tag 0x09 must be dropped: these
  // bindings keep the tag alone, with length 0 and no buffer.
  const Case cases[] = {
      {numberValue(tag::kInteger, 1), Bytes(oneBytes, oneBytes + 4), 4},
      {numberValue(tag::kTimeTicks, 1), Bytes(oneBytes, oneBytes + 4), 4},
      {nsapValue, Bytes(nsap, nsap + 5), 5},
      {numberValue(tag::kNoSuchInstance, 7), {}, 0},
      {numberValue(tag::kNull, 7), {}, 0},
      {bitString, {}, 0},  // BIT STRING gets no bytes
      {numberValue(0x09, 7), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.tag);
    PduPtr pdu = newPdu(pduType::kResponse);
    appendBinding(pdu.get(), kSysUpTime0.subIds, kSysUpTime0.count, c.value);
    ASSERT_NE(pdu->bindings, nullptr);
    const VarBind& b = *pdu->bindings;
    EXPECT_EQ(b.tag, c.value.tag);
    EXPECT_EQ(b.valueLength, c.valueLength);
    EXPECT_EQ(valueBytes(b), c.stored);
    if (c.stored.empty() && c.value.tag != tag::kOctetString) {
      EXPECT_EQ(b.valueData, nullptr);
    }
  }

  // An OBJECT IDENTIFIER is stored with its count of sub-identifiers, and
  // presented as stored.
  PduPtr pdu = newPdu(pduType::kResponse);
  appendBinding(pdu.get(), kSysUpTime0.subIds, kSysUpTime0.count, oidValue);
  EXPECT_EQ(pdu->bindings->valueLength, 9);
  // Nine sub-identifiers of four bytes each make 36 bytes, although valueLength says 9.
  EXPECT_EQ(std::memcmp(pdu->bindings->valueData.get(), nine.subIds, 36), 0);
  VarValue presented;
  ASSERT_EQ(bindingToValue(*pdu->bindings, &presented), 0);
  EXPECT_EQ(presented.value, 9);
  EXPECT_EQ(presented.tag, tag::kObjectId);
}

TEST(PduTest, Counter64KeepsHighThenLowWord) {
  PduPtr pdu = newPdu(pduType::kResponse);
  // The second member is the high word and the third the low one, so this is 1 * 2^32 + 2. The
  // binding stores both as host-order words, high word first, and bindingToValue puts them back
  // where they came from.
  appendBinding(pdu.get(), kSysUpTime0.subIds, kSysUpTime0.count, VarValue{tag::kCounter64, 1, 2});
  const VarBind& b = *pdu->bindings;
  ASSERT_EQ(b.valueLength, 8);
  uint32_t words[2];
  std::memcpy(words, b.valueData.get(), 8);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 2u);
  VarValue value;
  ASSERT_EQ(bindingToValue(b, &value), 0);
  EXPECT_EQ(value.value, 1);
  EXPECT_EQ(value.data, 2u);
}

TEST(PduTest, AppendBindingCopiesNameAndKeepsOrder) {
  PduPtr pdu = newPdu(pduType::kResponse);
  Oid name = kSysUpTime0;
  uint8_t text[] = {'a', 'b'};
  VarValue value{tag::kOctetString, 0, 0};
  value.setBytes(text, 2);
  for (uint32_t last = 0; last < 3; ++last) {
    // One name object is reused and altered between calls. Had a binding kept a pointer to it, all
    // three would end up with the same last arc.
    name.subIds[name.count - 1] = last;
    appendBinding(pdu.get(), name.subIds, name.count, value);
  }
  // Spoils the caller's name and text after the last append; the bindings must still show arc 1
  // and the bytes 'a', 'b'.
  name.subIds[0] = 99;
  text[0] = 'z';
  const auto list = bindingsOf(*pdu);
  ASSERT_EQ(list.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]->nameLength, 9);
    EXPECT_EQ(list[i]->name[0], 1u);
    EXPECT_EQ(list[i]->name[8], i);
    EXPECT_EQ(valueBytes(*list[i]), (Bytes{'a', 'b'}));
  }

  // A name longer than any Oid is clamped.
  uint32_t longName[40] = {};
  // Forty arcs are cut to the maximum and the binding is still added, so the caller gets a
  // shortened name and not a refusal.
  appendBinding(pdu.get(), longName, 40, numberValue(tag::kNull, 0));
  EXPECT_EQ(bindingsOf(*pdu).back()->nameLength, kMaxSubIds);
}

// Values up to the binding's own room and beyond it (which take a buffer of
// their own) are kept whole, copied deeply and read back by the decoder.
TEST(PduTest, ValuesOfEveryLengthAreKeptWhole) {
  // 127, 128 and 129 surround the point where a value outgrows the binding's own room, and 127 to
  // 128 is also where BER leaves the one-byte length. 1400 needs two length bytes and still fits
  // in a message.
  for (int32_t length : {0, 1, 127, 128, 129, 1400}) {
    SCOPED_TRACE(length);
    Bytes text(static_cast<size_t>(length));
    // Bytes count up and wrap after 255, so a value that is shifted or cut short differs from the
    // expected one.
    for (int32_t i = 0; i < length; ++i) text[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    VarValue value{tag::kOctetString, 0, 0};
    value.setBytes(text.data(), length);
    PduPtr source = newPdu(pduType::kResponse);
    appendBinding(source.get(), kSysUpTime0.subIds, kSysUpTime0.count, value);
    // An empty string keeps a buffer, which tells it apart from NULL, where valueData is null.
    ASSERT_NE(source->bindings->valueData, nullptr);  // even when empty
    EXPECT_EQ(source->bindings->valueLength, length);
    EXPECT_EQ(valueBytes(*source->bindings), text);

    uint8_t message[kMaxMessageSize];
    int32_t messageLength = kMaxMessageSize;
    const uint8_t community[] = {'p'};
    ASSERT_EQ(encodeMessage(*source, message, &messageLength, 1, community, 1), 0);
    PduPtr copy = newPdu(0);
    ASSERT_EQ(copyPdu(*source, copy.get()), 0);
    // Must come after the encoding and the copy, which both read the source, and before the copy
    // is examined, so that a buffer borrowed from the source would no longer be there.
    source.reset();
    EXPECT_EQ(valueBytes(*copy->bindings), text);

    PduPtr decoded = decode(hexBytes(message, static_cast<size_t>(messageLength)).c_str());
    ASSERT_NE(decoded->bindings, nullptr);
    ASSERT_NE(decoded->bindings->valueData, nullptr);
    EXPECT_EQ(valueBytes(*decoded->bindings), text);
  }
}

// Released bindings are used again; two live bindings must never share
// storage, however many come and go.
TEST(PduTest, BindingsMadeAfterReleasesAreDistinct) {
  // Writes the same number into the name and into the value, so that each binding can be checked
  // on its own.
  auto fill = [](Pdu* pdu, uint32_t first, uint32_t count) {
    for (uint32_t i = first; i < first + count; ++i) {
      const uint32_t name[] = {1, 3, i};
      appendBinding(pdu, name, 3, numberValue(tag::kInteger, static_cast<int32_t>(i)));
    }
  };
  // Expects consecutive numbers from `first` on. A binding whose storage was taken over by another
  // PDU would show a number from that PDU's range, and the final check catches a list that ends
  // too early or too late.
  auto expectIntact = [](const Pdu& pdu, uint32_t first, uint32_t count) {
    uint32_t expected = first;
    for (const VarBind* b : bindingsOf(pdu)) {
      VarValue value;
      ASSERT_EQ(bindingToValue(*b, &value), 0);
      EXPECT_EQ(b->name[2], expected);
      EXPECT_EQ(value.value, static_cast<int32_t>(expected));
      ++expected;
    }
    EXPECT_EQ(expected, first + count);
  };
  for (uint32_t count : {1u, 30u, 200u}) {
    SCOPED_TRACE(count);
    PduPtr a = newPdu(pduType::kResponse);
    PduPtr b = newPdu(pduType::kResponse);
    fill(a.get(), 0, count);
    fill(b.get(), 1000, count);
    // Released while `b` is still alive, so that `c` may be given the storage of `a` but must not
    // touch that of `b`.
    a.reset();
    PduPtr c = newPdu(pduType::kResponse);
    fill(c.get(), 2000, count);
    expectIntact(*b, 1000, count);
    expectIntact(*c, 2000, count);
    PduPtr d = newPdu(pduType::kResponse);
    // Twice as many bindings as `a` gave back, so they cannot all come from its storage. The PDUs
    // start at 0, 1000, 2000 and 3000, and with at most 400 bindings each the ranges do not
    // overlap.
    fill(d.get(), 3000, 2 * count);
    expectIntact(*b, 1000, count);
    expectIntact(*c, 2000, count);
    expectIntact(*d, 3000, 2 * count);
  }
}

TEST(PduTest, BindingAppenderAddsAfterTheBindingsAlreadyThere) {
  PduPtr pdu = newPdu(pduType::kResponse);
  const uint32_t names[5][2] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
  appendBinding(pdu.get(), names[0], 2, numberValue(tag::kNull, 0));
  appendBinding(pdu.get(), names[1], 2, numberValue(tag::kNull, 0));
  // Created when the list already has two bindings, so it has to find the end first; starting from
  // an empty list would lose or reorder them.
  BindingAppender appender(pdu.get());
  for (int i = 2; i < 5; ++i) appender.append(names[i], 2, numberValue(tag::kInteger, i));
  const auto list = bindingsOf(*pdu);
  ASSERT_EQ(list.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(list[i]->name[1], i);
  EXPECT_EQ(valueBytes(*list[4]).size(), 4u);

  // An appender without a PDU accepts calls and ignores them.
  BindingAppender none(nullptr);
  none.append(names[0], 2, numberValue(tag::kNull, 0));  // harmless
}

TEST(PduTest, BindingToValueRefusesTagsOutsideItsTable) {
  for (uint8_t t : {tag::kBitString, uint8_t{0x09}, uint8_t{0x30}}) {
    SCOPED_TRACE(int{t});
    VarBind b;
    b.tag = t;
    b.valueLength = 3;
    // Arbitrary starting values that must survive the call: a refused tag leaves the output
    // untouched, so callers have to test the result before using it.
    VarValue value{55, 66, 77};
    EXPECT_EQ(bindingToValue(b, &value), -1);
    EXPECT_EQ(value.tag, 55);
    EXPECT_EQ(value.value, 66);
    EXPECT_EQ(value.data, 77u);
  }
  VarBind null;
  null.tag = tag::kNull;
  VarValue value{0, 66, 77};
  EXPECT_EQ(bindingToValue(null, &value), 0);
  EXPECT_EQ(value.tag, tag::kNull);
  // For NULL the call succeeds and sets the tag, but the old number stays in place. The value
  // member means nothing for this tag.
  EXPECT_EQ(value.value, 66);
}

// A binding left by a message that failed mid-value has a value tag but no
// bytes: it must not be read.
TEST(PduTest, BindingToValueRefusesANumberWithoutBytes) {
  VarBind b;
  b.tag = tag::kInteger;
  // The length claims five bytes while valueData is null, so a check of the length alone would not
  // be enough to prevent the read.
  b.valueLength = 5;
  VarValue value;
  EXPECT_EQ(bindingToValue(b, &value), -1);
}

// SetRequest, community "private", request-id 7: 1.3.6.1.2.1.1.5.0 = OID
// 1.3.6.1, then 1.3.6.3 = NULL (or, in the second message, BIT STRING 07 80).
constexpr char kDecodedSet[] =
    "30 33 02 01 01 04 07 70 72 69 76 61 74 65 A3 25 02 01 07 02 01 00 02 01 00 30 1A"
    "  30 0F 06 08 2B 06 01 02 01 01 05 00 06 03 2B 06 01"
    "  30 07 06 03 2B 06 03 05 00";
// BIT STRING content 07 80 takes two bytes where NULL has none, so the four enclosing lengths are
// each 2 higher than in the message above: 35, 27, 1C and 09.
constexpr char kDecodedSetBitString[] =
    "30 35 02 01 01 04 07 70 72 69 76 61 74 65 A3 27 02 01 07 02 01 00 02 01 00 30 1C"
    "  30 0F 06 08 2B 06 01 02 01 01 05 00 06 03 2B 06 01"
    "  30 09 06 03 2B 06 03 03 02 07 80";

TEST(PduTest, CopyPduKeepsDecodedOidAndDropsBitStringBytes) {
  const Bytes message = fromHex(kDecodedSetBitString);
  SCOPED_TRACE(hexBytes(message));
  PduPtr source = newPdu(0);
  uint8_t community[64];
  int32_t communityLength = 0;
  int32_t version = 0;
  ASSERT_EQ(decodeMessage(source.get(), message.data(), static_cast<int32_t>(message.size()),
                          community, 63, &communityLength, &version),
            kDecoded);
  // The message holds three bytes, 2B 06 01, but 2B stands for the two arcs 1 and 3, which gives
  // four.
  ASSERT_EQ(source->bindings->valueLength, 4);  // sub-identifiers
  ASSERT_EQ(source->bindings->next->tag, tag::kBitString);
  ASSERT_EQ(source->bindings->next->valueLength, 2);

  PduPtr copy = newPdu(0);
  ASSERT_EQ(copyPdu(*source, copy.get()), 0);
  EXPECT_EQ(copy->type, pduType::kSetRequest);
  EXPECT_EQ(copy->requestId, 7);
  const auto list = bindingsOf(*copy);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->tag, tag::kObjectId);
  EXPECT_EQ(list[0]->valueLength, 4);
  EXPECT_EQ(std::vector<uint32_t>(list[0]->name.get(), list[0]->name.get() + 9),
            (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 1, 5, 0}));
  uint32_t arcs[4];
  std::memcpy(arcs, list[0]->valueData.get(), 16);
  EXPECT_EQ(std::vector<uint32_t>(arcs, arcs + 4), (std::vector<uint32_t>{1, 3, 6, 1}));
  EXPECT_EQ(list[1]->tag, tag::kBitString);
  // Decoding kept the declared length 2 without any bytes. The copy resets it to 0, so length and
  // buffer agree again, while the tag and the name are kept.
  EXPECT_EQ(list[1]->valueLength, 0);
  EXPECT_EQ(list[1]->valueData, nullptr);
  EXPECT_EQ(list[1]->nameLength, 4);
}

// An OBJECT IDENTIFIER made by appendBinding keeps its five sub-identifiers
// through a copy and a copy of that copy, as presented and as encoded.
TEST(PduTest, CopiesOfAnAppendedOidKeepItsSubIdentifiers) {
  // Five sub-identifiers occupy 20 bytes. A copy that took the 5 for a byte count would keep just
  // the first one and a quarter of the second.
  const Oid five = oid({1, 3, 6, 1, 99998});
  VarValue value{tag::kObjectId, 0, 0};
  value.setBytes(five.subIds, five.count);
  PduPtr original = newPdu(pduType::kSetRequest);
  appendBinding(original.get(), kSysUpTime0.subIds, kSysUpTime0.count, value);
  PduPtr copy = newPdu(0);
  ASSERT_EQ(copyPdu(*original, copy.get()), 0);
  PduPtr copyOfCopy = newPdu(0);
  // Copying the copy shows whether the count stored by copyPdu has the same meaning as the one
  // stored by appendBinding; a wrong unit could go unnoticed after a single copy.
  ASSERT_EQ(copyPdu(*copy, copyOfCopy.get()), 0);

  // 99998 = 6 * 16384 + 13 * 128 + 30. In base 128, with the high bit set on all but the last
  // byte, that is 86 8D 1E.
  const Bytes encodedValue = fromHex("06 06 2B 06 01 86 8D 1E");
  const struct {
    const char* what;
    const Pdu* pdu;
  } cases[] = {
      {"original", original.get()}, {"copy", copy.get()}, {"copy of the copy", copyOfCopy.get()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VarValue presented;
    ASSERT_EQ(bindingToValue(*c.pdu->bindings, &presented), 0);
    ASSERT_EQ(presented.value, five.count);
    EXPECT_EQ(std::vector<uint32_t>(presented.subIds(), presented.subIds() + five.count),
              std::vector<uint32_t>(five.subIds, five.subIds + five.count));
    uint8_t message[kMaxMessageSize];
    int32_t length = kMaxMessageSize;
    const uint8_t community[] = {'p'};
    ASSERT_EQ(encodeMessage(*c.pdu, message, &length, 1, community, 1), 0);
    ASSERT_GE(length, static_cast<int32_t>(encodedValue.size()));
    // The value is the last item in the message, so the bytes just before its end are the ones to
    // compare.
    EXPECT_EQ(hexBytes(message + length - encodedValue.size(), encodedValue.size()),
              hexBytes(encodedValue));
  }
}

TEST(PduTest, CopyPduIsDeep) {
  PduPtr source = decode(kDecodedSet);
  // make_unique sets the array to zero, so 42 in the last place shows that all three elements are
  // copied.
  source->enterprise = std::make_unique<uint32_t[]>(3);
  source->enterpriseLength = 3;
  source->enterprise[2] = 42;
  source->agentAddress.sin_addr.s_addr = htonl(0x7F000001);
  source->genericTrap = 6;
  source->specificTrap = 9;
  source->timeStamp = 1234;

  PduPtr copy = newPdu(0);
  ASSERT_EQ(copyPdu(*source, copy.get()), 0);
  // The source goes before anything in the copy is read, so that enterprise, names or values still
  // pointing into it would be caught.
  source.reset();  // the copy must share nothing with the source

  EXPECT_EQ(copy->enterpriseLength, 3);
  EXPECT_EQ(copy->enterprise[2], 42u);
  EXPECT_EQ(ntohl(copy->agentAddress.sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(copy->genericTrap, 6);
  EXPECT_EQ(copy->specificTrap, 9);
  EXPECT_EQ(copy->timeStamp, 1234u);
  const auto list = bindingsOf(*copy);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->name[7], 5u);
  EXPECT_EQ(list[1]->name[3], 3u);
  EXPECT_EQ(list[1]->tag, tag::kNull);
  uint32_t arcs[4];
  // Four arcs of four bytes each; valueLength, which is 4 here, would cover only the first.
  std::memcpy(arcs, list[0]->valueData.get(), 16);
  EXPECT_EQ(arcs[3], 1u);
}

TEST(PduTest, CopyPduWithoutEnterpriseLeavesTrapFieldsZero) {
  PduPtr source = decode(kDecodedSet);
  // Trap fields are set on a PDU that has no enterprise. copyPdu is expected to carry them over
  // only together with an enterprise, so the copy keeps the zeros it got from newPdu.
  source->genericTrap = 6;
  source->timeStamp = 5;
  PduPtr copy = newPdu(0);
  ASSERT_EQ(copyPdu(*source, copy.get()), 0);
  EXPECT_EQ(copy->enterprise, nullptr);
  EXPECT_EQ(copy->genericTrap, 0);
  EXPECT_EQ(copy->timeStamp, 0u);
}

// Releasing a list far longer than any message holds must not recurse once
// per binding.
TEST(PduTest, LongListIsReleasedWithoutDeepRecursion) {
  PduPtr pdu = newPdu(pduType::kResponse);
  // Points at the empty link where the next binding goes, so each one is added without walking the
  // list. appendBinding is not needed, since only the length of the chain matters.
  std::unique_ptr<VarBind>* slot = &pdu->bindings;
  for (int i = 0; i < 1'000'000; ++i) {
    *slot = std::make_unique<VarBind>();
    slot = &(*slot)->next;
  }
  // Left to the default destructors, each unique_ptr would destroy the next from inside its own
  // destructor, a million calls deep, and exhaust the stack. The test passes by returning from
  // this line.
  pdu.reset();
}

}  // namespace
}  // namespace otnsim
