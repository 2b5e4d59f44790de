/*
 * Loads SNMP agents over UDP with a fixed window of outstanding requests and measures what comes
 * back. runWorker() checks the options, lets a Worker open its sockets and encode a template, then
 * runs it for the warm-up and the measured time. Each slot of the window holds one request; an
 * answer or a timeout frees it, and it is built again at once and leaves with the next flush().
 * Counters change only while measuring. mergeResult() joins the results of several workers, and
 * latencyQuantile() reads the joined latencies.
 */
#include "load/driver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

namespace otnsim::load {
namespace {

// The room each slot has in requests_, and the limit given to encodeRequest(); a template that
// does not fit makes prepare() fail.
constexpr int32_t kRequestCapacity = 1500;
constexpr int32_t kReceiveBatch = 32;
// Other agents may answer with datagrams beyond 1500 bytes; a larger one is
// reported truncated and counted as malformed.
constexpr int32_t kReceiveSize = 65536;
// Five milliseconds between scans for timeouts, so a lost request is noticed somewhat after its
// timeout has passed.
constexpr uint64_t kScanIntervalNs = 5'000'000;
constexpr int32_t kSlotBits = 10;
// answer() takes the slot from a request-id with the mask kMaxWindow - 1, which works only while
// kMaxWindow is exactly this power of two.
static_assert((1 << kSlotBits) == kMaxWindow);

// The monotonic clock is used because a change of the wall clock would distort latencies and the
// end of the run.
uint64_t nowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// User plus system time of the calling thread alone. run() subtracts two readings, so both must
// come from the same thread.
double threadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Owns one UDP socket; closes it when destroyed.
class Socket {
 public:
  Socket() = default;
  // A copy would close the same descriptor twice. Since a Socket cannot be moved either, sockets_
  // gets its final size in the constructor and cannot grow.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  bool open() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Binds `fd` to 127.0.0.1:port, sharing the port (SO_REUSEPORT).
bool bindShared(int fd, uint16_t port) {
  const int enable = 1;
  // The option must be set before bind(), and on each socket that is to share the port. Port 0
  // lets the system choose one.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &enable, sizeof enable) != 0) return false;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

// The SNMPv2 tags noSuchObject, noSuchInstance and endOfMibView, which stand in place of a value.
bool isException(uint8_t tag) {
  return tag >= 0x80 && tag <= 0x82;
}

// Request-ids carry the slot in their low bits and a per-slot generation above
// them, so an answer finds its slot directly and a late one is recognised.
int32_t makeRequestId(uint32_t generation, int32_t slot) {
  // Ten bits of slot lie below twenty bits of generation: generation 3 in slot 5 gives 3 * 1024 +
  // 5 = 3077 above kFirstRequestId. A slot's ids repeat only after 1,048,576 requests.
  const uint32_t low = ((generation & 0xFFFFFu) << kSlotBits) | static_cast<uint32_t>(slot);
  return kFirstRequestId + static_cast<int32_t>(low);
}

// One place in the window. It is reused for the whole run, and its index also fixes its request
// buffer and the socket it sends from.
struct Slot {
  int32_t requestId = 0;  // 0 while no request is outstanding
  uint32_t generation = 0;
  uint64_t sentAt = 0;
  int32_t length = 0;
  sockaddr_in target = {};  // where the outstanding request went
  WireOid walkName;         // a walk: the name this walker continues from
  uint64_t walkSteps = 0;   // answers so far in this walker's walk
};

// One load thread's state. prepare() must succeed before run(), and both the options and the
// result must outlive the object, which keeps only a reference and a pointer to them.
class Worker {
 public:
  // The chooser's seed and last argument depend on the worker: with 100 targets and 4 workers the
  // latter is 0, 25, 50 and 75. The product is taken in 64 bits so that it cannot overflow, and
  // std::max keeps a worker count of 0 from dividing by zero.
  Worker(const LoadOptions& options, LoadResult* result)
      : options_(options),
        result_(result),
        walk_(options.operation == Operation::kWalkNext ||
              options.operation == Operation::kWalkBulk),
        connected_(options.targets.count == 1 || options.localPort != 0),
        chooser_(
            options.targets.count, options.spread,
            options.seed ^ (0x9E3779B97F4A7C15ull * static_cast<uint64_t>(options.workerIndex)),
            static_cast<uint32_t>(static_cast<uint64_t>(options.targets.count) *
                                  static_cast<uint64_t>(options.workerIndex) /
                                  static_cast<uint64_t>(std::max(options.workerCount, 1)))),
        sockets_(static_cast<size_t>(options.sockets)),
        slots_(static_cast<size_t>(options.window)),
        requests_(static_cast<size_t>(options.window) * kRequestCapacity),
        replies_(static_cast<size_t>(kReceiveBatch) * kReceiveSize) {}

  bool prepare(std::string* error);
  void run();

 private:
  uint8_t* requestBuffer(int32_t slot) {
    return requests_.data() + static_cast<size_t>(slot) * kRequestCapacity;
  }
  bool build(int32_t slot);
  // flush() has arrays for kMaxWindow entries, so a slot must be queued no more than once between
  // two flushes.
  void queue(int32_t slot) { pending_.push_back(slot); }
  void flush(bool measuring);
  // Waits up to about 5 ms for answers and takes those queued on one socket
  // into `messages`; returns their number as recvmmsg does.
  int receive(mmsghdr* messages, int capacity);
  void answer(const uint8_t* datagram, int32_t length, bool truncated, const sockaddr_in& source,
              uint64_t now, bool measuring);
  // The target of slot `index`'s next request or walk.
  sockaddr_in nextTarget(int32_t index) {
    // With a shared port a slot's target is the one its socket is connected to. The modulo must
    // stay the same as in flush(), or answers would fail the source check in answer().
    if (options_.localPort != 0)
      return socketTargets_[static_cast<size_t>(index) % sockets_.size()];
    return targetAddress(options_.targets, chooser_.next());
  }
  void advanceWalk(Slot* slot, const ResponseView& view, bool measuring);
  void expire(uint64_t now, bool measuring);

  const LoadOptions& options_;
  LoadResult* result_;
  const bool walk_;
  const bool connected_;  // one target, or a shared port: each socket is connected to its own
  TargetChooser chooser_;
  std::vector<Socket> sockets_;
  std::vector<sockaddr_in> socketTargets_;  // where each socket is connected
  size_t nextSocket_ = 0;                   // where receive() looks first
  RequestHeader header_;
  std::vector<Slot> slots_;
  std::vector<uint8_t> requests_;
  std::vector<uint8_t> replies_;
  std::vector<int32_t> pending_;
  // The encoded request that build() copies for operations other than walks; idOffset_ tells where
  // its request-id lies.
  uint8_t template_[kRequestCapacity] = {};
  int32_t templateLength_ = 0;
  int32_t idOffset_ = 0;
  std::unique_ptr<ResponseView> view_ = std::make_unique<ResponseView>();
};

bool Worker::prepare(std::string* error) {
  header_.version = options_.version;
  // Points into the options' string instead of copying it, so that string must not change while
  // the worker lives.
  header_.community = reinterpret_cast<const uint8_t*>(options_.community.data());
  header_.communityLength = static_cast<int32_t>(options_.community.size());
  header_.nonRepeaters = options_.nonRepeaters;
  header_.maxRepetitions = options_.maxRepetitions;
  // The tags are those of GetRequest, GetNextRequest, SetRequest and GetBulkRequest. A walk sends
  // the same PDU as its single counterpart; the difference lies in how answers are followed up.
  switch (options_.operation) {
    case Operation::kGet:
      header_.pduType = 0xA0;
      break;
    case Operation::kGetNext:
    case Operation::kWalkNext:
      header_.pduType = 0xA1;
      break;
    case Operation::kSet:
      header_.pduType = 0xA3;
      break;
    case Operation::kGetBulk:
    case Operation::kWalkBulk:
      header_.pduType = 0xA5;
      break;
  }
  // Must come before anything reads names[0], which is also the root of a walk.
  if (options_.names.empty()) {
    *error = "no object identifier given";
    return false;
  }
  const WireValue* value = options_.operation == Operation::kSet ? &options_.setValue : nullptr;
  // Encoded for walks too, though build() encodes their requests anew; there it serves as an early
  // check that the request fits.
  templateLength_ = encodeRequest(header_, kFirstRequestId, options_.names.data(),
                                  static_cast<int32_t>(options_.names.size()), value, template_,
                                  kRequestCapacity, &idOffset_);
  if (templateLength_ < 0) {
    *error = "request does not fit in 1500 bytes";
    return false;
  }
  // With several targets the sockets stay unconnected (unless they share a
  // port): each datagram names its target, and answer() checks where each
  // answer comes from.
  for (size_t j = 0; j < sockets_.size(); ++j) {
    // Numbers the sockets across workers, so that those sharing a port spread over the targets:
    // worker 1 with 4 sockets gives its socket 2 the place 6, which among 5 targets is target 1.
    const uint64_t place = static_cast<uint64_t>(options_.workerIndex) * sockets_.size() + j;
    socketTargets_.push_back(targetAddress(
        options_.targets,
        options_.localPort != 0 ? static_cast<uint32_t>(place % options_.targets.count) : 0));
  }
  // Has to follow the loop above, because nextTarget() reads socketTargets_ when the port is
  // shared.
  for (size_t index = 0; index < slots_.size(); ++index) {
    Slot& slot = slots_[index];
    slot.walkName = options_.names[0];
    // Other requests pick theirs in build().
    if (walk_) slot.target = nextTarget(static_cast<int32_t>(index));
  }
  for (size_t j = 0; j < sockets_.size(); ++j) {
    Socket& socket = sockets_[j];
    const sockaddr_in& target = socketTargets_[j];
    if (!socket.open()) {
      *error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    // Asks for 4 MiB each way to ride out bursts. The results are not checked, as the run can go
    // on with smaller buffers.
    const int bufferBytes = 4 << 20;
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    setsockopt(socket.fd(), SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    // With one socket, receive() blocks in recvmmsg(); this limit wakes run() every 5 ms to look
    // for timeouts and the end even when nothing arrives.
    const timeval wait{0, 5000};
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Binding has to precede connect(), which would otherwise give the socket a local port of the
    // system's choice.
    if (options_.localPort != 0 && !bindShared(socket.fd(), options_.localPort)) {
      *error = std::string("bind to the shared port: ") + std::strerror(errno);
      return false;
    }
    if (connected_ &&
        connect(socket.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      *error = std::string("connect: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Gives the slot a new id and fills its buffer. On false the caller does not queue it, but the
// slot still counts as outstanding, so expire() tries again after the timeout.
bool Worker::build(int32_t index) {
  Slot& slot = slots_[static_cast<size_t>(index)];
  slot.requestId = makeRequestId(++slot.generation, index);
  slot.sentAt = nowNs();  // flush() sets the exact time
  uint8_t* out = requestBuffer(index);
  if (walk_) {  // a walk keeps its target; advanceWalk() picks one for the next
    slot.length = encodeRequest(header_, slot.requestId, &slot.walkName, 1, nullptr, out,
                                kRequestCapacity, nullptr);
    return slot.length > 0;
  }
  slot.target = nextTarget(index);
  // Apart from the id these requests are identical, so copying the template and patching four
  // fields of bookkeeping is cheaper than encoding each one.
  std::memcpy(out, template_, static_cast<size_t>(templateLength_));
  patchRequestId(out + idOffset_, slot.requestId);
  slot.length = templateLength_;
  return true;
}

void Worker::flush(bool measuring) {
  if (pending_.empty()) return;
  mmsghdr messages[kMaxWindow];
  iovec parts[kMaxWindow];
  const int32_t count = static_cast<int32_t>(pending_.size());
  const uint64_t now = nowNs();
  // Each socket sends its own slots, in the order they were queued.
  for (size_t socket = 0; socket < sockets_.size(); ++socket) {
    int32_t mine = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t index = pending_[static_cast<size_t>(i)];
      // A slot always leaves by the same socket: with 3 sockets, slots 0, 3 and 6 use socket 0.
      if (static_cast<size_t>(index) % sockets_.size() != socket) continue;
      Slot& slot = slots_[static_cast<size_t>(index)];
      // One time, read before the first send, serves the whole batch, so a latency includes the
      // time spent in sendmmsg().
      slot.sentAt = now;
      parts[mine] = iovec{requestBuffer(index), static_cast<size_t>(slot.length)};
      messages[mine] = mmsghdr{};
      messages[mine].msg_hdr.msg_iov = &parts[mine];
      messages[mine].msg_hdr.msg_iovlen = 1;
      if (!connected_) {
        messages[mine].msg_hdr.msg_name = &slot.target;
        messages[mine].msg_hdr.msg_namelen = sizeof slot.target;
      }
      ++mine;
    }
    int32_t done = 0;
    // A short send resumes at the first message left over. An error is counted and tried once
    // more, since a connected UDP socket may report an earlier ICMP error here, and reporting
    // clears it. Two attempts bound the time spent on one socket.
    for (int attempt = 0; attempt < 2 && done < mine; ++attempt) {
      const int sent =
          sendmmsg(sockets_[socket].fd(), messages + done, static_cast<unsigned>(mine - done), 0);
      if (sent < 0) {
        ++result_->socketErrors;
        continue;
      }
      done += sent;
    }
  }
  // Requests that did not leave stay outstanding and end as lost.
  if (measuring) result_->sent += static_cast<uint64_t>(count);
  pending_.clear();
}

int Worker::receive(mmsghdr* messages, int capacity) {
  if (sockets_.size() == 1) {
    // MSG_WAITFORONE waits for the first datagram, up to the socket's receive timeout, and then
    // takes what else is queued without waiting.
    return recvmmsg(sockets_[0].fd(), messages, static_cast<unsigned>(capacity), MSG_WAITFORONE,
                    nullptr);
  }
  // Several sockets: what every ready one holds, as far as `messages` goes,
  // starting where the last call stopped, so that none is left behind.
  std::vector<pollfd> watched;
  for (const Socket& socket : sockets_) watched.push_back({socket.fd(), POLLIN, 0});
  if (poll(watched.data(), watched.size(), 5) <= 0) {
    // A timeout and a failed poll() both look like an empty socket to run(), which therefore does
    // not count them as socket errors.
    errno = EAGAIN;
    return -1;
  }
  int received = 0;
  for (size_t k = 0; k < sockets_.size() && received < capacity; ++k) {
    // With 4 sockets and nextSocket_ at 3 the order is 3, 0, 1, 2. nextSocket_ may equal the
    // number of sockets; the modulo brings it back to 0.
    const size_t socket = (nextSocket_ + k) % sockets_.size();
    if ((watched[socket].revents & POLLIN) == 0) continue;
    const int got = recvmmsg(sockets_[socket].fd(), messages + received,
                             static_cast<unsigned>(capacity - received), MSG_DONTWAIT, nullptr);
    // An error on one socket is passed over, so datagrams already taken from the others are still
    // returned.
    if (got > 0) received += got;
    nextSocket_ = socket + 1;
  }
  if (received == 0) errno = EAGAIN;
  return received > 0 ? received : -1;
}

// Moves a walker on by one answer. Either walkName becomes the last good name, from which the next
// request continues, or the walk ends and the slot starts again at the root with a new target.
void Worker::advanceWalk(Slot* slot, const ResponseView& view, bool measuring) {
  bool finished = view.errorStatus != 0 || view.bindingCount == 0;
  // bindingCount may exceed what the view has room for, so only the stored bindings are read.
  const int32_t stored = std::min(view.bindingCount, kMaxViewBindings);
  WireOid name;
  for (int32_t i = 0; i < stored && !finished; ++i) {
    const BindingView& binding = view.bindings[i];
    // A walk ends at a name that cannot be decoded, an exception, a name outside the root, or one
    // that does not increase. Without the last test an agent repeating a name would keep the walk
    // going forever. As walkName advances inside the loop, each binding of a GetBulk answer is
    // compared with the one before it.
    if (!decodeOidContent(binding.name, binding.nameLength, &name) ||
        isException(binding.valueTag) || !isUnder(options_.names[0], name) ||
        compareWireOid(name, slot->walkName) <= 0) {
      finished = true;
      break;
    }
    slot->walkName = name;
  }
  // The answer that ends the walk counts as a step too.
  ++slot->walkSteps;
  if (!finished) return;
  // A walk begun before the measured time counts whole once it ends inside.
  if (measuring) {
    ++result_->walks;
    result_->walkSteps += slot->walkSteps;
  }
  slot->walkSteps = 0;
  slot->walkName = options_.names[0];
  // The pointer difference gives the slot's index, so `slot` must point into slots_.
  slot->target = nextTarget(static_cast<int32_t>(slot - slots_.data()));
}

// Sorts a datagram into malformed, unmatched or answered. The first two leave the slots alone, so
// a request they might have belonged to still waits for its answer or its timeout.
void Worker::answer(const uint8_t* datagram, int32_t length, bool truncated,
                    const sockaddr_in& source, uint64_t now, bool measuring) {
  ResponseView& view = *view_;
  const bool valid =
      !truncated && decodeResponse(datagram, length, &view) && view.version == options_.version &&
      view.pduType == 0xA2 && view.communityLength == header_.communityLength &&
      std::memcmp(view.community, header_.community, static_cast<size_t>(view.communityLength)) ==
          0;
  if (!valid) {
    if (measuring) ++result_->malformed;
    return;
  }
  const int64_t offset = static_cast<int64_t>(view.requestId) - kFirstRequestId;
  // The low ten bits of the offset are the slot: 3077 & 1023 is 5. The full id is compared below,
  // so an answer to an earlier generation of that slot is not accepted.
  const int32_t index = static_cast<int32_t>(offset & (kMaxWindow - 1));
  // An answer counts only from the target its request went to; the request
  // stays outstanding for the real answer.
  if (offset < 0 || index >= options_.window ||
      slots_[static_cast<size_t>(index)].requestId != view.requestId ||
      !sameEndpoint(source, slots_[static_cast<size_t>(index)].target)) {
    if (measuring) ++result_->unmatched;
    return;
  }
  Slot& slot = slots_[static_cast<size_t>(index)];
  // From here a duplicate of this answer no longer matches: build() gives the slot another id, and
  // the duplicate counts as unmatched.
  slot.requestId = 0;
  if (measuring) {
    const uint64_t latency = now - slot.sentAt;
    // Latencies are kept in 32 bits of nanoseconds; anything beyond about 4.29 seconds is stored
    // as that maximum.
    result_->latenciesNs.push_back(static_cast<uint32_t>(std::min<uint64_t>(latency, UINT32_MAX)));
    ++result_->answered;
    result_->bindings += static_cast<uint64_t>(view.bindingCount);
    // In SNMPv1 (version 0) noSuchName is how an agent says that nothing follows, so for a walk it
    // is a normal end and not an error.
    const bool walkEnd = walk_ && view.version == 0 && view.errorStatus == 2;  // noSuchName
    if (view.errorStatus != 0 && !walkEnd) ++result_->errorStatus;
  }
  // Must precede build(), which encodes walkName and sends to the target that advanceWalk() may
  // just have changed.
  if (walk_) advanceWalk(&slot, view, measuring);
  if (build(index)) queue(index);
}

void Worker::expire(uint64_t now, bool measuring) {
  const uint64_t timeout = static_cast<uint64_t>(options_.timeoutMs) * 1'000'000u;
  for (int32_t index = 0; index < options_.window; ++index) {
    Slot& slot = slots_[static_cast<size_t>(index)];
    // sentAt may lie after `now`: a request built after `now` was read.
    if (slot.requestId == 0 || slot.sentAt + timeout > now) continue;
    if (measuring) ++result_->lost;
    slot.requestId = 0;
    // A walker asks again for the same name at the same target, while other operations pick a new
    // target.
    if (build(index)) queue(index);
  }
}

// Fills the window once, then loops: receive a batch, answer it, look for timeouts and flush what
// was queued. Requests therefore go out in batches as answers free their slots.
void Worker::run() {
  mmsghdr messages[kReceiveBatch];
  iovec parts[kReceiveBatch];
  sockaddr_in sources[kReceiveBatch];
  const uint64_t start = nowNs();
  // With a warm-up of 2 seconds and a duration of 10, measuring runs from second 2 to second 12
  // after the start.
  const uint64_t measureFrom = start + static_cast<uint64_t>(options_.warmupSeconds * 1e9);
  const uint64_t end = measureFrom + static_cast<uint64_t>(options_.durationSeconds * 1e9);
  // Without a warm-up the first flush is already measured, and the switch inside the loop never
  // happens.
  bool measuring = options_.warmupSeconds <= 0;
  double cpuAtStart = threadCpuSeconds();
  uint64_t lastScan = start;
  for (int32_t index = 0; index < options_.window; ++index) {
    if (build(index)) queue(index);
  }
  flush(measuring);
  for (;;) {
    // The headers are set up anew each round because recvmmsg() overwrites the address length and
    // the flags.
    for (int32_t i = 0; i < kReceiveBatch; ++i) {
      parts[i] = iovec{replies_.data() + static_cast<size_t>(i) * kReceiveSize, kReceiveSize};
      messages[i] = mmsghdr{};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &sources[i];
      messages[i].msg_hdr.msg_namelen = sizeof sources[i];
    }
    const int received = receive(messages, kReceiveBatch);
    const uint64_t now = nowNs();
    // The batch just received is dropped, and requests still in flight count neither as answered
    // nor as lost, so sent can exceed the sum of those two.
    if (now >= end) break;
    if (!measuring && now >= measureFrom) {
      measuring = true;
      cpuAtStart = threadCpuSeconds();
      // Requests in flight now are answered within the measured time.
      for (const Slot& slot : slots_) result_->sent += slot.requestId != 0 ? 1 : 0;
    }
    if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      if (measuring) ++result_->socketErrors;  // an ICMP error on the connected socket
    }
    for (int i = 0; i < received; ++i) {
      const bool truncated = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
      answer(static_cast<const uint8_t*>(parts[i].iov_base),
             static_cast<int32_t>(messages[i].msg_len), truncated, sources[i], now, measuring);
    }
    // Comes after the answers, so a request whose answer was in this batch is not called lost.
    if (now - lastScan >= kScanIntervalNs) {
      expire(now, measuring);
      lastScan = now;
    }
    flush(measuring);
  }
  // The configured time is reported, not the slightly longer time until the loop noticed the end.
  result_->seconds = options_.durationSeconds;
  result_->cpuSeconds = threadCpuSeconds() - cpuAtStart;
}

}  // namespace

// Finds a free port for workers to share. The caller owns the returned descriptor and keeps the
// port reserved by holding it open; -1 means failure and leaves *port unset.
int reserveSharedPort(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local = {};
  socklen_t length = sizeof local;
  if (!bindShared(fd, 0) || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(local.sin_port);
  return fd;
}

// Blocks for the warm-up and the measured time. Counters are added to what *result already holds,
// so it should start out empty. False means nothing was sent.
bool runWorker(const LoadOptions& options, LoadResult* result, std::string* error) {
  if (options.window < 1 || options.window > kMaxWindow) {
    *error = "window must be 1 to 1024";
    return false;
  }
  if (options.sockets < 1 || options.sockets > kMaxSockets) {
    *error = "sockets must be 1 to 64";
    return false;
  }
  Worker worker(options, result);
  if (!worker.prepare(error)) return false;
  // Makes room for 1,048,576 latencies before the run, so that growing the vector does not disturb
  // the measurement until then.
  result->latenciesNs.reserve(1u << 20);
  worker.run();
  return true;
}

void mergeResult(const LoadResult& part, LoadResult* total) {
  total->sent += part.sent;
  total->answered += part.answered;
  total->bindings += part.bindings;
  total->lost += part.lost;
  total->malformed += part.malformed;
  total->unmatched += part.unmatched;
  total->errorStatus += part.errorStatus;
  total->walks += part.walks;
  total->walkSteps += part.walkSteps;
  total->socketErrors += part.socketErrors;
  // The longest time is taken rather than the sum, while CPU time adds up and can thus exceed the
  // seconds.
  total->seconds = std::max(total->seconds, part.seconds);
  total->cpuSeconds += part.cpuSeconds;
  total->latenciesNs.insert(total->latenciesNs.end(), part.latenciesNs.begin(),
                            part.latenciesNs.end());
}

// Takes q from 0 to 1 and returns 0 for an empty list. It reorders *latencies, so their order of
// arrival is lost.
uint32_t latencyQuantile(std::vector<uint32_t>* latencies, double q) {
  if (latencies->empty()) return 0;
  const size_t last = latencies->size() - 1;
  // Rounds to the nearest rank: for 5 values and q = 0.5, 0.5 * 4 + 0.5 = 2.5 is cut to 2, the
  // median. The minimum keeps the rank inside the list.
  const size_t rank = std::min(last, static_cast<size_t>(q * static_cast<double>(last) + 0.5));
  // Puts just the wanted rank in its place, which takes linear time on average where a full sort
  // would take longer.
  std::nth_element(latencies->begin(), latencies->begin() + static_cast<ptrdiff_t>(rank),
                   latencies->end());
  return (*latencies)[rank];
}

}  // namespace otnsim::load
