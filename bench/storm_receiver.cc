// A counting receiver for the notification storm benchmark: R sockets on
// 127.0.0.1:PORT sharing the port (SO_REUSEPORT, so the system spreads the
// senders over them), each read by a thread of its own with recvmmsg,
// which looks again 0.2 ms after it finds the socket empty. It
// counts datagrams and their source addresses from the first datagram until
// none has come for --quiet milliseconds (or --lifetime seconds pass), then
// prints one line:
//   received N datagrams from M addresses in S seconds: RATE a second
//
//   storm_receiver [--port N] [--threads R] [--quiet MS] [--lifetime S]
//
// It prints "listening on 127.0.0.1:PORT" first (port 0 picks one).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kBatch = 64;
constexpr int kBufferBytes = 1500;

int64_t nowNs() {
  timespec now = {};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct Counts {
  uint64_t datagrams = 0;
  int64_t first = 0;
  int64_t last = 0;
  std::unordered_map<uint32_t, uint64_t> sources;
};

std::atomic<int64_t> lastSeen{0};
std::atomic<bool> done{false};

void receive(int fd, Counts* counts) {
  std::vector<uint8_t> buffers(size_t{kBatch} * kBufferBytes);
  mmsghdr headers[kBatch];
  iovec parts[kBatch];
  sockaddr_in senders[kBatch];
  while (!done.load(std::memory_order_relaxed)) {
    for (int i = 0; i < kBatch; ++i) {
      parts[i] = {buffers.data() + size_t{static_cast<size_t>(i)} * kBufferBytes, kBufferBytes};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &parts[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &senders[i];
      headers[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    const int got = recvmmsg(fd, headers, kBatch, MSG_DONTWAIT, nullptr);
    // Never waiting on the socket, so that no datagram has a reader to wake:
    // waking one per datagram would cost the sender more than the sending.
    if (got <= 0) {
      usleep(200);
      continue;
    }
    const int64_t now = nowNs();
    if (counts->datagrams == 0) counts->first = now;
    counts->last = now;
    counts->datagrams += static_cast<uint64_t>(got);
    for (int i = 0; i < got; ++i) ++counts->sources[senders[i].sin_addr.s_addr];
    lastSeen.store(now, std::memory_order_relaxed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  int threads = 4;
  int64_t quietMs = 1000;
  int lifetime = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (option == "--port") port = static_cast<int>(value);
    if (option == "--threads") threads = static_cast<int>(value);
    if (option == "--quiet") quietMs = value;
    if (option == "--lifetime") lifetime = static_cast<int>(value);
  }
  if (threads < 1 || threads > 64) threads = 4;
  std::vector<int> sockets;
  for (int t = 0; t < threads; ++t) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int enable = 1;
    const int buffer = 32 << 20;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &enable, sizeof enable);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
      (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      std::perror("bind");
      return 1;
    }
    socklen_t length = sizeof address;
    (void)getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    sockets.push_back(fd);
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  std::vector<Counts> counts(static_cast<size_t>(threads));
  std::vector<std::thread> readers;
  for (int t = 0; t < threads; ++t) readers.emplace_back(receive, sockets[t], &counts[t]);
  const int64_t deadline = nowNs() + int64_t{lifetime} * 1'000'000'000;
  while (true) {
    usleep(50'000);
    const int64_t now = nowNs();
    const int64_t seen = lastSeen.load(std::memory_order_relaxed);
    if (now >= deadline || (seen != 0 && now - seen > quietMs * 1'000'000)) break;
  }
  done.store(true);
  for (std::thread& reader : readers) reader.join();
  uint64_t total = 0;
  int64_t first = INT64_MAX, last = 0;
  std::unordered_map<uint32_t, uint64_t> sources;
  for (const Counts& c : counts) {
    total += c.datagrams;
    if (c.datagrams == 0) continue;
    first = std::min(first, c.first);
    last = std::max(last, c.last);
    for (const auto& [address, n] : c.sources) sources[address] += n;
  }
  const double seconds = total == 0 ? 0 : static_cast<double>(last - first) / 1e9;
  std::printf("received %llu datagrams from %zu addresses in %.3f seconds: %.0f a second\n",
              static_cast<unsigned long long>(total), sources.size(), seconds,
              seconds > 0 ? static_cast<double>(total) / seconds : 0.0);
  for (int fd : sockets) close(fd);
  return 0;
}
