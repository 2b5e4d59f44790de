// A UDP socket for the end-to-end tests: a raw client of the agent and a
// listener for its notifications, always on loopback.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace otnsim::e2e {

using Bytes = std::vector<uint8_t>;

struct Datagram {
  Bytes bytes;
  sockaddr_in from = {};
  // The destination address the datagram carried (IP_PKTINFO), network order.
  uint32_t destination = 0;
};

// Owns one IPv4 UDP socket. Move-only; the destructor closes it.
class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket and binds it to `address`:`port` (port 0: any free
  // one). Returns false on failure.
  bool bind(const std::string& address, uint16_t port);

  bool isOpen() const { return fd_ >= 0; }
  // The bound port, in host order.
  uint16_t port() const;

  bool sendTo(const std::string& address, uint16_t port, const Bytes& bytes) const;

  // The next datagram, or nothing when none arrives within `limit`.
  std::optional<Datagram> receive(std::chrono::milliseconds limit) const;

  // Every datagram that arrives within `quiet` of the previous one (or of the
  // call), bounded by `count`.
  std::vector<Datagram> drain(std::chrono::milliseconds quiet, int count = 1000) const;

 private:
  int fd_ = -1;
};

// A port on `address` that was free a moment ago (bound to port 0, then
// released). Returns 0 on failure.
uint16_t freeUdpPort(const std::string& address = "127.0.0.1");

}  // namespace otnsim::e2e
