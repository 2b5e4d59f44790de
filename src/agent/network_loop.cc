#include "agent/network_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "agent/datagram_batch.h"
#include "agent/reuseport_spread.h"
#include "agent/serve_batch.h"
#include "agent/startup.h"
#include "agent/workers.h"
#include "notify/notification.h"
#include "notify/notification_budget.h"
#include "notify/udp_socket.h"
#include "state/console.h"
#include "state/element_lock.h"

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
// rather than being held back. Used by worker 0 only.
class ColdStarts {
 public:
  explicit ColdStarts(Network& network) : network_(network) {}

  // Sends every coldStart the budget allows now, each with its element's
  // lock held. Returns the milliseconds to wait before the next can go (-1
  // when all have gone).
  int sendDue() {
    if (next_ == network_.size()) return -1;
    const int32_t datagrams = notificationDatagrams(0);
    while (next_ < network_.size()) {
      const int64_t waitNs = datagrams == 0 ? 0 : notificationBudget.waitFor(datagrams);
      // A burst smaller than one coldStart's datagrams can never be met:
      // send anyway, and let the budget hold back what it must.
      if (waitNs > 0 && waitNs != INT64_MAX) return static_cast<int>(waitNs / 1'000'000 + 1);
      network_.sendColdStart(ElementIndex(next_++));
    }
    return -1;
  }

 private:
  Network& network_;
  uint32_t next_ = 0;
};

// The shorter of two waits in milliseconds, -1 being no wait at all.
int sooner(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

// Address mode, one worker: a socket on the wildcard address; the
// destination of each datagram names its element, and the answer leaves
// from that address. Worker 0 also sends the start-up coldStarts.
[[noreturn]] void serveByAddress(Network& network, const UdpSocket& socket,
                                 ColdStarts* coldStarts) {
  DatagramBatch batch(true);
  ElementState* elements[kMaxBatch];
  while (true) {
    // With a coldStart or a held response due at a given time the receive
    // must not block past it.
    const int waitMs =
        sooner(coldStarts != nullptr ? coldStarts->sendDue() : -1, sendHeldResponses());
    if (waitMs >= 0) {
      pollfd ready = {socket.fd(), POLLIN, 0};
      if (poll(&ready, 1, waitMs) == 0) continue;
    }
    const int32_t received = batch.receive(socket.fd(), true);
    if (received < 0) {
      say("Recvfrom failed");
      continue;
    }
    // A datagram for an address outside the network moves no counter.
    if (network.shape().address.isV4()) {
      for (int32_t i = 0; i < received; ++i) elements[i] = network.elementAt(batch.destination(i));
    } else {
      for (int32_t i = 0; i < received; ++i) elements[i] = network.elementAt(batch.destination6(i));
    }
    serveBatch(&batch, elements, socket.fd());
    reportSendFailures(batch.send(socket.fd()));
    (void)sendHeldResponses();
  }
}

// Port mode, one worker: the sockets of its elements, watched together.
[[noreturn]] void serveByPort(Network& network, const std::vector<UdpSocket>& sockets, int epollFd,
                              ColdStarts* coldStarts) {
  DatagramBatch batch(false);
  ElementState* elements[kMaxBatch];
  epoll_event events[64];
  while (true) {
    const int waitMs =
        sooner(coldStarts != nullptr ? coldStarts->sendDue() : -1, sendHeldResponses());
    const int ready = epoll_wait(epollFd, events, 64, waitMs);
    for (int i = 0; i < ready; ++i) {
      const uint32_t index = events[i].data.u32;
      const int fd = sockets[index].fd();
      // Only this worker reads the socket, and it is ready: nothing to wait for.
      const int32_t received = batch.receive(fd, false);
      if (received < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) say("Recvfrom failed");
        continue;
      }
      for (int32_t k = 0; k < received; ++k) elements[k] = network.touch(ElementIndex(index));
      serveBatch(&batch, elements, fd);
      reportSendFailures(batch.send(fd));
      (void)sendHeldResponses();
    }
  }
}

// The wildcard address of the network's family, which address mode listens on.
IpAddress wildcardOf(const NetworkShape& shape) {
  return shape.address.isV4() ? IpAddress() : IpAddress::fromV6(in6addr_any);
}

