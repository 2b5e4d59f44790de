#include "codec/message.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/ber.h"
#include "codec/tags.h"

namespace otnsim {
namespace {

// The decoder never keeps a longer community, whatever the caller offers.
constexpr int32_t kMaxDecodedCommunity = 256;
// The encoder writes the community length in one byte.
constexpr int32_t kMaxEncodedCommunity = 127;

bool isNumber32(uint8_t t) {
  return t == tag::kCounter32 || t == tag::kGauge32 || t == tag::kTimeTicks ||
         t == tag::kUInteger32;
}

bool isByteString(uint8_t t) {
  return t == tag::kOctetString || t == tag::kIpAddress || t == tag::kOpaque ||
         t == tag::kNsapAddress;
}

bool isEmptyValue(uint8_t t) {
  return t == tag::kNull || t == tag::kNoSuchObject || t == tag::kNoSuchInstance ||
         t == tag::kEndOfMibView;
}

uint32_t word(const uint8_t* bytes, int32_t index) {
  uint32_t value;
  std::memcpy(&value, bytes + 4 * index, 4);
  return value;
}

// Decodes the value item at `item` (exactly `itemLength` bytes, header
// included) into the binding's own storage. Tags without a decoded form keep
// the declared content length and get no bytes.
bool decodeValue(VarBind* binding, const uint8_t* item, int32_t itemLength) {
  int32_t remaining = itemLength;
  uint8_t t = 0;
  const uint8_t bindingTag = binding->tag;
  if (bindingTag == tag::kInteger) {
    int32_t value = 0;
    if (parseInt(item, &remaining, &t, &value, 4) == nullptr) return false;
    std::memcpy(binding->valueData.reset(4, false), &value, 4);
    binding->valueLength = 4;
  } else if (isNumber32(bindingTag)) {
    uint32_t value = 0;
    if (parseUnsigned(item, &remaining, &t, &value, 4) == nullptr) return false;
    std::memcpy(binding->valueData.reset(4, false), &value, 4);
    binding->valueLength = 4;
  } else if (bindingTag == tag::kCounter64) {
    uint32_t words[2] = {0, 0};
    if (parseUnsigned64(item, &remaining, &t, &words[0], &words[1], 8) == nullptr) return false;
    std::memcpy(binding->valueData.reset(8, false), words, 8);
    binding->valueLength = 8;
  } else if (isByteString(bindingTag)) {
    int32_t length = binding->valueLength;
    uint8_t* bytes = binding->valueData.reset(length, false);
    if (parseString(item, &remaining, &t, bytes, &length) == nullptr) {
      binding->valueData.reset();
      return false;
    }
    binding->valueLength = length;
  } else if (bindingTag == tag::kObjectId) {
    // Room for kMaxSubIds whatever the count, as appendBinding gives.
    auto* subIds =
        reinterpret_cast<uint32_t*>(binding->valueData.reset(sizeof(uint32_t) * kMaxSubIds, true));
    int32_t count = kMaxSubIds;
    if (parseOid(item, &remaining, &t, subIds, &count) == nullptr) {
      binding->valueData.reset();
      return false;
    }
    binding->valueLength = count;  // a count of sub-identifiers, not bytes
  }
  return true;
}

// Reads the variable-bindings list (its header at `cursor`, within
// `remaining` bytes) into the end of pdu's binding list.
bool decodeBindings(Pdu* pdu, const uint8_t* cursor, int32_t remaining) {
  uint8_t t = 0;
  cursor = parseHeader(cursor, &remaining, &t);
  if (cursor == nullptr || t != tag::kSequence) return false;

  std::unique_ptr<VarBind>* slot = &pdu->bindings;
  while (*slot) slot = &(*slot)->next;
  while (remaining > 0) {
    *slot = std::make_unique<VarBind>();
    VarBind* binding = slot->get();
    slot = &binding->next;

    int32_t inBinding = remaining;
    const uint8_t* p = parseHeader(cursor, &inBinding, &t);
    if (p == nullptr || t != tag::kSequence) return false;

    // The name is parsed into the binding's own array; its length is set
    // only once the value's header has been read.
    int32_t nameLength = kMaxSubIds;
    p = parseOid(p, &inBinding, &t, binding->name.get(), &nameLength);
    if (p == nullptr || t != tag::kObjectId) return false;

    const uint8_t* valueItem = p;
    int32_t valueLength = inBinding;
    const uint8_t* valueContent = parseHeader(p, &valueLength, &t);
    if (valueContent == nullptr) return false;
    const uint8_t* valueEnd = valueContent + valueLength;
    binding->tag = t;
    binding->valueLength = valueLength;

    // The next binding starts right after this value, even where the
    // binding's own length covers more.
    remaining -= static_cast<int32_t>(valueEnd - cursor);
    cursor = valueEnd;

    binding->nameLength = nameLength;

    if (!decodeValue(binding, valueItem, static_cast<int32_t>(valueEnd - valueItem))) return false;
  }
  return true;
}

// Reads the Trap-PDU fields (RFC 1157) that stand before its bindings.
const uint8_t* decodeTrapFields(Pdu* pdu, const uint8_t* cursor, int32_t* remaining) {
  uint8_t t = 0;
  uint32_t enterprise[kMaxSubIds] = {};
  int32_t enterpriseLength = kMaxSubIds;
  cursor = parseOid(cursor, remaining, &t, enterprise, &enterpriseLength);
  if (cursor == nullptr) return nullptr;
  pdu->enterprise = std::make_unique<uint32_t[]>(kMaxSubIds);
  std::memcpy(pdu->enterprise.get(), enterprise, sizeof enterprise);
  pdu->enterpriseLength = enterpriseLength;

  uint8_t address[4] = {};
  int32_t addressLength = 4;
  cursor = parseString(cursor, remaining, &t, address, &addressLength);
  if (cursor == nullptr) return nullptr;
  std::memcpy(&pdu->agentAddress.sin_addr, address, 4);

  int32_t timeStamp = 0;
  cursor = parseInt(cursor, remaining, &t, &pdu->genericTrap, 4);
  if (cursor != nullptr) cursor = parseInt(cursor, remaining, &t, &pdu->specificTrap, 4);
  if (cursor != nullptr) cursor = parseInt(cursor, remaining, &t, &timeStamp, 4);
  pdu->timeStamp = static_cast<uint32_t>(timeStamp);
  return cursor;
}

}  // namespace

int decodeMessage(Pdu* pdu, const uint8_t* datagram, int32_t length, uint8_t* community,
                  int32_t communityCapacity, int32_t* communityLength, int32_t* version) {
  if (pdu == nullptr || datagram == nullptr || length <= 0) return kUndecodable;
  int32_t remaining = std::min(length, kMaxMessageSize);
  uint8_t t = 0;

  const uint8_t* cursor = parseHeader(datagram, &remaining, &t);
  if (cursor == nullptr || t != tag::kSequence) return kUndecodable;

  int32_t messageVersion = 0;
  cursor = parseInt(cursor, &remaining, &t, &messageVersion, 4);
  if (cursor == nullptr) return kUndecodable;

  int32_t received = std::clamp(communityCapacity, 0, kMaxDecodedCommunity);
  if (community == nullptr) received = 0;
  cursor = parseString(cursor, &remaining, &t, community, &received);
  if (cursor == nullptr) return kUndecodable;
  if (communityLength != nullptr) *communityLength = received;

  if (messageVersion != 0 && messageVersion != 1) return kUnsupportedVersion;
  if (version != nullptr) *version = messageVersion;

  cursor = parseHeader(cursor, &remaining, &t);
  if (cursor == nullptr) return kUndecodable;
  pdu->type = t;

  if (pdu->type == pduType::kTrap) {
    cursor = decodeTrapFields(pdu, cursor, &remaining);
  } else {
    cursor = parseInt(cursor, &remaining, &t, &pdu->requestId, 4);
    if (cursor != nullptr) cursor = parseInt(cursor, &remaining, &t, &pdu->errorStatus, 4);
    if (cursor != nullptr) cursor = parseInt(cursor, &remaining, &t, &pdu->errorIndex, 4);
  }
  if (cursor == nullptr) return kUndecodable;

  return decodeBindings(pdu, cursor, remaining) ? kDecoded : kUndecodable;
}

namespace {

// Writes one binding's value by its tag; nullptr when the tag has no encoded
// form or the binding lacks the bytes its tag needs.
uint8_t* encodeValue(const VarBind& binding, uint8_t* cursor, int32_t* room) {
  const uint8_t t = binding.tag;
  const uint8_t* bytes = binding.valueData.get();
  if (isEmptyValue(t)) return buildNull(cursor, room, t);
  if (t == tag::kInteger || isNumber32(t)) {
    if (bytes == nullptr || binding.valueLength < 4) return nullptr;
    const uint32_t value = word(bytes, 0);
    if (t == tag::kInteger) return buildInt(cursor, room, t, static_cast<int32_t>(value), 4);
    return buildUnsigned(cursor, room, t, value, 4);
  }
  if (t == tag::kCounter64) {
    if (bytes == nullptr || binding.valueLength < 8) return nullptr;
    return buildUnsigned64(cursor, room, t, word(bytes, 0), word(bytes, 1), 8);
  }
  if (t == tag::kBitString || isByteString(t)) {
    if (binding.valueLength > 0 && bytes == nullptr) return nullptr;
    return buildString(cursor, room, t, bytes, binding.valueLength);
  }
  if (t == tag::kObjectId) {
    const int32_t count = std::clamp(binding.valueLength, 0, kMaxSubIds);
    uint32_t subIds[kMaxSubIds] = {};
    if (count > 0) {
      if (bytes == nullptr) return nullptr;
      std::memcpy(subIds, bytes, sizeof(uint32_t) * count);
    }
    return buildOid(cursor, room, t, subIds, count);
  }
  return nullptr;
}

// Writes the bindings, each under a fixed four-byte SEQUENCE header, and
// returns the end of what was written.
uint8_t* encodeBindings(const Pdu& pdu, uint8_t* cursor, int32_t* room) {
  // The names written so far stay in place behind the cursor.
  OidMemo names;
  for (const VarBind* b = pdu.bindings.get(); b != nullptr; b = b->next.get()) {
    // Reserve the four-byte form now; the length is known only after the
    // name and value are written.
    uint8_t* header = cursor;
    int32_t headerRoom = 4;
    if (*room < 4) return nullptr;
    cursor += 4;
    *room -= 4;
    uint8_t* content = cursor;
    cursor = buildOid(cursor, room, tag::kObjectId, b->name.get(), b->nameLength, &names);
    if (cursor != nullptr) cursor = encodeValue(*b, cursor, room);
    if (cursor == nullptr) return nullptr;
    if (buildSequenceHeader(header, &headerRoom, tag::kSequence,
                            static_cast<int32_t>(cursor - content)) == nullptr) {
      return nullptr;
    }
  }
  return cursor;
}

// Writes the fields that stand before the bindings: request-id, error-status
// and error-index, or the Trap-PDU fields (RFC 1157).
uint8_t* encodePduFields(const Pdu& pdu, uint8_t* cursor, int32_t* room) {
  if (pdu.type != pduType::kTrap) {
    cursor = buildInt(cursor, room, tag::kInteger, pdu.requestId, 4);
    if (cursor != nullptr) cursor = buildInt(cursor, room, tag::kInteger, pdu.errorStatus, 4);
    if (cursor != nullptr) cursor = buildInt(cursor, room, tag::kInteger, pdu.errorIndex, 4);
    return cursor;
  }
  const int32_t enterpriseLength = pdu.enterprise ? pdu.enterpriseLength : 0;
  cursor = buildOid(cursor, room, tag::kObjectId, pdu.enterprise.get(), enterpriseLength);
  uint8_t address[4];
  std::memcpy(address, &pdu.agentAddress.sin_addr, 4);
  if (cursor != nullptr) cursor = buildString(cursor, room, tag::kIpAddress, address, 4);
  if (cursor != nullptr) cursor = buildInt(cursor, room, tag::kInteger, pdu.genericTrap, 4);
  if (cursor != nullptr) cursor = buildInt(cursor, room, tag::kInteger, pdu.specificTrap, 4);
  if (cursor != nullptr) {
    cursor = buildInt(cursor, room, tag::kTimeTicks, static_cast<int32_t>(pdu.timeStamp), 4);
  }
  return cursor;
}

int32_t headerSize(int32_t contentLength) {
  return 1 + (contentLength < 0x80 ? 1 : contentLength <= 0xFF ? 2 : 3);
}

}  // namespace

// Layout written, inside out (RFC 1157, RFC 3416):
//
//   30 82 LL LL                      message, fixed header
//     02 01 VV                       version
//     04 NN <community>              community, one length byte
//     <type> L..                     PDU, shortest header
//       02 .. / 02 .. / 02 ..        request-id, error-status, error-index
//                                    (Trap-PDU: enterprise, agent-addr,
//                                    generic, specific, time-stamp)
//       30 L..                       variable-bindings, shortest header
//         30 82 LL LL 06 .. <value>  each binding, fixed header
int encodeMessage(const Pdu& pdu, uint8_t* buffer, int32_t* length, int32_t version,
                  const uint8_t* community, int32_t communityLength) {
  if (buffer == nullptr || length == nullptr) return -1;
  if (version != 0 && version != 1) return -1;
  if (communityLength < 0 || communityLength > kMaxEncodedCommunity) return -1;
  if (communityLength > 0 && community == nullptr) return -1;
  const int32_t capacity = std::min(*length, kMaxMessageSize);
  if (capacity <= 0) return -1;

  // The Trap-PDU fields take at most 159 + 6 + 3 * 6 bytes.
  uint8_t fields[200];
  int32_t fieldsRoom = sizeof fields;
  const uint8_t* fieldsEnd = encodePduFields(pdu, fields, &fieldsRoom);
  if (fieldsEnd == nullptr) return -1;
  const int32_t fieldsLength = static_cast<int32_t>(fieldsEnd - fields);

  // The bindings go straight into the output, behind room for the longest
  // headers that precede them (both variable lengths in the 82 LL LL form, as
  // any response over 255 bytes has), and move down only when the headers come
  // out shorter. Should they not fit there, or fail, they are encoded aside
  // with the whole message size as room, which decides as before.
  const int32_t longestPrefix = 4 + 3 + 2 + communityLength + 4 + fieldsLength + 4;
  uint8_t* const inPlace = buffer + longestPrefix;
  int32_t inPlaceRoom = capacity - longestPrefix;
  const uint8_t* bindings = inPlace;
  const uint8_t* bindingsEnd =
      inPlaceRoom > 0 ? encodeBindings(pdu, inPlace, &inPlaceRoom) : nullptr;
  uint8_t work[kMaxMessageSize];
  if (bindingsEnd == nullptr) {
    int32_t workRoom = kMaxMessageSize;
    bindings = work;
    bindingsEnd = encodeBindings(pdu, work, &workRoom);
    if (bindingsEnd == nullptr) return -1;
  }
  const int32_t bindingsLength = static_cast<int32_t>(bindingsEnd - bindings);

  const int32_t listLength = headerSize(bindingsLength) + bindingsLength;
  const int32_t pduContent = fieldsLength + listLength;
  const int32_t pduLength = headerSize(pduContent) + pduContent;
  const int32_t messageContent = 3 + 2 + communityLength + pduLength;
  if (listLength > kMaxMessageSize || pduLength > kMaxMessageSize) return -1;
  if (4 + messageContent > capacity) return -1;

  int32_t room = capacity;
  uint8_t* cursor = buildSequenceHeader(buffer, &room, tag::kSequence, messageContent);
  if (cursor != nullptr) cursor = buildInt(cursor, &room, tag::kInteger, version, 4);
  if (cursor != nullptr) {
    cursor = buildString(cursor, &room, tag::kOctetString, community, communityLength);
  }
  if (cursor != nullptr) {
    cursor = buildHeader(cursor, &room, static_cast<uint8_t>(pdu.type & 0xFF), pduContent);
  }
  if (cursor == nullptr || room < pduContent) return -1;
  std::memcpy(cursor, fields, fieldsLength);
  cursor += fieldsLength;
  room -= fieldsLength;
  cursor = buildHeader(cursor, &room, tag::kSequence, bindingsLength);
  if (cursor == nullptr || room < bindingsLength) return -1;
  // In place the headers end at or before the bindings' start: memmove.
  if (bindingsLength > 0 && cursor != bindings) std::memmove(cursor, bindings, bindingsLength);
  cursor += bindingsLength;

  *length = static_cast<int32_t>(cursor - buffer);
  return 0;
}

}  // namespace otnsim
