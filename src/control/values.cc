/*
 * Converts between the JSON form of typed management values and the engine's tagged binary form.
 * Going in, readValue checks the outer object and hands its members to readTypedValue, which turns
 * the type name into a tag and lets that tag choose the parser for the value. Going out, valueJson
 * switches on the same tags, and instanceJson adds the OID. Both directions share one name table.
 * The readers return false with a message in *error at the first problem they find, and nothing
 * here keeps state between calls.
 */
#include "control/values.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "words/numbers.h"

namespace otnsim {
namespace {

struct TypeName {
  int32_t tag;
  const char* name;
  bool writable;  // may be given in a request
};

// Both lookups scan this table from the top and take the first match. A type made writable here
// also needs its own case in readTypedValue, or its value would be parsed as an OBJECT IDENTIFIER.
constexpr TypeName kTypeNames[] = {
    {tag::kInteger, "INTEGER", true},
    {tag::kOctetString, "OCTET STRING", true},
    {tag::kObjectId, "OBJECT IDENTIFIER", true},
    {tag::kIpAddress, "IpAddress", true},
    {tag::kCounter32, "Counter32", true},
    {tag::kGauge32, "Gauge32", true},
    {tag::kTimeTicks, "TimeTicks", true},
    {tag::kOpaque, "Opaque", true},
    {tag::kCounter64, "Counter64", true},
    {tag::kUInteger32, "UInteger32", false},
    {tag::kBitString, "BIT STRING", false},
    {tag::kNull, "NULL", false},
    {tag::kNoSuchObject, "noSuchObject", false},
    {tag::kNoSuchInstance, "noSuchInstance", false},
    {tag::kEndOfMibView, "endOfMibView", false},
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects exactly one member, so giving both "hex" and "text" is refused. *out changes only on
// success.
bool readBytes(const Json& value, const std::string& type, OverrideValue* out, std::string* error) {
  if (!value.is_object() || value.size() != 1 ||
      (member(value, "hex") == nullptr && member(value, "text") == nullptr)) {
    *error = "the value of type " + type + " must be {\"hex\": \"...\"} or {\"text\": \"...\"}";
    return false;
  }
  const auto entry = value.begin();
  if (!entry.value().is_string()) {
    *error = "\"" + entry.key() + "\" must be a string, not " + jsonKind(entry.value());
    return false;
  }
  const std::string& text = entry.value().get_ref<const std::string&>();
  std::vector<uint8_t> bytes;
  if (entry.key() == "text") {
    // The string's bytes are taken as stored in UTF-8, so a character outside ASCII counts as
    // several bytes towards the limit.
    bytes.assign(text.begin(), text.end());
  } else {
    // An even length also keeps text[i + 1] inside the string in the loop below.
    if (text.size() % 2 != 0) {
      *error = "\"hex\" must hold an even number of hex digits";
      return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
      const int high = hexDigit(text[i]);
      const int low = hexDigit(text[i + 1]);
      if (high < 0 || low < 0) {
        *error = "\"hex\" holds a character that is no hex digit at offset " + std::to_string(i);
        return false;
      }
      // Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31.
      bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
  }
  if (bytes.size() > kMaxOverrideBytes) {
    *error = "the value is " + std::to_string(bytes.size()) + " bytes long (at most " +
             std::to_string(kMaxOverrideBytes) + ")";
    return false;
  }
  out->bytes = std::move(bytes);
  return true;
}

// Returns the number as 64 raw bits. A negative one is in two's complement, which the INTEGER case
// casts back to signed. *number is written even when the range check fails, so it counts only on
// true.
bool readNumber(const Json& value, const std::string& type, int64_t minimum, uint64_t maximum,
                uint64_t* number, std::string* error) {
  const std::string range = std::to_string(minimum) + " to " + std::to_string(maximum);
  if (!value.is_number_integer()) {
    *error =
        "the value of type " + type + " must be an integer (" + range + "), not " + jsonKind(value);
    return false;
  }
  bool inRange = false;
  // The JSON library keeps parsed non-negative integers as unsigned. This branch tests just the
  // maximum, which is enough because callers pass a minimum of zero or below.
  if (value.is_number_unsigned()) {
    *number = value.get<uint64_t>();
    inRange = *number <= maximum;
  } else {
    const int64_t signedNumber = value.get<int64_t>();
    // The sign is tested before the cast, since a negative number cast to unsigned would look huge
    // and fail against the maximum.
    inRange = signedNumber >= minimum &&
              (signedNumber < 0 || static_cast<uint64_t>(signedNumber) <= maximum);
    *number = static_cast<uint64_t>(signedNumber);
  }
  if (!inRange) {
    *error = "the value " + dumpJson(value) + " is outside the range of type " + type + " (" +
             range + ")";
    return false;
  }
  return true;
}

}  // namespace

std::string typeName(int32_t valueTag) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.tag == valueTag) return entry.name;
  }
  char text[16];
  // The mask keeps the low byte, so the text is two hex digits for any tag, even a negative one,
  // and fits the buffer.
  std::snprintf(text, sizeof text, "tag 0x%02X", static_cast<unsigned>(valueTag) & 0xFFu);
  return text;
}

