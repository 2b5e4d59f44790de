#include "state/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace otnsim {
namespace {

// A pipe the test reads at its own pace; the writer writes to its write end.
class Pipe {
 public:
  Pipe() {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read_ = ends[0];
      write_ = ends[1];
    }
  }
  ~Pipe() {
    closeRead();
    if (write_ >= 0) ::close(write_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool open() const { return read_ >= 0 && write_ >= 0; }
  int writeEnd() const { return write_; }
  void closeRead() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }

  // Fills the pipe to the last byte through a non-blocking description of
  // its own, leaving the write end blocking. Returns the bytes written.
  size_t fill() {
    const std::string path = "/proc/self/fd/" + std::to_string(write_);
    const int side = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (side < 0) return 0;
    const std::string block(4096, '.');
    size_t filled = 0;
    // Big writes first, then single bytes into what is left of a page.
    for (size_t size : {block.size(), size_t{1}}) {
      ssize_t written = 0;
      while ((written = ::write(side, block.data(), size)) > 0) {
        filled += static_cast<size_t>(written);
      }
    }
    ::close(side);
    return filled;
  }

  // What is in the pipe now, without waiting.
  std::string readNow() {
    std::string text;
    char chunk[4096];
    pollfd ready = {read_, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
      const ssize_t got = ::read(read_, chunk, sizeof chunk);
      if (got <= 0) break;
      text.append(chunk, static_cast<size_t>(got));
    }
    return text;
  }

  // Reads until `stop` is set and the pipe holds nothing more.
  std::string readUntilStopped(const std::atomic<bool>& stop) {
    std::string text;
    char chunk[4096];
    while (true) {
      pollfd ready = {read_, POLLIN, 0};
      if (poll(&ready, 1, 20) != 1) {
        if (stop.load()) return text;
        continue;
      }
      const ssize_t got = ::read(read_, chunk, sizeof chunk);
      if (got <= 0) return text;
      text.append(chunk, static_cast<size_t>(got));
    }
  }

  // Reads until what was read ends with `end`, or 5 s pass (a bound on a
  // wait for what should come at once, not a timing).
  std::string readUntil(const std::string& end) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char chunk[4096];
    while (!text.ends_with(end) && std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {read_, POLLIN, 0};
      if (poll(&ready, 1, 50) != 1) continue;
      const ssize_t got = ::read(read_, chunk, sizeof chunk);
      if (got <= 0) break;
      text.append(chunk, static_cast<size_t>(got));
    }
    return text;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

std::string message(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "m%04d;", i);  // 6 bytes
  return text;
}

std::string droppedLine(uint64_t count) {
  return "otnsim: " + std::to_string(count) + " console messages dropped\n";
}

TEST(ConsoleTest, WritesAtOnceWhileTheStreamTakesIt) {
  Pipe pipe;
  ASSERT_TRUE(pipe.open());
  ConsoleWriter writer(pipe.writeEnd());
  writer.write("snmp init end\n");
  writer.write("Process  failed");
  // Nothing waits in a queue: it is there before any flush.
  EXPECT_EQ(pipe.readNow(), "snmp init end\nProcess  failed");

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ConsoleWriter toFile(fileno(file));
  toFile.write("sendto error");
  toFile.write("Recvfrom failed");
  char text[64] = {};
  EXPECT_EQ(pread(fileno(file), text, sizeof text - 1, 0), 27);
  EXPECT_STREQ(text, "sendto errorRecvfrom failed");
  EXPECT_EQ(writer.dropped() + toFile.dropped(), 0u);
  std::fclose(file);
}

// With the reader gone quiet the bound holds: what fits waits in order, the
// rest is dropped and counted, and the count is said once the reader reads,
// where the lost messages would have stood.
TEST(ConsoleTest, AFullStreamKeepsWhatFitsDropsTheRestAndSaysHowMany) {
  Pipe pipe;
  ASSERT_TRUE(pipe.open());
  const size_t filler = pipe.fill();
  ASSERT_GT(filler, 0u);
  constexpr size_t kBound = 600;  // 100 messages of 6 bytes
  constexpr int kSent = 250;
  ConsoleWriter writer(pipe.writeEnd(), kBound);
  for (int i = 0; i < kSent; ++i) writer.write(message(i));
  EXPECT_EQ(writer.dropped(), 150u);
  EXPECT_FALSE(writer.flush(0));

  std::string expected(filler, '.');
  for (int i = 0; i < 100; ++i) expected += message(i);
  expected += droppedLine(150);
  EXPECT_EQ(pipe.readUntil(droppedLine(150)), expected);
  EXPECT_TRUE(writer.flush(5000));

  // Back to normal: straight out, nothing more said about the loss.
  writer.write(message(kSent));
  EXPECT_EQ(pipe.readNow(), message(kSent));
  EXPECT_EQ(writer.dropped(), 150u);
}

// Messages taken after a loss follow the line that counts it, and a
// message larger than the bound never fits.
TEST(ConsoleTest, TheDroppedLineStandsBetweenTheMessagesAroundTheLoss) {
  Pipe pipe;
  ASSERT_TRUE(pipe.open());
  const size_t filler = pipe.fill();
  ASSERT_GT(filler, 0u);
  ConsoleWriter writer(pipe.writeEnd(), 60);
  writer.write(std::string(61, 'x'));  // never fits
  writer.write(std::string(60, 'a'));  // its count's line takes the room it needed
  EXPECT_EQ(writer.dropped(), 2u);
  // Reading frees the pipe: each loss is said in its place.
  const std::string lines = droppedLine(1) + droppedLine(1);
  EXPECT_EQ(pipe.readUntil(lines), std::string(filler, '.') + lines);
  ASSERT_TRUE(writer.flush(5000));

  const size_t refilled = pipe.fill();
  ASSERT_GT(refilled, 0u);
  writer.write("first;");
  writer.write(std::string(60, 'b'));  // over the bound with "first;" held
  writer.write("third;");
  EXPECT_EQ(writer.dropped(), 3u);
  const std::string tail = "first;" + droppedLine(1) + "third;";
  EXPECT_EQ(pipe.readUntil(tail), std::string(refilled, '.') + tail);
}

// Writers on several threads against a reader that keeps up as it can:
// every message comes out whole or is counted, each thread's in its order.
TEST(ConsoleTest, WritersOnManyThreadsKeepEachMessageWholeAndInOrder) {
  Pipe pipe;
  ASSERT_TRUE(pipe.open());
  constexpr int kThreads = 4;
  constexpr int kEach = 3000;
  ConsoleWriter writer(pipe.writeEnd(), 4096);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&writer, t] {
      for (int i = 0; i < kEach; ++i) writer.write(std::to_string(t) + message(i));
    });
  }
  std::string text;
  std::atomic<bool> written{false};
  std::thread reader([&] { text = pipe.readUntilStopped(written); });
  for (std::thread& thread : writers) thread.join();
  const bool flushed = writer.flush(5000);
  written = true;
  reader.join();
  ASSERT_TRUE(flushed);

  int next[kThreads] = {};
  uint64_t counted = 0;
  int64_t seen = 0;
  const std::string lead = "otnsim: ";
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, lead.size(), lead) == 0) {
      const size_t end = text.find('\n', at);
      ASSERT_NE(end, std::string::npos) << text.substr(at, 80);
      const uint64_t count = std::stoull(text.substr(at + lead.size()));
      ASSERT_EQ(text.substr(at, end + 1 - at), droppedLine(count));
      counted += count;
      at = end + 1;
      continue;
    }
    // "T" + "mNNNN;"
    ASSERT_LE(at + 7, text.size()) << text.substr(at);
    const int t = text[at] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << text.substr(at, 80);
    const int i = std::stoi(text.substr(at + 2, 4));
    ASSERT_EQ(text.substr(at + 1, 6), message(i)) << text.substr(at, 80);
    EXPECT_GE(i, next[t]) << "thread " << t << " out of order";
    next[t] = i + 1;
    ++seen;
    at += 7;
  }
  EXPECT_EQ(counted, writer.dropped());
  EXPECT_EQ(seen + static_cast<int64_t>(counted), int64_t{kThreads} * kEach);
}

