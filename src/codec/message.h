// SNMPv1 (RFC 1157) and SNMPv2c (RFC 1901, RFC 3416) messages:
//   SEQUENCE { version INTEGER, community OCTET STRING, pdu }
#pragma once

#include <cstdint>

#include "codec/pdu.h"

namespace otnsim {

// Results of decodeMessage.
inline constexpr int kDecoded = 0;
inline constexpr int kUndecodable = -1;
inline constexpr int kUnsupportedVersion = -2;

// Decodes `length` bytes at `datagram` into `pdu` (fresh from newPdu). The
// community goes into `community` (capacity `communityCapacity`, at most 256
// is honoured), its length into *communityLength; the version (0 or 1) into
// *version. Bytes after the message are ignored, and so is anything past
// kMaxMessageSize bytes (a longer message is undecodable). Returns kDecoded,
// kUndecodable, or kUnsupportedVersion for a readable header whose version is
// neither 0 nor 1. After kUndecodable the Pdu may hold part of the bindings.
[[nodiscard]] int decodeMessage(Pdu* pdu, const uint8_t* datagram, int32_t length,
                                uint8_t* community, int32_t communityCapacity,
                                int32_t* communityLength, int32_t* version);

// Encodes `pdu` as a complete message into `buffer`. *length holds the
// capacity on entry (at most kMaxMessageSize is used) and the message length
// on success; on failure it is left as it was, and the buffer's first
// *length bytes hold nothing of use. `version` is 0 or 1 and the
// community shorter than 128 bytes. Returns 0, or -1 when the message does not
// fit, a binding carries a tag the encoder does not know or lacks the bytes its
// tag needs, or the version or community is outside those limits.
[[nodiscard]] int encodeMessage(const Pdu& pdu, uint8_t* buffer, int32_t* length, int32_t version,
                                const uint8_t* community, int32_t communityLength);

}  // namespace otnsim
