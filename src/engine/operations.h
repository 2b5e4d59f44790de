// The four operations: Get, GetNext, GetBulk (RFC 3416 section 4.2) and Set.
#pragma once

#include <cstdint>

#include "codec/pdu.h"

namespace otnsim {

class ResponseWriter;

// Each fills `response` (an empty Response-PDU) for `request` under
// `viewMask` and returns 0. The pipeline sets the response's request-id.
//
// The read operations answer one binding per lookup. Get keeps the request's
// names (noSuchInstance, noSuchObject); GetNext and GetBulk name the instance
// found, or answer endOfMibView under the name they looked from. A failing get
// handler gives its binding a NULL value and sets genErr with the binding's
// position; the last failure's position is the one reported.
int handleGet(const Pdu& request, Pdu* response, uint32_t viewMask);
int handleGetNext(const Pdu& request, Pdu* response, uint32_t viewMask);

// Non-repeaters (errorStatus) are clamped to 0..bindings, max-repetitions
// (errorIndex) below 0 count as 0. All non-repeaters are answered; then the
// repeaters, repetition by repetition, until kMaxBindings lookups in all have
// been made (non-repeaters included) or max-repetitions is reached.
int handleGetBulk(const Pdu& request, Pdu* response, uint32_t viewMask);

// handleGetBulk whose answer goes straight into `writer`: the bindings are
// appended to it, in the same order and with the same values, instead of to
// `response`, which receives the error-status and error-index alone.
int handleGetBulkInto(const Pdu& request, Pdu* response, uint32_t viewMask, ResponseWriter* writer);

// Looks every binding up, then tests them in order, then reserves the memory
// budget's bytes of the private copies the writes need (none is made for a
// Set refused before its commits; a refused reservation answers
// resourceUnavailable at that binding's position and changes nothing), then
// commits them in order, each copy made at its first commit; a failing
// commit undoes the earlier ones first to last until one
// undo fails (commitFailed, or undoFailed when an undo failed, at the failing
// commit's position). Returns 0 when validation passed (whatever the commits
// did), -1 otherwise. The response echoes the request's bindings as received,
// also where a test rewrote the value committed; only errorStatus and
// errorIndex tell the outcome. More than kMaxBindings bindings: tooBig, index
// 0, no bindings, nothing looked up, tested or committed.
int handleSet(const Pdu& request, Pdu* response, uint32_t viewMask);

}  // namespace otnsim
