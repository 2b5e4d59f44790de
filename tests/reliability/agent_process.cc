/*
 * Runs the agent binary as a child process and talks to it over loopback UDP. AgentProcess::start
 * writes a configuration into a fresh directory, forks, and polls the child's output file until
 * the ready line appears; the destructor stops the child and removes the directory. AgentClient
 * sends encoded requests to the agent's port and matches answers by request id, and the counter
 * readers at the end are built on its exchange(). The child's output goes to files, so it can be
 * read both while the agent runs and after it has ended, as long as the AgentProcess object lives.
 */
#include "reliability/agent_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace otnsim::reliability {
namespace {

sockaddr_in loopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(kLoopback);
  return address;
}

// A file that cannot be opened reads as "". start() relies on this when it polls before the child
// has created its output file.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string makeWorkDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "otnsim-rel-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the same string then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

}  // namespace

UdpSocket::UdpSocket(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Room for a burst of large datagrams (replayed cases reach 64 KiB).
  int size = 1 << 20;
  // The result is not checked: a smaller buffer still works, with less room for bursts.
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in address = loopbackAddress(port);
  socklen_t addressLength = sizeof address;
  // getsockname overwrites the address with the bound one, which is how a request for port 0
  // learns its number.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  // The descriptor has one owner: with -1 the moved-from socket is invalid and its destructor
  // closes nothing.
  other.fd_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this check a self-move would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) close(fd_);
}

bool UdpSocket::sendTo(uint16_t port, const uint8_t* bytes, size_t length) const {
  sockaddr_in address = loopbackAddress(port);
  ssize_t sent =
      sendto(fd_, bytes, length, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return sent == static_cast<ssize_t>(length);
}

// An empty datagram returns 0, so test for a negative result and not for 0. A datagram longer than
// `capacity` is cut to fit.
int UdpSocket::receive(uint8_t* buffer, size_t capacity, int timeoutMs, uint16_t* fromPort) const {
  pollfd entry{fd_, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) return -1;
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  ssize_t got = recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (got < 0) return -1;
  if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
  return static_cast<int>(got);
}

int UdpSocket::drain() const {
  // Larger datagrams still count once, because recv discards the part that does not fit.
  uint8_t buffer[2048];
  int count = 0;
  while (recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++count;
  return count;
}

uint16_t freeUdpPort() {
  UdpSocket probe(0);
  return probe.port();
}

std::string loopbackConfig() {
  return "# reliability harness: loopback only\n"
         "community read public\n"
         "community write public\n"
         "community read marlin view 0x0000FFFF\n"
         "community write marlin\n"
         "community trap public from 127.0.0.1\n"
         "notificationCommunity public\n";
}

// Tries up to five ports. For each one it forks the agent and waits for the ready line, for the
// child to end, or for the deadline, whichever comes first. Since the object is held by unique_ptr
// from the start, the failing returns also stop a child that still runs and remove the directory.
std::unique_ptr<AgentProcess> AgentProcess::start(const AgentOptions& options, std::string* error) {
  std::unique_ptr<AgentProcess> agent(new AgentProcess());
  agent->directory_ = makeWorkDirectory();
  if (agent->directory_.empty()) {
    *error = "cannot create a working directory";
    return nullptr;
  }
  if (!agent->trapSink_.valid()) {
    *error = "cannot bind the trap sink";
    return nullptr;
  }
  const std::string configPath = agent->directory_ + "/agent.conf";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the agent is started.
  std::ofstream(configPath) << options.config;
  const std::string outPath = agent->directory_ + "/stdout";
  const std::string errPath = agent->directory_ + "/stderr";

  // Another process may take the chosen port between the probe and the
  // agent's bind; the agent then exits at once and a new port is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    agent->port_ = freeUdpPort();
    std::vector<std::string> words = options.wrapper;
    // Wrapper words come first, so argv[0] is for instance valgrind, with the agent and its
    // options as arguments. Without a wrapper it is the agent itself.
    words.insert(words.end(), {options.binary, "--config", configPath, "--address", "127.0.0.1",
                               "--port", std::to_string(agent->port_), "--trap-port",
                               std::to_string(agent->trapSink_.port())});
    std::vector<char*> argv;
    // The pointers refer into `words`, which must not be changed or destroyed before execvp has
    // used them.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
      *error = "fork failed";
      return nullptr;
    }
    if (pid == 0) {
      // Ends with the harness, however the harness ends (a test timeout
      // kills it without running any destructor).
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // O_TRUNC throws away what an earlier attempt wrote to the same file.
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int none = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || none < 0) _exit(127);
      dup2(none, 0);
      dup2(out, 1);
      dup2(err, 2);
      execvp(argv[0], argv.data());
      // Reached only when execvp fails. Since 127 is not 255, the parent does not try another
      // port.
      _exit(127);
    }
    agent->pid_ = pid;
    // An earlier attempt leaves this true, and running() would then report the new child as ended
    // without looking at it.
    agent->ended_ = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.startTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      // The output is checked before the process state, so an agent seen to be ready is returned
      // without a call to running().
      if (agent->standardOutput().find("snmp init end\n") != std::string::npos) return agent;
      if (!agent->running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (agent->running()) {
      *error = "the agent did not print \"snmp init end\" in time";
      return nullptr;  // the destructor stops it
    }
    *error = "the agent exited during start-up, status " + std::to_string(agent->waitStatus_) +
             ": " + agent->standardError();
    // Only a failed bind (exit status 255) is worth another port.
    if (!WIFEXITED(agent->waitStatus_) || WEXITSTATUS(agent->waitStatus_) != 255) break;
  }
  return nullptr;
}

