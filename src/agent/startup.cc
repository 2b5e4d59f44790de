#include "agent/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "agent/pipeline.h"
#include "engine/registry.h"
#include "mib/mib.h"
#include "notify/notification.h"
#include "state/element_lock.h"

namespace otnsim {
namespace {

// Console messages go out as they are printed; several have no line end.
void say(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
}

}  // namespace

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
    const int bindError = errno;
    char text[INET_ADDRSTRLEN] = "?";
    in_addr local = {};
    local.s_addr = address;
    (void)inet_ntop(AF_INET, &local, text, sizeof text);
    std::fprintf(stderr, "otnsim: cannot bind %s:%u: %s\n", text, static_cast<unsigned>(port),
                 std::strerror(bindError));
    return -1;
  }
  say("snmp init end\n");
  *socketOut = std::move(socket);
  return 0;
}

void serveDatagram(const UdpSocket& socket, ResponseBuffer* response) {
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
  int32_t responseLength = kMaxMessageSize;
  int processed = -1;
  {
    // The element is the control API's too: it changes it only under this lock.
    std::lock_guard lock(elementLock(currentElement()));
    processed = processRequest(buffer, static_cast<int32_t>(received), response->data(),
                               &responseLength, sender.sin_addr.s_addr);
  }
  if (processed != 0) {
    say("Process  failed");
    return;
  }
  const ssize_t sent = sendto(socket.fd(), response->data(), static_cast<size_t>(responseLength), 0,
                              reinterpret_cast<const sockaddr*>(&sender), senderLength);
  if (sent < 0) say("sendto error");
}

void serveRequests(const UdpSocket& socket) {
  markServing();
  {
    std::lock_guard lock(elementLock(currentElement()));
    (void)sendGenericNotification(kColdStart);
  }
  ResponseBuffer response;
  while (true) serveDatagram(socket, &response);
}

}  // namespace otnsim
