#include "agent/compliance.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "codec/message.h"
#include "codec/tags.h"
#include "engine/operations.h"

namespace otnsim {
namespace {

// SNMPv2 error-status to SNMPv1 (RFC 3584 section 4.4), one row per status
// in numeric order.
struct StatusFold {
  int32_t version2;
  int32_t version1;
};
// clang-format off
constexpr StatusFold kStatusFolds[] = {
    // SNMPv2 (RFC 3416)                SNMPv1 (RFC 1157)
    {errorStatus::noError,             errorStatus::noError},
    {errorStatus::tooBig,              errorStatus::tooBig},
    {errorStatus::noSuchName,          errorStatus::noSuchName},
    {errorStatus::badValue,            errorStatus::badValue},
    {errorStatus::readOnly,            errorStatus::readOnly},
    {errorStatus::genErr,              errorStatus::genErr},
    {errorStatus::noAccess,            errorStatus::noSuchName},
    {errorStatus::wrongType,           errorStatus::badValue},
    {errorStatus::wrongLength,         errorStatus::badValue},
    {errorStatus::wrongEncoding,       errorStatus::badValue},
    {errorStatus::wrongValue,          errorStatus::badValue},
    {errorStatus::noCreation,          errorStatus::noSuchName},
    {errorStatus::inconsistentValue,   errorStatus::badValue},
    {errorStatus::resourceUnavailable, errorStatus::genErr},
    {errorStatus::commitFailed,        errorStatus::genErr},
    {errorStatus::undoFailed,          errorStatus::genErr},
    {errorStatus::authorizationError,  errorStatus::noSuchName},
    {errorStatus::notWritable,         errorStatus::noSuchName},
    {errorStatus::inconsistentName,    errorStatus::noSuchName},
};
// clang-format on
constexpr bool foldsInStatusOrder() {
  for (size_t i = 0; i < std::size(kStatusFolds); ++i) {
    if (kStatusFolds[i].version2 != static_cast<int32_t>(i)) return false;
  }
  return true;
}
static_assert(foldsInStatusOrder());
static_assert(std::size(kStatusFolds) == errorStatus::inconsistentName + 1);

// What an SNMPv1 message cannot carry (RFC 3584): the exceptions and
// Counter64.
bool unsendableInVersion1(uint8_t valueTag) {
  return valueTag == tag::kNoSuchObject || valueTag == tag::kNoSuchInstance ||
         valueTag == tag::kEndOfMibView || valueTag == tag::kCounter64;
}

int32_t countBindings(const Pdu& pdu) {
  int32_t count = 0;
  for (const VarBind* b = pdu.bindings.get(); b != nullptr; b = b->next.get()) ++count;
  return count;
}

// The request position that GetBulk answer binding `answerIndex` (from 0) was
// looked up for: the non-repeaters in order, then the repeaters it reaches,
// once per repetition.
int32_t bulkPosition(const Pdu& request, int32_t answerIndex) {
  const int32_t nonRepeaters = bulkNonRepeaters(request);
  if (answerIndex < nonRepeaters) return answerIndex + 1;
  const int32_t repeaters =
      std::min(countBindings(request) - nonRepeaters, kMaxBindings - nonRepeaters);
  if (repeaters <= 0) return answerIndex + 1;
  return nonRepeaters + (answerIndex - nonRepeaters) % repeaters + 1;
}

// Repeats the GetNext of every binding that found a Counter64 value from
// that value's instance, until the binding holds another type. Stops at the
// first failing get handler, with genErr at its binding's position.
void passOverCounter64(Pdu* response, uint32_t viewMask) {
  VarValue null;
  null.tag = tag::kNull;
  int32_t position = 0;
  for (std::unique_ptr<VarBind>* slot = &response->bindings; *slot; slot = &(*slot)->next) {
    ++position;
    // Each step finds an instance after the last one or ends the view, so
    // the walk ends within the registry.
    while ((*slot)->tag == tag::kCounter64) {
      PduPtr step = newPdu(pduType::kGetNextRequest);
      appendBinding(step.get(), (*slot)->name.get(), (*slot)->nameLength, null);
      PduPtr found = newPdu(pduType::kResponse);
      (void)handleGetNext(*step, found.get(), viewMask);
      if (found->errorStatus != errorStatus::noError || !found->bindings) {
        response->errorStatus = errorStatus::genErr;
        response->errorIndex = position;
        return;
      }
      std::unique_ptr<VarBind> replacement = std::move(found->bindings);
      replacement->next = std::move((*slot)->next);
      *slot = std::move(replacement);
    }
  }
}

// The request position of the first binding an SNMPv1 message cannot carry,
// or 0.
int32_t firstUnsendable(const Pdu& request, const Pdu& response) {
  int32_t index = 0;
  for (const VarBind* b = response.bindings.get(); b != nullptr; b = b->next.get(), ++index) {
    if (!unsendableInVersion1(b->tag)) continue;
    return request.type == pduType::kGetBulkRequest ? bulkPosition(request, index) : index + 1;
  }
  return 0;
}

void echoRequest(const Pdu& request, Pdu* response) {
  PduPtr copy = newPdu(0);
  (void)copyPdu(request, copy.get());
  response->bindings = std::move(copy->bindings);
}

}  // namespace

int32_t version1ErrorStatus(int32_t status) {
  if (status < 0 || status >= static_cast<int32_t>(std::size(kStatusFolds))) {
    return errorStatus::genErr;
  }
  return kStatusFolds[status].version1;
}

int adaptToVersion1(const Pdu& request, Pdu* response, uint32_t viewMask) {
  switch (request.type) {
    case pduType::kSetRequest:
      response->errorStatus = version1ErrorStatus(response->errorStatus);
      return kAnswerKept;
    case pduType::kGetNextRequest:
      // A failed answer is replaced whole: no further get handler need run.
      if (response->errorStatus == errorStatus::noError) passOverCounter64(response, viewMask);
      break;
    case pduType::kGetRequest:
    case pduType::kGetBulkRequest:
      break;
    default:
      return kAnswerKept;
  }
  if (response->errorStatus != errorStatus::noError) {
    response->errorStatus = version1ErrorStatus(response->errorStatus);
  } else if (const int32_t position = firstUnsendable(request, *response); position != 0) {
    response->errorStatus = errorStatus::noSuchName;
    response->errorIndex = position;
  } else {
    return kAnswerKept;
  }
  echoRequest(request, response);
  return kAnswerEchoesRequest;
}

int32_t bulkNonRepeaters(const Pdu& request) {
  return std::clamp(request.errorStatus, int32_t{0}, countBindings(request));
}

int encodeTrimmed(Pdu* response, int32_t keep, uint8_t* buffer, int32_t* length, int32_t version,
                  const uint8_t* community, int32_t communityLength) {
  const int32_t capacity = *length;
  if (encodeMessage(*response, buffer, length, version, community, communityLength) == 0) return 0;

  // slots[k] owns the list from binding k on: cutting there leaves k.
  std::vector<std::unique_ptr<VarBind>*> slots;
  for (std::unique_ptr<VarBind>* slot = &response->bindings;; slot = &(*slot)->next) {
    slots.push_back(slot);
    if (!*slot) break;
  }
  const int32_t count = static_cast<int32_t>(slots.size()) - 1;
  const auto encodePrefix = [&](int32_t k) {
    std::unique_ptr<VarBind> tail = std::move(*slots[k]);
    int32_t room = capacity;
    const int result = encodeMessage(*response, buffer, &room, version, community, communityLength);
    *slots[k] = std::move(tail);
    if (result == 0) *length = room;
    return result == 0;
  };

  // The message only grows with every binding added: search for the longest
  // prefix that fits, between one that fits (fits) and one that does not.
  int32_t fits = std::clamp(keep, int32_t{0}, count);
  if (fits == count || !encodePrefix(fits)) return -1;
  int32_t fails = count;
  // A failed encoding leaves nothing of use in the buffer: the last one
  // tried must be the one kept, or it is encoded again.
  int32_t lastTried = fits;
  while (fails - fits > 1) {
    lastTried = fits + (fails - fits) / 2;
    (encodePrefix(lastTried) ? fits : fails) = lastTried;
  }
  if (lastTried != fits && !encodePrefix(fits)) return -1;
  slots[fits]->reset();
  return 0;
}

}  // namespace otnsim
