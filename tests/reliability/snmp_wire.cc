/*
 * Converts SNMP messages between WireMessage and BER bytes, and OIDs between dotted text, arcs and
 * encoded sub-identifiers. Encoding works from the inside out: nested parts are built in their own
 * byte vectors, because an item's length stands ahead of its content, and appendItem wraps them
 * into their parent. Decoding goes the other way, with Reader cursors that narrow from the whole
 * datagram to a single binding. Binding values stay raw content bytes in both directions until
 * integerValue or oidValue interprets them.
 */
#include "reliability/snmp_wire.h"

#include <charconv>

namespace otnsim::reliability {
namespace {

// Lengths below 128 take one byte; longer ones take 0x80 plus the number of length bytes, then
// those bytes, high one first. The loop collects them low byte first, so they are written out
// backwards: 300 becomes 82 01 2C.
void appendLength(Bytes* out, size_t length) {
  if (length < 0x80) {
    out->push_back(static_cast<uint8_t>(length));
    return;
  }
  uint8_t digits[4];
  int count = 0;
  for (size_t rest = length; rest != 0; rest >>= 8) digits[count++] = rest & 0xFF;
  out->push_back(static_cast<uint8_t>(0x80 | count));
  while (count > 0) out->push_back(digits[--count]);
}

void appendItem(Bytes* out, uint8_t tag, const Bytes& content) {
  out->push_back(tag);
  appendLength(out, content.size());
  out->insert(out->end(), content.begin(), content.end());
}

// Starts from all four big-endian bytes and trims to the shortest form that keeps the sign: 128
// goes from 00 00 00 80 to 00 80, where the remaining zero stops it reading as negative, and -1
// shrinks to FF.
Bytes integerContent(int32_t value) {
  Bytes content;
  for (int shift = 24; shift >= 0; shift -= 8) content.push_back((value >> shift) & 0xFF);
  // Drop leading bytes that only repeat the sign (X.690 8.3.2).
  while (content.size() > 1 && ((content[0] == 0x00 && !(content[1] & 0x80)) ||
                                (content[0] == 0xFF && (content[1] & 0x80)))) {
    content.erase(content.begin());
  }
  return content;
}

// Writes base-128 groups, high group first, with the top bit set on all but the last. 32 bits need
// at most five groups, and 7431 becomes BA 07. The do-while makes zero produce one byte.
void appendSubId(Bytes* out, uint32_t value) {
  uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (count > 1) out->push_back(groups[--count] | 0x80);
  out->push_back(groups[0]);
}

Bytes oidContent(const OidArcs& arcs) {
  Bytes content;
  // The first two arcs share one sub-identifier, so 1.3 becomes 43. With fewer than two there is
  // nothing to combine, and the content is a single zero byte, which decodeOid reads as 0.0.
  if (arcs.size() < 2) return Bytes{0x00};
  appendSubId(&content, arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) appendSubId(&content, arcs[i]);
  return content;
}

// A bounded reader over one constructed item's content.
struct Reader {
  const uint8_t* cursor;
  const uint8_t* end;

  // Takes the next tag, length and content and moves the cursor past them. Multi-byte tags,
  // indefinite lengths and lengths of more than four bytes are refused. After a failure the cursor
  // may already have moved, so the caller has to give up on this reader.
  bool item(uint8_t* tag, const uint8_t** content, size_t* length) {
    if (end - cursor < 2) return false;
    *tag = *cursor++;
    if ((*tag & 0x1F) == 0x1F) return false;
    size_t value = *cursor++;
    if (value & 0x80) {
      int count = value & 0x7F;
      if (count == 0 || count > 4 || end - cursor < count) return false;
      value = 0;
      while (count-- > 0) value = (value << 8) | *cursor++;
    }
    // Compares sizes instead of adding first, so a huge claimed length cannot push a pointer
    // beyond the buffer.
    if (static_cast<size_t>(end - cursor) < value) return false;
    *content = cursor;
    *length = value;
    cursor += value;
    return true;
  }

  bool integer(int32_t* value) {
    uint8_t tag;
    const uint8_t* content;
    size_t length;
    if (!item(&tag, &content, &length) || tag != wire::kInteger) return false;
    if (length == 0 || length > 4) return false;
    // Filling with the sign bit first extends short content to 32 bits: a lone FF gives -1, while
    // 00 80 gives 128.
    uint32_t result = (content[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (size_t i = 0; i < length; ++i) result = (result << 8) | content[i];
    *value = static_cast<int32_t>(result);
    return true;
  }

  bool sequence(uint8_t expectedTag, Reader* inner) {
    uint8_t tag;
    const uint8_t* content;
    size_t length;
    if (!item(&tag, &content, &length) || tag != expectedTag) return false;
    *inner = Reader{content, content + length};
    return true;
  }

  bool done() const { return cursor == end; }
};

bool decodeOid(const uint8_t* content, size_t length, OidArcs* arcs) {
  arcs->clear();
  uint64_t value = 0;
  bool pending = false;
  for (size_t i = 0; i < length; ++i) {
    value = (value << 7) | (content[i] & 0x7F);
    // Checked after each 7-bit step, so the 64-bit accumulator cannot overflow before an arc too
    // large for 32 bits is refused.
    if (value > 0xFFFFFFFFu) return false;
    pending = content[i] & 0x80;
    if (pending) continue;
    if (arcs->empty()) {
      // Undoes the arcs[0] * 40 + arcs[1] packing: 43 gives 1.3 and 80 gives 2.0. From 80 upward
      // the first arc is 2 and the rest is the second.
      uint32_t first = value < 80 ? static_cast<uint32_t>(value / 40) : 2;
      arcs->push_back(first);
      arcs->push_back(static_cast<uint32_t>(value - first * 40));
    } else {
      arcs->push_back(static_cast<uint32_t>(value));
    }
    value = 0;
  }
  return length > 0 && !pending;
}

}  // namespace

OidArcs parseOidText(std::string_view text) {
  OidArcs arcs;
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty()) {
    uint32_t arc = 0;
    auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), arc);
    if (error != std::errc()) return {};
    arcs.push_back(arc);
    text.remove_prefix(next - text.data());
    if (text.empty()) break;
    if (text.front() != '.' || text.size() == 1) return {};
    text.remove_prefix(1);
  }
  return arcs;
}

