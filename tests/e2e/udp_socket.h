// A UDP socket for the end-to-end tests: a raw client of the agent and a
// listener for its notifications, always on loopback.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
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

  // Asks for a receive buffer of `bytes`, past the system's limit where this
  // process may (root in its network namespace). Returns false when the
  // buffer stays smaller.
  bool reserveReceiveBuffer(int bytes);

  bool isOpen() const { return fd_ >= 0; }
  // The bound port, in host order.
  uint16_t port() const;

  bool sendTo(const std::string& address, uint16_t port, const Bytes& bytes) const;

  // From now on receive() and drain() pass over every datagram whose source
  // address is not `address`, as if it had not come, and note it in
  // passedOver(): a listener that every element of a network sends to then
  // sees one element's datagrams only. Returns false for a bad address.
  bool acceptOnlyFrom(const std::string& address);
  // How many datagrams were passed over, by source ("127.7.0.3:4711").
  const std::map<std::string, int>& passedOver() const { return passedOver_; }

  // The next datagram (from the accepted source, if one is set), or nothing
  // when none arrives within `limit`.
  std::optional<Datagram> receive(std::chrono::milliseconds limit) const;

  // Every datagram that arrives within `quiet` of the previous one (or of the
  // call), bounded by `count`.
  std::vector<Datagram> drain(std::chrono::milliseconds quiet, int count = 1000) const;

 private:
  std::optional<Datagram> receiveAny(std::chrono::milliseconds limit) const;

  int fd_ = -1;
  std::optional<uint32_t> source_;  // network order
  mutable std::map<std::string, int> passedOver_;
};

// "A.B.C.D:port" of `address`.
std::string endpointText(const sockaddr_in& address);

// A port on `address` that was free a moment ago (bound to port 0, then
// released). Returns 0 on failure.
uint16_t freeUdpPort(const std::string& address = "127.0.0.1");

}  // namespace otnsim::e2e
