// Process start-up and the datagram loop.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/datagram_batch.h"
#include "agent/delayed_responses.h"
#include "agent/fault_hooks.h"
#include "agent/network.h"
#include "codec/tags.h"
#include "notify/udp_socket.h"

namespace otnsim {

// Prepares the MIB: installs and sorts the registry, then the system group,
// the port profile and the routing-interface table, in that order. Returns 0,
// or -1 at the first step that fails.
int setUpMib();

// Prepares the MIB, opens the request socket and binds it to `address`
// (either family; 0.0.0.0 or :: is every local address) and `port` (host
// order).
// Prints "snmp init end\n" and returns 0 with *socketOut open and bound.
// Returns -1 after printing why on standard output (MIB, socket), or, for a
// failed bind, with one line on standard error only.
// The element starts as `start` says.
int startAgent(const IpAddress& address, uint16_t port, UdpSocket* socketOut,
               const ElementStart& start = {});

// Prints a console message as it stands (several have no line end) on
// standard output, through the console (state/console.h): it never waits for
// the reader, and it keeps its place among the others.
void say(const char* message);

// One line on standard error for a bind that failed with errno:
// "otnsim: cannot bind A.B.C.D:PORT: reason" ([IPV6]:PORT for IPv6), or,
// when the port is in use and `inUse` is given, "otnsim: " + inUse.
void reportBindFailure(const IpAddress& address, uint16_t port, const std::string& inUse = {});

using ResponseBuffer = std::array<uint8_t, kMaxMessageSize>;

// Receives one datagram on `socket`, runs it through processRequest and sends
// the response back to the exact address and port it came from, printing
// "Recvfrom failed", "Process  failed" or "sendto error" when a step fails.
// A response that a fault delays or repeats waits in *delayed (nullptr:
// this thread's heldResponses()).
void serveDatagram(const UdpSocket& socket, ResponseBuffer* response,
                   DelayedResponses* delayed = nullptr);

// The batched counterpart of serveDatagram: takes the datagrams queued on
// `socket` (waiting for the first, at most kMaxBatch), runs each through
// processRequest with the current element's lock held, and sends the
// responses back, each to the exact address and port it came from.
// Prints "Recvfrom failed" when the receive fails, and "Process  failed"
// and "sendto error" once for each datagram that gets no response or whose
// response cannot be sent.
void serveDatagrams(const UdpSocket& socket, DatagramBatch* batch);

// Sends the coldStart notification, then serves datagrams for ever.
[[noreturn]] void serveRequests(const UdpSocket& socket);

// The single agent with `workers` threads (1 to kMaxThreads): prepares the
// MIB, opens `workers` request sockets on `address`:`port` (with more than
// one, they share the port through SO_REUSEPORT and the system spreads the
// senders over them, each sender always to the same socket), starts the
// threads, prints "snmp init end\n", sends the coldStart and serves for
// ever, a worker per socket. Returns -1 when start-up fails, after printing
// why as startAgent does. With one worker it is startAgent followed by
// serveRequests.
int runAgent(const IpAddress& address, uint16_t port, const ElementStart& start, uint32_t workers);

// Opens `count` request sockets bound to `address`:`port` into *sockets,
// with SO_REUSEPORT set when `reusePort`, and IP_PKTINFO (IPV6_RECVPKTINFO
// for an IPv6 address) when `packetInfo`.
// Returns 0, or -1 after printing why: "Can't get socket" on standard
// output, or a failed bind as one line on standard error (reportBindFailure
// with `inUse`).
int openRequestSockets(const IpAddress& address, uint16_t port, uint32_t count, bool reusePort,
                       bool packetInfo, std::vector<UdpSocket>* sockets,
                       const std::string& inUse = {});

}  // namespace otnsim
