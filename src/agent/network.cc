#include "agent/network.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "engine/uptime_clock.h"
#include "mib/port_tables.h"

namespace otnsim {

std::string checkNetworkShape(const NetworkShape& shape) {
  if (shape.elements < 1 || shape.elements > kMaxElements) {
    return "elements must be 1 to " + std::to_string(kMaxElements);
  }
  if (uint64_t{shape.base} + shape.elements > kMaxElementNumber) {
    return "element base " + std::to_string(shape.base) + " and " + std::to_string(shape.elements) +
           " elements run past element number " + std::to_string(kMaxElementNumber);
  }
  if (shape.elements == 1) return {};
  const uint64_t last = shape.elements - 1;
  if (shape.addressing == ElementAddressing::kPort) {
    if (shape.port + last > 65535) {
      return std::to_string(shape.elements) + " elements from port " + std::to_string(shape.port) +
             " run past port 65535";
    }
    return {};
  }
  if (shape.address == 0) {
    return "address mode needs a specific address for element 1, not 0.0.0.0";
  }
  if (uint64_t{ntohl(shape.address)} + last > 0xFFFFFFFFu) {
    return std::to_string(shape.elements) + " elements run past 255.255.255.255";
  }
  return {};
}

void Network::create(const NetworkShape& shape) {
  shape_ = shape;
  size_ = shape.elements;
  if (size_ > 1) elements_.reset(new ElementState[size_]);
  for (uint32_t k = 0; k < size_; ++k) {
    ElementState& state = element(k);
    state.number = shape.base + k + 1;
    if (size_ == 1) {
      state.address = shape.address;
      state.port = shape.port;
      continue;
    }
    if (shape.addressing == ElementAddressing::kAddress) {
      state.address = htonl(ntohl(shape.address) + k);
      state.port = shape.port;
      state.notificationSource = NotificationSource::kOwnAddress;
    } else {
      state.address = shape.address;
      state.port = static_cast<uint16_t>(shape.port + k);
      state.notificationSource = NotificationSource::kOwnSocket;
    }
  }
}

ElementState* Network::elementAt(uint32_t address) {
  const uint64_t offset = uint64_t{ntohl(address)} - ntohl(shape_.address);
  if (ntohl(address) < ntohl(shape_.address) || offset >= size_) return nullptr;
  return &element(static_cast<uint32_t>(offset));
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

void startElement(const ElementStart& start) {
  ElementState& element = currentElement();
  markStartTime();
  setUptimeOffset(start.uptimeOffset + (element.number - 1) * start.uptimeStagger);
  if (start.profile != 0) selectPortProfile(start.profile);
  element.v1Exceptions = start.v1Exceptions;
  element.bulkOverflow = start.bulkOverflow;
  if (start.ownBudget) {
    element.notificationBucket = TokenBucket(start.notificationRate, start.notificationBurst);
  }
  if (start.faults != nullptr && start.clocks != nullptr) {
    applyElementRules(*start.faults, *start.clocks, start.faultSeed, element.number);
  }
}

}  // namespace otnsim
