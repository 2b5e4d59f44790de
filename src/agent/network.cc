#include "agent/network.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>

namespace otnsim {

void Network::create(const NetworkShape& shape, const ElementStart& start) {
  shape_ = shape;
  size_ = shape.elements;
  if (size_ > 1) elements_.reset(new ElementState[size_]);
  for (uint32_t k = 0; k < size_; ++k)
    placeElement(shape, ElementIndex(k), start, &element(ElementIndex(k)));
}

ElementState* Network::elementAt(uint32_t address) {
  const uint32_t base = shape_.address.v4();
  const uint64_t offset = uint64_t{ntohl(address)} - ntohl(base);
  if (ntohl(address) < ntohl(base) || offset >= size_) return nullptr;
  return &element(ElementIndex(static_cast<uint32_t>(offset)));
}

ElementState* Network::elementAt(const in6_addr& address) {
  uint64_t offset = 0;
  if (!shape_.address.offsetOf(IpAddress::fromV6(address), &offset) || offset >= size_) {
    return nullptr;
  }
  return &element(ElementIndex(static_cast<uint32_t>(offset)));
}

namespace {
Network* served = nullptr;
std::atomic<bool> serving{false};
}  // namespace

Network* servedNetwork() {
  return served;
}

void setServedNetwork(Network* network) {
  served = network;
}

void markServing() {
  serving.store(true, std::memory_order_release);
}

bool snmpServing() {
  return serving.load(std::memory_order_acquire);
}

}  // namespace otnsim
