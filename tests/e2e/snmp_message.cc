/*
 * Converts plain Message values to SNMP datagrams and back. On the way out each Binding becomes a
 * codec VarValue on a PDU that encodeMessage serialises; on the way in decodeMessage fills a PDU
 * whose linked list of bindings is copied back into plain values. In both directions the tag
 * decides which Binding member carries the value, so a value put in the wrong member is ignored.
 * The ber functions bypass the codec: each returns finished bytes, which callers nest by passing
 * them to join and then tlv.
 */
#include "snmp_message.h"

#include <cstdio>
#include <cstring>

#include "codec/message.h"
#include "codec/pdu.h"
#include "codec/tags.h"

namespace otnsim::e2e {

// An empty result stands for empty text as well as for malformed text such as "1..3", so callers
// cannot tell the two apart.
OidArcs parseOid(const std::string& text) {
  OidArcs arcs;
  size_t at = (!text.empty() && text[0] == '.') ? 1 : 0;
  while (at < text.size()) {
    size_t end = text.find('.', at);
    if (end == std::string::npos) end = text.size();
    if (end == at) return {};
    uint64_t arc = 0;
    for (size_t i = at; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return {};
      arc = arc * 10 + static_cast<uint64_t>(text[i] - '0');
      // Checking after each digit keeps arc below 2^32 before the next multiplication, so the
      // 64-bit sum cannot wrap. 4294967295 is accepted, 4294967296 is not.
      if (arc > 0xFFFFFFFFu) return {};
    }
    arcs.push_back(static_cast<uint32_t>(arc));
    at = end + 1;
    // For "1.3." the last dot is at 3 and the size is 4. Without this test the loop would simply
    // end and accept {1, 3}.
    if (end + 1 == text.size()) return {};  // trailing dot
  }
  return arcs;
}

std::string oidText(const OidArcs& arcs) {
  std::string text;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(arcs[i]);
  }
  return text;
}

// The tag keeps its NULL default, which the typed builders below overwrite. A malformed name gives
// a binding with an empty name, not an error.
Binding nullBinding(const std::string& name) {
  Binding binding;
  binding.name = parseOid(name);
  return binding;
}

Binding integerBinding(const std::string& name, int32_t value) {
  Binding binding = nullBinding(name);
  binding.tag = tag::kInteger;
  binding.number = value;
  return binding;
}

Binding stringBinding(const std::string& name, const std::string& bytes) {
  Binding binding = nullBinding(name);
  binding.tag = tag::kOctetString;
  binding.text = bytes;
  return binding;
}

