#include "agent/pipeline.h"

#include <chrono>

#include "access/authorize.h"
#include "agent/compliance.h"
#include "agent/fault_hooks.h"
#include "codec/message.h"
#include "codec/pdu.h"
#include "codec/response_writer.h"
#include "engine/operations.h"
#include "state/counters.h"
#include "state/element.h"
#include "state/process_stats.h"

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
// the row's address filter refuses is counted nowhere in the element (each
// is a drop of its own cause in the process's statistics).
void countRefusal(int authorized) {
  switch (authorized) {
    case kUnservedPduType:
      countEvent(kCountSilentDrops);
      countDrop(DropCause::kUnservedPdu);
      break;
    case kUnknownCommunity:
      countEvent(kCountInBadCommunityNames);
      countDrop(DropCause::kBadCommunity);
      break;
    case kSenderRefused:
    default:
      countDrop(DropCause::kSenderRefused);
      break;
  }
}

// The pipeline's time for one answered request.
void countAnswered(std::chrono::steady_clock::time_point start, int32_t errorStatus) {
  countResponse(errorStatus);
  countLatency(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

// The last word of the faults on a response made: a muted element sends
// nothing (and counts no response); others may cut it, send it twice or late.
int finishResponse(std::chrono::steady_clock::time_point start, int32_t errorStatus,
                   ElementFaults* faults, int32_t* responseLength, ResponsePlan* plan) {
  if (faults != nullptr && faults->mute) {
    countMutedAnswer();
    return kDroppedByFault;
  }
  countAnswered(start, errorStatus);
  if (faults == nullptr) return 0;
  const ResponsePlan made = planResponse(faults, responseLength);
  if (plan != nullptr) *plan = made;
  return 0;
}

RequestKind requestKind(uint32_t type) {
  switch (type) {
    case pduType::kGetRequest:
      return RequestKind::kGet;
    case pduType::kGetNextRequest:
      return RequestKind::kGetNext;
    case pduType::kSetRequest:
      return RequestKind::kSet;
    case pduType::kGetBulkRequest:
      return RequestKind::kGetBulk;
    default:
      return RequestKind::kOther;
  }
}

// Answers with a bare tooBig when the full response does not fit (or
// carries a value the encoder refuses): *responseLength is the capacity
// again on entry.
int answerTooBig(std::chrono::steady_clock::time_point start, int32_t requestId, int32_t version,
                 const uint8_t* community, int32_t communityLength, ElementFaults* faults,
                 uint8_t* response, int32_t* responseLength, ResponsePlan* plan) {
  PduPtr answer = newPdu(pduType::kResponse);
  answer->requestId = requestId;
  answer->errorStatus = errorStatus::tooBig;
  if (encodeMessage(*answer, response, responseLength, version, community, communityLength) == 0) {
    return finishResponse(start, answer->errorStatus, faults, responseLength, plan);
  }
  countEvent(kCountSilentDrops);
  countDrop(DropCause::kResponseTooBig);
  return -1;
}

// Whether a GetBulk of this element may be answered straight into the
// output (ResponseWriter): only where nothing rewrites the answer between
// the operation and the encoding. Faults, the SNMPv1 answers of RFC 3584
// and trimming to fit all work on the binding list.
bool answersBulkDirectly(const ElementFaults* faults, int32_t version) {
  if (faults != nullptr) return false;
  const ElementState& element = currentElement();
  if (element.bulkOverflow == kBulkOverflowTrim) return false;
  return !(version == 0 && element.v1Exceptions == kV1ExceptionsRfc3584);
}

// processRequest's GetBulk answered through a ResponseWriter: the same
// message as the binding list and encodeMessage give.
int answerBulkDirectly(std::chrono::steady_clock::time_point start, const Pdu& request,
                       uint32_t viewMask, int32_t version, const uint8_t* community,
                       int32_t communityLength, uint8_t* response, int32_t* responseLength,
                       ResponsePlan* plan) {
  const int32_t capacity = *responseLength;
  Pdu answer;
  answer.type = pduType::kResponse;
  ResponseWriter writer(response, capacity, communityLength, request.requestId);
  (void)handleGetBulkInto(request, &answer, viewMask, &writer);
  if (version == 0 && answer.errorStatus == errorStatus::resourceUnavailable) {
    answer.errorStatus = errorStatus::genErr;
  }
  if (writer.finish(answer.type, answer.errorStatus, answer.errorIndex, version, community,
                    communityLength, responseLength) == 0) {
    return finishResponse(start, answer.errorStatus, nullptr, responseLength, plan);
  }
  *responseLength = capacity;
  return answerTooBig(start, request.requestId, version, community, communityLength, nullptr,
                      response, responseLength, plan);
}

}  // namespace

int processRequest(const uint8_t* datagram, int32_t length, uint8_t* response,
                   int32_t* responseLength, const IpAddress& sourceAddress, ResponsePlan* plan) {
  const auto start = std::chrono::steady_clock::now();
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
  countDatagram();
  if (decoded == kUnsupportedVersion) {
    countEvent(kCountInBadVersions);
    countDrop(DropCause::kBadVersion);
    return -1;
  }
  if (decoded != kDecoded || communityLength < 0 || communityLength > kMaxCommunityLength) {
    countEvent(kCountInASNParseErrs);
    countDrop(DropCause::kParseError);
    return -1;
  }
  countRequest(requestKind(request->type));

  uint32_t viewMask = 0;
  const int authorized =
      authorizeRequest(request->type, community, communityLength, sourceAddress, &viewMask);
  if (authorized != kAuthorized) {
    countRefusal(authorized);
    return -1;
  }
  const Operation operation = operationFor(request->type);
  if (operation == nullptr) {
    countDrop(DropCause::kUnservedPdu);
    return -1;
  }

  if (request->type == pduType::kGetBulkRequest && answersBulkDirectly(faults, version)) {
    return answerBulkDirectly(start, *request, viewMask, version, community, communityLength,
                              response, responseLength, plan);
  }

  PduPtr answer = newPdu(pduType::kResponse);
  if (!answerWithFaultError(faults, *request, answer.get())) {
    (void)operation(*request, answer.get(), viewMask);
    // SNMPv1 has no resourceUnavailable (RFC 1157): a Set the memory budget
    // refused answers genErr there, whatever answers the element gives.
    if (version == 0 && answer->errorStatus == errorStatus::resourceUnavailable) {
      answer->errorStatus = errorStatus::genErr;
    }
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
  if (encoded == 0) return finishResponse(start, answer->errorStatus, faults, responseLength, plan);
  *responseLength = capacity;
  return answerTooBig(start, request->requestId, version, community, communityLength, faults,
                      response, responseLength, plan);
}

}  // namespace otnsim
