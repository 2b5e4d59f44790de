// Addresses as the configuration file, the command line and the control API
// write them: IPv4 as A.B.C.D, IPv6 in any text form inet_pton reads
// (2001:db8::1, ::ffff:10.0.0.1; no zone, no brackets), and endpoints as
// A.B.C.D:PORT or [IPV6]:PORT. Each reader takes the whole text and leaves its
// outputs alone when it refuses.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/ip_address.h"

namespace otnsim {

// What the address words take, for messages.
inline constexpr char kAddressWords[] = "A.B.C.D or an IPv6 address";
inline constexpr char kEndpointWords[] = "A.B.C.D:PORT or [IPV6]:PORT";

// Reads an IPv4 address (as parseIpv4) or an IPv6 address.
[[nodiscard]] bool parseAddress(std::string_view text, IpAddress* address);

// Reads A.B.C.D:PORT or [IPV6]:PORT, PORT 1 to 65535.
[[nodiscard]] bool parseAddressEndpoint(std::string_view text, IpAddress* address, uint16_t* port);

}  // namespace otnsim
