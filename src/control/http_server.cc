#include "control/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "control/http_answers.h"

namespace otnsim {
namespace {

using Clock = std::chrono::steady_clock;

// One read of a connection; what follows a complete message in it waits
// for the next message, so a connection holds at most this much beyond its
// framed request.
constexpr size_t kReadChunk = 16 * 1024;
constexpr int kListenBacklog = 128;
// The interim answer to "Expect: 100-continue", as the library writes it.
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// ---------------------------------------------------------------------------
// Connections.

// Owns one descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Phase {
  kReading,    // framing a request (or idle between two)
  kServing,    // at a worker; the loop leaves it alone
  kWriting,    // the rest of an answer waits for the socket
  kLingering,  // refused: the client's bytes are read and dropped until it closes
  kClosed,     // freed at the end of the loop's turn
};

struct Connection {
  Connection(Descriptor socket, size_t maxBody) : fd(std::move(socket)), framer(maxBody) {}

  Descriptor fd;
  RequestFramer framer;
  // Bytes read past the framed request (at most kReadChunk).
  std::string pending;
  // Answer bytes the socket did not take yet (at most one answer: nothing
  // more is read while they wait).
  std::string output;
  size_t outputSent = 0;
  Phase phase = Phase::kReading;
  bool watched = false;  // in the epoll set
  Clock::time_point deadline;
  bool sentContinue = false;  // the front door sent "100 Continue" for this request
  bool keepOpen = true;       // after the answer being written
  bool refused = false;       // the answer being written is a refusal
  bool broken = false;        // a write failed
  size_t served = 0;
};

// Sends what the socket takes now and keeps the rest, in order, in
// c.output. Returns false when the connection is broken.
bool sendOrKeep(Connection& c, const char* data, size_t size) {
  while (c.output.empty() && size > 0) {
    const ssize_t sent = ::send(c.fd.get(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return false;
    }
  }
  c.output.append(data, size);
  return true;
}

// One framed request as the library reads it, and the connection's socket
// for the answer. Writes never wait: what the socket does not take at once
// the front door writes later.
class FramedStream final : public httplib::Stream {
 public:
  explicit FramedStream(Connection& c) : c_(c), in_(c.framer.message()) {}

  bool is_readable() const override { return offset_ < in_.size(); }
  bool is_writable() const override { return !c_.broken; }
  // The end of the framed request reads as the end of the stream: a body
  // without a length is an empty one.
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size() - offset_);
    std::memcpy(ptr, in_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (c_.sentContinue && std::string_view(ptr, size) == kContinue) {
      c_.sentContinue = false;  // the front door sent it when the head came
      return static_cast<ssize_t>(size);
    }
    if (c_.broken || !sendOrKeep(c_, ptr, size)) {
      c_.broken = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(&getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(&getsockname, ip, port);
  }
  socket_t socket() const override { return c_.fd.get(); }

 private:
  void addressOf(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    IpAddress peer;
    uint16_t peerPort = 0;
    if (name(c_.fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        fromSockaddr(address, &peer, &peerPort)) {
      ip = addressText(peer);
      port = peerPort;
    }
  }

  Connection& c_;
  const std::string& in_;
  size_t offset_ = 0;
};

// A refusal of the front door, laid out as the library lays out its own
// error answers (headers in its order), and the connection closes.
std::string refusal(int status, const std::string& message) {
  const char* reason = status == 400   ? "Bad Request"
                       : status == 408 ? "Request Timeout"
                       : status == 413 ? "Payload Too Large"
                       : status == 415 ? "Unsupported Media Type"
                                       : "Request Header Fields Too Large";
  const std::string body = errorBody(message);
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\n"
         "Connection: close\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Content-Type: application/json\r\n"
         "\r\n" +
         body;
}

}  // namespace

// ---------------------------------------------------------------------------
// The front door: one thread, an epoll set, every connection's framing and
// deadlines; the workers only answer.

struct ControlServer::State {
  State(const ControlContext& context, const FrontDoorLimits& limits)
      : limits(limits), http(context) {}

  void loop();
  void work();
  void acceptAll();
  void onEvent(Connection& c, uint32_t events);
  void readFrom(Connection& c);
  bool consume(Connection& c, std::string_view data);
  void dispatch(Connection& c);
  void resume(Connection& c);
  void afterAnswer(Connection& c);
  void refuse(Connection& c, Frame why);
  void refuse(Connection& c, int status, const std::string& message, FrontDoorEvent event);
  void flush(Connection& c);
  void linger(Connection& c);
  void expire(Clock::time_point now);
  void watch(Connection& c, uint32_t events);
  void unwatch(Connection& c);
  void close(Connection& c);
  int waitMilliseconds(Clock::time_point now) const;

  FrontDoorLimits limits;
  HttpAnswers http;
  Descriptor listener;
  Descriptor epoll;
  Descriptor wake;   // eventfd: a worker finished, or stop
  Descriptor spare;  // given up for a moment when descriptors run out
  uint16_t port = 0;
  std::unordered_map<int, std::unique_ptr<Connection>> connections;
  std::vector<int> closing;  // closed during one turn of the loop, freed after it

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Connection*> jobs;  // at most one per connection
  std::vector<Connection*> answered;
  bool stopping = false;

  std::thread loopThread;
  std::vector<std::thread> workers;
};

void ControlServer::State::watch(Connection& c, uint32_t events) {
  epoll_event event = {};
  event.events = events;
  event.data.fd = c.fd.get();
  (void)epoll_ctl(epoll.get(), c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd.get(), &event);
  c.watched = true;
}

void ControlServer::State::unwatch(Connection& c) {
  if (c.watched) (void)epoll_ctl(epoll.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
  c.watched = false;
}

void ControlServer::State::close(Connection& c) {
  unwatch(c);
  c.phase = Phase::kClosed;
  closing.push_back(c.fd.get());
}

void ControlServer::State::loop() {
  epoll_event events[64];
  bool running = true;
  while (running) {
    const int count = epoll_wait(epoll.get(), events, 64, waitMilliseconds(Clock::now()));
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener.get()) {
        acceptAll();
      } else if (fd == wake.get()) {
        uint64_t ignored = 0;
        (void)::read(wake.get(), &ignored, sizeof ignored);
        std::vector<Connection*> done;
        {
          std::lock_guard lock(mutex);
          done.swap(answered);
          running = !stopping;
        }
        for (Connection* c : done) resume(*c);
      } else if (const auto found = connections.find(fd); found != connections.end()) {
        onEvent(*found->second, events[i].events);
      }
    }
    expire(Clock::now());
    for (const int fd : closing) {
      if (connections.erase(fd) != 0) countFrontDoor(FrontDoorEvent::kClosed);
    }
    closing.clear();
  }
}

int ControlServer::State::waitMilliseconds(Clock::time_point now) const {
  auto next = now + std::chrono::seconds(1);
  for (const auto& [fd, c] : connections) {
    if (c->phase != Phase::kServing && c->phase != Phase::kClosed)
      next = std::min(next, c->deadline);
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<decltype(wait)>(wait, 0));
}

void ControlServer::State::acceptAll() {
  while (true) {
    Descriptor socket(accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (socket.get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EMFILE && errno != ENFILE) return;
      // No descriptor left: take the waiting connection with the spare one
      // and close it, or the listener stays ready and the loop spins.
      countFrontDoor(FrontDoorEvent::kConnectionRefused);
      spare = Descriptor();
      Descriptor dropped(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      dropped = Descriptor();
      spare = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      return;
    }
    if (connections.size() >= limits.maxConnections) {
      countFrontDoor(FrontDoorEvent::kConnectionRefused);
      continue;
    }
    // Answers go out at once (headers and body are written apart).
    const int enable = 1;
    (void)setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
    const int fd = socket.get();
    auto c = std::make_unique<Connection>(std::move(socket), kMaxControlBody);
    c->deadline = Clock::now() + limits.idle;
    watch(*c, EPOLLIN);
    connections.emplace(fd, std::move(c));
    countFrontDoor(FrontDoorEvent::kOpened);
  }
}

void ControlServer::State::onEvent(Connection& c, uint32_t events) {
  switch (c.phase) {
    case Phase::kReading:
      readFrom(c);
      return;
    case Phase::kWriting:
      if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) flush(c);
      return;
    case Phase::kLingering: {
      char dropped[kReadChunk];
      const ssize_t n = ::recv(c.fd.get(), dropped, sizeof dropped, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) close(c);
      return;
    }
    case Phase::kServing:
    case Phase::kClosed:
      return;
  }
}

void ControlServer::State::readFrom(Connection& c) {
  char buffer[kReadChunk];
  // A few reads per turn, so that one fast sender does not starve the rest.
  for (int round = 0; round < 4; ++round) {
    const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      close(c);
      return;
    }
    if (!consume(c, std::string_view(buffer, static_cast<size_t>(n)))) return;
  }
}

// Returns true while the connection reads on.
bool ControlServer::State::consume(Connection& c, std::string_view data) {
  const bool wasStarted = c.framer.started();
  const bool hadHead = c.framer.headComplete();
  size_t used = 0;
  const Frame frame = c.framer.feed(data, &used);
  const auto now = Clock::now();
  if (!wasStarted && c.framer.started()) c.deadline = now + limits.head;
  if (frame == Frame::kComplete) {
    c.pending.assign(data.substr(used));
    dispatch(c);
    return false;
  }
  if (frame != Frame::kNeedMore) {
    refuse(c, frame);
    return false;
  }
  if (!hadHead && c.framer.headComplete()) {
    c.deadline = now + limits.body;
    // The client waits for this before it sends the body; the library
    // would send it only once the body is here.
    if (c.framer.expectsContinue()) {
      const ssize_t sent =
          ::send(c.fd.get(), kContinue.data(), kContinue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0 && static_cast<size_t>(sent) != kContinue.size()) {
        close(c);
        return false;
      }
      c.sentContinue = sent > 0;
    }
  }
  return true;
}

void ControlServer::State::dispatch(Connection& c) {
  unwatch(c);
  c.phase = Phase::kServing;
  {
    std::lock_guard lock(mutex);
    jobs.push_back(&c);
  }
  ready.notify_one();
}

void ControlServer::State::work() {
  while (true) {
    Connection* c = nullptr;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (stopping) return;
      c = jobs.front();
      jobs.pop_front();
    }
    FramedStream stream(*c);
    ++c->served;
    c->keepOpen = http.answer(stream, c->served >= kKeepAliveMax);
    {
      std::lock_guard lock(mutex);
      answered.push_back(c);
    }
    const uint64_t one = 1;
    (void)::write(wake.get(), &one, sizeof one);
  }
}

