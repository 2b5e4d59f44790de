// The worker against in-process responders on loopback: answers count only
// from the target asked, and a walk stays on the target it began on.
#include "load/driver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "load/targets.h"
#include "load/wire.h"

namespace otnsim::load {
namespace {

// A walk's root, and the depth below it at which the responder leaves the
// subtree: every walk takes kWalkDepth + 1 answers.
constexpr char kRoot[] = "1.3.6.1.4.1.99999";
constexpr int32_t kWalkDepth = 3;

sockaddr_in loopback(const char* address, uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  inet_pton(AF_INET, address, &endpoint.sin_addr);
  return endpoint;
}

// A UDP socket bound to `endpoint`; -1 when the port is taken.
int boundSocket(const sockaddr_in& endpoint) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval wait{0, 10000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t portOf(int fd) {
  sockaddr_in endpoint{};
  socklen_t length = sizeof endpoint;
  getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint), &length);
  return ntohs(endpoint.sin_port);
}

// Answers every request read on its socket with a Response: the request's
// names valued NULL, or for GetNext the name one arc deeper, until
// kWalkDepth arcs below kRoot, and then a name outside it. It answers from
// its own socket, or from `replyFd` when that is not -1.
class Responder {
 public:
  Responder(int fd, int replyFd) : fd_(fd), replyFd_(replyFd) {
    thread_ = std::thread([this] { serve(); });
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() {
    stop_ = true;
    thread_.join();
    close(fd_);
    if (replyFd_ >= 0) close(replyFd_);
  }
  // The arc counts of the names asked for, in order.
  std::vector<int32_t> namesAsked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return namesAsked_;
  }
  size_t requests() { return namesAsked().size(); }
  // The ports the requests came from.
  std::set<uint16_t> senders() {
    std::lock_guard<std::mutex> lock(mutex_);
    return senders_;
  }

