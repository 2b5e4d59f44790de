// An owned UDP socket of either family. The request loop keeps one for the whole run;
// every notification distribution opens one of its own.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "state/ip_address.h"

namespace otnsim {

// Copying is deleted, moving hands the descriptor over, and the destructor
// closes it. A default-constructed or moved-from socket holds nothing.
class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  ~UdpSocket();

  // A new unbound datagram socket of `family` (AF_INET or AF_INET6), or an
  // invalid one when the system refuses (errno tells why).
  [[nodiscard]] static UdpSocket open(int family = AF_INET);

  // Binds to `address` (of the socket's family; 0.0.0.0 or :: is every
  // local address) and `port` (host byte order). Returns 0, or -1 with
  // errno set.
  [[nodiscard]] int bindTo(const IpAddress& address, uint16_t port) const;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace otnsim
