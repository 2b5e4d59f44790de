// An owned IPv4 UDP socket. The request loop keeps one for the whole run;
// every notification distribution opens one of its own.
#pragma once

#include <cstdint>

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

  // A new unbound IPv4 datagram socket, or an invalid one when the system
  // refuses (errno tells why).
  [[nodiscard]] static UdpSocket open();

  // Binds to `address` (network byte order; 0 is every local address) and
  // `port` (host byte order). Returns 0, or -1 with errno set.
  [[nodiscard]] int bindTo(uint32_t address, uint16_t port) const;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace otnsim
