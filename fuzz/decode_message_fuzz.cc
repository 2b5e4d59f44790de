// decodeMessage on arbitrary bytes, as the receive loop hands them over (at
// most one message's worth). A decoded message is also pushed through the
// paths a request takes afterwards: copyPdu (the Set operation's response)
// and encodeMessage (the response), and what encodes must decode again to the
// same header and bindings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/message.h"
#include "codec/pdu.h"
#include "codec/tags.h"

namespace {

using namespace otnsim;

[[noreturn]] void fail(const char* what) {
  // Reported by libFuzzer as a crash, with the input that caused it.
  __builtin_printf("invariant broken: %s\n", what);
  std::abort();
}

// Values the decoder reads and the encoder writes back byte for byte. The
// others (NULL, the exceptions, BIT STRING) keep only their tag by design.
bool valueRoundTrips(uint8_t tag) {
  switch (tag) {
    case tag::kInteger:
    case tag::kOctetString:
    case tag::kIpAddress:
    case tag::kOpaque:
    case tag::kNsapAddress:
    case tag::kCounter32:
    case tag::kGauge32:
    case tag::kTimeTicks:
    case tag::kUInteger32:
    case tag::kCounter64:
      return true;
    default:
      return false;
  }
}

void compareBindings(const Pdu& first, const Pdu& second) {
  const VarBind* a = first.bindings.get();
  const VarBind* b = second.bindings.get();
  for (; a != nullptr && b != nullptr; a = a->next.get(), b = b->next.get()) {
    if (a->tag != b->tag) fail("binding tag changed");
    // One arc is written as 0.0 (06 01 00), so only names of two or more
    // arcs come back as they were.
    if (a->nameLength >= 2 &&
        (a->nameLength != b->nameLength ||
         std::memcmp(a->name.get(), b->name.get(), sizeof(uint32_t) * a->nameLength) != 0)) {
      fail("binding name changed");
    }
    if (valueRoundTrips(a->tag) &&
        (a->valueLength != b->valueLength ||
         (a->valueLength > 0 &&
          std::memcmp(a->valueData.get(), b->valueData.get(), a->valueLength) != 0))) {
      fail("binding value changed");
    }
  }
  if (a != nullptr || b != nullptr) fail("binding count changed");
}

void compareTrapFields(const Pdu& first, const Pdu& second) {
  if (first.genericTrap != second.genericTrap || first.specificTrap != second.specificTrap ||
      first.timeStamp != second.timeStamp ||
      first.agentAddress.sin_addr.s_addr != second.agentAddress.sin_addr.s_addr) {
    fail("Trap-PDU fields changed");
  }
  if (first.enterpriseLength >= 2 &&
      (first.enterpriseLength != second.enterpriseLength ||
       std::memcmp(first.enterprise.get(), second.enterprise.get(),
                   sizeof(uint32_t) * first.enterpriseLength) != 0)) {
    fail("enterprise changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The receive call cuts a longer datagram to the buffer's 1500 bytes; keep
  // the copy exactly that long so a read past it is caught.
  std::vector<uint8_t> datagram(data, data + std::min<size_t>(size, kMaxMessageSize));
  PduPtr request = newPdu(0);
  uint8_t community[kMaxCommunityLength + 1];
  int32_t communityLength = -1;
  int32_t version = -1;
  const int result =
      decodeMessage(request.get(), datagram.data(), static_cast<int32_t>(datagram.size()),
                    community, kMaxCommunityLength, &communityLength, &version);
  if (result != kDecoded) {
    if (result != kUndecodable && result != kUnsupportedVersion) fail("unknown decode result");
    return 0;
  }
  if (communityLength < 0 || communityLength > kMaxCommunityLength) fail("community length");
  if (version != 0 && version != 1) fail("version");

  PduPtr copy = newPdu(0);
  (void)copyPdu(*request, copy.get());
  uint8_t encoded[kMaxMessageSize];
  int32_t encodedLength = kMaxMessageSize;
  if (encodeMessage(*copy, encoded, &encodedLength, version, community, communityLength) != 0) {
    if (encodedLength != kMaxMessageSize) fail("failed encode changed the length");
    return 0;
  }
  if (encodedLength <= 0 || encodedLength > kMaxMessageSize) fail("encoded length");

  PduPtr again = newPdu(0);
  uint8_t communityAgain[kMaxCommunityLength + 1];
  int32_t communityAgainLength = -1;
  int32_t versionAgain = -1;
  if (decodeMessage(again.get(), encoded, encodedLength, communityAgain, kMaxCommunityLength,
                    &communityAgainLength, &versionAgain) != kDecoded) {
    fail("an encoded message does not decode");
  }
  if (versionAgain != version || communityAgainLength != communityLength ||
      std::memcmp(community, communityAgain, communityLength) != 0) {
    fail("version or community changed");
  }
  if (again->type != (request->type & 0xFF) || again->requestId != request->requestId ||
      again->errorStatus != request->errorStatus || again->errorIndex != request->errorIndex) {
    fail("PDU header changed");
  }
  if (request->type == pduType::kTrap) compareTrapFields(*request, *again);
  compareBindings(*request, *again);
  return 0;
}
