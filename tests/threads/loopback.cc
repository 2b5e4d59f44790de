/*
 * Starts the agent as a child process and exchanges UDP datagrams with it over loopback, for tests
 * that compare what several agents answer. AgentRun launches the agent and waits until its output
 * shows that it is ready; only then can playStreams send request streams to the targets, with a
 * bounded number of unanswered requests per stream. Endpoints are non-blocking sockets, so one
 * poll loop serves all streams and the notification listener, and reads each socket until it is
 * empty. Results keep the order of arrival, and the helpers at the end build requests, read
 * binding values and blank out uptimes so that answers can be compared.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

namespace otnsim::threaded {

std::string agentPath() {
  return OTNSIM_AGENT_PATH;
}

// The result is in network order, ready for sin_addr; arithmetic on it needs ntohl first.
uint32_t ipv4(const std::string& text) {
  in_addr address = {};
  (void)inet_pton(AF_INET, text.c_str(), &address);
  return address.s_addr;
}

std::string ipv4Text(uint32_t address) {
  char text[INET_ADDRSTRLEN] = "?";
  in_addr value = {};
  value.s_addr = address;
  (void)inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

Endpoint::~Endpoint() {
  if (fd_ >= 0) close(fd_);
}

// The source is left with -1, so one descriptor has one owner and is closed once.
Endpoint::Endpoint(Endpoint&& other) noexcept : fd_(std::exchange(other.fd_, -1)), v6_(other.v6_) {}

Endpoint& Endpoint::operator=(Endpoint&& other) noexcept {
  // Without this test, assigning an endpoint to itself would close the descriptor it goes on
  // using.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    v6_ = other.v6_;
  }
  return *this;
}

// A colon in the address selects IPv6. Port 0 lets the system choose a free port, which port()
// then reports. The socket is non-blocking, which the loops that read until receive() returns
// nothing depend on.
bool Endpoint::open(const std::string& address, uint16_t port) {
  v6_ = address.find(':') != std::string::npos;
  fd_ = socket(v6_ ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  // As large as the system allows: notifications of a whole network queue here.
  const int bytes = 8 << 20;
  (void)setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
  (void)setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  if (v6_) {
    sockaddr_in6 local = {};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &local.sin6_addr) != 1) return false;
    return bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = ipv4(address);
  return bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

// Host order; 0 when the socket has no name to report.
uint16_t Endpoint::port() const {
  sockaddr_in6 local = {};  // room for either family; the port sits alike in both
  socklen_t length = sizeof local;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin6_port);
}

bool Endpoint::sendTo6(const std::string& address, uint16_t port, const Bytes& bytes) const {
  sockaddr_in6 peer = {};
  peer.sin6_family = AF_INET6;
  peer.sin6_port = htons(port);
  if (inet_pton(AF_INET6, address.c_str(), &peer.sin6_addr) != 1) return false;
  return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                sizeof peer) == static_cast<ssize_t>(bytes.size());
}

// address is in network order, port in host order. True means that the datagram was handed over
// whole, not that it arrived.
bool Endpoint::sendTo(uint32_t address, uint16_t port, const Bytes& bytes) const {
  sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                sizeof peer) == static_cast<ssize_t>(bytes.size());
}

// Returns nothing when no datagram waits or the read fails. An empty datagram is a result, an
// empty Bytes. The buffer is larger than any UDP payload, so nothing is cut.
std::optional<Bytes> Endpoint::receive(sockaddr_in* from) const {
  uint8_t buffer[65536];
  sockaddr_in6 sender = {};
  socklen_t length = sizeof sender;
  const ssize_t got =
      recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
  if (got < 0) return std::nullopt;
  // A sockaddr_in has no room for an IPv6 address, so the caller gets family and port and an
  // address of zero. Callers must tell IPv6 senders apart by port.
  if (from != nullptr && v6_) {
    *from = {};
    from->sin_family = AF_INET6;
    from->sin_port = sender.sin6_port;
  } else if (from != nullptr) {
    std::memcpy(from, &sender, sizeof *from);
  }
  return Bytes(buffer, buffer + got);
}

// True once the agent has reported the end of its start-up. On failure why holds the reason and
// the agent is not left running, so a caller may try again with other arguments.
bool AgentRun::start(const std::string& config, const std::vector<std::string>& args,
                     std::string* why) {
  if (!std::filesystem::exists(agentPath())) {
    *why = "no agent at " + agentPath();
    return false;
  }
  // Ends the previous run first, so that an object has one agent at a time.
  process_.stop();
  std::vector<std::string> argv = {agentPath(), "--config", dir_.write("agent.conf", config)};
  argv.insert(argv.end(), args.begin(), args.end());
  // Each attempt writes to files of its own, run1.out, run2.out and so on. The ready line of an
  // earlier run can therefore not be taken for this one's, and out() and err() read the latest
  // run.
  const std::string stem = dir_.path() + "/run" + std::to_string(++runs_);
  if (!process_.start(argv, stem + ".out", stem + ".err")) {
    *why = "cannot start " + agentPath();
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Looks every 5 ms for up to 20 seconds, and stops at once if the process exits, for instance
  // because its port is taken.
  while (process_.running() && std::chrono::steady_clock::now() < deadline) {
    if (out().find("snmp init end\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  *why = "the agent did not start; stdout: \"" + out() + "\" stderr: \"" + err() + "\"";
  process_.stop();
  return false;
}

std::string AgentRun::out() const {
  return e2e::readFile(dir_.path() + "/run" + std::to_string(runs_) + ".out");
}

std::string AgentRun::err() const {
  return e2e::readFile(dir_.path() + "/run" + std::to_string(runs_) + ".err");
}

// Appends to the list and ends when nothing is waiting, so it can be called again at any time.
void drainInto(const Endpoint& listener,
               std::vector<std::pair<sockaddr_in, Bytes>>* notifications) {
  sockaddr_in from = {};
  while (std::optional<Bytes> datagram = listener.receive(&from)) {
    notifications->emplace_back(from, std::move(*datagram));
  }
}

// Plays all streams side by side and returns when the last request of each is answered. False
// means a bad argument, a socket error, an answer that fits no stream, or no answer for longer
// than kPatience; results then hold what came until that point.
bool playStreams(const std::vector<Target>& targets,
                 const std::vector<std::vector<Request>>& streams, int32_t window,
                 std::vector<StreamResult>* results, const Endpoint* listener,
                 std::vector<std::pair<sockaddr_in, Bytes>>* notifications, bool oneSender) {
  const size_t count = streams.size();
  std::vector<Endpoint> sockets(oneSender ? 1 : count);
  std::vector<size_t> next(count, 0);
  std::vector<int32_t> outstanding(count, 0);
  std::vector<int32_t> lastIds(count, 0);
  std::vector<bool> done(count, false);
  results->assign(count, {});
  if (targets.size() < count) return false;
  for (size_t k = 0; k < sockets.size(); ++k) {
    if (!sockets[k].open(targets[k].address6.empty() ? "127.0.0.1" : "::1")) return false;
  }
  auto socketOf = [&](size_t k) -> const Endpoint& { return sockets[oneSender ? 0 : k]; };
  for (size_t k = 0; k < count; ++k) {
    if (streams[k].empty()) return false;
    for (const Request& request : streams[k]) (*results)[k].expected += request.answered ? 1 : 0;
    // The answer to the last request marks the end of its stream, so that request must decode, for
    // its id, and must be one that is answered.
    const std::optional<e2e::Message> last = e2e::decode(streams[k].back().datagram);
    if (!last || !streams[k].back().answered) return false;
    lastIds[k] = last->requestId;
  }
  auto pending = [&] {
    for (size_t k = 0; k < count; ++k) {
      if (!done[k]) return true;
    }
    return false;
  };
  auto lastProgress = std::chrono::steady_clock::now();
  while (pending()) {
    for (size_t k = 0; k < count; ++k) {
      // The window counts answered requests only. With a window of 4, requests that expect no
      // answer go out along with the others until four answers are owed, so nothing waits for a
      // reply that will not come.
      while (next[k] < streams[k].size() && outstanding[k] < window) {
        const Request& request = streams[k][next[k]++];
        const Target& target = targets[k];
        const bool sent = target.address6.empty()
                              ? socketOf(k).sendTo(target.address, target.port, request.datagram)
                              : socketOf(k).sendTo6(target.address6, target.port, request.datagram);
        if (!sent) return false;
        if (request.answered) ++outstanding[k];
      }
    }
    std::vector<pollfd> watched;
    for (const Endpoint& socket : sockets) watched.push_back({socket.fd(), POLLIN, 0});
    if (listener != nullptr) watched.push_back({listener->fd(), POLLIN, 0});
    // The timeout brings the loop round at least every 100 ms, so that the check of kPatience
    // below runs even in silence.
    if (poll(watched.data(), watched.size(), 100) < 0) return false;
    bool progress = false;
    for (size_t s = 0; s < sockets.size(); ++s) {
      while (std::optional<Bytes> datagram = sockets[s].receive()) {
        const std::optional<e2e::Message> answer = e2e::decode(*datagram);
        size_t k = s;
        // With one socket the request id alone tells the stream: 300005 / 100000 - 1 is 2. An id
        // below 100000 would give -1, which the cast turns into a huge index, so it is refused
        // first.
        if (oneSender) {
          if (!answer || answer->requestId < 100000) return false;
          k = static_cast<size_t>(answer->requestId / 100000 - 1);
          if (k >= count) return false;
        }
        // Counts as the end only when the whole stream has been sent, so an early answer with that
        // id does not stop it.
        if (answer && answer->requestId == lastIds[k] && next[k] == streams[k].size()) {
          done[k] = true;
        }
        (*results)[k].responses.push_back(std::move(*datagram));
        // An unexpected answer is kept in responses, where a comparison with expected shows it,
        // but must not push the count below zero and widen the window.
        if (outstanding[k] > 0) --outstanding[k];
        progress = true;
      }
    }
    if (listener != nullptr) drainInto(*listener, notifications);
    const auto now = std::chrono::steady_clock::now();
    if (progress) lastProgress = now;
    // Measured from the last answer, not from the start, so a long run is fine as long as answers
    // keep coming. Notifications do not count as progress.
    if (now - lastProgress > kPatience) return false;
  }
  // Every notification leaves before the answer of the request that caused
  // it, and each stream ends with an answered request: they are all queued.
  if (listener != nullptr) drainInto(*listener, notifications);
  return true;
}

Bytes maskUptime(Bytes message) {
  // sysUpTime.0 = TimeTicks of four content bytes.
  static const Bytes kPrefix = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02,
                                0x01, 0x01, 0x03, 0x00, 0x43, 0x04};
  // Zeroes each uptime in the message, since one may hold several. The search goes on behind the
  // four bytes, and the test for the end keeps a message cut inside the value from being overrun.
  auto at = message.begin();
  while ((at = std::search(at, message.end(), kPrefix.begin(), kPrefix.end())) != message.end()) {
    at += static_cast<ptrdiff_t>(kPrefix.size());
    for (int i = 0; i < 4 && at != message.end(); ++i) *at++ = 0;
  }
  return message;
}

// One number per binding, in the order of the message, so a caller can index by the names it asked
// for. Nothing if the response does not decode.
std::optional<std::vector<int64_t>> bindingNumbers(const Bytes& response) {
  std::optional<e2e::Message> message = e2e::decode(response);
  if (!message) return std::nullopt;
  std::vector<int64_t> numbers;
  for (const e2e::Binding& binding : message->bindings) numbers.push_back(binding.number);
  return numbers;
}

// The names are sent with null values, as the Get family of requests wants them.
Bytes request(const std::string& community, uint32_t type, int32_t requestId,
              const std::vector<std::string>& names, int32_t version) {
  e2e::Message message;
  message.version = version;
  message.community = community;
  message.type = type;
  message.requestId = requestId;
  for (const std::string& name : names) message.bindings.push_back(e2e::nullBinding(name));
  return e2e::encode(message);
}

}  // namespace otnsim::threaded
