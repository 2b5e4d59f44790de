// The per-datagram request pipeline.
#pragma once

#include <cstdint>

#include "state/ip_address.h"

namespace otnsim {

// Handles one received datagram: counts, decodes, authorizes, runs the
// operation and encodes the response into `response`. *responseLength holds
// the capacity on entry (kMaxMessageSize) and the message length on return.
// `sourceAddress` is the sender's address (an IPv4 one converts from its
// network-order uint32_t).
// Returns 0 when `response` holds a message to send, -1 when nothing is sent.
// With faults on the current element (see agent/fault_hooks.h), *plan (when
// given) says how many copies to send and how late, and kDroppedByFault
// says that the fault swallowed the request or its answer: nothing is sent
// and nothing is printed.
inline constexpr int kDroppedByFault = 1;
struct ResponsePlan;
int processRequest(const uint8_t* datagram, int32_t length, uint8_t* response,
                   int32_t* responseLength, const IpAddress& sourceAddress,
                   ResponsePlan* plan = nullptr);

}  // namespace otnsim
