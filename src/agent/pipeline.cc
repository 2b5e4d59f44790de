#include "agent/pipeline.h"

#include "access/authorize.h"
#include "agent/compliance.h"
#include "agent/faults.h"
#include "codec/message.h"
#include "codec/pdu.h"
#include "engine/operations.h"
#include "state/counters.h"
#include "state/element.h"

namespace otnsim {
namespace {

using Operation = int (*)(const Pdu& request, Pdu* response, uint32_t viewMask);

Operation operationFor(uint32_t type) {
  switch (type) {
    case pduType::kGetRequest:
      return handleGet;
    case pduType::kGetNextRequest:
      return handleGetNext;
    case pduType::kSetRequest:
      return handleSet;
    case pduType::kGetBulkRequest:
      return handleGetBulk;
    default:
      return nullptr;
  }
}

// Counts a refused authorization in the statistics: an unserved PDU type is a
// silent drop, an unknown community a bad community name, and a sender that
// the row's address filter refuses is counted nowhere.
void countRefusal(int authorized) {
  switch (authorized) {
    case kUnservedPduType:
      countEvent(kCountSilentDrops);
      break;
    case kUnknownCommunity:
      countEvent(kCountInBadCommunityNames);
      break;
    case kSenderRefused:
    default:
      break;
  }
}

// The last word of the faults on a response made: a muted element sends
// nothing; others may cut it, send it twice or late.
int finishResponse(ElementFaults* faults, int32_t* responseLength, ResponsePlan* plan) {
  if (faults == nullptr) return 0;
  if (faults->mute) return kDroppedByFault;
  const ResponsePlan made = planResponse(faults, responseLength);
  if (plan != nullptr) *plan = made;
  return 0;
}

}  // namespace

int processRequest(const uint8_t* datagram, int32_t length, uint8_t* response,
                   int32_t* responseLength, uint32_t sourceAddress, ResponsePlan* plan) {
  ElementFaults* faults = currentElement().faults.get();
  if (dropByFault(faults)) return kDroppedByFault;
  PduPtr request = newPdu(0);
  uint8_t community[kMaxCommunityLength] = {};
  int32_t communityLength = 0;
  int32_t version = 0;
  // The receive loop never hands over more than one message's worth; anything
  // else is refused as undecodable rather than read.
  int decoded = kUndecodable;
  if (datagram != nullptr && length >= 0 && length <= kMaxMessageSize) {
    decoded = decodeMessage(request.get(), datagram, length, community, kMaxCommunityLength,
                            &communityLength, &version);
  }
  countEvent(kCountInPkts);
  if (decoded == kUnsupportedVersion) {
    countEvent(kCountInBadVersions);
    return -1;
  }
  if (decoded != kDecoded || communityLength < 0 || communityLength > kMaxCommunityLength) {
    countEvent(kCountInASNParseErrs);
    return -1;
  }

  uint32_t viewMask = 0;
  const int authorized =
      authorizeRequest(request->type, community, communityLength, sourceAddress, &viewMask);
  if (authorized != kAuthorized) {
    countRefusal(authorized);
    return -1;
  }
  const Operation operation = operationFor(request->type);
  if (operation == nullptr) return -1;

  PduPtr answer = newPdu(pduType::kResponse);
  if (!answerWithFaultError(faults, *request, answer.get())) {
    (void)operation(*request, answer.get(), viewMask);
  }
  answer->requestId = request->requestId;
  misshapeAnswer(faults, *request, answer.get());

  // Unless the element answers as the standards do, the answer goes out as
  // the operation made it, whatever the version.
  const ElementState& element = currentElement();
  bool trim =
      request->type == pduType::kGetBulkRequest && element.bulkOverflow == kBulkOverflowTrim;
  if (version == 0 && element.v1Exceptions == kV1ExceptionsRfc3584 &&
      adaptToVersion1(*request, answer.get(), viewMask) == kAnswerEchoesRequest) {
    trim = false;  // an error answer goes whole, or as tooBig
  }

  const int32_t capacity = *responseLength;
  const int encoded =
      trim ? encodeTrimmed(answer.get(), bulkNonRepeaters(*request), response, responseLength,
                           version, community, communityLength)
           : encodeMessage(*answer, response, responseLength, version, community, communityLength);
  if (encoded == 0) return finishResponse(faults, responseLength, plan);
  // The full response does not fit (or carries a value the encoder refuses):
  // answer with a bare tooBig instead.
  answer = newPdu(pduType::kResponse);
  answer->requestId = request->requestId;
  answer->errorStatus = errorStatus::tooBig;
  *responseLength = capacity;
  if (encodeMessage(*answer, response, responseLength, version, community, communityLength) == 0) {
    return finishResponse(faults, responseLength, plan);
  }
  countEvent(kCountSilentDrops);
  return -1;
}

}  // namespace otnsim
