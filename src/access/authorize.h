// Request authorization against the community table.
#pragma once

#include <cstdint>

namespace otnsim {

// Results of authorizeRequest; the non-zero ones double as countEvent selectors.
inline constexpr int kAuthorized = 0;
inline constexpr int kUnservedPduType = 3;
inline constexpr int kUnknownCommunity = 5;
inline constexpr int kSenderRefused = 7;

// Checks `community` (NUL-terminated) for a request of `pduType` from
// `sourceAddress` (network byte order). On kAuthorized writes the matched
// row's view to *viewMaskOut. On kUnknownCommunity the authenticationFailure
// notification has been sent (when enabled) before it returns.
int authorizeRequest(uint32_t pduType, const char* community, uint32_t sourceAddress,
                     uint32_t* viewMaskOut);

}  // namespace otnsim
