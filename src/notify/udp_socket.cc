/*
 * Gives a datagram descriptor a single owner: a move leaves -1 behind, and destruction or
 * replacement closes only a descriptor that is 0 or higher.
 */
#include "notify/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace otnsim {

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

UdpSocket UdpSocket::open(int family) {
  return UdpSocket(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

int UdpSocket::bindTo(const IpAddress& address, uint16_t port) const {
  sockaddr_storage local;
  const socklen_t length = toSockaddr(address, port, &local);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), length) == 0 ? 0 : -1;
}

}  // namespace otnsim
