/*
 * Builds request bytes from a Request and reads response bytes back into an Answer, using the
 * codec's own encodeMessage and decodeMessage in both directions.
 */
#include "test_messages.h"

#include <gtest/gtest.h>

#include "codec/message.h"
#include "codec/pdu.h"

namespace otnsim {

Bytes encode(const Request& r) {
  PduPtr pdu = newPdu(r.type);
  pdu->requestId = 0x1234567;
  pdu->errorStatus = r.errorStatus;
  pdu->errorIndex = r.errorIndex;
  VarValue null;
  null.tag = tag::kNull;
  for (const Oid& name : r.names) appendBinding(pdu.get(), name.subIds, name.count, null);
  uint8_t buffer[kMaxMessageSize];
  // The length goes in as the room in the buffer and comes out as the number of bytes written.
  int32_t length = kMaxMessageSize;
  EXPECT_EQ(encodeMessage(*pdu, buffer, &length, r.version,
                          reinterpret_cast<const uint8_t*>(r.community.data()),
                          static_cast<int32_t>(r.community.size())),
            0);
  return Bytes(buffer, buffer + length);
}

Bytes withVersion(Bytes message, uint8_t version) {
  // The index is not checked, so the message must hold at least seven bytes.
  message[6] = version;
  return message;
}

Answer readAnswer(const uint8_t* message, int32_t length) {
  Answer a;
  PduPtr pdu = newPdu(0);
  uint8_t community[64] = {};
  int32_t communityLength = 0;
  // The result is stored, not asserted, so a caller can also examine a refused message; check it
  // before relying on the other fields.
  a.result = decodeMessage(pdu.get(), message, length, community, 63, &communityLength, &a.version);
  a.community.assign(reinterpret_cast<const char*>(community), communityLength);
  a.type = pdu->type;
  a.requestId = pdu->requestId;
  a.errorStatus = pdu->errorStatus;
  a.errorIndex = pdu->errorIndex;
  for (const VarBind* b = pdu->bindings.get(); b != nullptr; b = b->next.get()) ++a.bindings;
  if (pdu->bindings) {
    a.firstName.assign(pdu->bindings->name.get(),
                       pdu->bindings->name.get() + pdu->bindings->nameLength);
    a.firstTag = pdu->bindings->tag;
  }
  return a;
}

}  // namespace otnsim