// Why an address-mode network cannot have its port: it listens on the
// wildcard address, so any other socket on that port (another address-mode
// network's above all) stands in its way, whatever addresses each serves.
std::string addressModeInUse(const NetworkShape& shape) {
  IpAddress last = shape.address;
  (void)shape.address.plus(shape.elements - 1, &last);
  const std::string port = std::to_string(shape.port);
  return "cannot serve elements " + addressText(shape.address) + " to " + addressText(last) +
         " on port " + port + ": address mode listens on " +
         endpointText(wildcardOf(shape), shape.port) +
         " for all of them, and something holds that port (another address-mode network on the "
         "same port does, whatever its addresses): give each network a port of its own (--port, "
         "port) or use elementAddressing port";
}

// What the workers of a network share; it lives as long as the process.
struct NetworkService {
  Network* network = nullptr;
  std::vector<UdpSocket> sockets;  // address mode: one per worker; port mode: one per element
  std::vector<int> epollFds;       // port mode: one per worker
  WorkerThreads threads;
};

}  // namespace

int runNetwork(Network& network, const ElementStart& start, uint32_t workers, ThreadSpread spread) {
  if (setUpMib() != 0) {
    say("Can not set up management information base (MIB)\n");
    return -1;
  }
  network.start(start);
  static NetworkService service;
  service.network = &network;
  const NetworkShape& shape = network.shape();
  if (shape.addressing == ElementAddressing::kAddress) {
    if (workers < 1) workers = 1;
    if (openRequestSockets(wildcardOf(shape), shape.port, workers, workers > 1, true,
                           &service.sockets, addressModeInUse(shape)) != 0) {
      return -1;
    }
    if (workers > 1 && spread == ThreadSpread::kElements &&
        !spreadBySenderAndElement(service.sockets[0].fd(), workers, !shape.address.isV4())) {
      consoleErr(
          "otnsim: the system refuses to spread datagrams by element: each sender is "
          "served by one thread\n");
    }
    // Worker 0 is this thread, which also sends the coldStarts.
    auto work = [](uint32_t index) {
      serveByAddress(*service.network, service.sockets[index], nullptr);
    };
    if (service.threads.start(workers, work) != 0) return -1;
    say("snmp init end\n");
    markServing();
    // The coldStarts that the budget allows at once leave before any worker
    // serves a request, as with one worker.
    ColdStarts coldStarts(network);
    (void)coldStarts.sendDue();
    service.threads.release();
    serveByAddress(network, service.sockets[0], &coldStarts);
  }

  if (!allowDescriptors(uint64_t{network.size()} + 64)) {
    consoleErr("otnsim: cannot open " + std::to_string(network.size()) +
               " sockets: too many open files allowed\n");
    return -1;
  }
  // Element k belongs to worker k mod workers: only that worker watches and
  // reads its socket.
  workers = std::clamp(workers, 1u, network.size());
  for (uint32_t w = 0; w < workers; ++w) {
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0) {
      say("Can't get socket");
      return -1;
    }
    service.epollFds.push_back(epollFd);
  }
  service.sockets.reserve(network.size());
  for (uint32_t k = 0; k < network.size(); ++k) {
    ElementState& element = network.element(ElementIndex(k));
    UdpSocket socket = UdpSocket::open(element.address.family());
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
    if (epoll_ctl(service.epollFds[k % workers], EPOLL_CTL_ADD, socket.fd(), &event) != 0) {
      say("Can't get socket");
      return -1;
    }
    element.socketFd = socket.fd();
    service.sockets.push_back(std::move(socket));
  }
  auto work = [](uint32_t index) {
    serveByPort(*service.network, service.sockets, service.epollFds[index], nullptr);
  };
  if (service.threads.start(workers, work) != 0) return -1;
  say("snmp init end\n");
  markServing();
  ColdStarts coldStarts(network);
  (void)coldStarts.sendDue();
  service.threads.release();
  serveByPort(network, service.sockets, service.epollFds[0], &coldStarts);
}

}  // namespace otnsim