void ControlServer::State::resume(Connection& c) {
  c.framer.reset();
  c.sentContinue = false;
  c.refused = false;
  if (c.broken) {
    close(c);
    return;
  }
  if (c.output.empty()) {
    afterAnswer(c);
    return;
  }
  c.phase = Phase::kWriting;
  c.deadline = Clock::now() + limits.write;
  watch(c, EPOLLOUT);
}

void ControlServer::State::afterAnswer(Connection& c) {
  if (c.refused) {
    linger(c);
    return;
  }
  if (!c.keepOpen) {
    close(c);
    return;
  }
  c.phase = Phase::kReading;
  c.deadline = Clock::now() + limits.idle;
  // A request already read (pipelined) is framed now.
  if (!c.pending.empty()) {
    const std::string pending = std::move(c.pending);
    c.pending.clear();
    if (!consume(c, pending)) return;
  }
  watch(c, EPOLLIN);
}

void ControlServer::State::refuse(Connection& c, Frame why) {
  switch (why) {
    case Frame::kHeadTooLarge:
      refuse(c, 431,
             "the request line and headers are over " + std::to_string(kMaxControlHead) + " bytes",
             FrontDoorEvent::kHeadRefused);
      return;
    case Frame::kBodyTooLarge:
      refuse(c, 413, "the request body is over " + std::to_string(kMaxControlBody) + " bytes",
             FrontDoorEvent::kBodyRefused);
      return;
    case Frame::kEncodedBody:
      refuse(c, 415, "a Content-Encoding is not accepted: send the body as it is",
             FrontDoorEvent::kEncodingRefused);
      return;
    default:
      refuse(c, 400,
             "the request could not be read (a malformed request line or header, or an "
             "unknown method)",
             FrontDoorEvent::kMalformed);
      return;
  }
}