int32_t typeTag(std::string_view name) {
  for (const TypeName& entry : kTypeNames) {
    // The match is exact and case-sensitive. Names such as "NULL" are in the table but not
    // writable, so they give -1 like an unknown name.
    if (entry.writable && name == entry.name) return entry.tag;
  }
  return -1;
}

std::string oidText(const uint32_t* subIds, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(subIds[i]);
  }
  return text;
}

bool oidStartsWith(const Oid& oid, const Oid& prefix) {
  // A prefix longer than the OID fails here, which keeps the loop within the arcs both have. An
  // empty prefix matches every OID.
  if (oid.count < prefix.count) return false;
  for (int32_t i = 0; i < prefix.count; ++i) {
    if (oid.subIds[i] != prefix.subIds[i]) return false;
  }
  return true;
}

bool readInteger(const Json* value, const char* field, int64_t minimum, int64_t maximum,
                 int64_t* out, std::string* error) {
  bool inRange = false;
  if (value != nullptr && value->is_number_unsigned()) {
    const uint64_t number = value->get<uint64_t>();
    // The test for a negative maximum comes first because its cast to unsigned would give a huge
    // limit. Once the number is at most maximum, it fits int64_t and can be compared with minimum.
    inRange = maximum >= 0 && number <= static_cast<uint64_t>(maximum) &&
              static_cast<int64_t>(number) >= minimum;
    if (inRange) *out = static_cast<int64_t>(number);
  } else if (value != nullptr && value->is_number_integer()) {
    const int64_t number = value->get<int64_t>();
    inRange = number >= minimum && number <= maximum;
    if (inRange) *out = number;
  }
  // A missing member, a fraction or a non-number leaves inRange false and ends in the message
  // below, with *out untouched.
  if (inRange) return true;
  *error = std::string("\"") + field + "\" must be an integer " + std::to_string(minimum) + " to " +
           std::to_string(maximum) +
           (value == nullptr ? std::string(" (it is missing)")
                             : ", not " + (value->is_number() ? dumpJson(*value).substr(0, 24)
                                                              : std::string(jsonKind(*value))));
  return false;
}

bool readValue(const Json& given, OverrideValue* out, std::string* error) {
  if (!given.is_object()) {
    *error = "a value must be an object {\"type\": ..., \"value\": ...}, not " +
             std::string(jsonKind(given));
    return false;
  }
  // Unknown members are refused before missing ones are looked for, so a misspelt "value" is
  // reported by the name given.
  for (const auto& entry : given.items()) {
    if (entry.key() != "type" && entry.key() != "value") {
      *error = "unknown field \"" + entry.key().substr(0, 40) +
               "\" (a value has \"type\" and \"value\")";
      return false;
    }
  }
  const Json* type = member(given, "type");
  const Json* value = member(given, "value");
  if (type == nullptr || value == nullptr) {
    *error = "a value needs both \"type\" and \"value\"";
    return false;
  }
  return readTypedValue(*type, *value, out, error);
}