AgentProcess::~AgentProcess() {
  // The child has to be gone before its directory is removed, as it may still be writing there.
  stop();
  // The variable's mere presence keeps the directory, whatever its value.
  if (!directory_.empty() && std::getenv("OTNSIM_KEEP_WORK") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

// waitpid returns 0 while the child runs. Any other result marks it as ended, and later calls
// return early: once the child is reaped its PID may belong to another process. This method
// changes state, so waitStatus() is current only after a call that returned false.
bool AgentProcess::running() {
  if (pid_ < 0 || ended_) return false;
  int status = 0;
  pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == 0) return true;
  ended_ = true;
  waitStatus_ = status;
  return false;
}

// Returns the recorded status at once when the process has already ended, or 0 when none was
// started, so it can be called repeatedly.
int AgentProcess::stop() {
  if (!running()) return waitStatus_;
  kill(pid_, SIGTERM);
  // Valgrind writes its summary on the way out, which takes a moment.
  for (int i = 0; i < 1000 && running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (running()) {
    kill(pid_, SIGKILL);
    int status = 0;
    // This wait blocks, so the killed child is reaped before stop() returns.
    if (waitpid(pid_, &status, 0) == pid_) waitStatus_ = status;
    ended_ = true;
  }
  return waitStatus_;
}

std::string AgentProcess::standardOutput() const {
  return readWholeFile(directory_ + "/stdout");
}
std::string AgentProcess::standardError() const {
  return readWholeFile(directory_ + "/stderr");
}

std::string AgentProcess::sanitizerReport() const {
  static constexpr const char* kMarkers[] = {
      "ERROR: AddressSanitizer",   "ERROR: LeakSanitizer", "runtime error:",
      "WARNING: AddressSanitizer", "Invalid read",         "Invalid write",
      "uninitialised value",       "Invalid free",         "Mismatched free"};
  const std::string text = standardError();
  size_t first = std::string::npos;
  // find returns npos, the largest size_t, for a missing marker, so the minimum is the earliest
  // marker present, or npos when there is none.
  for (const char* marker : kMarkers) first = std::min(first, text.find(marker));
  if (first == std::string::npos) return "";
  size_t lineStart = text.rfind('\n', first);
  // Starts the report at the beginning of the marker's line. In "a\nruntime error:" the marker is
  // at 2 and the newline at 1, so the line starts at 2; without an earlier newline it starts at 0.
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  return text.substr(lineStart, 6000);
}

long AgentProcess::residentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of "VmRSS:"; strtol then passes over the blanks and stops at the
    // unit, so "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Sends the same bytes with the same id on each attempt, so a late answer to an earlier try still
// counts. The defaults wait 200, 400, 800, 1600 and 3200 ms, 6.2 s in all. After a failure
// *response may hold a message with another id, so don't use it.
bool AgentClient::exchange(WireMessage request, WireMessage* response, int firstWaitMs,
                           int attempts) {
  request.requestId = nextRequestId();
  const Bytes bytes = encodeMessage(request);
  uint8_t buffer[65536];
  int waitMs = firstWaitMs;
  for (int attempt = 0; attempt < attempts; ++attempt, waitMs *= 2) {
    if (!sendRaw(bytes)) return false;
    ++sent_;
    // The deadline is fixed per attempt, so a stream of unrelated answers cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      int got = socket_.receive(buffer, sizeof buffer, static_cast<int>(left.count()));
      if (got < 0) break;
      ++received_;
      // Answers to earlier datagrams (replayed cases, lost-and-retried
      // probes) carry other ids and are passed over.
      if (decodeMessage(buffer, got, response) && response->requestId == request.requestId) {
        return true;
      }
    }
  }
  return false;
}

int runCommand(const std::vector<std::string>& argv, const std::string& outputPath) {
  // execvp takes pointers to non-const characters, hence the copy of the words.
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const char* path = outputPath.empty() ? "/dev/null" : outputPath.c_str();
    // O_APPEND lets several commands write to one file without erasing earlier output.
    int out = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    int none = open("/dev/null", O_RDONLY);
    if (out < 0 || none < 0) _exit(127);
    dup2(none, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal that interrupts the wait is no failure, and the child still has to be reaped.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool readOutcomes(AgentClient* client, AgentOutcomes* outcomes) {
  static constexpr const char* kNames[] = {"1.3.6.1.2.1.11.1.0", "1.3.6.1.2.1.11.3.0",
                                           "1.3.6.1.2.1.11.4.0", "1.3.6.1.2.1.11.6.0",
                                           "1.3.6.1.2.1.11.31.0"};
  // Entry i here receives the value of name i above, so both lists must keep the same order.
  uint32_t* fields[] = {&outcomes->inPkts, &outcomes->inBadVersions, &outcomes->inBadCommunityNames,
                        &outcomes->inASNParseErrs, &outcomes->silentDrops};
  WireMessage request;
  request.community = "public";
  for (const char* name : kNames) request.bindings.push_back(nullBinding(parseOidText(name)));
  WireMessage response;
  if (!client->exchange(request, &response) || response.bindings.size() != std::size(kNames)) {
    return false;
  }
  // Fields are stored as they are checked, so a false return may leave the first ones already
  // updated.
  for (size_t i = 0; i < std::size(kNames); ++i) {
    int64_t number = 0;
    const WireBinding& binding = response.bindings[i];
    if (binding.tag != wire::kCounter32 || !integerValue(binding, &number)) return false;
    *fields[i] = static_cast<uint32_t>(number);
  }
  return true;
}

// Leaves *value unchanged when it returns false.
bool readCounter(AgentClient* client, const std::string& oid, uint32_t* value) {
  WireMessage request;
  request.community = "public";
  request.bindings.push_back(nullBinding(parseOidText(oid)));
  WireMessage response;
  if (!client->exchange(request, &response) || response.bindings.size() != 1) return false;
  const WireBinding& binding = response.bindings[0];
  int64_t number = 0;
  if (binding.tag != wire::kCounter32 || !integerValue(binding, &number)) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace otnsim::reliability
