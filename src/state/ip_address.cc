/*
 * Converts between one sixteen-byte address form and the socket structures and text of both
 * families, and does range arithmetic on it. The twelve-byte mapped prefix alone decides the
 * family, so isV4() steers the text, socket and offset code. plus() and offsetOf() undo each other
 * over the low bits of an address. Address bytes stay in network order throughout; only ports are
 * swapped.
 */
#include "state/ip_address.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace otnsim {
namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

uint64_t lowBits(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = 16 - count; i < 16; ++i) value = value << 8 | bytes[i];
  return value;
}

void setLowBits(uint8_t* bytes, int count, uint64_t value) {
  for (int i = 15; i >= 16 - count; --i) {
    bytes[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

IpAddress IpAddress::fromV6(const in6_addr& address) {
  IpAddress result;
  std::memcpy(result.bytes, &address, sizeof result.bytes);
  return result;
}

bool IpAddress::isV4() const {
  return std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0;
}

uint32_t IpAddress::v4() const {
  uint32_t address = 0;
  std::memcpy(&address, bytes + 12, sizeof address);
  return address;
}

in6_addr IpAddress::v6() const {
  in6_addr address = {};
  std::memcpy(&address, bytes, sizeof bytes);
  return address;
}

bool IpAddress::isWildcard() const {
  // The IPv4 wildcard needs its own test, since its mapped prefix holds two 0xFF bytes and would
  // fail the all-zero loop.
  if (isV4()) return v4() == 0;
  for (uint8_t byte : bytes) {
    if (byte != 0) return false;
  }
  return true;
}

bool IpAddress::isLoopback() const {
  if (isV4()) return bytes[12] == 127;
  const in6_addr address = v6();
  return IN6_IS_ADDR_LOOPBACK(&address);
}

bool IpAddress::plus(uint64_t offset, IpAddress* out) const {
  const int low = isV4() ? 4 : 8;
  const uint64_t top = low == 4 ? 0xFFFFFFFFu : ~uint64_t{0};
  const uint64_t start = lowBits(bytes, low);
  if (offset > top - start) return false;
  IpAddress result = *this;
  setLowBits(result.bytes, low, start + offset);
  *out = result;
  return true;
}

bool IpAddress::offsetOf(const IpAddress& address, uint64_t* offset) const {
  const int low = isV4() ? 4 : 8;
  if (address.isV4() != isV4()) return false;
  // What must match is all that lies above the counted bits: 12 bytes for IPv4, 8 for IPv6.
  if (std::memcmp(bytes, address.bytes, 16 - low) != 0) return false;
  const uint64_t start = lowBits(bytes, low);
  const uint64_t at = lowBits(address.bytes, low);
  if (at < start) return false;
  *offset = at - start;
  return true;
}

std::string addressText(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.isV4()) {
    in_addr v4 = {};
    v4.s_addr = address.v4();
    if (inet_ntop(AF_INET, &v4, text, sizeof text) == nullptr) return "?";
  } else {
    const in6_addr v6 = address.v6();
    if (inet_ntop(AF_INET6, &v6, text, sizeof text) == nullptr) return "?";
  }
  return text;
}

std::string endpointText(const IpAddress& address, uint16_t port) {
  const std::string host = addressText(address);
  // The brackets keep the port's colon apart from those of an IPv6 address.
  return (address.isV4() ? host : "[" + host + "]") + ":" + std::to_string(port);
}

socklen_t toSockaddr(const IpAddress& address, uint16_t port, sockaddr_storage* storage) {
  *storage = {};
  if (address.isV4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = address.v4();
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(port);
  v6->sin6_addr = address.v6();
  return sizeof(sockaddr_in6);
}

bool fromSockaddr(const sockaddr_storage& storage, IpAddress* address, uint16_t* port) {
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    *address = IpAddress(v4.sin_addr.s_addr);
    *port = ntohs(v4.sin_port);
    return true;
  }
  // A mapped IPv4 sender on an IPv6 socket keeps its bytes here, so the result answers isV4() like
  // one from an AF_INET socket.
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    *address = IpAddress::fromV6(v6.sin6_addr);
    *port = ntohs(v6.sin6_port);
    return true;
  }
  return false;
}

}  // namespace otnsim