TEST(ConsoleTest, FlushWaitsForTheQueueAndPassesNothingBeyondItsTime) {
  Pipe pipe;
  ASSERT_TRUE(pipe.open());
  ConsoleWriter writer(pipe.writeEnd());
  EXPECT_TRUE(writer.flush(0)) << "nothing held";
  const size_t filler = pipe.fill();
  writer.write("held until read");
  EXPECT_FALSE(writer.flush(20));
  EXPECT_EQ(pipe.readUntil("held until read"), std::string(filler, '.') + "held until read");
  EXPECT_TRUE(writer.flush(5000));
}

// gtest's capture and a shell's redirection point the descriptor at another
// file while the writer lives: each message goes where it points now.
TEST(ConsoleTest, FollowsTheDescriptorToWhateverItNowNames) {
  Pipe first;
  Pipe second;
  ASSERT_TRUE(first.open() && second.open());
  const int fd = dup(first.writeEnd());
  ASSERT_GE(fd, 0);
  ConsoleWriter writer(fd);
  writer.write("one");
  ASSERT_EQ(dup2(second.writeEnd(), fd), fd);
  writer.write("two");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(dup2(fileno(file), fd), fd);
  writer.write("three");
  EXPECT_EQ(first.readNow(), "one");
  EXPECT_EQ(second.readNow(), "two");
  char text[8] = {};
  EXPECT_EQ(pread(fileno(file), text, sizeof text - 1, 0), 5);
  EXPECT_STREQ(text, "three");
  std::fclose(file);
  ::close(fd);
}

// A stream nobody can read any more refuses every message: each is counted,
// and neither writing nor flushing waits for it.
TEST(ConsoleTest, ABrokenStreamCountsWhatItRefusesAndHoldsNothingBack) {
  struct sigaction ignore = {};
  struct sigaction before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
  {
    Pipe pipe;
    ASSERT_TRUE(pipe.open());
    pipe.closeRead();
    ConsoleWriter writer(pipe.writeEnd());
    writer.write("lost");
    writer.write("lost too");
    EXPECT_TRUE(writer.flush(5000));
    EXPECT_EQ(writer.dropped(), 2u);
  }
  (void)sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
}  // namespace otnsim
