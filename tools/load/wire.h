// The load generator's own SNMP message code: a minimal encoder for the four
// request PDUs and a strict, bounds-checked decoder for Response-PDUs
// (RFC 1157, RFC 3416; BER of X.690). It is independent of the agent's codec
// so that a fault there cannot hide behind the same fault here.
#pragma once

#include <cstdint>

namespace otnsim::load {

// Responses from other agents may carry names longer than the agent's own
// limit; RFC 2578 allows 128 sub-identifiers.
inline constexpr int32_t kMaxWireSubIds = 128;

struct WireOid {
  uint32_t subIds[kMaxWireSubIds] = {};
  int32_t count = 0;
};

// Parses dotted text ("1.3.6.1.2.1.1.5.0", a leading dot allowed) into *oid.
// Returns false for anything else, or for fewer than two or more than
// kMaxWireSubIds arcs, or a first arc above 2.
[[nodiscard]] bool parseDottedOid(const char* text, WireOid* oid);

// True when `oid` lies strictly inside the subtree `root`.
bool isUnder(const WireOid& root, const WireOid& oid);

// -1, 0 or 1 as a sorts before, equals or sorts after b (unsigned,
// lexicographic, a prefix first).
int compareWireOid(const WireOid& a, const WireOid& b);

// The value of a SetRequest binding: a tag and its BER content bytes.
struct WireValue {
  uint8_t tag = 0x05;
  uint8_t content[128] = {};
  int32_t length = 0;
};

// Parses "i:N" (INTEGER), "s:TEXT" (OCTET STRING), "x:HEX" (OCTET STRING from
// hex digits) or "null". Returns false for anything else or a too-long value.
[[nodiscard]] bool parseWireValue(const char* text, WireValue* value);

// What is constant across the requests of one load.
struct RequestHeader {
  uint8_t pduType = 0xA0;
  int32_t version = 1;  // 0 SNMPv1, 1 SNMPv2c
  const uint8_t* community = nullptr;
  int32_t communityLength = 0;
  int32_t nonRepeaters = 0;    // GetBulk only
  int32_t maxRepetitions = 0;  // GetBulk only
};

// Request-ids are kept in [kFirstRequestId, 0x7FFFFFFF] so that their shortest
// INTEGER form is always four bytes long and can be patched in place.
inline constexpr int32_t kFirstRequestId = 0x01000000;

// Encodes a request with `nameCount` bindings named by `names`, each valued
// NULL, or `value` when it is not null. `requestId` must be at least
// kFirstRequestId. Returns the message length, or -1 when it does not fit
// `capacity`. When requestIdOffset is not null it receives the offset of the
// request-id's four content bytes.
int32_t encodeRequest(const RequestHeader& header, int32_t requestId, const WireOid* names,
                      int32_t nameCount, const WireValue* value, uint8_t* out, int32_t capacity,
                      int32_t* requestIdOffset);

// Writes `requestId` (at least kFirstRequestId) into the four bytes at `at`.
void patchRequestId(uint8_t* at, int32_t requestId);

// One binding of a decoded response; the pointers point into the datagram.
struct BindingView {
  const uint8_t* name = nullptr;  // content bytes of the OBJECT IDENTIFIER
  int32_t nameLength = 0;
  uint8_t valueTag = 0;
  const uint8_t* value = nullptr;  // content bytes of the value
  int32_t valueLength = 0;
};

inline constexpr int32_t kMaxViewBindings = 256;

struct ResponseView {
  int32_t version = 0;
  const uint8_t* community = nullptr;
  int32_t communityLength = 0;
  uint8_t pduType = 0;
  int32_t requestId = 0;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  int32_t bindingCount = 0;  // all bindings; only the first kMaxViewBindings are stored
  BindingView bindings[kMaxViewBindings];
};

// Decodes a whole message. Every length must lie inside its container and the
// datagram, every tag where one is fixed must be right, every name must be a
// valid OBJECT IDENTIFIER of at most kMaxWireSubIds arcs, and nothing may
// follow the message. Returns false for anything else; *view is then of no
// use. The views stay valid as long as the datagram.
[[nodiscard]] bool decodeResponse(const uint8_t* datagram, int32_t length, ResponseView* view);

// Decodes OBJECT IDENTIFIER content bytes into *oid (X.690 8.19).
[[nodiscard]] bool decodeOidContent(const uint8_t* content, int32_t length, WireOid* oid);

}  // namespace otnsim::load
