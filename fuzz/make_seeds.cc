// Writes the seed corpus of the fuzz targets:
//   otnsim-fuzz-seeds DIRECTORY
// creates DIRECTORY/messages (for decode_message and process_request) and
// DIRECTORY/config (for config_parser), one file per seed. fuzz/corpus/messages
// and fuzz/corpus/config are this program's output; fuzz/corpus/TARGET holds
// what the fuzzer found beyond them (scripts/fuzz --merge).
//
// The messages are valid requests of every kind the agent serves (the Sets
// cover every writable object and the profile selector), the codec's edge
// cases (lengths, tags, versions, community sizes, integer and OID limits),
// and PDUs the agent must refuse.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "reliability/snmp_wire.h"

namespace {

using namespace otnsim::reliability;
namespace fs = std::filesystem;

// Lets the seed tables give names as dotted text. The hand-made seeds avoid it where the encoding
// itself is the point and spell out the encoded sub-identifiers instead.
OidArcs oid(const char* text) {
  return parseOidText(text);
}

// The version is the number carried on the wire, so the default 1 means v2c and 0 means v1.
// Error-status and error-index are not set here and keep the defaults of WireMessage; getBulk
// depends on being free to fill them afterwards.
WireMessage request(uint8_t type, std::vector<WireBinding> bindings, int32_t version = 1,
                    const char* community = "public") {
  WireMessage message;
  message.version = version;
  message.community = community;
  message.pduType = type;
  message.requestId = 0x1234;
  message.bindings = std::move(bindings);
  return message;
}

// A GetBulk PDU carries non-repeaters and max-repetitions in the places where other PDUs carry
// error-status and error-index, so the two fields are reused: getBulk(1, 10, ...) sends 1 in
// errorStatus and 10 in errorIndex. The values go in unchecked, which lets seeds hold -5, -1 or
// 0x7FFFFFFF.
WireMessage getBulk(int32_t nonRepeaters, int32_t maxRepetitions, std::vector<WireBinding> list) {
  WireMessage message = request(wire::kGetBulk, std::move(list));
  message.errorStatus = nonRepeaters;
  message.errorIndex = maxRepetitions;
  return message;
}

// Takes the bare content bytes, without tag or length, and does not check that they suit the tag.
// That is how a Set can offer sysName a value of tag 0x03 or an eight-byte Counter64.
WireBinding typed(const char* name, uint8_t tag, Bytes content) {
  return WireBinding{oid(name), tag, std::move(content)};
}

// Joins parts in the order given, with nothing between them. A part may be a braced list of raw
// bytes, as in the trailing-bytes seed, so junk can be placed beside well-formed items.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// One item with its length in the shortest form, or in `longForm` length
// bytes (0x81..0x84; more make the form invalid) when given.
Bytes tlv(uint8_t tag, const Bytes& content, int longForm = 0) {
  // The braces make a single element that holds the tag; in parentheses the tag would be taken as
  // a count of zero bytes.
  Bytes out{tag};
  const size_t length = content.size();
  // The one-byte form has only seven bits for the length, so it ends at 127. A non-zero longForm
  // skips it even for tiny contents, which is how a valid length gets a longer encoding than it
  // needs.
  if (longForm == 0 && length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
  } else {
    // Without longForm, 200 bytes of content give 81 C8 and 300 bytes give 82 01 2C. Two digits
    // reach 65535; content longer than that needs an explicit longForm, or the upper bits of its
    // length are lost.
    const int digits = longForm != 0 ? longForm : (length < 0x100 ? 1 : 2);
    out.push_back(static_cast<uint8_t>(0x80 | digits));
    // Most significant byte first, with leading zeros when longForm asks for more digits than the
    // length needs: 38 in four digits becomes 84 00 00 00 26.
    for (int i = digits - 1; i >= 0; --i) {
      // Shifting a 64-bit length by 64 or more is undefined, so digits beyond the eighth are
      // written as zero without a shift.
      out.push_back(i < 8 ? static_cast<uint8_t>(length >> (8 * i)) : 0);
    }
  }
  return cat({out, content});
}

// Counts up to the terminating zero and leaves it out, so text with a zero byte inside would be
// cut there; such content has to be written as a byte list.
Bytes text(const char* bytes) {
  return Bytes(bytes, bytes + std::char_traits<char>::length(bytes));
}
// One content byte holds a signed value, so this suits 0 to 127; 0x80 and above would read as
// negative. Larger unsigned values need a leading zero byte, as in the unsigned-five-bytes seed,
// where 00 FF FF FF FF stands for 4294967295.
Bytes integer(uint8_t value) {
  return tlv(wire::kInteger, {value});
}

// sysName.0 as encoded sub-identifiers, and as a name item.
const Bytes kSysNameContent = {0x2B, 6, 1, 2, 1, 1, 5, 0};
// Built at start-up from kSysNameContent, so it must stay below it: objects in one file are
// initialised in the order they are defined. The first content byte, 0x2B or 43, packs the first
// two arcs as 1 * 40 + 3, and the whole item is ten bytes long.
const Bytes kSysNameItem = tlv(wire::kObjectId, kSysNameContent);
const Bytes kNullItem = tlv(wire::kNull, {});

// A message around one PDU's content; its version and community items are
// given whole so that each can be broken on its own.
Bytes message(const Bytes& versionItem, const Bytes& communityItem, uint8_t pduTag,
              const Bytes& pduContent, uint8_t outerTag = wire::kSequence) {
  // Lengths are worked out from the inside outwards, so the PDU and the outer item always state
  // their true size, even when an item passed in is broken. A seed that needs a false outer length
  // has to alter the finished bytes.
  return tlv(outerTag, cat({versionItem, communityItem, tlv(pduTag, pduContent)}));
}

// Both arguments are complete items with their own tag and length. Either may state a false
// length, while the sequence around them still counts the bytes really present; in
// name-length-huge the name claims 0x7FFFFFFF bytes and has eight.
Bytes binding(const Bytes& nameItem, const Bytes& valueItem) {
  return tlv(wire::kSequence, cat({nameItem, valueItem}));
}

// A v1 request with community public, request-id 1, of one binding item.
Bytes requestWith(uint8_t pduTag, const Bytes& bindingItem) {
  // The PDU holds request-id, error-status, error-index and then the binding list, in that order.
  // The binding item is the whole content of the list, so a malformed one sits inside layers that
  // are otherwise consistent.
  return message(integer(0), tlv(wire::kOctetString, text("public")), pduTag,
                 cat({integer(1), integer(0), integer(0), tlv(wire::kSequence, bindingItem)}));
}
Bytes getWith(const Bytes& bindingItem) {
  return requestWith(wire::kGet, bindingItem);
}

// Encodings that the message writer never produces.
std::vector<std::pair<std::string, Bytes>> handMadeSeeds() {
  // The base for several variants below. The binding takes 14 bytes, the list 16 and the PDU 27;
  // with 3 for the version and 8 for the community the content is 38 bytes, so the message starts
  // 30 26 and is 40 bytes long.
  const Bytes getSysName = getWith(binding(kSysNameItem, kNullItem));
  // Drops the outer tag and length to wrap the same content again under another tag or length
  // form. Skipping two bytes is right only while the content stays under 128 bytes and its length
  // fits in one byte.
  const Bytes inner(getSysName.begin() + 2, getSysName.end());
  Bytes indefinite = getSysName;
  // Index 1 is the outer length byte, under the same condition. 0x80 there announces the
  // indefinite form, whose content runs until the two zero bytes appended next.
  indefinite[1] = 0x80;
  indefinite.insert(indefinite.end(), {0x00, 0x00});
  // A v1 trap has its own layout: enterprise, agent address, generic trap, specific trap, time
  // stamp and bindings, with no request-id, so requestWith cannot build it. In the enterprise, B1
  // 50 is one sub-identifier in base 128: 49 * 128 + 80 = 6352.
  const Bytes trapContent =
      cat({tlv(wire::kObjectId, {0x2B, 6, 1, 4, 1, 0xB1, 0x50}),
           tlv(wire::kIpAddress, {127, 0, 0, 1}), integer(6), integer(1),
           tlv(wire::kTimeTicks, {100}), tlv(wire::kSequence, binding(kSysNameItem, kNullItem))});
  // The same object as 1.3.6.1.2.1.11.30.0 in messageSeeds. It takes an integer there, so in the
  // Sets below only the length of the integer's encoding is unusual.
  const Bytes enableAuthenTraps = tlv(wire::kObjectId, {0x2B, 6, 1, 2, 1, 11, 30, 0});
  const Bytes public_ = tlv(wire::kOctetString, text("public"));
  // Request-id 1, error-status 0 and error-index 0, for the seeds that call message directly
  // because their version, community, PDU tag or list tag is the odd part.
  const Bytes header = cat({integer(1), integer(0), integer(0)});
  // The first of each pair becomes a file name, so it must be unique across this table and
  // messageSeeds; a repeated name would overwrite the earlier seed. In oid-sub-id-over-32-bits, 9F
  // FF FF FF 7F carries 5 + 4 * 7 = 33 one bits, one more than 32 bits hold. In oid-cut-sub-id the
  // last byte, 0x85, has its top bit set and so promises a byte that does not follow. In
  // oid-non-minimal, 80 80 01 is the value 1 behind two empty digits.
  return {
      {"garbage-two-bytes", {0x01, 0x02}},
      {"get-sysname-v1", getSysName},
      {"trailing-bytes", cat({getSysName, {0xDE, 0xAD, 0xBE, 0xEF}})},
      {"outer-tag-31", tlv(0x31, inner)},
      {"length-indefinite", indefinite},
      {"length-four-bytes", tlv(wire::kSequence, inner, 4)},
      {"length-five-bytes", tlv(wire::kSequence, inner, 5)},
      {"name-tag-04", getWith(binding(tlv(wire::kOctetString, kSysNameContent), kNullItem))},
      {"name-length-huge",
       getWith(binding(cat({{wire::kObjectId, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}, kSysNameContent}),
                       kNullItem))},
      {"null-length-huge",
       getWith(binding(kSysNameItem, {wire::kNull, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}))},
      {"oid-cut-sub-id",
       getWith(binding(tlv(wire::kObjectId, {0x2B, 6, 1, 2, 1, 1, 5, 0x85}), kNullItem))},
      {"oid-sub-id-over-32-bits",
       getWith(
           binding(tlv(wire::kObjectId, {0x2B, 6, 1, 0x9F, 0xFF, 0xFF, 0xFF, 0x7F}), kNullItem))},
      {"oid-non-minimal",
       getWith(binding(tlv(wire::kObjectId, {0x2B, 6, 0x80, 0x80, 1}), kNullItem))},
      {"oid-empty-name", getWith(binding(tlv(wire::kObjectId, {}), kNullItem))},
      {"oid-one-byte-name", getWith(binding(tlv(wire::kObjectId, {0x00}), kNullItem))},
      {"binding-with-extra-bytes",
       getWith(tlv(wire::kSequence, cat({kSysNameItem, kNullItem, {0xAA, 0xBB}})))},
      {"null-with-content", getWith(binding(kSysNameItem, tlv(wire::kNull, {1, 2})))},
      {"integer-five-bytes-set",
       requestWith(wire::kSet, binding(enableAuthenTraps, tlv(wire::kInteger, {0, 0, 0, 0, 1})))},
      {"integer-empty-set",
       requestWith(wire::kSet, binding(enableAuthenTraps, tlv(wire::kInteger, {})))},
      {"unsigned-five-bytes",
       getWith(binding(kSysNameItem, tlv(wire::kCounter32, {0, 0xFF, 0xFF, 0xFF, 0xFF})))},
      {"counter64-nine-bytes",
       getWith(binding(kSysNameItem, tlv(wire::kCounter64,
                                         {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})))},
      {"request-id-five-bytes",
       message(integer(0), public_, wire::kGet,
               cat({tlv(wire::kInteger, {0, 0, 0, 0, 1}), integer(0), integer(0),
                    tlv(wire::kSequence, binding(kSysNameItem, kNullItem))}))},
      {"version-long-form",
       message(tlv(wire::kInteger, {1}, 2), public_, wire::kGet,
               cat({header, tlv(wire::kSequence, binding(kSysNameItem, kNullItem))}))},
      {"version-3-short-header",
       message(integer(3), tlv(wire::kSequence, cat({integer(1), tlv(0x04, {0x04})})), wire::kGet,
               cat({header, tlv(wire::kSequence, {})}))},
      {"community-as-integer",
       message(integer(1), integer(7), wire::kGet,
               cat({header, tlv(wire::kSequence, binding(kSysNameItem, kNullItem))}))},
      {"high-tag-number-pdu",
       message(integer(1), public_, 0xBF, cat({header, tlv(wire::kSequence, {})}))},
      {"varbind-list-not-sequence",
       message(integer(1), public_, wire::kGet,
               cat({header, tlv(0x31, binding(kSysNameItem, kNullItem))}))},
      {"trap-v1-pdu", message(integer(0), public_, 0xA4, trapContent)},
      // The Response-PDU of the codec's worked example (sysUpTime.0 = 100),
      // with its fixed four-byte headers.
      {"response-worked-example",
       {0x30, 0x82, 0x00, 0x29, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',
        0xA2, 0x1C, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x11, 0x30, 0x82,
        0x00, 0x0D, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x43, 0x01, 0x64}},
  };
}
// Writable port columns: all-ports attr4 of port 1, the name of port 40.
constexpr const char* kPortAttr4 = "1.3.6.1.4.1.7431.1.2.1.2.1.4.1";
constexpr const char* kPortName = "1.3.6.1.4.1.7431.1.2.1.2.1.10.40";

// Collects every message seed. Whatever a WireMessage can express is listed readably and encoded
// at the end; encodings it cannot express come from handMadeSeeds and are appended.
std::vector<std::pair<std::string, Bytes>> messageSeeds() {
  const char* sysName = "1.3.6.1.2.1.1.5.0";
  const char* selector = "1.3.6.1.4.1.6352.1.2.3.1.1.2.0";
  // Some entries are neighbours across a boundary: 127 and 128 bytes of sysName, 63 and 64 of
  // community, 32 and 33 arcs in a name. Keep both sides when changing one. For the arcs, the
  // common prefix has 15, and the tails 1 to 17 and 1 to 18 bring it to 32 and 33. PDU types given
  // as plain numbers are used as they stand.
  std::vector<std::pair<std::string, WireMessage>> built = {
      {"get-sysdescr-v1", request(wire::kGet, {nullBinding(oid("1.3.6.1.2.1.1.1.0"))}, 0)},
      {"get-sysuptime-v2c", request(wire::kGet, {nullBinding(oid("1.3.6.1.2.1.1.3.0"))})},
      {"get-system-group",
       request(wire::kGet,
               {nullBinding(oid("1.3.6.1.2.1.1.1.0")), nullBinding(oid("1.3.6.1.2.1.1.2.0")),
                nullBinding(oid("1.3.6.1.2.1.1.4.0")), nullBinding(oid(sysName)),
                nullBinding(oid("1.3.6.1.2.1.1.6.0")), nullBinding(oid("1.3.6.1.2.1.1.7.0"))})},
      {"get-snmp-counters",
       request(wire::kGet,
               {nullBinding(oid("1.3.6.1.2.1.11.1.0")), nullBinding(oid("1.3.6.1.2.1.11.3.0")),
                nullBinding(oid("1.3.6.1.2.1.11.4.0")), nullBinding(oid("1.3.6.1.2.1.11.5.0")),
                nullBinding(oid("1.3.6.1.2.1.11.6.0")), nullBinding(oid("1.3.6.1.2.1.11.30.0")),
                nullBinding(oid("1.3.6.1.2.1.11.31.0")), nullBinding(oid("1.3.6.1.2.1.11.32.0")),
                nullBinding(oid("1.3.6.1.6.3.1.1.6.1.0"))})},
      {"get-missing-instances",
       request(wire::kGet,
               {nullBinding(oid("1.3.6.1.2.1.1.1")), nullBinding(oid("1.3.6.1.2.1.1.1.1")),
                nullBinding(oid("1.3.6.1.9")), nullBinding(oid("0.0"))})},
      {"get-selector", request(wire::kGet, {nullBinding(oid(selector))})},
      {"getnext-root", request(wire::kGetNext, {nullBinding(oid("1.3.6.1"))})},
      {"getnext-zero-v1", request(wire::kGetNext, {nullBinding(oid("0.0"))}, 0)},
      {"getnext-end-of-mib", request(wire::kGetNext, {nullBinding(oid("2.999"))})},
      {"getnext-sysortable", request(wire::kGetNext, {nullBinding(oid("1.3.6.1.2.1.1.9"))})},
      {"getnext-subtrees",
       request(
           wire::kGetNext,
           {nullBinding(oid("1.3.6.1.2.1.23.3.1")), nullBinding(oid("1.3.6.1.4.1.7431.1")),
            nullBinding(oid("1.3.6.1.4.1.6352.1.2")), nullBinding(oid("1.3.6.1.2.1.10.23.1.1.2.1")),
            nullBinding(oid("1.3.6.1.4.1.7431.1.2.2.4.1.2.1.17"))})},
      {"getbulk-system",
       getBulk(1, 10, {nullBinding(oid("1.3.6.1.2.1.1.3.0")), nullBinding(oid("1.3.6.1.2.1.1"))})},
      {"getbulk-ports", getBulk(0, 25, {nullBinding(oid("1.3.6.1.4.1.7431.1.2"))})},
      {"getbulk-too-big", getBulk(0, 25,
                                  {nullBinding(oid("1.3.6.1.4.1.7431.1.2.1.2.1.10")),
                                   nullBinding(oid("1.3.6.1.4.1.7431.1.2.2.2.1.5")),
                                   nullBinding(oid("1.3.6.1.2.1.1.1"))})},
      {"getbulk-max-repetitions", getBulk(0, 0x7FFFFFFF, {nullBinding(oid("1.3.6.1"))})},
      {"getbulk-negative", getBulk(-5, -1, {nullBinding(oid("1.3.6.1"))})},
      {"getbulk-non-repeaters-exceed",
       getBulk(100, 3, {nullBinding(oid("1.3.6.1")), nullBinding(oid("1.3.6.1.2.1.11"))})},
      {"set-syscontact", request(wire::kSet, {stringBinding(oid("1.3.6.1.2.1.1.4.0"), "noc")})},
      {"set-sysname", request(wire::kSet, {stringBinding(oid(sysName), "otn-node-7")})},
      {"set-syslocation", request(wire::kSet, {stringBinding(oid("1.3.6.1.2.1.1.6.0"), "lab")})},
      {"set-sysname-127",
       request(wire::kSet, {stringBinding(oid(sysName), std::string(127, 'n'))})},
      {"set-sysname-128",
       request(wire::kSet, {stringBinding(oid(sysName), std::string(128, 'n'))})},
      {"set-sysname-wrong-type", request(wire::kSet, {integerBinding(oid(sysName), 5)})},
      {"set-sysname-no-instance",
       request(wire::kSet, {stringBinding(oid("1.3.6.1.2.1.1.5"), "x")})},
      {"set-sysdescr-read-only",
       request(wire::kSet, {stringBinding(oid("1.3.6.1.2.1.1.1.0"), "x")})},
      {"set-enable-authen-traps-2",
       request(wire::kSet, {integerBinding(oid("1.3.6.1.2.1.11.30.0"), 2)})},
      {"set-enable-authen-traps-1",
       request(wire::kSet, {integerBinding(oid("1.3.6.1.2.1.11.30.0"), 1)})},
      {"set-enable-authen-traps-3",
       request(wire::kSet, {integerBinding(oid("1.3.6.1.2.1.11.30.0"), 3)})},
      {"set-serial-no", request(wire::kSet, {integerBinding(oid("1.3.6.1.6.3.1.1.6.1.0"), 0)})},
      {"set-selector-profile-1", request(wire::kSet, {stringBinding(oid(selector), "1")})},
      {"set-selector-profile-2", request(wire::kSet, {stringBinding(oid(selector), "22")})},
      {"set-selector-empty", request(wire::kSet, {stringBinding(oid(selector), "")})},
      {"set-selector-3", request(wire::kSet, {stringBinding(oid(selector), "333")})},
      {"set-selector-integer", request(wire::kSet, {integerBinding(oid(selector), 1)})},
      // The port columns exist once a profile is active: alone, after a
      // selector Set, and in the same Set (looked up before its commit).
      {"set-port-attr4", request(wire::kSet, {integerBinding(oid(kPortAttr4), 7)})},
      {"set-port-name", request(wire::kSet, {stringBinding(oid(kPortName), "renamed port")})},
      {"set-selector-then-port-attr4", request(wire::kSet, {stringBinding(oid(selector), "1"),
                                                            integerBinding(oid(kPortAttr4), 7)})},
      {"set-selector-then-port-name",
       request(wire::kSet,
               {stringBinding(oid(selector), "2"), stringBinding(oid(kPortName), "renamed port")})},
      {"set-och-extra2",
       request(wire::kSet, {typed("1.3.6.1.4.1.7431.1.2.2.2.1.4.1", wire::kGauge32, {0x05})})},
      {"set-two-second-read-only",
       request(wire::kSet,
               {stringBinding(oid(sysName), "a"), stringBinding(oid("1.3.6.1.2.1.1.1.0"), "b")})},
      {"set-counter64-value",
       request(wire::kSet, {typed(sysName, wire::kCounter64, {0xFF, 1, 2, 3, 4, 5, 6, 7})})},
      {"set-oid-value", request(wire::kSet, {oidBinding(oid(sysName), oid("1.3.6.1"))})},
      {"set-bit-string", request(wire::kSet, {typed(sysName, 0x03, {0x00, 0xA5})})},
      {"set-ip-address", request(wire::kSet, {typed(sysName, wire::kIpAddress, {127, 0, 0, 1})})},
      {"community-marlin-read",
       request(wire::kGet, {nullBinding(oid("1.3.6.1.2.1.1.1.0"))}, 1, "marlin")},
      {"community-unknown", request(wire::kGet, {nullBinding(oid(sysName))}, 1, "nobody")},
      {"community-filtered", request(wire::kGet, {nullBinding(oid(sysName))}, 1, "filtered")},
      {"community-read-only-set",
       request(wire::kSet, {stringBinding(oid(sysName), "x")}, 1, "marlin")},
      {"community-63",
       request(wire::kGet, {nullBinding(oid(sysName))}, 1, std::string(63, 'c').c_str())},
      {"community-64",
       request(wire::kGet, {nullBinding(oid(sysName))}, 1, std::string(64, 'c').c_str())},
      {"version-2", request(wire::kGet, {nullBinding(oid(sysName))}, 2)},
      {"version-negative", request(wire::kGet, {nullBinding(oid(sysName))}, -1)},
      {"response-pdu", request(wire::kResponse, {nullBinding(oid(sysName))})},
      {"snmpv2-trap-pdu", request(wire::kSnmpV2Trap, {nullBinding(oid(sysName))})},
      {"inform-pdu", request(0xA6, {nullBinding(oid(sysName))})},
      {"report-pdu", request(0xA8, {nullBinding(oid(sysName))})},
      {"unknown-pdu-a9", request(0xA9, {nullBinding(oid(sysName))})},
      {"empty-binding-list", request(wire::kGet, {})},
      {"oid-32-arcs",
       request(wire::kGetNext, {nullBinding(oid("1.3.6.1.4.1.7431.1.2.2.4.1.2.1.17.1.2.3.4.5.6.7.8."
                                                "9.10.11.12.13.14.15.16.17"))})},
      {"oid-33-arcs",
       request(wire::kGet, {nullBinding(oid("1.3.6.1.4.1.7431.1.2.2.4.1.2.1.17.1.2.3.4.5.6.7.8."
                                            "9.10.11.12.13.14.15.16.17.18"))})},
      {"oid-max-sub-ids",
       request(wire::kGetNext, {nullBinding(oid("1.3.6.1.4294967295.4294967295"))})},
  };
  std::vector<WireBinding> many;
  // The same name is repeated on purpose of size alone: 26 bindings here and 25 in the GetNext
  // below put the two requests on either side of a count.
  for (int i = 0; i < 26; ++i) many.push_back(stringBinding(oid(sysName), "m"));
  // The list is copied into the by-value parameter, so it is still whole for the next seed. Moving
  // it here would leave nothing dependable to resize.
  built.push_back({"set-26-bindings", request(wire::kSet, many)});
  many.resize(25);
  // Each Set value is replaced by a null binding, the form a GetNext carries. The name lacks the
  // final .0, so the instance itself comes after it in OID order. Inside this loop the variable
  // hides the function binding.
  for (WireBinding& binding : many) binding = nullBinding(oid("1.3.6.1.2.1.1.1"));
  built.push_back({"getnext-25-bindings", request(wire::kGetNext, many)});

  std::vector<std::pair<std::string, Bytes>> seeds;
  // Encoding happens only here, so a new entry in the table above needs no further step. The name
  // is copied, and the local message hides the function of that name.
  for (auto& [name, message] : built) seeds.push_back({name, encodeMessage(message)});

  // The non-const reference lets each seed be moved out; the loop keeps the returned vector alive
  // until it ends.
  for (auto& seed : handMadeSeeds()) seeds.push_back(std::move(seed));
  return seeds;
}

// These are whole configuration files as text, with valid, odd and wrong directives kept in
// separate seeds. In the errors seed, ports 0 and 65536 lie just outside the range 1 to 65535 on
// either side.
std::vector<std::pair<std::string, std::string>> configSeeds() {
  // Adjacent literals are joined without a separator, so each directive needs its own \n or it
  // runs into the next one. Backslashes are doubled for C++: \\x41 here is the four characters
  // \x41 in the file.
  return {
      {"every-directive",
       "# every directive once\n"
       "address 127.0.0.1\nport 16100\ntrapPort 16200\n"
       "community read public view 0x0000FFFF\n"
       "community write private view 4294967295 from 127.0.0.1,127.0.0.2\n"
       "community trap public from none\n"
       "notificationCommunity \"trap \\\"c\\\" \\x41\"\n"
       "sysDescr \"optical \\\\ node\"\nsysContact noc\nsysLocation \"rack 4\"\n"
       "ripAuthenticationKey secret\nuptimeOffset 4294967295\n"},
      {"aliases",
       "ROCOMMUNITY ro view 0xff\nrwcommunity rw from 10.0.0.1\ntrapcommunity tc\n"
       "Community TRAP t from 127.0.0.1 # trailing comment\n"},
      {"sixteen-rows",
       "community read a\ncommunity read b\ncommunity read c\ncommunity read d\n"
       "community read e\ncommunity read f\ncommunity read g\ncommunity read h\n"
       "community read i\ncommunity read j\ncommunity read k\ncommunity read l\n"
       "community read m\ncommunity read n\ncommunity read o\ncommunity read p\n"},
      {"eight-addresses",
       "community trap t from 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,"
       "127.0.0.7,127.0.0.8\n"},
      {"errors",
       "port 0\nport 65536\ncommunity read\ncommunity bogus x\naddress 1.2.3\n"
       "sysName \"unterminated\nsysDescr \"bad \\q escape\"\nview\n"},
      {"long-text", "sysContact \"" + std::string(128, 'x') + "\"\n"},
      {"long-community", "community read " + std::string(64, 'c') + "\n"},
  };
}

// Replaces an existing file of the same name. Binary mode keeps bytes such as 0x0A from being
// translated on platforms that do so. A failed open needs no check of its own: it marks the stream
// as failed, the write then does nothing, and the result is false.
bool writeFile(const fs::path& path, const void* bytes, size_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
  return static_cast<bool>(out);
}

}  // namespace

// Exits with 2 for wrong usage, 1 at the first seed that cannot be written and 0 otherwise. Seeds
// written before a failure stay in place, and files that no longer match a seed are not removed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: otnsim-fuzz-seeds DIRECTORY\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code error;
  // This overload reports failure through error instead of throwing, and a directory that already
  // exists is not a failure, so the program can be run again on the same place. If a directory
  // cannot be made, the first writeFile into it fails and ends the run.
  fs::create_directories(root / "messages", error);
  fs::create_directories(root / "config", error);
  // Names are joined to the path as they are, so a seed name must be a plain file name without a
  // slash.
  for (const auto& [name, bytes] : messageSeeds()) {
    if (!writeFile(root / "messages" / name, bytes.data(), bytes.size())) return 1;
  }
  for (const auto& [name, text] : configSeeds()) {
    // The size leaves out the string's terminating zero, so the file ends with the seed's last
    // character.
    if (!writeFile(root / "config" / name, text.data(), text.size())) return 1;
  }
  return 0;
}
