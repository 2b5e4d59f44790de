// What the tests of the threaded agent share: the real agent binary started
// from a configuration, loopback sockets that can be watched together, and a
// driver that plays request streams to many targets at once and records
// what comes back, in the order it comes.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../e2e/child_process.h"
#include "../e2e/snmp_message.h"

namespace otnsim::threaded {

using e2e::Bytes;

// How long a wait for something that should come at once may last. Nothing
// is timed: this only ends a wait for what may never come.
inline constexpr std::chrono::milliseconds kPatience{5000};

// The agent binary under test.
std::string agentPath();

// "A.B.C.D" in network byte order.
uint32_t ipv4(const std::string& text);
std::string ipv4Text(uint32_t address);

// A UDP socket bound on loopback, non-blocking, with a receive buffer as
// large as the system allows; IPv6 when the address it binds is. Move-only.
class Endpoint {
 public:
  Endpoint() = default;
  ~Endpoint();
  Endpoint(Endpoint&& other) noexcept;
  Endpoint& operator=(Endpoint&& other) noexcept;
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Binds to `address`:`port` (0: a free one): A.B.C.D, or IPv6 text for
  // an IPv6 socket. Returns false on failure.
  bool open(const std::string& address = "127.0.0.1", uint16_t port = 0);
  int fd() const { return fd_; }
  uint16_t port() const;

  bool sendTo(uint32_t address, uint16_t port, const Bytes& bytes) const;
  // An IPv6 socket's send, to `address` (IPv6 text).
  bool sendTo6(const std::string& address, uint16_t port, const Bytes& bytes) const;
  // The next queued datagram, or nothing when none is queued. An IPv6
  // socket fills only the family (AF_INET6) and the port of *from.
  std::optional<Bytes> receive(sockaddr_in* from = nullptr) const;

 private:
  int fd_ = -1;
  bool v6_ = false;
};

// One run of the agent: its configuration and console in a directory of
// its own, stopped when the object goes.
class AgentRun {
 public:
  // Writes `config` and starts the agent with --config and `args`, waiting
  // for "snmp init end". Returns false (with stdout and stderr in *why)
  // when it ends or does not announce itself.
  bool start(const std::string& config, const std::vector<std::string>& args, std::string* why);
  std::string out() const;
  std::string err() const;
  bool running() { return process_.running(); }
  void stop() { process_.stop(); }

 private:
  e2e::TempDir dir_;
  e2e::ChildProcess process_;
  int runs_ = 0;
};

// One request of a stream: the datagram, and whether an answer is expected
// (only the expected ones hold a place in the window; an answer to another
// is recorded all the same).
struct Request {
  Bytes datagram;
  bool answered = true;
};

// Where a stream goes: an address and port (host order).
struct Target {
  uint32_t address = 0;
  uint16_t port = 0;
  // An IPv6 target's address (then `address` is not used), "" for IPv4.
  std::string address6 = {};
};

// What came back for one stream: the datagrams on its socket, in the order
// they arrived.
struct StreamResult {
  std::vector<Bytes> responses;
  int32_t expected = 0;
};

// Plays every stream at once, stream k from a socket of its own to
// targets[k], each with at most `window` expected answers outstanding, and
// drains `listener` (when given) meanwhile into *notifications. The last
// request of every stream must be one that is answered: a stream is done
// when the answer with its request-id has come (the agent answers a sender
// in order, so every earlier answer has come too). Ends when every stream
// is done, or when nothing has come for kPatience (returns false then).
// With `oneSender` every stream leaves from one socket, as from one manager
// process, and each answer goes to the stream of its request-id (stream k's
// ids are (k + 1) * 100000 + i); an answer that does not decode ends the
// play (false).
bool playStreams(const std::vector<Target>& targets,
                 const std::vector<std::vector<Request>>& streams, int32_t window,
                 std::vector<StreamResult>* results, const Endpoint* listener,
                 std::vector<std::pair<sockaddr_in, Bytes>>* notifications, bool oneSender = false);

// Takes whatever `listener` holds now into *notifications.
void drainInto(const Endpoint& listener, std::vector<std::pair<sockaddr_in, Bytes>>* notifications);

// `message` with the value of every sysUpTime.0 binding (a TimeTicks of four
// content bytes, as the configured uptime offsets ensure) zeroed.
Bytes maskUptime(Bytes message);

// The seven snmp group counters in a response to a Get of kCounterNames.
inline const std::vector<std::string> kCounterNames = {
    "1.3.6.1.2.1.11.1.0", "1.3.6.1.2.1.11.3.0",  "1.3.6.1.2.1.11.4.0",  "1.3.6.1.2.1.11.5.0",
    "1.3.6.1.2.1.11.6.0", "1.3.6.1.2.1.11.31.0", "1.3.6.1.2.1.11.32.0",
};
// The numbers of the bindings of `response`, or nothing when it does not
// decode.
std::optional<std::vector<int64_t>> bindingNumbers(const Bytes& response);

// A Get (or another type) of `names` with NULL values.
Bytes request(const std::string& community, uint32_t type, int32_t requestId,
              const std::vector<std::string>& names, int32_t version = 1);

}  // namespace otnsim::threaded
