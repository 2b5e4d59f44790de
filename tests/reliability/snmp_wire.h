// A small SNMPv1/v2c message writer and reader of the reliability harness.
//
// It is written apart from src/codec on purpose: the harness must be able to
// tell the agent's codec wrong, so it shares none of its code. It writes
// plain BER (shortest lengths, RFC 1157 / RFC 3416 layout) and reads what an
// agent answers, refusing anything that is not well formed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace otnsim::reliability {

using Bytes = std::vector<uint8_t>;
using OidArcs = std::vector<uint32_t>;

// BER identifier bytes the harness writes or expects.
namespace wire {
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kObjectId = 0x06;
inline constexpr uint8_t kSequence = 0x30;
inline constexpr uint8_t kIpAddress = 0x40;
inline constexpr uint8_t kCounter32 = 0x41;
inline constexpr uint8_t kGauge32 = 0x42;
inline constexpr uint8_t kTimeTicks = 0x43;
inline constexpr uint8_t kOpaque = 0x44;
inline constexpr uint8_t kCounter64 = 0x46;
inline constexpr uint8_t kNoSuchObject = 0x80;
inline constexpr uint8_t kNoSuchInstance = 0x81;
inline constexpr uint8_t kEndOfMibView = 0x82;
inline constexpr uint8_t kGet = 0xA0;
inline constexpr uint8_t kGetNext = 0xA1;
inline constexpr uint8_t kResponse = 0xA2;
inline constexpr uint8_t kSet = 0xA3;
inline constexpr uint8_t kGetBulk = 0xA5;
inline constexpr uint8_t kSnmpV2Trap = 0xA7;
}  // namespace wire

// One variable binding: `value` is the content of the value item as it
// travels (big-endian integer bytes, string bytes, encoded sub-identifiers).
struct WireBinding {
  OidArcs name;
  uint8_t tag = wire::kNull;
  Bytes value;
};

// A message. For GetBulk, `errorStatus` and `errorIndex` carry non-repeaters
// and max-repetitions.
struct WireMessage {
  int32_t version = 1;
  std::string community;
  uint8_t pduType = wire::kGet;
  int32_t requestId = 0;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  std::vector<WireBinding> bindings;
};

// "1.3.6.1.2.1.1.5.0" -> arcs. Returns an empty list for malformed text.
OidArcs parseOidText(std::string_view text);
std::string oidText(const OidArcs& arcs);

// Bindings by value kind.
WireBinding nullBinding(const OidArcs& name);
WireBinding integerBinding(const OidArcs& name, int32_t value);
WireBinding stringBinding(const OidArcs& name, std::string_view value);
WireBinding oidBinding(const OidArcs& name, const OidArcs& value);

// The encoded message. Never fails: the harness only writes what it means to.
Bytes encodeMessage(const WireMessage& message);

// Reads a whole message (no trailing bytes) into *message. Returns false for
// anything that is not a well-formed SNMPv1/v2c message.
bool decodeMessage(const uint8_t* bytes, size_t length, WireMessage* message);

// The value of an INTEGER (signed) or of an unsigned application type.
// Returns false when the content is empty or longer than 9 bytes.
bool integerValue(const WireBinding& binding, int64_t* value);

// The arcs of an OBJECT IDENTIFIER value; empty when malformed.
OidArcs oidValue(const WireBinding& binding);

// Renders bytes as lower-case hex without separators ("0a1b").
std::string hexText(const uint8_t* bytes, size_t length);
inline std::string hexText(const Bytes& bytes) {
  return hexText(bytes.data(), bytes.size());
}

}  // namespace otnsim::reliability