std::string oidText(const OidArcs& arcs) {
  std::string text;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(arcs[i]);
  }
  return text;
}

WireBinding nullBinding(const OidArcs& name) {
  return WireBinding{name, wire::kNull, {}};
}

WireBinding integerBinding(const OidArcs& name, int32_t value) {
  return WireBinding{name, wire::kInteger, integerContent(value)};
}

WireBinding stringBinding(const OidArcs& name, std::string_view value) {
  return WireBinding{name, wire::kOctetString, Bytes(value.begin(), value.end())};
}

WireBinding oidBinding(const OidArcs& name, const OidArcs& value) {
  return WireBinding{name, wire::kObjectId, oidContent(value)};
}

Bytes encodeMessage(const WireMessage& message) {
  Bytes list;
  for (const WireBinding& binding : message.bindings) {
    Bytes one;
    appendItem(&one, wire::kObjectId, oidContent(binding.name));
    appendItem(&one, binding.tag, binding.value);
    appendItem(&list, wire::kSequence, one);
  }
  Bytes pdu;
  appendItem(&pdu, wire::kInteger, integerContent(message.requestId));
  appendItem(&pdu, wire::kInteger, integerContent(message.errorStatus));
  appendItem(&pdu, wire::kInteger, integerContent(message.errorIndex));
  appendItem(&pdu, wire::kSequence, list);
  Bytes body;
  appendItem(&body, wire::kInteger, integerContent(message.version));
  appendItem(&body, wire::kOctetString, Bytes(message.community.begin(), message.community.end()));
  appendItem(&body, message.pduType, pdu);
  Bytes out;
  appendItem(&out, wire::kSequence, body);
  return out;
}

// *message is reset once the outer item has been read, so a failure further in leaves it partly
// filled.
bool decodeMessage(const uint8_t* bytes, size_t length, WireMessage* message) {
  Reader whole{bytes, bytes + length};
  Reader body{nullptr, nullptr};
  if (!whole.sequence(wire::kSequence, &body) || !whole.done()) return false;
  *message = WireMessage{};
  if (!body.integer(&message->version)) return false;
  uint8_t tag;
  const uint8_t* content;
  size_t size;
  if (!body.item(&tag, &content, &size) || tag != wire::kOctetString) return false;
  message->community.assign(reinterpret_cast<const char*>(content), size);
  // Accepts a constructed context-class tag even if the header names no PDU type for it; callers
  // compare pduType themselves.
  if (!body.item(&tag, &content, &size) || (tag & 0xE0) != 0xA0 || !body.done()) return false;
  message->pduType = tag;
  Reader pdu{content, content + size};
  Reader list{nullptr, nullptr};
  if (!pdu.integer(&message->requestId) || !pdu.integer(&message->errorStatus) ||
      !pdu.integer(&message->errorIndex) || !pdu.sequence(wire::kSequence, &list) || !pdu.done()) {
    return false;
  }
  while (!list.done()) {
    Reader one{nullptr, nullptr};
    if (!list.sequence(wire::kSequence, &one)) return false;
    WireBinding binding;
    if (!one.item(&tag, &content, &size) || tag != wire::kObjectId ||
        !decodeOid(content, size, &binding.name)) {
      return false;
    }
    if (!one.item(&binding.tag, &content, &size) || !one.done()) return false;
    binding.value.assign(content, content + size);
    message->bindings.push_back(std::move(binding));
  }
  return true;
}

bool integerValue(const WireBinding& binding, int64_t* value) {
  const Bytes& content = binding.value;
  if (content.empty() || content.size() > 9) return false;
  bool isSigned = binding.tag == wire::kInteger;
  // Only INTEGER is sign-extended: content 80 reads as -128 there but as 128 for a Gauge32.
  uint64_t result = (isSigned && (content[0] & 0x80)) ? ~uint64_t{0} : 0;
  for (uint8_t byte : content) result = (result << 8) | byte;
  *value = static_cast<int64_t>(result);
  return true;
}

OidArcs oidValue(const WireBinding& binding) {
  OidArcs arcs;
  if (!decodeOid(binding.value.data(), binding.value.size(), &arcs)) arcs.clear();
  return arcs;
}

std::string hexText(const uint8_t* bytes, size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace otnsim::reliability
