// Bounded, deterministic sweeps of the message codec: truncated, mutated and
// random datagrams through decodeMessage, and random Pdus through encodeMessage
// and back. Inputs and outputs live in exact-size heap buffers, so that
// AddressSanitizer reports a read or write even one byte outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/message.h"
#include "codec/pdu.h"
#include "hex_bytes.h"

namespace otnsim {
namespace {

// Raw mt19937 output is fully specified by the standard, so every platform
// sees the same sequence (the standard distributions are not).
class Random {
 public:
  uint32_t next() { return engine_(); }
  uint32_t below(uint32_t bound) { return bound == 0 ? 0 : next() % bound; }
  bool chance(uint32_t percent) { return below(100) < percent; }

 private:
  std::mt19937 engine_{20240611};
};

// Decodes from an exact heap copy; if that works, copies the result, as the
// Set operation does, and encodes the copy. Returns the decode result.
int decodeAndReencode(const Bytes& datagram) {
  auto input = exactCopy(datagram);
  auto community = std::make_unique<uint8_t[]>(kMaxCommunityLength);
  PduPtr pdu = newPdu(0);
  int32_t communityLength = -1;
  int32_t version = -1;
  const int result =
      decodeMessage(pdu.get(), input.get(), static_cast<int32_t>(datagram.size()), community.get(),
                    kMaxCommunityLength, &communityLength, &version);
  if (result == kDecoded) {
    PduPtr copy = newPdu(0);
    EXPECT_EQ(copyPdu(*pdu, copy.get()), 0);
    auto out = std::make_unique<uint8_t[]>(kMaxMessageSize);
    int32_t length = kMaxMessageSize;
    const int encoded =
        encodeMessage(*copy, out.get(), &length, version, community.get(), communityLength);
    EXPECT_TRUE(encoded == 0 || encoded == -1);
    if (encoded == 0) {
      EXPECT_LE(length, kMaxMessageSize);
    }
  }
  return result;
}

std::vector<uint32_t> randomOid(Random& random, int32_t minimum) {
  const int32_t count = minimum + static_cast<int32_t>(random.below(kMaxSubIds - minimum + 1));
  std::vector<uint32_t> arcs = {random.below(3), random.below(40)};
  while (static_cast<int32_t>(arcs.size()) < count) {
    arcs.push_back(random.chance(70) ? random.below(200) : random.next());
  }
  return arcs;
}

Bytes randomBytes(Random& random, uint32_t maximum) {
  Bytes bytes(random.below(maximum + 1));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.next());
  return bytes;
}

// A random value of every form the encoder and decoder both carry. `keep`
// holds the bytes a VarValue points at until appendBinding has copied them.
VarValue randomValue(Random& random, Bytes* keep, std::vector<uint32_t>* keepArcs) {
  static constexpr uint8_t kTags[] = {
      tag::kInteger,   tag::kOctetString,  tag::kNull,           tag::kObjectId,
      tag::kIpAddress, tag::kCounter32,    tag::kGauge32,        tag::kTimeTicks,
      tag::kOpaque,    tag::kNsapAddress,  tag::kCounter64,      tag::kUInteger32,
      tag::kBitString, tag::kNoSuchObject, tag::kNoSuchInstance, tag::kEndOfMibView,
  };
  VarValue value;
  value.tag = kTags[random.below(std::size(kTags))];
  value.value = static_cast<int32_t>(random.next() >> random.below(32));
  value.data = random.next();
  if (value.tag == tag::kOctetString || value.tag == tag::kOpaque ||
      value.tag == tag::kNsapAddress || value.tag == tag::kIpAddress) {
    *keep = randomBytes(random, value.tag == tag::kIpAddress ? 4 : 120);
    value.setBytes(keep->data(), static_cast<int32_t>(keep->size()));
  } else if (value.tag == tag::kObjectId) {
    *keepArcs = randomOid(random, 2);
    value.setBytes(keepArcs->data(), static_cast<int32_t>(keepArcs->size()));
  }
  return value;
}

PduPtr randomPdu(Random& random) {
  static constexpr uint32_t kTypes[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  PduPtr pdu = newPdu(kTypes[random.below(std::size(kTypes))]);
  if (pdu->type == pduType::kTrap) {
    const std::vector<uint32_t> enterprise = randomOid(random, 2);
    pdu->enterprise = std::make_unique<uint32_t[]>(kMaxSubIds);
    std::memcpy(pdu->enterprise.get(), enterprise.data(), enterprise.size() * 4);
    pdu->enterpriseLength = static_cast<int32_t>(enterprise.size());
    pdu->agentAddress.sin_addr.s_addr = random.next();
    pdu->genericTrap = static_cast<int32_t>(random.next());
    pdu->specificTrap = static_cast<int32_t>(random.next() >> random.below(32));
    pdu->timeStamp = random.next();
  } else {
    pdu->requestId = static_cast<int32_t>(random.next());
    pdu->errorStatus = static_cast<int32_t>(random.below(19));
    pdu->errorIndex = static_cast<int32_t>(random.next() >> random.below(32));
  }
  const uint32_t count = random.below(14);
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint32_t> name = randomOid(random, 2);
    Bytes keep;
    std::vector<uint32_t> keepArcs;
    const VarValue value = randomValue(random, &keep, &keepArcs);
    appendBinding(pdu.get(), name.data(), static_cast<int32_t>(name.size()), value);
  }
  return pdu;
}

void expectSamePdu(const Pdu& a, const Pdu& b) {
  ASSERT_EQ(a.type, b.type);
  if (a.type == pduType::kTrap) {
    ASSERT_EQ(a.enterpriseLength, b.enterpriseLength);
    EXPECT_EQ(std::memcmp(a.enterprise.get(), b.enterprise.get(), 4 * a.enterpriseLength), 0);
    EXPECT_EQ(a.agentAddress.sin_addr.s_addr, b.agentAddress.sin_addr.s_addr);
    EXPECT_EQ(a.genericTrap, b.genericTrap);
    EXPECT_EQ(a.specificTrap, b.specificTrap);
    EXPECT_EQ(a.timeStamp, b.timeStamp);
  } else {
    EXPECT_EQ(a.requestId, b.requestId);
    EXPECT_EQ(a.errorStatus, b.errorStatus);
    EXPECT_EQ(a.errorIndex, b.errorIndex);
  }
  const VarBind* x = a.bindings.get();
  const VarBind* y = b.bindings.get();
  for (int index = 1; x != nullptr && y != nullptr; ++index, x = x->next.get(), y = y->next.get()) {
    SCOPED_TRACE(index);
    ASSERT_EQ(x->nameLength, y->nameLength);
    EXPECT_EQ(std::memcmp(x->name.get(), y->name.get(), 4 * x->nameLength), 0);
    ASSERT_EQ(x->tag, y->tag);
    ASSERT_EQ(x->valueLength, y->valueLength);
    ASSERT_EQ(x->valueData == nullptr, y->valueData == nullptr);
    // valueLength counts an OBJECT IDENTIFIER's sub-identifiers, not bytes.
    const int32_t size = x->tag == tag::kObjectId ? 4 * x->valueLength : x->valueLength;
    if (x->valueData && size > 0) {
      EXPECT_EQ(std::memcmp(x->valueData.get(), y->valueData.get(), size), 0);
    }
  }
  EXPECT_EQ(x == nullptr, y == nullptr);
}

const uint8_t kSeedCommunity[] = {'p', 'u', 'b', 'l', 'i', 'c'};

// A Pdu made by appendBinding and the message the encoder made of it.
struct Seed {
  PduPtr pdu;
  int32_t version = 0;
  Bytes message;
};

// Messages that exercise every decoder path: each PDU form and value form.
std::vector<Seed> seeds() {
  Random random;
  std::vector<Seed> seeds;
  while (seeds.size() < 12) {
    PduPtr pdu = randomPdu(random);
    uint8_t out[kMaxMessageSize];
    int32_t length = 400;  // keeps the sweep small
    const auto version = static_cast<int32_t>(seeds.size() % 2);
    if (encodeMessage(*pdu, out, &length, version, kSeedCommunity, 6) == 0) {
      seeds.push_back({std::move(pdu), version, Bytes(out, out + length)});
    }
  }
  return seeds;
}

std::vector<Bytes> seedMessages() {
  std::vector<Bytes> messages;
  for (Seed& seed : seeds()) messages.push_back(std::move(seed.message));
  return messages;
}

// The encoding of `pdu` as a seed's message; empty when it does not encode.
Bytes encodeAsSeed(const Pdu& pdu, int32_t version) {
  uint8_t out[kMaxMessageSize];
  int32_t length = kMaxMessageSize;
  if (encodeMessage(pdu, out, &length, version, kSeedCommunity, 6) != 0) return {};
  return Bytes(out, out + length);
}

TEST(RobustnessTest, EveryTruncationOfAGoodMessageIsUndecodable) {
  for (const Bytes& seed : seedMessages()) {
    SCOPED_TRACE(hexBytes(seed));
    ASSERT_EQ(decodeAndReencode(seed), kDecoded);
    for (size_t size = 0; size < seed.size(); ++size) {
      Bytes cut(seed.begin(), seed.begin() + size);
      EXPECT_EQ(decodeAndReencode(cut), kUndecodable) << "cut to " << size;
      // With the message length made to fit, the cut is met further in.
      if (size < 4) continue;
      cut[2] = static_cast<uint8_t>((size - 4) >> 8);
      cut[3] = static_cast<uint8_t>(size - 4);
      EXPECT_EQ(decodeAndReencode(cut), kUndecodable) << "cut to " << size << ", length fitted";
    }
  }
}

TEST(RobustnessTest, SingleByteMutationsAreDecodedOrRefused) {
  const uint8_t replacements[] = {0x00, 0x01, 0x1F, 0x30, 0x7F, 0x80, 0x81, 0x84, 0x85, 0xFF};
  for (const Bytes& seed : seedMessages()) {
    for (size_t at = 0; at < seed.size(); ++at) {
      for (uint8_t replacement : replacements) {
        Bytes mutated = seed;
        mutated[at] = replacement;
        const int result = decodeAndReencode(mutated);
        EXPECT_TRUE(result == kDecoded || result == kUndecodable || result == kUnsupportedVersion)
            << hexBytes(mutated);
      }
    }
  }
}

TEST(RobustnessTest, RandomAndSplicedDatagramsAreDecodedOrRefused) {
  const std::vector<Bytes> seeds = seedMessages();
  Random random;
  for (int i = 0; i < 20000; ++i) {
    Bytes datagram;
    switch (random.below(3)) {
      case 0:
        datagram = randomBytes(random, 300);
        break;
      case 1: {  // a good message with a few random bytes
        datagram = seeds[random.below(static_cast<uint32_t>(seeds.size()))];
        for (uint32_t n = 1 + random.below(6); n > 0; --n) {
          datagram[random.below(static_cast<uint32_t>(datagram.size()))] =
              static_cast<uint8_t>(random.next());
        }
        break;
      }
      default: {  // a good message with a random run put in or taken out
        datagram = seeds[random.below(static_cast<uint32_t>(seeds.size()))];
        const auto at = datagram.begin() + random.below(static_cast<uint32_t>(datagram.size()));
        if (random.chance(50)) {
          const Bytes run = randomBytes(random, 12);
          datagram.insert(at, run.begin(), run.end());
        } else {
          datagram.erase(at, at + std::min<ptrdiff_t>(1 + random.below(12), datagram.end() - at));
        }
      }
    }
    const int result = decodeAndReencode(datagram);
    EXPECT_TRUE(result == kDecoded || result == kUndecodable || result == kUnsupportedVersion)
        << hexBytes(datagram);
  }
}

// The encoder's own messages come back byte for byte: from the Pdu it was
// given, from the message decoded, and from a copy, or a copy of a copy, of
// either.
TEST(RobustnessTest, DecodingAndCopyingLeaveEveryEncodedByteAsItWas) {
  int objectIdValues = 0;
  for (const Seed& seed : seeds()) {
    SCOPED_TRACE(hexBytes(seed.message));
    for (const VarBind* b = seed.pdu->bindings.get(); b != nullptr; b = b->next.get()) {
      objectIdValues += b->tag == tag::kObjectId;
    }
    PduPtr decoded = newPdu(0);
    uint8_t community[kMaxCommunityLength];
    int32_t communityLength = -1;
    int32_t version = -1;
    ASSERT_EQ(
        decodeMessage(decoded.get(), seed.message.data(), static_cast<int32_t>(seed.message.size()),
                      community, kMaxCommunityLength, &communityLength, &version),
        kDecoded);
    for (const Pdu* source : {seed.pdu.get(), decoded.get()}) {
      SCOPED_TRACE(source == decoded.get() ? "decoded" : "built by appendBinding");
      PduPtr copy = newPdu(0);
      ASSERT_EQ(copyPdu(*source, copy.get()), 0);
      PduPtr copyOfCopy = newPdu(0);
      ASSERT_EQ(copyPdu(*copy, copyOfCopy.get()), 0);
      EXPECT_EQ(hexBytes(encodeAsSeed(*source, version)), hexBytes(seed.message));
      EXPECT_EQ(hexBytes(encodeAsSeed(*copy, version)), hexBytes(seed.message)) << "copy";
      EXPECT_EQ(hexBytes(encodeAsSeed(*copyOfCopy, version)), hexBytes(seed.message))
          << "copy of the copy";
    }
  }
  EXPECT_GT(objectIdValues, 0);  // the seeds carry OBJECT IDENTIFIER values
}

TEST(RobustnessTest, RandomPdusSurviveEncodeAndDecode) {
  Random random;
  int roundTrips = 0;
  for (int i = 0; i < 3000; ++i) {
    PduPtr pdu = randomPdu(random);
    const int32_t version = static_cast<int32_t>(random.below(2));
    const Bytes community = randomBytes(random, kMaxCommunityLength);
    const auto communityLength = static_cast<int32_t>(community.size());

    uint8_t probe[kMaxMessageSize];
    int32_t size = kMaxMessageSize;
    if (encodeMessage(*pdu, probe, &size, version, community.data(), communityLength) != 0) {
      continue;  // too large for one message
    }
    SCOPED_TRACE(hexBytes(probe, size));
    // Exactly its size is enough; one byte less is not.
    auto exact = std::make_unique<uint8_t[]>(size);
    int32_t length = size;
    ASSERT_EQ(encodeMessage(*pdu, exact.get(), &length, version, community.data(), communityLength),
              0);
    ASSERT_EQ(length, size);
    EXPECT_EQ(std::memcmp(exact.get(), probe, size), 0);
    auto small = std::make_unique<uint8_t[]>(size - 1);
    length = size - 1;
    EXPECT_EQ(encodeMessage(*pdu, small.get(), &length, version, community.data(), communityLength),
              -1);

    PduPtr decoded = newPdu(0);
    auto area = std::make_unique<uint8_t[]>(kMaxCommunityLength);
    int32_t decodedCommunity = -1;
    int32_t decodedVersion = -1;
    ASSERT_EQ(decodeMessage(decoded.get(), exact.get(), size, area.get(), kMaxCommunityLength,
                            &decodedCommunity, &decodedVersion),
              kDecoded);
    EXPECT_EQ(decodedVersion, version);
    ASSERT_EQ(decodedCommunity, communityLength);
    EXPECT_EQ(Bytes(area.get(), area.get() + decodedCommunity), community);
    PduPtr copy = newPdu(0);
    ASSERT_EQ(copyPdu(*decoded, copy.get()), 0);
    expectSamePdu(*pdu, *copy);
    ++roundTrips;
  }
  EXPECT_GT(roundTrips, 2000);  // the generator mostly makes Pdus that fit
}

}  // namespace
}  // namespace otnsim
