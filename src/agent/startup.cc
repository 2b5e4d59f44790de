#include "agent/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "agent/network_events.h"
#include "agent/pipeline.h"
#include "agent/serve_batch.h"
#include "agent/workers.h"
#include "engine/registry.h"
#include "mib/mib.h"
#include "mib/standard_views/standard_views.h"
#include "notify/notification.h"
#include "notify/notification_budget.h"
#include "state/console.h"
#include "state/element_lock.h"

namespace otnsim {

void say(const char* message) {
  consoleOut(message);
}

int setUpMib() {
  useRegistry(mibRegistryWithViews(registeredStandardViews()));
  if (sortRegistry() != 0) return -1;
  if (initSystemGroup() != 0) return -1;
  if (buildPortIndexes() != 0) return -1;
  if (registeredStandardViews() != 0 && buildStandardViewIndexes() != 0) return -1;
  if (buildRipInterfaceTable() != 0) return -1;
  return 0;
}

void reportBindFailure(const IpAddress& address, uint16_t port, const std::string& inUse) {
  const int bindError = errno;
  if (bindError == EADDRINUSE && !inUse.empty()) {
    std::fprintf(stderr, "otnsim: %s\n", inUse.c_str());
    return;
  }
  consoleErr("otnsim: cannot bind " + endpointText(address, port) + ": " +
             std::strerror(bindError) + "\n");
}

int openRequestSockets(const IpAddress& address, uint16_t port, uint32_t count, bool reusePort,
                       bool packetInfo, std::vector<UdpSocket>* sockets, const std::string& inUse) {
  if (reusePort && port != 0) {
    // Sockets that share a port admit any other socket of this user that
    // asks to share it too, another agent's included. A port held by
    // anything is refused first with a plain bind, as for one socket.
    UdpSocket probe = UdpSocket::open(address.family());
    if (!probe.valid()) {
      say("Can't get socket");
      return -1;
    }
    if (probe.bindTo(address, port) != 0) {
      reportBindFailure(address, port, inUse);
      return -1;
    }
  }
  std::vector<UdpSocket> opened;
  opened.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    UdpSocket socket = UdpSocket::open(address.family());
    if (!socket.valid()) {
      say("Can't get socket");
      return -1;
    }
    const int enable = 1;
    if (reusePort) (void)setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEPORT, &enable, sizeof enable);
    if (packetInfo && address.isV4()) {
      (void)setsockopt(socket.fd(), IPPROTO_IP, IP_PKTINFO, &enable, sizeof enable);
    } else if (packetInfo) {
      (void)setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_RECVPKTINFO, &enable, sizeof enable);
      // An IPv6 range served through a `local` route has no address assigned:
      // answers may leave from it only with IP_FREEBIND.
      (void)setsockopt(socket.fd(), IPPROTO_IP, IP_FREEBIND, &enable, sizeof enable);
    }
    if (socket.bindTo(address, port) != 0) {
      reportBindFailure(address, port, inUse);
      return -1;
    }
    if (port == 0) {
      // Port 0 takes a free port: the others share the one the first got.
      sockaddr_storage local = {};
      socklen_t length = sizeof local;
      IpAddress bound;
      if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
          !fromSockaddr(local, &bound, &port)) {
        port = 0;
      }
    }
    opened.push_back(std::move(socket));
  }
  *sockets = std::move(opened);
  return 0;
}

int startAgent(const IpAddress& address, uint16_t port, UdpSocket* socketOut,
               const ElementStart& start) {
  if (setUpMib() != 0) {
    say("Can not set up management information base (MIB)\n");
    return -1;
  }
  startElement(start);
  std::vector<UdpSocket> sockets;
  if (openRequestSockets(address, port, 1, false, false, &sockets) != 0) return -1;
  say("snmp init end\n");
  markServing();
  *socketOut = std::move(sockets[0]);
  return 0;
}

