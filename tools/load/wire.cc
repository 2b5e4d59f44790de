/*
 * Encodes SNMP requests and decodes responses in BER, and parses the dotted OIDs and typed values
 * that go into requests. Encoding runs backwards through BackWriter, while decoding narrows Reader
 * spans from message to PDU to binding. A decoded view points into the datagram instead of copying
 * it, so the datagram must outlive the view. A request encoded once can be sent again under
 * another ID by passing patchRequestId the position that encodeRequest reports.
 */
#include "load/wire.h"

#include <cstdlib>
#include <cstring>

namespace otnsim::load {
namespace {

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagNull = 0x05;
constexpr uint8_t kTagObjectId = 0x06;
constexpr uint8_t kTagSequence = 0x30;

// Writes a message from its end towards its start, so that every length is
// known before the header in front of it is written.
struct BackWriter {
  uint8_t* begin;
  uint8_t* cursor;
  // Stays false once a write did not fit, so callers can chain writes and test it once at the end.
  bool ok = true;

  // A piece that does not fit is dropped whole and the cursor stays put, so nothing is written in
  // front of `begin`.
  void bytes(const uint8_t* data, int32_t count) {
    if (!ok || cursor - begin < count) {
      ok = false;
      return;
    }
    cursor -= count;
    std::memcpy(cursor, data, static_cast<size_t>(count));
  }
  void byte(uint8_t value) { bytes(&value, 1); }
  // A tag and the shortest length form in front of `contentLength` bytes.
  void header(uint8_t tag, int32_t contentLength) {
    uint8_t buffer[6];
    int32_t used = 0;
    if (contentLength < 0x80) {
      buffer[used++] = static_cast<uint8_t>(contentLength);
    } else {
      // Digits are gathered low byte first and copied out high byte first: 300 is 0x012C and
      // becomes 82 01 2C.
      uint8_t digits[4];
      int32_t count = 0;
      for (uint32_t rest = static_cast<uint32_t>(contentLength); rest != 0; rest >>= 8) {
        digits[count++] = static_cast<uint8_t>(rest);
      }
      buffer[used++] = static_cast<uint8_t>(0x80 | count);
      while (count > 0) buffer[used++] = digits[--count];
    }
    // The length goes in before the tag because writing runs backwards; in the message the tag
    // comes first.
    bytes(buffer, used);
    byte(tag);
  }
  // Bytes written since the cursor stood at `mark`, which is the content length for a header put
  // in front of them.
  int32_t since(const uint8_t* mark) const { return static_cast<int32_t>(mark - cursor); }
  // The shortest two's-complement INTEGER (X.690 8.3).
  void integer(int32_t value) {
    uint8_t digits[4];
    int32_t count = 4;
    for (int32_t i = 3; i >= 0; --i)
      digits[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * (3 - i)));
    int32_t first = 0;
    // A leading byte is redundant when the next byte's top bit already gives the same sign. So 127
    // is 7F, 128 keeps its zero as 00 80, -128 is 80 and -129 is FF 7F.
    while (count > 1 && ((digits[first] == 0x00 && (digits[first + 1] & 0x80) == 0) ||
                         (digits[first] == 0xFF && (digits[first + 1] & 0x80) != 0))) {
      ++first;
      --count;
    }
    bytes(digits + first, count);
    header(kTagInteger, count);
  }
  // Expects at least two sub-identifiers, since the first is written only as part of the second:
  // 1.3 becomes 40 + 3 = 2B. The sum is 64 bits wide because 2.4294967295 exceeds 32 bits.
  void oid(const WireOid& name) {
    const uint8_t* mark = cursor;
    for (int32_t i = name.count - 1; i >= 1; --i) {
      uint64_t arc = name.subIds[i];
      if (i == 1) arc += 40ull * name.subIds[0];
      // The lowest seven bits are written first and without the top bit, because they end up last,
      // where a clear top bit ends the arc: 311 becomes 82 37.
      uint8_t digit = static_cast<uint8_t>(arc & 0x7F);
      byte(digit);
      for (arc >>= 7; arc != 0; arc >>= 7) byte(static_cast<uint8_t>(0x80 | (arc & 0x7F)));
    }
    header(kTagObjectId, since(mark));
  }
};

// Reads BER items inside the bounds [cursor, end).
struct Reader {
  const uint8_t* cursor;
  const uint8_t* end;