Bytes encode(const Message& message) {
  PduPtr pdu = newPdu(message.type);
  pdu->requestId = message.requestId;
  pdu->errorStatus = message.errorStatus;
  pdu->errorIndex = message.errorIndex;
  for (const Binding& binding : message.bindings) {
    VarValue value;
    value.tag = binding.tag;
    switch (binding.tag) {
      case tag::kOctetString:
      case tag::kIpAddress:
      case tag::kOpaque:
        value.setBytes(binding.text.data(), static_cast<int32_t>(binding.text.size()));
        break;
      case tag::kObjectId:
        // This length counts arcs of four bytes each, whereas for the byte strings above it counts
        // bytes.
        value.setBytes(binding.oid.data(), static_cast<int32_t>(binding.oid.size()));
        break;
      default:
        // Keeps the low 32 bits: an unsigned 4294967295 is handed over as -1, which has the same
        // bit pattern.
        value.value = static_cast<int32_t>(binding.number);
        break;
    }
    appendBinding(pdu.get(), binding.name.data(), static_cast<int32_t>(binding.name.size()), value);
  }
  Bytes buffer(kMaxMessageSize);
  // Goes in as the capacity of the buffer and comes back as the size written, to which the buffer
  // is then cut.
  int32_t length = kMaxMessageSize;
  const auto* community = reinterpret_cast<const uint8_t*>(message.community.data());
  if (encodeMessage(*pdu, buffer.data(), &length, message.version, community,
                    static_cast<int32_t>(message.community.size())) != 0) {
    return {};
  }
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

std::optional<Message> decode(const Bytes& bytes) {
  PduPtr pdu = newPdu(0);
  uint8_t community[256] = {};
  int32_t communityLength = 0;
  Message message;
  if (decodeMessage(pdu.get(), bytes.data(), static_cast<int32_t>(bytes.size()), community,
                    sizeof community, &communityLength, &message.version) != kDecoded) {
    return std::nullopt;
  }
  message.community.assign(reinterpret_cast<const char*>(community),
                           static_cast<size_t>(communityLength));
  message.type = pdu->type;
  message.requestId = pdu->requestId;
  message.errorStatus = pdu->errorStatus;
  message.errorIndex = pdu->errorIndex;
  for (const VarBind* item = pdu->bindings.get(); item != nullptr; item = item->next.get()) {
    Binding binding;
    binding.name.assign(item->name.get(), item->name.get() + item->nameLength);
    binding.tag = item->tag;
    const uint8_t* data = item->valueData.get();
    switch (item->tag) {
      case tag::kInteger:
      case tag::kCounter32:
      case tag::kGauge32:
      case tag::kTimeTicks:
      case tag::kUInteger32:
        // Any other length, or no data, leaves number at 0 instead of reading past the value.
        if (data != nullptr && item->valueLength == 4) {
          uint32_t word = 0;
          std::memcpy(&word, data, 4);
          // Only INTEGER is signed: the word 0xFFFFFFFF becomes -1 under that tag and 4294967295
          // under Counter32 and the others.
          binding.number = item->tag == tag::kInteger
                               ? static_cast<int64_t>(static_cast<int32_t>(word))
                               : static_cast<int64_t>(word);
        }
        break;
      case tag::kObjectId:
        // The decoder keeps an OBJECT IDENTIFIER as valueLength sub-identifiers.
        if (data != nullptr) {
          const auto* arcs = reinterpret_cast<const uint32_t*>(data);
          binding.oid.assign(arcs, arcs + item->valueLength);
        }
        break;
      // Every tag not listed above ends up here, so unknown types keep their raw bytes in text.
      default:
        if (data != nullptr) {
          binding.text.assign(reinterpret_cast<const char*>(data),
                              static_cast<size_t>(item->valueLength));
        }
        break;
    }
    message.bindings.push_back(std::move(binding));
  }
  return message;
}

namespace ber {

// Uses the shortest length form: 5 bytes give 05, 200 give 81 C8, 300 give 82 01 2C. Two length
// bytes are the most it writes, so content must stay within 65535 bytes.
Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  size_t size = content.size();
  if (size < 0x80) {
    out.push_back(static_cast<uint8_t>(size));
  } else if (size < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(size));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(size));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Writes all eight bytes, highest first, then trims. 128 ends as 00 80, since dropping the 00
// would make it negative; -1 ends as FF, and 0 keeps its one 00 byte.
Bytes integer(int64_t value, uint8_t tag) {
  Bytes content;
  for (int shift = 56; shift >= 0; shift -= 8)
    content.push_back(static_cast<uint8_t>(value >> shift));
  // Shortest two's-complement form: drop a leading byte that only repeats the sign.
  while (content.size() > 1 && ((content[0] == 0x00 && (content[1] & 0x80) == 0) ||
                                (content[0] == 0xFF && (content[1] & 0x80) != 0))) {
    content.erase(content.begin());
  }
  return tlv(tag, content);
}

Bytes octets(const std::string& text, uint8_t tag) {
  return tlv(tag, Bytes(text.begin(), text.end()));
}

Bytes objectId(const std::string& dotted) {
  OidArcs arcs = parseOid(dotted);
  Bytes content;
  // With fewer than two arcs, which includes malformed text, the content stays empty and the
  // result is 06 00.
  if (arcs.size() >= 2) {
    // BER folds the first two arcs into one number, so 1.3 becomes 43 (2B) and the loop starts at
    // index 1.
    arcs[1] += arcs[0] * 40;
    for (size_t i = 1; i < arcs.size(); ++i) {
      uint32_t arc = arcs[i];
      // Base 128, built from the last group forwards; every group but the last has its top bit
      // set. 7431 is 58 x 128 + 7 and becomes BA 07.
      Bytes groups{static_cast<uint8_t>(arc & 0x7F)};
      for (arc >>= 7; arc != 0; arc >>= 7) {
        groups.insert(groups.begin(), static_cast<uint8_t>(0x80 | (arc & 0x7F)));
      }
      content.insert(content.end(), groups.begin(), groups.end());
    }
  }
  return tlv(0x06, content);
}

// Adds no header of its own; a SEQUENCE is tlv(0x30, join({...})).
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace ber

std::string hexBytes(const Bytes& bytes) {
  std::string text;
  // Room for a space, two digits and the terminating null.
  char cell[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(cell, sizeof cell, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += cell;
  }
  return text;
}

std::string hexBytes(const std::string& bytes) {
  return hexBytes(Bytes(bytes.begin(), bytes.end()));
}

}  // namespace otnsim::e2e
