// The agent with standard output and standard error on pipes that nobody
// reads: printing a message must never hold up the SNMP path or the control
// API, and what could not be printed is counted once the pipe is read again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent_fixture.h"

namespace otnsim::e2e {
namespace {

constexpr char kProcessFailed[] = "Process  failed";

// A FIFO in a test's directory whose read end the test holds from the
// start, so that the agent's open of it does not wait, and reads only when
// it says so. It holds one page, so that it fills after a few hundred
// messages.
class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) (void)fcntl(fd_, F_SETPIPE_SZ, 4096);
  }
  ~Fifo() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  bool open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // What the pipe holds now, without waiting.
  std::string readNow() {
    return readUntil([this](const std::string&) {
      pollfd ready = {fd_, POLLIN, 0};
      return poll(&ready, 1, 0) != 1;
    });
  }

  // Reads until `done` holds for what was read so far, or 10 s pass (a
  // bound on the wait, not a timing). Returns what was read.
  template <typename Done>
  std::string readUntil(Done done) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char chunk[4096];
    while (!done(text) && std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {fd_, POLLIN, 0};
      if (poll(&ready, 1, 50) != 1) continue;
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got > 0) text.append(chunk, static_cast<size_t>(got));
    }
    return text;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// A TCP port of 127.0.0.1 that was free a moment ago; 0 on failure.
uint16_t freeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    port = ntohs(local.sin_port);
  }
  ::close(fd);
  return port;
}

// What the agent printed, read as its messages: how many "Process  failed"
// and how many the dropped-count lines say were lost; `rest` keeps
// anything else.
struct Printed {
  int64_t failed = 0;
  int64_t dropped = 0;
  int64_t droppedLines = 0;
  std::string rest;
};

Printed readPrinted(const std::string& text) {
  const std::string failed = kProcessFailed;
  const std::string lead = "otnsim: ";
  const std::string tail = " console messages dropped\n";
  Printed printed;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, failed.size(), failed) == 0) {
      ++printed.failed;
      at += failed.size();
      continue;
    }
    if (text.compare(at, lead.size(), lead) == 0) {
      const size_t digits = at + lead.size();
      size_t past = digits;
      while (past < text.size() && text[past] >= '0' && text[past] <= '9') ++past;
      if (past > digits && text.compare(past, tail.size(), tail) == 0) {
        printed.dropped += std::stoll(text.substr(digits, past - digits));
        ++printed.droppedLines;
        at = past + tail.size();
        continue;
      }
    }
    printed.rest += text[at++];
  }
  return printed;
}

class ConsoleBackpressureTest : public AgentTest {};

TEST_F(ConsoleBackpressureTest, AFullPipeHoldsUpNeitherRequestsNorTheControlApi) {
  Fifo out(dir_.path() + "/out.fifo");
  Fifo err(dir_.path() + "/err.fifo");
  ASSERT_TRUE(out.open() && err.open());
  const NetworkUnderTest& network = networkUnderTest();
  const uint32_t element = network.active() ? static_cast<uint32_t>(network.element) : 1;
  const uint16_t controlPort = freeTcpPort();
  agentPort_ = freeUdpPort(network.active() ? "0.0.0.0" : "127.0.0.1");
  ASSERT_NE(controlPort, 0);
  ASSERT_NE(agentPort_, 0);
  std::vector<std::string> argv = {agentPath(),
                                   "--config",
                                   dir_.write("agent.conf", baseConfig()),
                                   "--address",
                                   network.active() ? kNetworkBase : "127.0.0.1",
                                   "--port",
                                   std::to_string(agentPort_),
                                   "--control",
                                   "127.0.0.1:" + std::to_string(controlPort)};
  std::vector<std::string> more = networkArgs();
  argv.insert(argv.end(), more.begin(), more.end());
  ASSERT_TRUE(agent_.start(argv, out.path(), err.path()));
  const std::string started =
      out.readUntil([](const std::string& text) { return text.ends_with("snmp init end\n"); });
  ASSERT_EQ(started, "snmp init end\n");

  // From here on nobody reads: the pipe fills, then the console's queue.
  const Counters before = readCounters();
  constexpr int kRounds = 100;
  constexpr int kUndecodable = 100;  // a round's, each printing "Process  failed"
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kUndecodable; ++i) {
      ASSERT_TRUE(client_.sendTo(agentAddress(), agentPort_, {0x01, 0x02}));
    }
    ASSERT_TRUE(get(kMarlin, {kSysName}).has_value()) << "no answer after round " << round;
  }
  const Counters after = readCounters();
  const int64_t undecodable = after.inASNParseErrs - before.inASNParseErrs;
  EXPECT_GT(undecodable, kRounds * kUndecodable / 2) << "the socket lost most of them";

  const std::string url =
      "http://127.0.0.1:" + std::to_string(controlPort) + "/v1/elements/" + std::to_string(element);
  CommandResult answer =
      runCommand({"/usr/bin/curl", "-s", "--max-time", "5", url}, dir_, std::chrono::seconds(10));
  EXPECT_EQ(answer.exitCode, 0) << answer.err;
  EXPECT_NE(answer.out.find("\"snmpInASNParseErrs\":" + std::to_string(after.inASNParseErrs)),
            std::string::npos)
      << answer.out;

  // Read at last: every message printed or counted, and the count said.
  const std::string printed = out.readUntil([&](const std::string& text) {
    const Printed so = readPrinted(text);
    return so.failed + so.dropped >= undecodable;
  });
  const Printed messages = readPrinted(printed);
  EXPECT_EQ(messages.rest, "");
  EXPECT_GT(messages.droppedLines, 0) << "nothing was dropped: the test filled nothing";
  EXPECT_GT(messages.failed, 0);
  EXPECT_EQ(messages.failed + messages.dropped, undecodable);
  EXPECT_TRUE(printed.ends_with("console messages dropped\n")) << printed.substr(0, 200);
  EXPECT_EQ(err.readNow(), "");
  EXPECT_TRUE(agent_.running());
  agent_.stop();
}

}  // namespace
}  // namespace otnsim::e2e
