// SNMP messages as the end-to-end tests write and read them: plain values
// turned into datagrams with the project's codec, and hand-made BER for the
// datagrams the codec would refuse to produce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "udp_socket.h"

namespace otnsim::e2e {

using OidArcs = std::vector<uint32_t>;

// "1.3.6.1.2.1.1.5.0" (a leading dot is allowed) to arcs; {} when malformed.
OidArcs parseOid(const std::string& text);
// Arcs to "1.3.6.1.2.1.1.5.0".
std::string oidText(const OidArcs& arcs);

// One binding. `number` serves the integer types, `text` the byte strings
// (OCTET STRING, IpAddress, Opaque), `oid` OBJECT IDENTIFIER values.
struct Binding {
  OidArcs name;
  uint8_t tag = 0x05;  // NULL
  int64_t number = 0;
  std::string text;
  OidArcs oid;
};

Binding nullBinding(const std::string& name);
Binding integerBinding(const std::string& name, int32_t value);
Binding stringBinding(const std::string& name, const std::string& bytes);

struct Message {
  int32_t version = 1;  // 0 SNMPv1, 1 SNMPv2c
  std::string community;
  uint32_t type = 0xA0;
  int32_t requestId = 0;
  int32_t errorStatus = 0;  // non-repeaters in a GetBulkRequest
  int32_t errorIndex = 0;   // max-repetitions in a GetBulkRequest
  std::vector<Binding> bindings;
};

// The datagram of `message`, made by encodeMessage; {} when it refuses.
Bytes encode(const Message& message);
// The message in `bytes`, read by decodeMessage; nothing when undecodable.
std::optional<Message> decode(const Bytes& bytes);

// Hand-made BER (X.690 definite lengths) for datagrams outside the codec's
// range.
namespace ber {
Bytes tlv(uint8_t tag, const Bytes& content);
Bytes integer(int64_t value, uint8_t tag = 0x02);
Bytes octets(const std::string& text, uint8_t tag = 0x04);
Bytes objectId(const std::string& dotted);
Bytes join(std::initializer_list<Bytes> parts);
}  // namespace ber

// The hexadecimal form of `bytes` ("30 0C 02 ..."), for traces.
std::string hexBytes(const Bytes& bytes);
std::string hexBytes(const std::string& bytes);

}  // namespace otnsim::e2e