void serveDatagram(const UdpSocket& socket, ResponseBuffer* response, DelayedResponses* delayed) {
  // A fresh buffer for every datagram, released on every path.
  uint8_t buffer[kMaxMessageSize];
  SocketAddress sender;
  socklen_t senderLength = sizeof sender;
  // A longer datagram is cut to the buffer by the receive call and then
  // normally fails to decode.
  const ssize_t received = recvfrom(socket.fd(), buffer, sizeof buffer, 0,
                                    reinterpret_cast<sockaddr*>(&sender.v6), &senderLength);
  if (received < 0) {
    say("Recvfrom failed");
    return;
  }
  const int64_t arrivedNs = monotonicNanoseconds();
  int32_t responseLength = kMaxMessageSize;
  ResponsePlan plan;
  int processed = 0;
  bool rebooting = false;
  {
    // The element is the control API's too: it changes it only under this lock.
    std::lock_guard<std::mutex> lock(elementLock(currentElement()));
    // A rebooting element answers nothing, and counts nothing.
    rebooting = currentElement().rebooting;
    if (!rebooting) {
      processed = processRequest(buffer, static_cast<int32_t>(received), response->data(),
                                 &responseLength, sender.address(), &plan);
    }
  }
  if (rebooting) return;
  networkEvents.settleDeferred();
  if (processed == kDroppedByFault) return;
  if (processed != 0) {
    say("Process  failed");
    return;
  }
  if (plan.copies == 1 && plan.delayNs == 0) {
    const ssize_t sent = sendto(socket.fd(), response->data(), static_cast<size_t>(responseLength),
                                0, reinterpret_cast<const sockaddr*>(&sender.v6), senderLength);
    if (sent < 0) say("sendto error");
    return;
  }
  DelayedResponses& held = delayed != nullptr ? *delayed : heldResponses();
  held.hold(arrivedNs + plan.delayNs, socket.fd(), sender, IpAddress(), response->data(),
            responseLength, plan.copies);
  held.sendDue(monotonicNanoseconds());
}

void serveDatagrams(const UdpSocket& socket, DatagramBatch* batch) {
  // Held responses fall due while the socket is quiet: wait no longer.
  if (const int waitMs = sendHeldResponses(); waitMs >= 0) {
    pollfd ready = {socket.fd(), POLLIN, 0};
    if (poll(&ready, 1, waitMs) == 0) return;
  }
  const int32_t received = batch->receive(socket.fd(), true);
  if (received < 0) {
    say("Recvfrom failed");
    return;
  }
  ElementState* elements[kMaxBatch];
  for (int32_t i = 0; i < received; ++i) elements[i] = &currentElement();
  serveBatch(batch, elements, socket.fd());
  reportSendFailures(batch->send(socket.fd()));
  (void)sendHeldResponses();
}

void serveRequests(const UdpSocket& socket) {
  {
    std::lock_guard<std::mutex> lock(elementLock(currentElement()));
    (void)sendGenericNotification(kColdStart);
  }
  DatagramBatch batch(false);
  while (true) serveDatagrams(socket, &batch);
}

int runAgent(const IpAddress& address, uint16_t port, const ElementStart& start, uint32_t workers) {
  if (workers <= 1) {
    UdpSocket socket;
    if (startAgent(address, port, &socket, start) != 0) return -1;
    serveRequests(socket);
  }
  if (setUpMib() != 0) {
    say("Can not set up management information base (MIB)\n");
    return -1;
  }
  startElement(start);
  // The sockets and the threads live as long as the process.
  static std::vector<UdpSocket> sockets;
  if (openRequestSockets(address, port, workers, true, false, &sockets) != 0) return -1;
  static WorkerThreads threads;
  auto work = [](uint32_t index) {
    DatagramBatch batch(false);
    while (true) serveDatagrams(sockets[index], &batch);
  };
  if (threads.start(workers, work) != 0) return -1;
  say("snmp init end\n");
  markServing();
  {
    std::lock_guard<std::mutex> lock(elementLock(currentElement()));
    (void)sendGenericNotification(kColdStart);
  }
  threads.release();
  DatagramBatch batch(false);
  while (true) serveDatagrams(sockets[0], &batch);
}

}  // namespace otnsim
