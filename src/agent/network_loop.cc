#include "agent/network_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "agent/delayed_responses.h"
#include "agent/faults.h"
#include "agent/pipeline.h"
#include "agent/startup.h"
#include "notify/notification.h"
#include "notify/notification_budget.h"
#include "notify/udp_socket.h"

namespace otnsim {
namespace {

// Port mode needs a descriptor per element: raise the soft limit as far as
// the hard one allows.
bool allowDescriptors(uint64_t wanted) {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted
                         ? static_cast<rlim_t>(wanted)
                         : limit.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted;
}

// The start-up coldStarts, paced by the process's notification budget:
// they wait for its tokens (while the elements already serve requests)
// rather than being held back.
class ColdStarts {
 public:
  explicit ColdStarts(Network& network) : network_(network) {}

  // Sends every coldStart the budget allows now. Returns the milliseconds
  // to wait before the next can go (-1 when all have gone).
  int sendDue() {
    const int32_t datagrams = notificationDatagrams(0);
    while (next_ < network_.size()) {
      const int64_t waitNs = datagrams == 0 ? 0 : notificationBudget.waitFor(datagrams);
      // A burst smaller than one coldStart's datagrams can never be met:
      // send anyway, and let the budget hold back what it must.
      if (waitNs > 0 && waitNs != INT64_MAX) return static_cast<int>(waitNs / 1'000'000 + 1);
      ElementScope scope(network_.element(next_++));
      (void)sendGenericNotification(kColdStart);
    }
    return -1;
  }

 private:
  Network& network_;
  uint32_t next_ = 0;
};

// Address mode: one socket on the wildcard address; the destination of each
// datagram names its element, and the answer leaves from that address.
// The shorter of two waits in milliseconds, -1 being no wait at all.
int sooner(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

[[noreturn]] void serveByAddress(Network& network, const UdpSocket& socket,
                                 ColdStarts& coldStarts) {
  ResponseBuffer response;
  DelayedResponses delayed;
  while (true) {
    const int64_t now = monotonicNanoseconds();
    delayed.sendDue(now);
    // With something to do at a given time the receive must not block past
    // it: a datagram already queued is taken at once, else the loop waits
    // in poll until the next due time.
    const int waitMs = sooner(coldStarts.sendDue(), delayed.waitMs(now));
    uint8_t buffer[kMaxMessageSize];
    sockaddr_in sender = {};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec io = {buffer, sizeof buffer};
    msghdr message = {};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(socket.fd(), &message, waitMs >= 0 ? MSG_DONTWAIT : 0);
    if (received < 0 && waitMs >= 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {socket.fd(), POLLIN, 0};
      (void)poll(&ready, 1, waitMs);
      continue;
    }
    if (received < 0) {
      say("Recvfrom failed");
      continue;
    }
    const int64_t arrivedNs = monotonicNanoseconds();
    uint32_t destination = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        destination = info.ipi_addr.s_addr;
      }
    }
    // A datagram for an address outside the network moves no counter.
    ElementState* element = network.elementAt(destination);
    if (element == nullptr) continue;
    ElementScope scope(*element);
    int32_t responseLength = kMaxMessageSize;
    ResponsePlan plan;
    const int processed = processRequest(buffer, static_cast<int32_t>(received), response.data(),
                                         &responseLength, sender.sin_addr.s_addr, &plan);
    if (processed == kDroppedByFault) continue;
    if (processed != 0) {
      say("Process  failed");
      continue;
    }
    deliverResponse(socket.fd(), sender, element->address, response.data(), responseLength, plan,
                    arrivedNs, &delayed);
  }
}

// Port mode: a socket per element, watched together.
[[noreturn]] void serveByPort(Network& network, const std::vector<UdpSocket>& sockets, int epollFd,
                              ColdStarts& coldStarts) {
  ResponseBuffer response;
  DelayedResponses delayed;
  epoll_event events[64];
  while (true) {
    const int64_t now = monotonicNanoseconds();
    delayed.sendDue(now);
    const int waitMs = sooner(coldStarts.sendDue(), delayed.waitMs(now));
    const int ready = epoll_wait(epollFd, events, 64, waitMs);
    for (int i = 0; i < ready; ++i) {
      const uint32_t index = events[i].data.u32;
      ElementScope scope(network.element(index));
      serveDatagram(sockets[index], &response, &delayed);
    }
  }
}

}  // namespace

int runNetwork(Network& network, const ElementStart& start) {
  if (setUpMib() != 0) {
    say("Can not set up management information base (MIB)\n");
    return -1;
  }
  for (uint32_t k = 0; k < network.size(); ++k) {
    ElementScope scope(network.element(k));
    startElement(start);
  }
  const NetworkShape& shape = network.shape();
  if (shape.addressing == ElementAddressing::kAddress) {
    UdpSocket socket = UdpSocket::open();
    if (!socket.valid()) {
      say("Can't get socket");
      return -1;
    }
    const int enable = 1;
    (void)setsockopt(socket.fd(), IPPROTO_IP, IP_PKTINFO, &enable, sizeof enable);
    if (socket.bindTo(0, shape.port) != 0) {
      reportBindFailure(0, shape.port);
      return -1;
    }
    say("snmp init end\n");
    ColdStarts coldStarts(network);
    serveByAddress(network, socket, coldStarts);
  }

  if (!allowDescriptors(uint64_t{network.size()} + 64)) {
    std::fprintf(stderr, "otnsim: cannot open %u sockets: too many open files allowed\n",
                 network.size());
    return -1;
  }
  const int epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (epollFd < 0) {
    say("Can't get socket");
    return -1;
  }
  std::vector<UdpSocket> sockets;
  sockets.reserve(network.size());
  for (uint32_t k = 0; k < network.size(); ++k) {
    ElementState& element = network.element(k);
    UdpSocket socket = UdpSocket::open();
    if (!socket.valid()) {
      say("Can't get socket");
      return -1;
    }
    if (socket.bindTo(element.address, element.port) != 0) {
      reportBindFailure(element.address, element.port);
      return -1;
    }
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.u32 = k;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, socket.fd(), &event) != 0) {
      say("Can't get socket");
      return -1;
    }
    element.socketFd = socket.fd();
    sockets.push_back(std::move(socket));
  }
  say("snmp init end\n");
  ColdStarts coldStarts(network);
  serveByPort(network, sockets, epollFd, coldStarts);
}

}  // namespace otnsim
