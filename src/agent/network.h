// A network of elements in one process (its shape in agent/network_shape.h):
// the elements, where each answers, and how a datagram finds its element.
#pragma once

#include <cstdint>
#include <memory>

#include "agent/element_factory.h"
#include "agent/network_shape.h"
#include "state/element.h"
#include "state/element_id.h"

namespace otnsim {

class Network {
 public:
  Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Makes the elements of `shape`, numbered base + 1 .. base + N, each placed
  // by placeElement (address, port and, with start.ownBudget, its own
  // notification budget). A network of one element is the process's own
  // element.
  void create(const NetworkShape& shape, const ElementStart& start = {});

  uint32_t size() const { return size_; }
  const NetworkShape& shape() const { return shape_; }

  // The element at `index` (below size()).
  ElementState& element(ElementIndex index) {
    return size_ == 1 ? processElement() : elements_[index.value];
  }

  // Whether element `number` is one of this process's, and the index and
  // number of each other.
  bool contains(ElementNumber number) const {
    return number.value > shape_.base && number.value - shape_.base <= size_;
  }
  ElementIndex indexOf(ElementNumber number) const { return otnsim::indexOf(number, shape_.base); }
  ElementNumber numberOf(ElementIndex index) const { return otnsim::numberOf(index, shape_.base); }

  // The element answering on `address` in address mode, or nullptr when none
  // does: the IPv4 form (network byte order) for a network on an IPv4 range,
  // the IPv6 form for one on an IPv6 range (index: the difference of the low
  // 64 bits from the first address, below the element count).
  ElementState* elementAt(uint32_t address);
  ElementState* elementAt(const in6_addr& address);

 private:
  NetworkShape shape_;
  uint32_t size_ = 0;
  std::unique_ptr<ElementState[]> elements_;
};

// The network the agent serves, once start-up has made it (nullptr before),
// for the parts of the agent that act on elements from outside a request.
Network* servedNetwork();
void setServedNetwork(Network* network);

// Set by the datagram loop once its sockets are bound and every element has
// started (from any thread; read from any thread).
void markServing();
bool snmpServing();

}  // namespace otnsim
