/*
 * Exchanges IPv4 datagrams and can narrow reception to one source address. bind() opens the
 * descriptor, and until it has succeeded sending and receiving fail at once. drain() repeats
 * receive(), which repeats receiveAny(), the one place that reads the socket. The source filter
 * sits in receive(), which counts what it discards in passedOver_; that map is mutable because
 * receiving is const.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace otnsim::e2e {

namespace {

bool makeAddress(const std::string& address, uint16_t port, sockaddr_in* out) {
  *out = {};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

}  // namespace

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) close(fd_);
}

// The source gives up its descriptor, so its destructor closes nothing. Its filter is reset
// through exchange() because a moved-from optional would still hold a value.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      source_(std::exchange(other.source_, std::nullopt)),
      passedOver_(std::move(other.passedOver_)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this check a self-assignment would close the descriptor and go on holding its number.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    source_ = std::exchange(other.source_, std::nullopt);
    passedOver_ = std::move(other.passedOver_);
  }
  return *this;
}

bool UdpSocket::bind(const std::string& address, uint16_t port) {
  sockaddr_in local;
  // A socket that is already bound refuses a second bind() and keeps its first address.
  if (fd_ >= 0 || !makeAddress(address, port, &local)) return false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int on = 1;
  // Makes the kernel attach the destination address that receiveAny() looks for; set before
  // binding so that the first datagram has it too.
  setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  // Room for the notifications of a long walk that nobody reads.
  int room = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return false;
  }
  // Stored only after binding worked, so a failed call leaves the object closed and free to try
  // again.
  fd_ = fd;
  return true;
}

bool UdpSocket::reserveReceiveBuffer(int bytes) {
  if (fd_ < 0) return false;
  // The forced form needs a privilege (CAP_NET_ADMIN); the plain form is the fallback and is
  // capped by the system's limit.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  int got = 0;
  socklen_t size = sizeof got;
  // The kernel reports twice what it was asked for, bookkeeping included.
  return getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &got, &size) == 0 && got >= bytes;
}

uint16_t UdpSocket::port() const {
  sockaddr_in local = {};
  socklen_t size = sizeof local;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

bool UdpSocket::sendTo(const std::string& address, uint16_t port, const Bytes& bytes) const {
  sockaddr_in remote;
  if (fd_ < 0 || !makeAddress(address, port, &remote)) return false;
  ssize_t sent = sendto(fd_, bytes.data(), bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
  return sent == static_cast<ssize_t>(bytes.size());
}

bool UdpSocket::acceptOnlyFrom(const std::string& address) {
  in_addr parsed = {};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  source_ = parsed.s_addr;
  return true;
}

std::optional<Datagram> UdpSocket::receive(std::chrono::milliseconds limit) const {
  // One deadline covers the whole call, so a stream of passed-over datagrams can't stretch the
  // wait.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll() wait forever. Zero still picks up a datagram that is
    // already queued.
    std::optional<Datagram> next = receiveAny(std::max(left, std::chrono::milliseconds(0)));
    if (!next || !source_ || next->from.sin_addr.s_addr == *source_) return next;
    ++passedOver_[endpointText(next->from)];
  }
}

std::optional<Datagram> UdpSocket::receiveAny(std::chrono::milliseconds limit) const {
  if (fd_ < 0) return std::nullopt;
  pollfd ready = {fd_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;

  Datagram datagram;
  datagram.bytes.resize(65536);
  iovec part = {datagram.bytes.data(), datagram.bytes.size()};
  // The CMSG macros read cmsghdr structures in place, hence the alignment.
  alignas(cmsghdr) char control[256];
  msghdr header = {};
  header.msg_name = &datagram.from;
  header.msg_namelen = sizeof datagram.from;
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  // Readiness can be stale, for instance when the kernel drops a datagram with a bad checksum
  // after poll(); the flag turns that into an empty result instead of a block.
  ssize_t size = recvmsg(fd_, &header, MSG_DONTWAIT);
  if (size < 0) return std::nullopt;
  datagram.bytes.resize(static_cast<size_t>(size));
  for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
    if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
      const auto* info = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(item));
      datagram.destination = info->ipi_addr.s_addr;
    }
  }
  return datagram;
}

// The wait starts anew for each datagram: with `quiet` at 100 ms and `count` at 3, the call may
// last up to about 300 ms.
std::vector<Datagram> UdpSocket::drain(std::chrono::milliseconds quiet, int count) const {
  std::vector<Datagram> all;
  while (static_cast<int>(all.size()) < count) {
    std::optional<Datagram> next = receive(quiet);
    if (!next) break;
    all.push_back(std::move(*next));
  }
  return all;
}

std::string endpointText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

uint16_t freeUdpPort(const std::string& address) {
  UdpSocket probe;
  if (!probe.bind(address, 0)) return 0;
  return probe.port();
}

}  // namespace otnsim::e2e
