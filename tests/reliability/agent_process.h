// The real agent binary as a child process on loopback, and the UDP sockets
// that talk to it, for the reliability tests and the soak driver.
//
// Every agent started here is bound to 127.0.0.1 on a free port and gets a
// configuration whose only trap destination is 127.0.0.1 on a free port of
// its own, so nothing it sends can leave the machine.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reliability/snmp_wire.h"

namespace otnsim::reliability {

inline constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, host order

// A UDP socket bound to 127.0.0.1. Owns its descriptor; movable, not copyable.
class UdpSocket {
 public:
  // Binds 127.0.0.1:`port` (0: a port the system picks). Check valid().
  explicit UdpSocket(uint16_t port = 0);
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  bool valid() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }

  // Sends one datagram to 127.0.0.1:`port`. Returns false on a send error.
  bool sendTo(uint16_t port, const uint8_t* bytes, size_t length) const;
  bool sendTo(uint16_t port, const Bytes& bytes) const {
    return sendTo(port, bytes.data(), bytes.size());
  }

  // Waits up to `timeoutMs` for one datagram. Returns its length, or -1 on
  // timeout. *fromPort gets the sender's port when not null.
  int receive(uint8_t* buffer, size_t capacity, int timeoutMs, uint16_t* fromPort = nullptr) const;

  // Reads and discards every datagram already queued; returns how many.
  int drain() const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port that was free on 127.0.0.1 a moment ago (bind to 0, then release).
uint16_t freeUdpPort();

// The configuration text every harness agent gets: `public` may read and
// write everything, `marlin` reads the default view, and the only trap row
// sends to 127.0.0.1 (the port comes from --trap-port).
std::string loopbackConfig();

struct AgentOptions {
  std::string binary = {};                // path of otnsim
  std::vector<std::string> wrapper = {};  // e.g. {"valgrind", "--error-exitcode=1"}
  std::string config = loopbackConfig();
  int startTimeoutMs = 20000;  // until "snmp init end" appears
};

// One running agent. The destructor stops it (SIGTERM, then SIGKILL) and
// removes its working directory.
class AgentProcess {
 public:
  // Starts the agent on a free port with a trap sink on another free port.
  // Returns nullptr (and the reason in *error) when it does not come up.
  static std::unique_ptr<AgentProcess> start(const AgentOptions& options, std::string* error);
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  pid_t pid() const { return pid_; }
  uint16_t port() const { return port_; }
  // The socket bound to the trap port: every notification lands here.
  const UdpSocket& trapSink() const { return trapSink_; }

  // True while the process has not ended. Records the exit status once.
  bool running();
  // The wait status of the ended process (valid once running() is false).
  int waitStatus() const { return waitStatus_; }
  // Stops the process by PID and waits for it. Returns the wait status.
  int stop();

  std::string standardOutput() const;
  std::string standardError() const;
  // The sanitizer or valgrind report in standard error, or "" when none.
  std::string sanitizerReport() const;
  const std::string& directory() const { return directory_; }

  // Resident set size in KiB from /proc, or -1 when unreadable.
  long residentKiB() const;

 private:
  AgentProcess() = default;

  pid_t pid_ = -1;
  bool ended_ = false;
  int waitStatus_ = 0;
  uint16_t port_ = 0;
  UdpSocket trapSink_{0};
  std::string directory_;
};

// A request-response client on its own socket, with fresh request-ids.
class AgentClient {
 public:
  explicit AgentClient(uint16_t agentPort) : agentPort_(agentPort) {}

  // Sends `request` (its requestId replaced by a fresh one) and waits for the
  // response with that id, retrying with doubling waits starting at
  // `firstWaitMs` up to `attempts` sends. Returns false when none came.
  bool exchange(WireMessage request, WireMessage* response, int firstWaitMs = 200,
                int attempts = 5);

  // Sends raw bytes; no answer is awaited.
  bool sendRaw(const uint8_t* bytes, size_t length) const {
    return socket_.sendTo(agentPort_, bytes, length);
  }
  bool sendRaw(const Bytes& bytes) const { return sendRaw(bytes.data(), bytes.size()); }

  int32_t nextRequestId() { return ++lastRequestId_; }
  // Datagrams this client sent so far (raw ones and every retry included).
  uint64_t sent() const { return sent_; }
  void countSent(uint64_t count) { sent_ += count; }
  // Datagrams that came back: those exchange() read (whatever their id) and
  // those drainAnswers() discarded.
  uint64_t received() const { return received_; }
  // Reads and counts every answer already queued on the socket.
  void drainAnswers() { received_ += socket_.drain(); }
  const UdpSocket& socket() const { return socket_; }

 private:
  uint16_t agentPort_;
  UdpSocket socket_{0};
  int32_t lastRequestId_ = 0x10000;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
};

// Runs argv[0] (searched in PATH) with its standard output appended to
// `outputPath` (or discarded when empty) and standard error to the same
// place. Returns its exit status, or -1 when it could not run or was killed.
int runCommand(const std::vector<std::string>& argv, const std::string& outputPath = "");

// The counters of the outcomes of a datagram (RFC 3418 snmp group).
struct AgentOutcomes {
  uint32_t inPkts = 0;
  uint32_t inBadVersions = 0;
  uint32_t inBadCommunityNames = 0;
  uint32_t inASNParseErrs = 0;
  uint32_t silentDrops = 0;
  // Every datagram that is not answered lands in exactly one of these (no
  // harness row filters senders).
  uint64_t dropped() const {
    return uint64_t{inBadVersions} + inBadCommunityNames + inASNParseErrs + silentDrops;
  }
};

// Reads them in one GetRequest through `client`. Returns false when the
// agent does not answer with five Counter32 values.
bool readOutcomes(AgentClient* client, AgentOutcomes* outcomes);

// Reads one counter of the snmp group (e.g. snmpInPkts, "1.3.6.1.2.1.11.1.0")
// through `client`. Returns false when the agent does not answer with a
// Counter32.
bool readCounter(AgentClient* client, const std::string& oid, uint32_t* value);

}  // namespace otnsim::reliability
