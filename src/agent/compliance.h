// Answers that follow the standards where the designed ones do not, chosen
// per element (state/compliance_modes.h): SNMPv1 answers without SNMPv2
// exception values (RFC 3584), and GetBulk answers cut to fit one message
// (RFC 3416 section 4.2.3). The request pipeline applies them between the
// operation and the encoding; the words that choose them are in
// words/compliance_words.h.
#pragma once

#include <cstdint>

#include "codec/pdu.h"

namespace otnsim {

// The SNMPv1 error-status (RFC 1157) that stands for an SNMPv2 one
// (RFC 3416), as RFC 3584 section 4.4 maps them: the five SNMPv1 values
// stay, wrongValue, wrongEncoding, wrongType, wrongLength and
// inconsistentValue become badValue, noAccess, notWritable, noCreation,
// inconsistentName and authorizationError become noSuchName, and
// resourceUnavailable, commitFailed and undoFailed become genErr. Any other
// number becomes genErr.
int32_t version1ErrorStatus(int32_t status);

// Results of adaptToVersion1.
inline constexpr int kAnswerKept = 0;           // the answer keeps its own bindings
inline constexpr int kAnswerEchoesRequest = 1;  // an error answer: the request's bindings

// Makes `response`, the answer an operation gave to `request` under
// `viewMask`, one that an SNMPv1 message can carry (RFC 3584):
//   - SetRequest: the error-status is folded by version1ErrorStatus; the
//     bindings (already the request's) stay.
//   - GetNextRequest: a Counter64 value is passed over: the GetNext of that
//     binding is repeated from the Counter64 instance until it finds another
//     type or the end of the view. A failing get handler on the way gives
//     genErr at that binding's position.
//   - Get, GetNext, GetBulk: an error-status other than noError is folded by
//     version1ErrorStatus; otherwise the first binding that holds
//     noSuchObject, noSuchInstance, endOfMibView or a Counter64 value makes
//     it noSuchName, with that binding's position in the request as the
//     error-index (for GetBulk, the position of the request binding it was
//     looked up for). Either way the bindings become the request's.
// Any other PDU type is left alone. Returns kAnswerEchoesRequest when the
// bindings were replaced by the request's, else kAnswerKept.
int adaptToVersion1(const Pdu& request, Pdu* response, uint32_t viewMask);

// GetBulk's non-repeaters as handleGetBulk counts them: the request's
// errorStatus clamped to 0 .. its number of bindings.
int32_t bulkNonRepeaters(const Pdu& request);

// Encodes `response` as encodeMessage does (same arguments and *length
// contract). When the whole message does not fit, bindings are dropped from
// the end of the list until it does, and the message sent is the longest
// prefix that encodes; the first `keep` bindings (GetBulk's non-repeaters)
// are never dropped. On success the response's list holds exactly the
// bindings encoded. Returns 0, or -1 when even the first `keep` bindings do
// not encode (the list is then left whole). Encodes O(log n) times for n
// bindings.
[[nodiscard]] int encodeTrimmed(Pdu* response, int32_t keep, uint8_t* buffer, int32_t* length,
                                int32_t version, const uint8_t* community, int32_t communityLength);

}  // namespace otnsim