void ControlServer::State::refuse(Connection& c, int status, const std::string& message,
                                  FrontDoorEvent event) {
  countFrontDoor(event);
  c.framer.reset();
  c.pending = std::string();
  c.refused = true;
  c.keepOpen = false;
  const std::string answer = refusal(status, message);
  if (!sendOrKeep(c, answer.data(), answer.size())) {
    close(c);
    return;
  }
  if (c.output.empty()) {
    linger(c);
    return;
  }
  c.phase = Phase::kWriting;
  c.deadline = Clock::now() + limits.write;
  watch(c, EPOLLOUT);
}

void ControlServer::State::flush(Connection& c) {
  while (c.outputSent < c.output.size()) {
    const ssize_t sent = ::send(c.fd.get(), c.output.data() + c.outputSent,
                                c.output.size() - c.outputSent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      c.outputSent += static_cast<size_t>(sent);
      c.deadline = Clock::now() + limits.write;
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close(c);
    return;
  }
  c.output = std::string();
  c.outputSent = 0;
  afterAnswer(c);
}

void ControlServer::State::linger(Connection& c) {
  (void)::shutdown(c.fd.get(), SHUT_WR);
  c.phase = Phase::kLingering;
  c.deadline = Clock::now() + limits.linger;
  watch(c, EPOLLIN);
}

void ControlServer::State::expire(Clock::time_point now) {
  for (auto& [fd, owned] : connections) {
    Connection& c = *owned;
    if (c.phase == Phase::kServing || c.phase == Phase::kClosed || c.deadline > now) continue;
    if (c.phase == Phase::kReading && c.framer.started()) {
      const bool head = !c.framer.headComplete();
      refuse(c, 408,
             std::string(head ? "the request line and headers" : "the request body") +
                 " did not come within " +
                 std::to_string((head ? limits.head : limits.body).count()) + " ms",
             FrontDoorEvent::kTimeout);
      continue;
    }
    // Idle past the keep-alive time, an answer not taken, or a refused
    // client that does not stop.
    if (c.phase == Phase::kWriting) countFrontDoor(FrontDoorEvent::kTimeout);
    close(c);
  }
}

// ---------------------------------------------------------------------------

ControlServer::ControlServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ControlServer::~ControlServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->ready.notify_all();
  const uint64_t one = 1;
  (void)::write(state_->wake.get(), &one, sizeof one);
  state_->loopThread.join();
  for (std::thread& worker : state_->workers) worker.join();
  for (size_t i = 0; i < state_->connections.size(); ++i) {
    countFrontDoor(FrontDoorEvent::kClosed);
  }
}

