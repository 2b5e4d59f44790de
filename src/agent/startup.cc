#include "agent/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "agent/faults.h"
#include "agent/pipeline.h"
#include "engine/registry.h"
#include "mib/mib.h"
#include "notify/notification.h"
#include "notify/notification_budget.h"

namespace otnsim {

void say(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
}

void reportBindFailure(uint32_t address, uint16_t port) {
  const int bindError = errno;
  char text[INET_ADDRSTRLEN] = "?";
  in_addr local = {};
  local.s_addr = address;
  (void)inet_ntop(AF_INET, &local, text, sizeof text);
  std::fprintf(stderr, "otnsim: cannot bind %s:%u: %s\n", text, static_cast<unsigned>(port),
               std::strerror(bindError));
}

int setUpMib() {
  useRegistry(mibRegistry());
  if (sortRegistry() != 0) return -1;
  if (initSystemGroup() != 0) return -1;
  if (buildPortIndexes() != 0) return -1;
  if (buildRipInterfaceTable() != 0) return -1;
  return 0;
}

int startAgent(uint32_t address, uint16_t port, UdpSocket* socketOut, const ElementStart& start) {
  if (setUpMib() != 0) {
    say("Can not set up management information base (MIB)\n");
    return -1;
  }
  startElement(start);
  UdpSocket socket = UdpSocket::open();
  if (!socket.valid()) {
    say("Can't get socket");
    return -1;
  }
  if (socket.bindTo(address, port) != 0) {
    reportBindFailure(address, port);
    return -1;
  }
  say("snmp init end\n");
  *socketOut = std::move(socket);
  return 0;
}

void serveDatagram(const UdpSocket& socket, ResponseBuffer* response, DelayedResponses* delayed) {
  // A fresh buffer for every datagram, released on every path.
  uint8_t buffer[kMaxMessageSize];
  sockaddr_in sender = {};
  socklen_t senderLength = sizeof sender;
  // A longer datagram is cut to the buffer by the receive call and then
  // normally fails to decode.
  const ssize_t received = recvfrom(socket.fd(), buffer, sizeof buffer, 0,
                                    reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (received < 0) {
    say("Recvfrom failed");
    return;
  }
  const int64_t arrivedNs = monotonicNanoseconds();
  int32_t responseLength = kMaxMessageSize;
  ResponsePlan plan;
  const int processed = processRequest(buffer, static_cast<int32_t>(received), response->data(),
                                       &responseLength, sender.sin_addr.s_addr, &plan);
  if (processed == kDroppedByFault) return;
  if (processed != 0) {
    say("Process  failed");
    return;
  }
  deliverResponse(socket.fd(), sender, 0, response->data(), responseLength, plan, arrivedNs,
                  delayed);
}

void deliverResponse(int socketFd, const sockaddr_in& destination, uint32_t source,
                     const uint8_t* bytes, int32_t length, const ResponsePlan& plan,
                     int64_t arrivedNs, DelayedResponses* delayed) {
  if (plan.delayNs > 0 && delayed != nullptr) {
    delayed->hold(arrivedNs + plan.delayNs, socketFd, destination, source, bytes, length,
                  plan.copies);
    return;
  }
  for (int32_t copy = 0; copy < plan.copies; ++copy) {
    const long sent =
        source == 0 ? static_cast<long>(sendto(socketFd, bytes, static_cast<size_t>(length), 0,
                                               reinterpret_cast<const sockaddr*>(&destination),
                                               sizeof destination))
                    : sendFrom(socketFd, destination, source, bytes, length);
    if (sent < 0) say("sendto error");
  }
}

int waitForDelayed(int socketFd, DelayedResponses* delayed) {
  while (!delayed->empty()) {
    const int64_t now = monotonicNanoseconds();
    delayed->sendDue(now);
    const int waitMs = delayed->waitMs(now);
    if (waitMs < 0) break;
    pollfd ready = {socketFd, POLLIN, 0};
    if (poll(&ready, 1, waitMs) > 0) return 1;
  }
  return 0;
}

void serveRequests(const UdpSocket& socket) {
  (void)sendGenericNotification(kColdStart);
  ResponseBuffer response;
  DelayedResponses delayed;
  while (true) {
    (void)waitForDelayed(socket.fd(), &delayed);
    serveDatagram(socket, &response, &delayed);
  }
}

}  // namespace otnsim