  bool empty() const { return cursor == end; }
  // Reads one item's tag and length; *content spans its content bytes.
  bool item(uint8_t* tag, Reader* content) {
    // The smallest item is a tag and one length byte.
    if (end - cursor < 2) return false;
    *tag = *cursor++;
    if ((*tag & 0x1F) == 0x1F) return false;  // no high tag numbers in SNMP
    uint32_t length = *cursor++;
    if (length & 0x80) {
      const int32_t count = static_cast<int32_t>(length & 0x7F);
      if (count == 0 || count > 4 || end - cursor < count) return false;  // indefinite or huge
      length = 0;
      for (int32_t i = 0; i < count; ++i) length = (length << 8) | *cursor++;
    }
    // Compared as unsigned, so a four-byte length such as FF FF FF FF is too large rather than
    // negative.
    if (length > static_cast<uint32_t>(end - cursor)) return false;
    content->cursor = cursor;
    content->end = cursor + length;
    cursor += length;
    return true;
  }
  // The item is consumed even when its tag does not match, so this cannot be used to peek; callers
  // give up on the first failure.
  bool item(uint8_t expectedTag, Reader* content) {
    uint8_t tag = 0;
    return item(&tag, content) && tag == expectedTag;
  }
  bool integer(int32_t* value) {
    Reader content{};
    if (!item(kTagInteger, &content)) return false;
    const int32_t count = static_cast<int32_t>(content.end - content.cursor);
    if (count < 1 || count > 4) return false;
    // Starting from all ones extends the sign of a short negative number: FF 7F gives FFFFFF7F,
    // which is -129.
    uint32_t bits = (content.cursor[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (int32_t i = 0; i < count; ++i) bits = (bits << 8) | content.cursor[i];
    *value = static_cast<int32_t>(bits);
    return true;
  }
};

// Decodes only for the checks, so a name with more than kMaxWireSubIds sub-identifiers is refused
// as well.
bool validOidContent(const uint8_t* content, int32_t length) {
  WireOid scratch;
  return decodeOidContent(content, length, &scratch);
}

// Value checks by tag: lengths that the types allow (RFC 2578), and a valid
// OBJECT IDENTIFIER.
bool validValue(uint8_t tag, const uint8_t* content, int32_t length) {
  switch (tag) {
    case 0x02:
      return length >= 1 && length <= 4;
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x47:
      // These are unsigned 32-bit values, so one with the top bit set needs a fifth, leading zero
      // byte: 4294967295 is 00 FF FF FF FF. The 64-bit case below allows a ninth byte in the same
      // way.
      return length >= 1 && length <= 5 && (length < 5 || content[0] == 0);
    case 0x46:
      return length >= 1 && length <= 9 && (length < 9 || content[0] == 0);
    case 0x40:
      return length == 4;
    case kTagNull:
    case 0x80:
    case 0x81:
    case 0x82:
      return length == 0;
    case kTagObjectId:
      return validOidContent(content, length);
    default:
      return true;  // strings and types this tool does not interpret
  }
}

bool decodeBinding(Reader* list, BindingView* binding) {
  Reader body{};
  Reader name{};
  Reader value{};
  uint8_t valueTag = 0;
  if (!list->item(kTagSequence, &body) || !body.item(kTagObjectId, &name)) return false;
  // The body must hold exactly a name and a value; leftover bytes fail the binding.
  if (!body.item(&valueTag, &value) || !body.empty()) return false;
  const int32_t nameLength = static_cast<int32_t>(name.end - name.cursor);
  const int32_t valueLength = static_cast<int32_t>(value.end - value.cursor);
  if (!validOidContent(name.cursor, nameLength)) return false;
  if (!validValue(valueTag, value.cursor, valueLength)) return false;
  *binding = BindingView{name.cursor, nameLength, valueTag, value.cursor, valueLength};
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parseDottedOid(const char* text, WireOid* oid) {
  *oid = WireOid{};
  const char* cursor = text;
  if (*cursor == '.') ++cursor;
  while (*cursor != '\0') {
    // Tested at the start of each arc, so this refuses an empty arc as in "1..3" and stops before
    // the array overflows.
    if (*cursor < '0' || *cursor > '9' || oid->count == kMaxWireSubIds) return false;
    uint64_t arc = 0;
    while (*cursor >= '0' && *cursor <= '9') {
      arc = arc * 10 + static_cast<uint64_t>(*cursor++ - '0');
      // Checked after every digit, so a long run of digits fails long before 64 bits could wrap.
      if (arc > 0xFFFFFFFFull) return false;
    }
    oid->subIds[oid->count++] = static_cast<uint32_t>(arc);
    if (*cursor == '.') {
      ++cursor;
      // Without this a trailing dot would end the loop and pass.
      if (*cursor == '\0') return false;
    } else if (*cursor != '\0') {
      return false;
    }
  }
  if (oid->count < 2 || oid->subIds[0] > 2) return false;
  // Below roots 0 and 1 the second arc must stay under 40, because the encoding merges the two:
  // 1.40 would give 80, the same as 2.0.
  return oid->subIds[0] == 2 || oid->subIds[1] < 40;
}

int compareWireOid(const WireOid& a, const WireOid& b) {
  const int32_t common = a.count < b.count ? a.count : b.count;
  for (int32_t i = 0; i < common; ++i) {
    if (a.subIds[i] != b.subIds[i]) return a.subIds[i] < b.subIds[i] ? -1 : 1;
  }
  // With equal common parts the shorter name sorts first, so 1.3.6 comes before 1.3.6.1.
  return a.count == b.count ? 0 : (a.count < b.count ? -1 : 1);
}

// A name is not under itself; it must be longer than the root. memcmp serves only as an equality
// test, so host byte order does not matter.
bool isUnder(const WireOid& root, const WireOid& oid) {
  if (oid.count <= root.count) return false;
  return std::memcmp(root.subIds, oid.subIds, sizeof(uint32_t) * root.count) == 0;
}

bool parseWireValue(const char* text, WireValue* value) {
  *value = WireValue{};
  if (std::strcmp(text, "null") == 0) return true;
  if (text[0] == '\0' || text[1] != ':') return false;
  const char* body = text + 2;
  if (text[0] == 'i') {
    char* rest = nullptr;
    const long long number = std::strtoll(body, &rest, 10);
    // strtoll clamps on overflow to limits far outside 32 bits, so the range test catches that
    // too. The test on `body` refuses "i:", which would otherwise read as 0.
    if (*body == '\0' || *rest != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
    uint8_t scratch[16];
    BackWriter writer{scratch, scratch + sizeof scratch};
    writer.integer(static_cast<int32_t>(number));
    value->tag = kTagInteger;
    // Four content bytes at most mean a one-byte length, so the header is always two bytes.
    // "i:300" is encoded as 02 02 01 2C, of which 01 2C is kept.
    value->length = static_cast<int32_t>(scratch + sizeof scratch - writer.cursor) - 2;
    std::memcpy(value->content, writer.cursor + 2, static_cast<size_t>(value->length));
    return true;
  }
  value->tag = kTagOctetString;
  if (text[0] == 's') {
    const size_t length = std::strlen(body);
    if (length > sizeof value->content) return false;
    std::memcpy(value->content, body, length);
    value->length = static_cast<int32_t>(length);
    return true;
  }
  if (text[0] != 'x') return false;
  const size_t digits = std::strlen(body);
  // Checking the size up front keeps the append below inside `content`. "x:" passes as an empty
  // string.
  if (digits % 2 != 0 || digits / 2 > sizeof value->content) return false;
  for (size_t i = 0; i < digits; i += 2) {
    const int high = hexDigit(body[i]);
    const int low = hexDigit(body[i + 1]);
    if (high < 0 || low < 0) return false;
    value->content[value->length++] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

//   30 L  02 01 v  04 L community  PDU L  02 04 id  02 L es  02 L ei  30 L bindings
int32_t encodeRequest(const RequestHeader& header, int32_t requestId, const WireOid* names,
                      int32_t nameCount, const WireValue* value, uint8_t* out, int32_t capacity,
                      int32_t* requestIdOffset) {
  // patchRequestId overwrites exactly four bytes, so the ID must encode in four, as positive
  // values do from 0x00800000 up.
  if (requestId < kFirstRequestId || capacity <= 0) return -1;
  BackWriter writer{out, out + capacity};
  const uint8_t* end = writer.cursor;
  // Last name first, to come out in the caller's order. One value, or NULL without one, serves all
  // names.
  for (int32_t i = nameCount - 1; i >= 0; --i) {
    const uint8_t* mark = writer.cursor;
    if (value != nullptr) {
      writer.bytes(value->content, value->length);
      writer.header(value->tag, value->length);
    } else {
      writer.header(kTagNull, 0);
    }
    writer.oid(names[i]);
    writer.header(kTagSequence, writer.since(mark));
  }
  writer.header(kTagSequence, writer.since(end));
  // GetBulk carries non-repeaters and max-repetitions in the places of error status and error
  // index; the second is written first.
  const bool bulk = header.pduType == 0xA5;
  writer.integer(bulk ? header.maxRepetitions : 0);
  writer.integer(bulk ? header.nonRepeaters : 0);
  writer.integer(requestId);
  const int32_t idFromEnd = writer.since(end) - 2;
  writer.header(header.pduType, writer.since(end));
  writer.bytes(header.community, header.communityLength);
  writer.header(kTagOctetString, header.communityLength);
  writer.integer(header.version);
  writer.header(kTagSequence, writer.since(end));
  if (!writer.ok) return -1;
  const int32_t length = writer.since(end);
  // The message sits at the end of the buffer and may overlap its destination, hence memmove.
  std::memmove(out, writer.cursor, static_cast<size_t>(length));
  if (requestIdOffset != nullptr) *requestIdOffset = length - idFromEnd;
  return length;
}

// `at` is the first content byte of the ID. No length is rewritten, so the new ID must also be one
// that takes four bytes.
void patchRequestId(uint8_t* at, int32_t requestId) {
  const uint32_t bits = static_cast<uint32_t>(requestId);
  at[0] = static_cast<uint8_t>(bits >> 24);
  at[1] = static_cast<uint8_t>(bits >> 16);
  at[2] = static_cast<uint8_t>(bits >> 8);
  at[3] = static_cast<uint8_t>(bits);
}

bool decodeOidContent(const uint8_t* content, int32_t length, WireOid* oid) {
  oid->count = 0;
  // A last byte with a clear top bit guarantees that the inner loop stops inside the content.
  if (length < 1 || (content[length - 1] & 0x80) != 0) return false;
  int32_t i = 0;
  while (i < length) {
    if (content[i] == 0x80) return false;  // X.690 8.19.2: no leading 0x80 octet
    uint64_t arc = 0;
    do {
      arc = (arc << 7) | (content[i] & 0x7F);
      // The first number merges two arcs and may exceed 32 bits by up to 80; later arcs get the
      // strict limit below. Testing inside the loop keeps the shift from losing bits.
      if (arc > 0xFFFFFFFFull + 80) return false;
    } while ((content[i++] & 0x80) != 0);
    if (oid->count == 0) {
      // Splits the merged number: 43 becomes 1.3, and 120 becomes 2.40 because everything from 80
      // up belongs to root 2.
      const uint32_t first = arc < 40 ? 0 : (arc < 80 ? 1 : 2);
      arc -= 40ull * first;
      if (arc > 0xFFFFFFFFull) return false;
      oid->subIds[0] = first;
      oid->count = 1;
    } else if (arc > 0xFFFFFFFFull) {
      return false;
    }
    if (oid->count == kMaxWireSubIds) return false;
    oid->subIds[oid->count++] = static_cast<uint32_t>(arc);
  }
  return true;
}

// Fields are filled in as they are read, so after a failure the view may be partly overwritten and
// must not be used.
bool decodeResponse(const uint8_t* datagram, int32_t length, ResponseView* view) {
  if (length < 0) return false;
  Reader whole{datagram, datagram + length};
  Reader message{};
  Reader community{};
  Reader pdu{};
  Reader list{};
  if (!whole.item(kTagSequence, &message) || !whole.empty()) return false;
  if (!message.integer(&view->version) || !message.item(kTagOctetString, &community)) return false;
  view->community = community.cursor;
  view->communityLength = static_cast<int32_t>(community.end - community.cursor);
  // Any PDU tag is accepted and reported; telling a response from another PDU is up to the caller.
  if (!message.item(&view->pduType, &pdu) || !message.empty()) return false;
  if (!pdu.integer(&view->requestId) || !pdu.integer(&view->errorStatus) ||
      !pdu.integer(&view->errorIndex)) {
    return false;
  }
  if (!pdu.item(kTagSequence, &list) || !pdu.empty()) return false;
  view->bindingCount = 0;
  while (!list.empty()) {
    BindingView binding;
    if (!decodeBinding(&list, &binding)) return false;
    // Bindings beyond the array are still checked and counted but not stored, so bindingCount can
    // exceed kMaxViewBindings and loops over `bindings` must stop at the smaller of the two.
    if (view->bindingCount < kMaxViewBindings) view->bindings[view->bindingCount] = binding;
    ++view->bindingCount;
  }
  return true;
}

}  // namespace otnsim::load
