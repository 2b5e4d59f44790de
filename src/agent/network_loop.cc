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
#include <mutex>
#include <vector>

#include "agent/pipeline.h"
#include "agent/startup.h"
#include "notify/notification.h"
#include "notify/notification_budget.h"
#include "notify/udp_socket.h"
#include "state/element_lock.h"

namespace otnsim {
namespace {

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
      ElementState& element = network_.element(next_++);
      std::lock_guard lock(elementLock(element));
      ElementScope scope(element);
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
[[noreturn]] void serveByAddress(Network& network, const UdpSocket& socket,
                                 ColdStarts& coldStarts) {
  ResponseBuffer response;
  while (true) {
    if (const int waitMs = coldStarts.sendDue(); waitMs >= 0) {
      pollfd ready = {socket.fd(), POLLIN, 0};
      if (poll(&ready, 1, waitMs) == 0) continue;
    }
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
    const ssize_t received = recvmsg(socket.fd(), &message, 0);
    if (received < 0) {
      say("Recvfrom failed");
      continue;
    }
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
    int processed = -1;
    {
      std::lock_guard lock(elementLock(*element));
      processed = processRequest(buffer, static_cast<int32_t>(received), response.data(),
                                 &responseLength, sender.sin_addr.s_addr);
    }
    if (processed != 0) {
      say("Process  failed");
      continue;
    }
    alignas(cmsghdr) uint8_t replyControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec replyIo = {response.data(), static_cast<size_t>(responseLength)};
    msghdr reply = {};
    reply.msg_name = &sender;
    reply.msg_namelen = message.msg_namelen;
    reply.msg_iov = &replyIo;
    reply.msg_iovlen = 1;
    reply.msg_control = replyControl;
    reply.msg_controllen = sizeof replyControl;
    cmsghdr* header = CMSG_FIRSTHDR(&reply);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo source = {};
    source.ipi_spec_dst.s_addr = element->address;
    std::memcpy(CMSG_DATA(header), &source, sizeof source);
    if (sendmsg(socket.fd(), &reply, 0) < 0) say("sendto error");
  }
}

// Port mode: a socket per element, watched together.
[[noreturn]] void serveByPort(Network& network, const std::vector<UdpSocket>& sockets, int epollFd,
                              ColdStarts& coldStarts) {
  ResponseBuffer response;
  epoll_event events[64];
  while (true) {
    const int waitMs = coldStarts.sendDue();
    const int ready = epoll_wait(epollFd, events, 64, waitMs);
    for (int i = 0; i < ready; ++i) {
      const uint32_t index = events[i].data.u32;
      ElementScope scope(network.element(index));
      serveDatagram(sockets[index], &response);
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
    markServing();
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
  markServing();
  ColdStarts coldStarts(network);
  serveByPort(network, sockets, epollFd, coldStarts);
}

}  // namespace otnsim
