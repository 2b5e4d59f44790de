// The per-datagram request pipeline.
#pragma once

#include <cstdint>

namespace otnsim {

// Handles one received datagram: counts, decodes, authorizes, runs the
// operation and encodes the response into `response`. *responseLength holds
// the capacity on entry (kMaxMessageSize) and the message length on return.
// `sourceAddress` is the sender's IPv4 address in network byte order.
// Returns 0 when `response` holds a message to send, -1 when nothing is sent.
int processRequest(const uint8_t* datagram, int32_t length, uint8_t* response,
                   int32_t* responseLength, uint32_t sourceAddress);

}  // namespace otnsim
