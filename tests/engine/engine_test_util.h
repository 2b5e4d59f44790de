// Helpers shared by the engine's tests: installing a fixture registry,
// writing OIDs as text, building requests and reading responses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "../oid_text.h"
#include "codec/pdu.h"
#include "engine/registry.h"

namespace otnsim::enginetest {

using testsupport::Arcs;
using testsupport::concat;
using testsupport::dotted;

// Installs and sorts `entries` for the life of the object, then puts back and
// re-sorts whatever registry was installed before.
// Storages of fixture objects: a variable with static storage, and a char
// array holding a text of at most its size minus one bytes.
template <auto& Value>
StorageRef storageAt(Intent) {
  return {.address = &Value};
}
template <auto& Text>
StorageRef textAt(Intent) {
  return {.address = Text, .capacity = static_cast<int32_t>(sizeof Text - 1)};
}

class ScopedRegistry {
 public:
  explicit ScopedRegistry(const MibObject** entries) : previous_(currentRegistry()) {
    useRegistry(entries);
    sortRegistry();
  }
  ~ScopedRegistry() {
    useRegistry(previous_);
    sortRegistry();
  }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  const MibObject** previous_;
};

// The instance OID of a lookup's records, as text.
inline std::string instanceText(const MibObject& object, const InstanceIndex& index) {
  uint32_t arcs[kMaxSubIds];
  int32_t count = 0;
  composeInstanceOid(object.name.subIds, object.name.count, index.subIds, index.count, arcs,
                     &count);
  return dotted(arcs, count);
}

inline VarValue nullValue() {
  VarValue value;
  value.tag = tag::kNull;
  return value;
}
inline VarValue intValue(int32_t number, int32_t valueTag = tag::kInteger) {
  VarValue value;
  value.tag = valueTag;
  value.value = number;
  return value;
}
// Points into `text`, which must outlive the value.
inline VarValue textValue(const std::string& text, int32_t valueTag = tag::kOctetString) {
  VarValue value;
  value.tag = valueTag;
  value.setBytes(text.data(), static_cast<int32_t>(text.size()));
  return value;
}

struct Request {
  Arcs name;
  VarValue value = nullValue();
};

// A request PDU of `type` with the given bindings; errorStatus and errorIndex
// carry non-repeaters and max-repetitions of a GetBulk.
inline PduPtr makeRequest(uint32_t type, const std::vector<Request>& bindings,
                          int32_t errorStatus = 0, int32_t errorIndex = 0) {
  PduPtr pdu = newPdu(type);
  pdu->requestId = 77;
  pdu->errorStatus = errorStatus;
  pdu->errorIndex = errorIndex;
  for (const Request& binding : bindings) {
    appendBinding(pdu.get(), binding.name.data(), static_cast<int32_t>(binding.name.size()),
                  binding.value);
  }
  return pdu;
}
inline PduPtr makeRequest(uint32_t type, std::initializer_list<Arcs> names, int32_t errorStatus = 0,
                          int32_t errorIndex = 0) {
  std::vector<Request> bindings;
  for (const Arcs& name : names) bindings.push_back({name});
  return makeRequest(type, bindings, errorStatus, errorIndex);
}

// One response binding as text: "name tag" plus "=number" for 32-bit values
// or "='bytes'" for byte strings.
inline std::string describe(const VarBind& binding) {
  std::string text = dotted(binding.name.get(), binding.nameLength);
  char tagText[8];
  std::snprintf(tagText, sizeof tagText, " %02x", binding.tag);
  text += tagText;
  VarValue value;
  if (bindingToValue(binding, &value) != 0) return text;
  switch (binding.tag) {
    case tag::kInteger:
    case tag::kCounter32:
    case tag::kGauge32:
    case tag::kTimeTicks:
    case tag::kUInteger32:
      return text + "=" + std::to_string(value.value);
    case tag::kOctetString:
    case tag::kIpAddress:
    case tag::kOpaque:
      return text + "='" +
             std::string(reinterpret_cast<const char*>(value.bytes()),
                         static_cast<size_t>(value.value)) +
             "'";
    default:
      return text;
  }
}

inline std::vector<std::string> describeAll(const Pdu& pdu) {
  std::vector<std::string> lines;
  for (const VarBind* binding = pdu.bindings.get(); binding != nullptr;
       binding = binding->next.get()) {
    lines.push_back(describe(*binding));
  }
  return lines;
}

}  // namespace otnsim::enginetest
