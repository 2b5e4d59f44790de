// Request authorization against the community table.
#pragma once

#include <cstdint>

#include "state/ip_address.h"

namespace otnsim {

// Results of authorizeRequest.
inline constexpr int kAuthorized = 0;
inline constexpr int kUnservedPduType = 3;
inline constexpr int kUnknownCommunity = 5;
inline constexpr int kSenderRefused = 7;

// Checks the received community, the `communityLength` bytes at `community`
// (an OCTET STRING: any byte, NUL included, is part of it), for a request of
// `pduType` from `sourceAddress` (an IPv4 sender in its mapped form). A row matches only
// when its text has exactly that length and those bytes. On kAuthorized
// writes the matched row's view to *viewMaskOut. On kUnknownCommunity the
// authenticationFailure notification has been sent (when enabled) before it
// returns.
[[nodiscard]] int authorizeRequest(uint32_t pduType, const uint8_t* community,
                                   int32_t communityLength, const IpAddress& sourceAddress,
                                   uint32_t* viewMaskOut);

}  // namespace otnsim