 private:
  void serve() {
    auto view = std::make_unique<ResponseView>();
    WireOid root;
    if (!parseDottedOid(kRoot, &root)) std::abort();
    std::vector<uint8_t> in(2048);
    uint8_t out[1500];
    while (!stop_) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t length =
          recvfrom(fd_, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // Requests decode as Responses do; only the PDU tag differs.
      if (length <= 0 || !decodeResponse(in.data(), static_cast<int32_t>(length), view.get()) ||
          view->bindingCount < 1 || view->bindingCount > 8) {
        continue;
      }
      WireOid names[8];
      for (int32_t i = 0; i < view->bindingCount; ++i) {
        if (!decodeOidContent(view->bindings[i].name, view->bindings[i].nameLength, &names[i])) {
          std::abort();
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        namesAsked_.push_back(names[0].count);
        senders_.insert(ntohs(from.sin_port));
      }
      if (view->pduType == 0xA1) {
        if (names[0].count < root.count + kWalkDepth) {
          names[0].subIds[names[0].count++] = 1;
        } else if (!parseDottedOid("1.3.6.2", &names[0])) {
          std::abort();
        }
      }
      RequestHeader header;
      header.pduType = 0xA2;
      header.version = view->version;
      header.community = view->community;
      header.communityLength = view->communityLength;
      const int32_t answer = encodeRequest(header, view->requestId, names, view->bindingCount,
                                           nullptr, out, sizeof out, nullptr);
      if (answer < 0) std::abort();
      sendto(replyFd_ >= 0 ? replyFd_ : fd_, out, static_cast<size_t>(answer), 0,
             reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
  }

  const int fd_;
  const int replyFd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int32_t> namesAsked_;
  std::set<uint16_t> senders_;
  std::thread thread_;
};

// Which socket the second responder answers from.
enum class Reply { kOwnSocket, kSameAddressOtherPort, kOtherAddressSamePort };

// Two responders on 127.0.0.1:P and 127.0.0.1:P+1, the port range P+2. The
// first always answers from its own socket.
struct TwoTargets {
  TargetRange range;
  std::unique_ptr<Responder> first;
  std::unique_ptr<Responder> second;
};

bool startTwoTargets(Reply reply, TwoTargets* targets) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int firstFd = boundSocket(loopback("127.0.0.1", 0));
    if (firstFd < 0) return false;
    const uint16_t port = portOf(firstFd);
    const int secondFd = port < 65535 ? boundSocket(loopback("127.0.0.1", port + 1)) : -1;
    int replyFd = -1;
    if (reply == Reply::kSameAddressOtherPort) replyFd = boundSocket(loopback("127.0.0.1", 0));
    if (reply == Reply::kOtherAddressSamePort) {
      replyFd = boundSocket(loopback("127.0.0.2", static_cast<uint16_t>(port + 1)));
    }
    if (secondFd < 0 || (reply != Reply::kOwnSocket && replyFd < 0)) {
      close(firstFd);
      if (secondFd >= 0) close(secondFd);
      if (replyFd >= 0) close(replyFd);
      continue;
    }
    targets->range.firstAddress = 0x7F000001;
    targets->range.firstPort = port;
    targets->range.count = 2;
    targets->range.portRange = true;
    targets->first = std::make_unique<Responder>(firstFd, -1);
    targets->second = std::make_unique<Responder>(secondFd, replyFd);
    return true;
  }
  return false;
}

// Waits until the responders have read all `sent` requests, the last ones
// possibly still queued when the worker returned; at most about two seconds.
void awaitRequests(TwoTargets* targets, uint64_t sent) {
  for (int i = 0; i < 2000; ++i) {
    if (targets->first->requests() + targets->second->requests() >= sent) return;
    usleep(1000);
  }
}

LoadOptions optionsFor(const TargetRange& range, Operation operation) {
  LoadOptions options;
  options.targets = range;
  options.operation = operation;
  WireOid name;
  if (!parseDottedOid(operation == Operation::kGet ? "1.3.6.1.2.1.1.5.0" : kRoot, &name)) {
    std::abort();
  }
  options.names.push_back(name);
  options.durationSeconds = 0.3;
  options.timeoutMs = 1000;
  return options;
}

TEST(LoadDriverTest, CreditsAnswersOnlyFromTheTargetAsked) {
  struct Case {
    const char* what;
    Reply reply;
  };
  const Case cases[] = {
      {"both answer from their own socket", Reply::kOwnSocket},
      {"the second answers from another port", Reply::kSameAddressOtherPort},
      {"the second answers from another address", Reply::kOtherAddressSamePort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoTargets targets;
    ASSERT_TRUE(startTwoTargets(c.reply, &targets));
    LoadOptions options = optionsFor(targets.range, Operation::kGet);
    options.window = 4;
    const bool honest = c.reply == Reply::kOwnSocket;
    // A request whose only answer comes from the wrong place ends as lost.
    if (!honest) options.timeoutMs = 20;
    LoadResult result;
    std::string error;
    ASSERT_TRUE(runWorker(options, &result, &error)) << error;
    awaitRequests(&targets, result.sent);
    const size_t toFirst = targets.first->requests();
    const size_t toSecond = targets.second->requests();
    EXPECT_GT(toFirst, 0u);
    EXPECT_GT(toSecond, 0u);
    EXPECT_GT(result.answered, 0u);
    EXPECT_EQ(result.malformed, 0u);
    EXPECT_EQ(result.socketErrors, 0u);
    if (honest) {
      // In turn: the two counts differ by the one request sent last at most.
      EXPECT_LE(toFirst > toSecond ? toFirst - toSecond : toSecond - toFirst, 1u);
      EXPECT_EQ(result.unmatched, 0u);
      EXPECT_EQ(result.lost, 0u);
    } else {
      EXPECT_LE(result.answered, toFirst);
      EXPECT_GT(result.unmatched, 0u);
      EXPECT_GT(result.lost, 0u);
    }
  }
}

TEST(LoadDriverTest, EachWalkStaysOnTheTargetItBeganOn) {
  for (const Spread spread : {Spread::kRoundRobin, Spread::kUniform}) {
    SCOPED_TRACE(spread == Spread::kUniform ? "uniform" : "roundrobin");
    TwoTargets targets;
    ASSERT_TRUE(startTwoTargets(Reply::kOwnSocket, &targets));
    LoadOptions options = optionsFor(targets.range, Operation::kWalkNext);
    options.spread = spread;
    LoadResult result;
    std::string error;
    ASSERT_TRUE(runWorker(options, &result, &error)) << error;
    EXPECT_GT(result.walks, 1u);
    EXPECT_EQ(result.walkSteps, result.walks * (kWalkDepth + 1));
    EXPECT_EQ(result.unmatched + result.lost + result.malformed + result.errorStatus, 0u);
    // With one walk at a time, each target sees whole walks: the root, then
    // one arc deeper each step, then the root again.
    WireOid root;
    ASSERT_TRUE(parseDottedOid(kRoot, &root));
    const int32_t rootArcs = root.count;
    for (Responder* responder : {targets.first.get(), targets.second.get()}) {
      const std::vector<int32_t> asked = responder->namesAsked();
      ASSERT_GT(asked.size(), 0u);
      EXPECT_EQ(asked[0], rootArcs);
      for (size_t i = 1; i < asked.size(); ++i) {
        SCOPED_TRACE(i);
        const int32_t expected =
            asked[i - 1] == rootArcs + kWalkDepth ? rootArcs : asked[i - 1] + 1;
        ASSERT_EQ(asked[i], expected);
      }
    }
  }
}

TEST(LoadDriverTest, SpreadsItsWindowOverItsSockets) {
  for (const int32_t targetCount : {1, 2}) {
    SCOPED_TRACE(std::to_string(targetCount) + " target(s)");
    TwoTargets targets;
    ASSERT_TRUE(startTwoTargets(Reply::kOwnSocket, &targets));
    targets.range.count = static_cast<uint32_t>(targetCount);
    LoadOptions options = optionsFor(targets.range, Operation::kGet);
    options.window = 8;
    options.sockets = 4;
    LoadResult result;
    std::string error;
    ASSERT_TRUE(runWorker(options, &result, &error)) << error;
    awaitRequests(&targets, result.sent);
    EXPECT_GT(result.answered, 0u);
    EXPECT_EQ(result.unmatched + result.lost + result.malformed + result.socketErrors, 0u);
    std::set<uint16_t> senders = targets.first->senders();
    const std::set<uint16_t> second = targets.second->senders();
    senders.insert(second.begin(), second.end());
    EXPECT_EQ(senders.size(), 4u) << "every socket sends";
  }
  LoadOptions tooMany;
  tooMany.sockets = kMaxSockets + 1;
  LoadResult result;
  std::string error;
  EXPECT_FALSE(runWorker(tooMany, &result, &error));
}

// Two workers on one shared port: the targets see a single sender, each
// worker's socket asks its own target (worker w the target w), and every
// answer reaches the socket that asked.
TEST(LoadDriverTest, OnePortSendsFromOneSenderEachSocketToItsTarget) {
  TwoTargets targets;
  ASSERT_TRUE(startTwoTargets(Reply::kOwnSocket, &targets));
  LoadOptions options = optionsFor(targets.range, Operation::kGet);
  options.window = 8;
  options.workerCount = 2;
  const int reserved = reserveSharedPort(&options.localPort);
  ASSERT_GE(reserved, 0);
  LoadResult results[2];
  std::string errors[2];
  bool ok[2] = {false, false};
  std::vector<std::thread> workers;
  for (int32_t w = 0; w < 2; ++w) {
    workers.emplace_back([&, w] {
      LoadOptions mine = options;
      mine.workerIndex = w;
      ok[w] = runWorker(mine, &results[w], &errors[w]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  close(reserved);
  for (int32_t w = 0; w < 2; ++w) {
    SCOPED_TRACE("worker " + std::to_string(w));
    ASSERT_TRUE(ok[w]) << errors[w];
    EXPECT_GT(results[w].answered, 0u);
    EXPECT_EQ(results[w].unmatched + results[w].lost + results[w].malformed, 0u);
    EXPECT_EQ(results[w].socketErrors, 0u);
  }
  awaitRequests(&targets, results[0].sent + results[1].sent);
  EXPECT_EQ(targets.first->senders(), std::set<uint16_t>{options.localPort});
  EXPECT_EQ(targets.second->senders(), std::set<uint16_t>{options.localPort});
}

}  // namespace
}  // namespace otnsim::load
