// Helpers of the MIB tests: a fixture that installs the real registry, and
// Get, GetNext, Set and walks through the engine, in process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../oid_text.h"
#include "codec/pdu.h"
#include "engine/operations.h"
#include "engine/registry.h"
#include "mib/mib.h"
#include "mib/port_tables.h"
#include "state/element.h"

namespace otnsim::mibtest {

using testsupport::Arcs;
using testsupport::concat;
using testsupport::dotted;

inline constexpr uint32_t kFullView = 0xFFFFFFFF;
// The view of the built-in read row.
inline constexpr uint32_t kDefaultReadView = 0x0000FFFF;

// One response binding, decoded: `number` for 32-bit values, `bytes` for
// texts and addresses, `arcs` for OIDs.
struct Binding {
  Arcs name;
  uint8_t tag = 0;
  uint32_t number = 0;
  std::string bytes;
  Arcs arcs;
};

struct Response {
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  std::vector<Binding> bindings;
};

inline Binding decode(const VarBind& binding) {
  Binding out;
  out.name.assign(binding.name.get(), binding.name.get() + binding.nameLength);
  out.tag = binding.tag;
  const uint8_t* data = binding.valueData.get();
  switch (binding.tag) {
    case tag::kInteger:
    case tag::kCounter32:
    case tag::kGauge32:
    case tag::kTimeTicks:
      if (binding.valueLength == 4) std::memcpy(&out.number, data, 4);
      break;
    case tag::kOctetString:
    case tag::kIpAddress:
      out.bytes.assign(reinterpret_cast<const char*>(data),
                       static_cast<size_t>(binding.valueLength));
      break;
    case tag::kObjectId:
      for (int32_t i = 0; i < binding.valueLength; ++i) {
        uint32_t arc = 0;
        std::memcpy(&arc, data + 4 * i, 4);
        out.arcs.push_back(arc);
      }
      break;
    default:
      break;
  }
  return out;
}

inline Response collect(const Pdu& pdu) {
  Response response;
  response.errorStatus = pdu.errorStatus;
  response.errorIndex = pdu.errorIndex;
  for (const VarBind* b = pdu.bindings.get(); b != nullptr; b = b->next.get()) {
    response.bindings.push_back(decode(*b));
  }
  return response;
}

inline VarValue nullValue() {
  VarValue value;
  value.tag = tag::kNull;
  return value;
}
inline VarValue intValue(int32_t number) {
  VarValue value;
  value.tag = tag::kInteger;
  value.value = number;
  return value;
}
// Points into `text`, which must outlive the value.
inline VarValue textValue(const std::string& text) {
  VarValue value;
  value.tag = tag::kOctetString;
  value.setBytes(text.data(), static_cast<int32_t>(text.size()));
  return value;
}

inline PduPtr request(uint32_t type, const std::vector<std::pair<Arcs, VarValue>>& bindings) {
  PduPtr pdu = newPdu(type);
  for (const auto& [name, value] : bindings) {
    appendBinding(pdu.get(), name.data(), static_cast<int32_t>(name.size()), value);
  }
  return pdu;
}

inline Response get(const std::vector<Arcs>& names, uint32_t view = kFullView) {
  std::vector<std::pair<Arcs, VarValue>> bindings;
  for (const Arcs& name : names) bindings.emplace_back(name, nullValue());
  PduPtr response = newPdu(pduType::kResponse);
  handleGet(*request(pduType::kGetRequest, bindings), response.get(), view);
  return collect(*response);
}

inline Binding getOne(const Arcs& name, uint32_t view = kFullView) {
  Response response = get({name}, view);
  EXPECT_EQ(response.errorStatus, 0) << dotted(name);
  return response.bindings.empty() ? Binding{} : response.bindings[0];
}

inline Binding getNext(const Arcs& name, uint32_t view = kFullView) {
  PduPtr response = newPdu(pduType::kResponse);
  handleGetNext(*request(pduType::kGetNextRequest, {{name, nullValue()}}), response.get(), view);
  Response out = collect(*response);
  EXPECT_EQ(out.errorStatus, 0) << dotted(name);
  return out.bindings.empty() ? Binding{} : out.bindings[0];
}

inline Response set(const std::vector<std::pair<Arcs, VarValue>>& bindings,
                    uint32_t view = kFullView) {
  PduPtr response = newPdu(pduType::kResponse);
  handleSet(*request(pduType::kSetRequest, bindings), response.get(), view);
  return collect(*response);
}

// The result of a GetNext walk that stays below `root`.
struct Walk {
  std::vector<Binding> bindings;
  bool ascending = true;          // every name after the one before
  bool endedInEndOfView = false;  // the walk ran to the end of the MIB view
};

// Walks by GetNext from `root` while the names stay below it (all of the MIB
// for an empty root), at most `limit` steps.
inline Walk walk(const Arcs& root, uint32_t view = kFullView, size_t limit = 20000) {
  Walk result;
  Arcs name = root;
  while (result.bindings.size() < limit) {
    Binding next = getNext(name, view);
    if (next.tag == tag::kEndOfMibView) {
      result.endedInEndOfView = true;
      break;
    }
    if (next.name.size() < root.size() ||
        !std::equal(root.begin(), root.end(), next.name.begin())) {
      break;
    }
    if (compareOid(name.data(), static_cast<int32_t>(name.size()), next.name.data(),
                   static_cast<int32_t>(next.name.size())) >= 0) {
      result.ascending = false;
      break;
    }
    name = next.name;
    result.bindings.push_back(std::move(next));
  }
  return result;
}

// Installs the real registry and prepares it as start-up does; puts back the
// previous registry and the start-up state of the port tables afterwards.
class RealMibTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = currentRegistry();
    useRegistry(mibRegistry());
    sortRegistry();
    resetProcessElement();
    initSystemGroup();
    buildPortIndexes();
    buildRipInterfaceTable();
  }
  void TearDown() override {
    resetProcessElement();
    useRegistry(previous_);
    sortRegistry();
  }

  // Selects a profile as a manager does: a Set of the selector with a string
  // of `length` bytes.
  static void selectProfile(int length) {
    Response response =
        set({{kSelector, textValue(std::string(static_cast<size_t>(length), '1'))}});
    ASSERT_EQ(response.errorStatus, 0);
  }

  static inline const Arcs kSelector = {1, 3, 6, 1, 4, 1, 6352, 1, 2, 3, 1, 1, 2, 0};

 private:
  const MibObject** previous_ = nullptr;
};

}  // namespace otnsim::mibtest
