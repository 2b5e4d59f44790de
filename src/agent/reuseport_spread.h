// How the sockets of an address-mode network share its datagrams.
#pragma once

#include <cstdint>

namespace otnsim {

// Spreads the datagrams of the reuseport group that `fd` is bound in over its
// `workers` sockets (1 to 256) by sender and element together: a classic BPF
// program of the group, run on each datagram, returns the socket's place in
// the group (the order of binding)
//   (source address + destination address + source port) mod workers
// read from the IPv4 header and the UDP header after it. The datagrams of one
// sender to one element always reach one socket, so they keep their order;
// one sender to many elements, or many senders to one element, reach every
// socket. With `ipv6` the group's sockets are IPv6 ones and the program reads
// the low 32 bits of each address and the UDP header right after the fixed
// IPv6 header instead. Returns false when the system refuses the program: the group then
// spreads by the system's own hash, which on Linux looks at the sender alone
// for a socket bound to the wildcard address (one sender, one socket).
[[nodiscard]] bool spreadBySenderAndElement(int fd, uint32_t workers, bool ipv6 = false);

}  // namespace otnsim
