// The agent's messages to standard output and standard error.
//
// The request path and the control API call these while serving, so they
// must never wait for a reader: a message the stream cannot take now is
// queued for a writer thread of its own, within a bound; beyond the bound it
// is dropped and counted, and a line saying how many were lost,
//   otnsim: N console messages dropped
// goes out on that stream once the stream takes messages again, where the
// lost messages would have stood. Every message keeps its bytes and its
// place: what is written comes out in the order it was asked for.
//
// The calls are safe under any lock of the agent: the console's own mutex
// is taken last, held only to append (or for a write that cannot block),
// and never held while waiting for the stream.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace otnsim {

enum class ConsoleStream : uint8_t { kOut, kErr };

// What one stream may hold while its reader is slow: messages queued and
// the bytes being written.
inline constexpr size_t kConsoleQueueBytes = 64 * 1024;
// How long an orderly exit waits for what the console still holds.
inline constexpr int kConsoleFlushWaitMs = 2000;

// Queues `text` (bytes as they stand, no line end added) for the stream.
void consoleWrite(ConsoleStream stream, std::string_view text);

inline void consoleOut(std::string_view text) {
  consoleWrite(ConsoleStream::kOut, text);
}
inline void consoleErr(std::string_view text) {
  consoleWrite(ConsoleStream::kErr, text);
}

// Messages dropped so far because the stream could not take them.
uint64_t consoleDropped(ConsoleStream stream);

// Waits up to `waitMs` for both streams to write everything they hold (a
// pending dropped-count line included). Returns true when they did. Runs by
// itself when the process exits through exit() or a return from main, once
// anything has been written.
bool consoleFlush(int waitMs = kConsoleFlushWaitMs);

// The writer of one stream: the console has one for descriptor 1 and one
// for 2, made at the first message and kept for the life of the process.
//
// write() first tries the stream at once, with a write that cannot block,
// when nothing of its own waits ahead of the message: to a regular file
// straight, to a pipe, terminal or other device through a non-blocking
// description of its own of the same file (the stream's own description
// keeps its flags), to a socket with MSG_DONTWAIT. Whatever that does not
// write waits in the queue, which a thread (started at the first queued
// message) writes with ordinary blocking writes.
class ConsoleWriter {
 public:
  // `bound`: the bytes queued and in writing at most.
  explicit ConsoleWriter(int fd, size_t bound = kConsoleQueueBytes);
  // Stops the thread once it has written what is queued: the stream must
  // take it.
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // Writes `text` now or queues it; drops and counts it when it does not fit.
  void write(std::string_view text);
  uint64_t dropped() const;
  // As consoleFlush, for this stream.
  bool flush(int waitMs);

 private:
  // How write() tries the stream without blocking.
  enum class Attempt : uint8_t { kStraight, kMirror, kSocket, kNone };

  // All below with mutex_ held.
  bool idle() const { return queue_.empty() && !writing_; }
  [[nodiscard]] ssize_t writeWithoutWaiting(std::string_view text);
  void chooseAttempt(mode_t mode);
  void enqueue(std::string_view text);
  // Queues the dropped-count line when there is one to say and room for it.
  void queueDroppedLine();
  void lose(uint64_t messages, uint64_t reported);
  void startThread();

  static void* run(void* self);
  void serve();

  const int fd_;
  const size_t bound_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the thread: something is queued, or stop
  std::condition_variable drained_;  // flush(): nothing is held any more
  std::string queue_;                // at most bound_ - inFlight_ bytes
  uint64_t queuedMessages_ = 0;
  uint64_t queuedReported_ = 0;  // what the dropped-count lines in queue_ report
  size_t inFlight_ = 0;          // bytes the thread is writing
  bool writing_ = false;
  uint64_t dropped_ = 0;
  uint64_t unreported_ = 0;  // dropped since the last line that said so
  bool broken_ = false;      // the last write failed: flush() does not wait for the line
  bool stopping_ = false;
  bool started_ = false;
  bool startFailed_ = false;
  pthread_t thread_{};

  // The file the stream was last seen to be, and how it is tried.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool seen_ = false;
  Attempt attempt_ = Attempt::kNone;
  int mirrorFd_ = -1;  // owned: closed when the stream changes, and by the destructor
};

}  // namespace otnsim