uint16_t ControlServer::port() const {
  return state_->port;
}

std::unique_ptr<ControlServer> ControlServer::start(const IpAddress& address, uint16_t port,
                                                    const ControlContext& context,
                                                    const FrontDoorLimits& limits,
                                                    std::string* error) {
  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  auto state = std::make_unique<State>(context, limits);
  state->listener =
      Descriptor(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // SO_REUSEADDR without SO_REUSEPORT: a second agent on the same address
  // fails to start rather than share the port.
  const int enable = 1;
  (void)setsockopt(state->listener.get(), SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
  sockaddr_storage bound;
  const socklen_t boundLength = toSockaddr(address, port, &bound);
  socklen_t length = sizeof bound;
  IpAddress boundAddress;
  uint16_t boundPort = 0;
  if (state->listener.get() < 0 ||
      ::bind(state->listener.get(), reinterpret_cast<sockaddr*>(&bound), boundLength) != 0 ||
      ::listen(state->listener.get(), kListenBacklog) != 0 ||
      getsockname(state->listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      !fromSockaddr(bound, &boundAddress, &boundPort)) {
    const int reason = errno;  // before anything else can change it
    *error = "cannot bind the control API to " + endpointText(address, port) + ": " +
             std::system_category().message(reason);
    return nullptr;
  }
  state->port = boundPort;
  state->epoll = Descriptor(epoll_create1(EPOLL_CLOEXEC));
  state->wake = Descriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  state->spare = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  for (const int fd : {state->listener.get(), state->wake.get()}) {
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (state->epoll.get() < 0 || fd < 0 ||
        epoll_ctl(state->epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
      *error = "cannot serve the control API on " + endpointText(address, port) + ": " +
               std::system_category().message(errno);
      return nullptr;
    }
  }
  state->http.buildStatics();
  State* running = state.get();
  running->loopThread = std::thread([running] { running->loop(); });
  for (int i = 0; i < kControlThreads; ++i) {
    running->workers.emplace_back([running] { running->work(); });
  }
  return std::unique_ptr<ControlServer>(new ControlServer(std::move(state)));
}

int startControlServer(const IpAddress& address, uint16_t port, const ControlContext& context,
                       std::string* error) {
  std::unique_ptr<ControlServer> server =
      ControlServer::start(address, port, context, FrontDoorLimits{}, error);
  if (server == nullptr) return -1;
  // It serves as long as the process lives.
  (void)server.release();
  return 0;
}

}  // namespace otnsim
