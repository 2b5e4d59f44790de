// An IPv6 UDP socket for the end-to-end tests of the agent over IPv6: a raw
// client and a notification listener that see where each datagram came from.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace otnsim::e2e {

// One datagram and its source as "[ADDR]:PORT" (canonical text).
struct Datagram6 {
  std::vector<uint8_t> bytes;
  std::string from;
  std::string fromAddress;  // ADDR alone
};

// Owns one AF_INET6 datagram socket; the destructor closes it.
class Udp6Peer {
 public:
  Udp6Peer() = default;
  ~Udp6Peer();
  Udp6Peer(const Udp6Peer&) = delete;
  Udp6Peer& operator=(const Udp6Peer&) = delete;

  // Binds `address` (IPv6 text) and `port` (0: any free one).
  bool bind(const std::string& address, uint16_t port);
  // Asks for a receive buffer of `bytes` (past the limit where allowed).
  void reserveReceiveBuffer(int bytes);
  uint16_t port() const;
  bool sendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes) const;
  // The next datagram, or nothing within `limit`.
  std::optional<Datagram6> receive(std::chrono::milliseconds limit) const;

 private:
  int fd_ = -1;
};

// A UDP port free on `address` (IPv6 text) when asked, 0 when none.
uint16_t freeUdp6Port(const std::string& address = "::1");

// Whether this host can bind ::1 at all.
bool ipv6LoopbackUsable();

}  // namespace otnsim::e2e
