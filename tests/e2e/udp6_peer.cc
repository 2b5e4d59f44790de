/*
 * Exchanges UDP datagrams over IPv6 through one descriptor that bind() opens, so bind() has to
 * come before the other calls. Addresses arrive as text and go through fill() both for binding and
 * for sending. An incoming datagram is waited for with poll() and handed back with its source
 * turned into text. The two free functions bind a short-lived peer to port 0 and leave it to the
 * destructor to release the port.
 */
#include "udp6_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace otnsim::e2e {
namespace {

// False means the text is no IPv6 address; inet_pton() takes neither brackets nor host names.
bool fill(const std::string& address, uint16_t port, sockaddr_in6* out) {
  *out = {};
  out->sin6_family = AF_INET6;
  out->sin6_port = htons(port);
  return inet_pton(AF_INET6, address.c_str(), &out->sin6_addr) == 1;
}

}  // namespace

Udp6Peer::~Udp6Peer() {
  if (fd_ >= 0) close(fd_);
}

bool Udp6Peer::bind(const std::string& address, uint16_t port) {
  sockaddr_in6 local;
  if (!fill(address, port, &local)) return false;
  fd_ = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

void Udp6Peer::reserveReceiveBuffer(int bytes) {
  (void)setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
  (void)setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Asks the kernel, since after binding to port 0 only it knows the number it chose.
uint16_t Udp6Peer::port() const {
  sockaddr_in6 local = {};
  socklen_t length = sizeof local;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin6_port);
}

bool Udp6Peer::sendTo(const std::string& address, uint16_t port,
                      const std::vector<uint8_t>& bytes) const {
  sockaddr_in6 remote;
  if (!fill(address, port, &remote)) return false;
  return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&remote),
                sizeof remote) == static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram6> Udp6Peer::receive(std::chrono::milliseconds limit) const {
  pollfd ready = {fd_, POLLIN, 0};
  // A timeout (0) and a poll error (-1) both give nothing.
  if (poll(&ready, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
  // Larger than a UDP payload can be, so nothing is cut off.
  std::vector<uint8_t> buffer(65536);
  sockaddr_in6 from = {};
  socklen_t length = sizeof from;
  const ssize_t got =
      recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (got < 0) return std::nullopt;
  buffer.resize(static_cast<size_t>(got));
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &from.sin6_addr, text, sizeof text);
  return Datagram6{std::move(buffer),
                   "[" + std::string(text) + "]:" + std::to_string(ntohs(from.sin6_port)), text};
}

uint16_t freeUdp6Port(const std::string& address) {
  Udp6Peer probe;
  if (!probe.bind(address, 0)) return 0;
  return probe.port();
}

bool ipv6LoopbackUsable() {
  Udp6Peer probe;
  return probe.bind("::1", 0);
}

}  // namespace otnsim::e2e
