// A network of elements in one process: how many, where each answers, and
// how a datagram finds its element.
//
// In address mode element k (1..N) answers on `address` + (k - 1), every
// element on `port`; one socket on the wildcard address serves them all and
// the datagram's destination address names the element. In port mode every
// element answers on `address`, element k on `port` + (k - 1), each through a
// socket of its own. A single element is the plain agent: its socket is bound
// to `address` and `port` as given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/faults.h"
#include "state/element.h"

namespace otnsim {

enum class ElementAddressing : uint8_t { kAddress, kPort };

inline constexpr uint32_t kMaxElements = 1'000'000;

struct NetworkShape {
  uint32_t elements = 1;
  ElementAddressing addressing = ElementAddressing::kAddress;
  uint32_t address = 0;  // network byte order
  uint16_t port = 161;
  // Element k (1..N) of this process has the number base + k, so that
  // several processes can play one network with unique numbers.
  uint32_t base = 0;
};

// The largest element number: base + N may not pass it.
inline constexpr uint32_t kMaxElementNumber = 0xFFFFFFFFu;

// What every element starts with.
struct ElementStart {
  int32_t profile = 0;
  uint32_t uptimeOffset = 0;
  uint32_t uptimeStagger = 0;
  // An element of a network has a notification budget of its own (0:
  // unlimited); the single agent's is the process's.
  bool ownBudget = false;
  uint32_t notificationRate = 0;
  uint32_t notificationBurst = 0;
  // Faults and clock changes of the configuration (nullptr: none).
  const std::vector<FaultRule>* faults = nullptr;
  const std::vector<ClockRule>* clocks = nullptr;
  uint64_t faultSeed = 1;
  // Whether its answers follow the standards (state/compliance_modes.h).
  uint8_t v1Exceptions = 0;
  uint8_t bulkOverflow = 0;
};

// Empty when the shape can be served; else why not (one line, no line end).
std::string checkNetworkShape(const NetworkShape& shape);

class Network {
 public:
  Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Makes the elements of `shape`, numbered base + 1 .. base + N, with
  // their addresses and ports (which depend on the index only). A network of one element is the
  // process's own element.
  void create(const NetworkShape& shape);

  uint32_t size() const { return size_; }
  const NetworkShape& shape() const { return shape_; }

  // Element `index` (0-based).
  ElementState& element(uint32_t index) { return size_ == 1 ? processElement() : elements_[index]; }

  // The element answering on `address` (network byte order) in address mode,
  // or nullptr when none does.
  ElementState* elementAt(uint32_t address);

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

// Starts the current element as after start-up: its uptime origin now, its
// offset (the start offset plus (number - 1) stagger ticks, modulo 2^32, so
// that the stagger runs on across processes with element bases) and
// its profile.
void startElement(const ElementStart& start);

}  // namespace otnsim
