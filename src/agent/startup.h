// Process start-up and the datagram loop.
#pragma once

#include <array>
#include <cstdint>

#include "agent/delayed_responses.h"
#include "agent/faults.h"
#include "agent/network.h"
#include "codec/tags.h"
#include "notify/udp_socket.h"

namespace otnsim {

// Prepares the MIB: installs and sorts the registry, then the system group,
// the port profile and the routing-interface table, in that order. Returns 0,
// or -1 at the first step that fails.
int setUpMib();

// Prepares the MIB, opens the request socket and binds it to `address`
// (network byte order; 0 is every local address) and `port` (host order).
// Prints "snmp init end\n" and returns 0 with *socketOut open and bound.
// Returns -1 after printing why on standard output (MIB, socket), or, for a
// failed bind, with one line on standard error only.
// The element starts as `start` says.
int startAgent(uint32_t address, uint16_t port, UdpSocket* socketOut,
               const ElementStart& start = {});

// Prints a console message as it stands (several have no line end) and
// flushes it at once.
void say(const char* message);

// One line on standard error for a bind that failed with errno:
// "otnsim: cannot bind A.B.C.D:PORT: reason".
void reportBindFailure(uint32_t address, uint16_t port);

using ResponseBuffer = std::array<uint8_t, kMaxMessageSize>;

// Receives one datagram on `socket`, runs it through processRequest and sends
// the response back to the exact address and port it came from, printing
// "Recvfrom failed", "Process  failed" or "sendto error" when a step fails.
// A response that a delay fault holds back waits in *delayed (when given).
void serveDatagram(const UdpSocket& socket, ResponseBuffer* response,
                   DelayedResponses* delayed = nullptr);

// Sends a made response as its plan says: `plan.copies` times, at once or,
// with a delay, from *delayed later; from `source` (network order) unless 0.
void deliverResponse(int socketFd, const sockaddr_in& destination, uint32_t source,
                     const uint8_t* bytes, int32_t length, const ResponsePlan& plan,
                     int64_t arrivedNs, DelayedResponses* delayed);

// Sends the delayed responses as they fall due until a datagram waits on
// `socketFd` (returns 1) or none is held any more (returns 0).
int waitForDelayed(int socketFd, DelayedResponses* delayed);

// Sends the coldStart notification, then serves datagrams for ever.
[[noreturn]] void serveRequests(const UdpSocket& socket);

}  // namespace otnsim
