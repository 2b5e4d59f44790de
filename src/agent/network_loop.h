// The datagram loop of a network of more than one element.
#pragma once

#include "agent/network.h"

namespace otnsim {

// Prepares the MIB, opens and binds the network's sockets, starts every
// element, prints "snmp init end\n", sends every element's coldStart and
// serves requests for ever. Returns -1 when start-up fails, after printing
// why as startAgent does.
int runNetwork(Network& network, const ElementStart& start);

}  // namespace otnsim
