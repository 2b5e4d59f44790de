// An IP address of either family as the agent keeps it: sixteen bytes in
// network order, an IPv4 address in its IPv4-mapped form ::ffff:A.B.C.D.
// Request senders, element addresses, `from` lists and the bind addresses
// are all of this type; the IPv4 fast paths keep reading the uint32_t of v4().
#pragma once

#include <netinet/in.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace otnsim {

struct IpAddress {
  uint8_t bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};

  // 0.0.0.0, the IPv4 wildcard.
  constexpr IpAddress() = default;
  // The IPv4 address `networkOrder` (as in_addr::s_addr holds it). Implicit,
  // so that the IPv4 code paths keep passing their uint32_t.
  constexpr IpAddress(uint32_t networkOrder) {  // NOLINT(google-explicit-constructor)
    const auto in = std::bit_cast<std::array<uint8_t, 4>>(networkOrder);
    for (int i = 0; i < 4; ++i) bytes[12 + i] = in[i];
  }
  static IpAddress fromV6(const in6_addr& address);

  bool isV4() const;
  // The IPv4 address in network order; meaningful only when isV4().
  uint32_t v4() const;
  in6_addr v6() const;
  // AF_INET or AF_INET6.
  int family() const { return isV4() ? AF_INET : AF_INET6; }
  // 0.0.0.0 or ::
  bool isWildcard() const;
  // 127.0.0.0/8 or ::1
  bool isLoopback() const;

  // The address `offset` past this one, counting in the low 32 bits for
  // IPv4 and the low 64 bits for IPv6; false when that runs past the end of
  // them (255.255.255.255, or x:x:x:x:ffff:ffff:ffff:ffff).
  [[nodiscard]] bool plus(uint64_t offset, IpAddress* out) const;
  // How far `address` lies past this one, in the same low bits: false when
  // the families or the upper bits differ or it lies before this one.
  [[nodiscard]] bool offsetOf(const IpAddress& address, uint64_t* offset) const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// A socket address of either family, as a receive fills it and a send
// takes it; the family field, common to both, tells which.
union SocketAddress {
  sockaddr_in v4;
  sockaddr_in6 v6;

  SocketAddress() : v6{} {}
  SocketAddress(const sockaddr_in& address) : v6{} { v4 = address; }  // NOLINT
  SocketAddress(const sockaddr_in6& address) : v6(address) {}         // NOLINT
  bool isV6() const { return v4.sin_family == AF_INET6; }
  socklen_t length() const { return isV6() ? sizeof v6 : sizeof v4; }
  // The address of either family; an IPv4 one in its mapped form.
  IpAddress address() const {
    return isV6() ? IpAddress::fromV6(v6.sin6_addr) : IpAddress(v4.sin_addr.s_addr);
  }
};

// Canonical text: A.B.C.D, or RFC 5952 IPv6 text as inet_ntop writes it.
std::string addressText(const IpAddress& address);
// ADDR:PORT, an IPv6 address in brackets: [::1]:161.
std::string endpointText(const IpAddress& address, uint16_t port);

// A socket address of the address's family for `port` (host order); the
// length it fills is returned, and *storage is zeroed first.
socklen_t toSockaddr(const IpAddress& address, uint16_t port, sockaddr_storage* storage);
// The address and port (host order) of an AF_INET or AF_INET6 socket
// address; false for any other family.
[[nodiscard]] bool fromSockaddr(const sockaddr_storage& storage, IpAddress* address,
                                uint16_t* port);

}  // namespace otnsim
