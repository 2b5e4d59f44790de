// The shape of a network of elements in one process: how many, how a
// datagram finds its element, where the first answers and how its elements
// are numbered.
//
// In address mode element index k (0..N-1) answers on `address` + k, every
// element on `port`; one socket on the wildcard address serves them all and
// the datagram's destination address names the element. In port mode every
// element answers on `address`, index k on `port` + k, each through a socket
// of its own. A single element is the plain agent: its socket is bound to
// `address` and `port` as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/ip_address.h"

namespace otnsim {

enum class ElementAddressing : uint8_t { kAddress, kPort };

// How the worker threads of an address-mode network share its datagrams.
// kElements: by sender and element together, so that one sender polling many
// elements reaches every thread. kSenders: by sender alone, the system's own
// hash, so that each of many senders meets one thread and is answered in
// larger batches.
enum class ThreadSpread : uint8_t { kElements, kSenders };

// Reads "elements" or "senders" (any case) into `spread`; false for any
// other word.
[[nodiscard]] bool parseThreadSpread(std::string_view word, ThreadSpread* spread);

// The most elements one process plays: the addresses of a /8 (the loopback
// network 127.0.0.0/8 holds 2^24 - 1 from 127.0.0.1). An element costs its
// slot (agent/network.h: 48 bytes, 768 MiB at the limit) until touched.
inline constexpr uint32_t kMaxElements = 16'777'216;

// The largest element number: base + N may not pass it.
inline constexpr uint32_t kMaxElementNumber = 0xFFFFFFFFu;

struct NetworkShape {
  uint32_t elements = 1;
  ElementAddressing addressing = ElementAddressing::kAddress;
  IpAddress address = {};  // either family
  uint16_t port = 161;
  // Index k of this process has the number base + k + 1, so that several
  // processes can play one network with unique numbers.
  uint32_t base = 0;
};

// Empty when the shape can be served; else why not (one line, no line end).
std::string checkNetworkShape(const NetworkShape& shape);

}  // namespace otnsim
