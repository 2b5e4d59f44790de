// The datagram loop of a network of more than one element.
#pragma once

#include "agent/network.h"

namespace otnsim {

// Prepares the MIB, opens and binds the network's sockets, starts every
// element and `workers` threads (1 to kMaxThreads), prints "snmp init
// end\n", sends every element's coldStart and serves requests for ever.
// Returns -1 when start-up fails, after printing why as startAgent does.
//
// Address mode: a socket on the wildcard address per worker, sharing the
// port (SO_REUSEPORT). With ThreadSpread::kElements spreadBySenderAndElement
// picks each datagram's socket by its sender and its element together, so
// that the datagrams of one sender to one element always reach the same
// worker while a single sender to many elements reaches them all; with
// kSenders the system's hash keeps each sender on one worker. Port mode: element k's socket is
// watched and read by worker k mod workers only. Either way each element is
// served under its lock, one request at a time, and the datagrams of one
// sender reach it in their order.
int runNetwork(Network& network, const ElementStart& start, uint32_t workers = 1,
               ThreadSpread spread = ThreadSpread::kElements);

}  // namespace otnsim