bool readTypedValue(const Json& type, const Json& value, OverrideValue* out, std::string* error) {
  if (!type.is_string()) {
    *error = "\"type\" must be a string, not " + std::string(jsonKind(type));
    return false;
  }
  const std::string& name = type.get_ref<const std::string&>();
  const int32_t valueTag = typeTag(name);
  if (valueTag < 0) {
    *error = "unknown type \"" + name +
             "\" (INTEGER, OCTET STRING, OBJECT IDENTIFIER, IpAddress, Counter32, Gauge32, "
             "TimeTicks, Opaque or Counter64)";
    return false;
  }
  *out = OverrideValue{};
  // *out is already reset and tagged when the value is parsed, so after a refused value it no
  // longer holds its earlier content.
  out->tag = static_cast<uint8_t>(valueTag);
  uint64_t number = 0;
  switch (valueTag) {
    case tag::kInteger:
      if (!readNumber(value, name, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), &number, error)) {
        return false;
      }
      out->number = static_cast<int32_t>(static_cast<int64_t>(number));
      return true;
    case tag::kCounter32:
    case tag::kGauge32:
    case tag::kTimeTicks:
      if (!readNumber(value, name, 0, 0xFFFFFFFFu, &number, error)) return false;
      // The 32 bits are kept in a signed field: 4294967295 is stored as -1, and valueJson casts it
      // back to unsigned.
      out->number = static_cast<int32_t>(static_cast<uint32_t>(number));
      return true;
    case tag::kCounter64:
      if (!readNumber(value, name, 0, std::numeric_limits<uint64_t>::max(), &number, error)) {
        return false;
      }
      // A Counter64 is split with its high half in number and its low half in low: 4294967301,
      // which is 2^32 + 5, gives 1 and 5.
      out->number = static_cast<int32_t>(static_cast<uint32_t>(number >> 32));
      out->low = static_cast<uint32_t>(number);
      return true;
    case tag::kOctetString:
    case tag::kOpaque:
      return readBytes(value, name, out, error);
    case tag::kIpAddress: {
      uint32_t address = 0;
      if (!value.is_string() || !parseIpv4(value.get_ref<const std::string&>(), &address)) {
        *error = "the value of an IpAddress must be a string A.B.C.D";
        return false;
      }
      // The four bytes are taken in the order they lie in memory, with no byte swap here.
      const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
      out->bytes.assign(bytes, bytes + 4);
      return true;
    }
    // typeTag returns writable tags only, and the cases above cover all of those but this one.
    default: {  // OBJECT IDENTIFIER
      Oid oid;
      std::string why;
      if (!value.is_string() || !parseOidText(value.get_ref<const std::string&>(), &oid, &why)) {
        *error = "the value of an OBJECT IDENTIFIER must be a dotted OID" +
                 (why.empty() ? std::string() : " (" + why + ")");
        return false;
      }
      // BER joins the first two arcs into one number, 40 * first + second. Without these limits
      // 1.40 would encode as 80, the same as 2.0. The count is tested first, so missing arcs are
      // not examined.
      if (oid.count < 2 || oid.subIds[0] > 2 || (oid.subIds[0] < 2 && oid.subIds[1] >= 40)) {
        *error =
            "an OBJECT IDENTIFIER value needs at least 2 arcs, the first 0 to 2 and the second "
            "below 40 under 0 and 1";
        return false;
      }
      out->subIds.assign(oid.subIds, oid.subIds + oid.count);
      return true;
    }
  }
}

Json valueJson(const VarValue& value) {
  Json out;
  out["type"] = typeName(value.tag);
  switch (value.tag) {
    case tag::kInteger:
      out["value"] = value.value;
      break;
    case tag::kCounter32:
    case tag::kGauge32:
    case tag::kTimeTicks:
    case tag::kUInteger32:
      out["value"] = static_cast<uint32_t>(value.value);
      break;
    case tag::kCounter64:
      // Joins the halves again: a high half of 1 and a low half of 5 give 4294967301. Casting each
      // to 32 bits first stops sign extension from spilling into the upper bits.
      out["value"] =
          uint64_t{static_cast<uint32_t>(value.value)} << 32 | static_cast<uint32_t>(value.data);
      break;
    case tag::kOctetString:
    case tag::kOpaque:
    case tag::kBitString: {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      std::string text;
      // Starts true, so an empty value gets both an empty "hex" and an empty "text".
      bool printable = true;
      for (int32_t i = 0; i < value.value; ++i) {
        const uint8_t byte = value.bytes()[i];
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
        // One byte outside 0x20 to 0x7E, such as a tab or line feed, drops "text" for the whole
        // value; "hex" is still complete.
        printable = printable && byte >= 0x20 && byte < 0x7F;
        text += static_cast<char>(byte);
      }
      Json bytes;
      bytes["hex"] = hex;
      if (printable) bytes["text"] = text;
      out["value"] = bytes;
      break;
    }
    case tag::kIpAddress: {
      char text[INET_ADDRSTRLEN] = "";
      in_addr address = {};
      // A length other than 4 copies nothing, so the address stays zero and is written as 0.0.0.0.
      if (value.value == 4) std::memcpy(&address, value.bytes(), 4);
      (void)inet_ntop(AF_INET, &address, text, sizeof text);
      out["value"] = text;
      break;
    }
    case tag::kObjectId:
      out["value"] = oidText(value.subIds(), value.value);
      break;
    // NULL, the three exceptions and tags without a name carry no value, so the type alone tells
    // them apart.
    default:
      out["value"] = nullptr;
      break;
  }
  return out;
}

Json instanceJson(const uint32_t* name, int32_t nameLength, const VarValue& value) {
  Json out;
  out["oid"] = oidText(name, nameLength);
  // The two members are lifted out of the typed object so that "oid", "type" and "value" stand
  // side by side.
  Json typed = valueJson(value);
  out["type"] = typed["type"];
  out["value"] = typed["value"];
  return out;
}

}  // namespace otnsim
