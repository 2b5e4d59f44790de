// The four operations: Get, GetNext, GetBulk (RFC 3416 section 4.2) and Set.
#pragma once

#include <cstdint>

#include "codec/pdu.h"

namespace otnsim {

// Each fills `response` (an empty Response-PDU) for `request` under
// `viewMask`. The pipeline sets the response's request-id.
int handleGet(const Pdu& request, Pdu* response, uint32_t viewMask);
int handleGetNext(const Pdu& request, Pdu* response, uint32_t viewMask);
int handleGetBulk(const Pdu& request, Pdu* response, uint32_t viewMask);

// Returns 0 when validation passed (whatever the commits did), -1 otherwise.
// The response echoes the request's bindings; only errorStatus and errorIndex
// tell the outcome. More than kMaxBindings bindings: tooBig, index 0, no
// bindings, nothing looked up or committed.
int handleSet(const Pdu& request, Pdu* response, uint32_t viewMask);

}  // namespace otnsim
