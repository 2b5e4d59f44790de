#include "state/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace otnsim {
namespace {

// Writes all of `bytes`, waiting for the stream as long as it takes.
// Returns false when the stream refuses them (closed, broken, full disk).
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the stream's description non-blocking: wait for room.
      pollfd room = {fd, POLLOUT, 0};
      (void)poll(&room, 1, -1);
      continue;
    }
    return false;
  }
  return true;
}

ConsoleWriter& writerFor(ConsoleStream stream) {
  // Made at the first message and never destroyed: a thread may still be
  // writing while the process exits, and exit() flushes them first.
  static ConsoleWriter* const writers[2] = {new ConsoleWriter(STDOUT_FILENO),
                                            new ConsoleWriter(STDERR_FILENO)};
  static const bool flushAtExit = std::atexit([] { (void)consoleFlush(); }) == 0;
  (void)flushAtExit;
  return *writers[stream == ConsoleStream::kOut ? 0 : 1];
}

}  // namespace

void consoleWrite(ConsoleStream stream, std::string_view text) {
  writerFor(stream).write(text);
}

uint64_t consoleDropped(ConsoleStream stream) {
  return writerFor(stream).dropped();
}

bool consoleFlush(int waitMs) {
  // Both wait at once: the time bounds the whole flush.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool flushed = true;
  for (ConsoleStream stream : {ConsoleStream::kOut, ConsoleStream::kErr}) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    flushed =
        writerFor(stream).flush(left.count() > 0 ? static_cast<int>(left.count()) : 0) && flushed;
  }
  return flushed;
}

ConsoleWriter::ConsoleWriter(int fd, size_t bound) : fd_(fd), bound_(bound) {}

ConsoleWriter::~ConsoleWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (started_) (void)pthread_join(thread_, nullptr);
  if (mirrorFd_ >= 0) (void)::close(mirrorFd_);
}

uint64_t ConsoleWriter::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void ConsoleWriter::write(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(mutex_);
  // Only with nothing of ours ahead of it may a message go straight out.
  if (idle() && unreported_ == 0) {
    const ssize_t written = writeWithoutWaiting(text);
    broken_ = written < 0;
    if (written < 0) {
      lose(1, 0);
      return;
    }
    text.remove_prefix(static_cast<size_t>(written));
    if (text.empty()) return;
  }
  enqueue(text);
}

bool ConsoleWriter::flush(int waitMs) {
  std::unique_lock lock(mutex_);
  queueDroppedLine();
  return drained_.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return idle() && (unreported_ == 0 || broken_); });
}

ssize_t ConsoleWriter::writeWithoutWaiting(std::string_view text) {
  struct stat status = {};
  if (fstat(fd_, &status) != 0) return -1;
  // The descriptor may have been pointed elsewhere since (dup2).
  if (!seen_ || status.st_dev != device_ || status.st_ino != inode_) {
    seen_ = true;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    chooseAttempt(status.st_mode);
  }
  while (true) {
    ssize_t written = 0;
    switch (attempt_) {
      case Attempt::kStraight:
        written = ::write(fd_, text.data(), text.size());
        break;
      case Attempt::kMirror:
        written = ::write(mirrorFd_, text.data(), text.size());
        break;
      case Attempt::kSocket:
        written = ::send(fd_, text.data(), text.size(), MSG_DONTWAIT);
        break;
      case Attempt::kNone:
        return 0;
    }
    if (written >= 0) return written;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void ConsoleWriter::chooseAttempt(mode_t mode) {
  if (mirrorFd_ >= 0) (void)::close(mirrorFd_);
  mirrorFd_ = -1;
  attempt_ = Attempt::kNone;
  if (S_ISREG(mode) || S_ISBLK(mode)) {
    // A write to a file does not wait for a reader; opened again, it would
    // have an offset of its own.
    attempt_ = Attempt::kStraight;
  } else if (S_ISSOCK(mode)) {
    attempt_ = Attempt::kSocket;
  } else if (S_ISFIFO(mode) || S_ISCHR(mode)) {
    // Opened again through /proc, the same pipe or device gets a
    // description of its own that may be non-blocking without changing the
    // stream's, which others share.
    char path[32];
    (void)std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
    mirrorFd_ = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (mirrorFd_ >= 0) attempt_ = Attempt::kMirror;
  }
}

void ConsoleWriter::enqueue(std::string_view text) {
  // The count of those lost goes where they would have stood.
  queueDroppedLine();
  if (unreported_ != 0 || queue_.size() + inFlight_ + text.size() > bound_) {
    lose(1, 0);
    return;
  }
  startThread();
  if (!started_) {
    lose(1, 0);
    return;
  }
  queue_.append(text);
  ++queuedMessages_;
  wake_.notify_one();
}

void ConsoleWriter::queueDroppedLine() {
  if (unreported_ == 0) return;
  const std::string line = "otnsim: " + std::to_string(unreported_) + " console messages dropped\n";
  if (queue_.size() + inFlight_ + line.size() > bound_) return;
  startThread();
  if (!started_) return;
  queue_.append(line);
  queuedReported_ += unreported_;
  unreported_ = 0;
  wake_.notify_one();
}

void ConsoleWriter::lose(uint64_t messages, uint64_t reported) {
  dropped_ += messages;
  // A count already queued in a line that was lost with them is said again.
  unreported_ += messages + reported;
}

void ConsoleWriter::startThread() {
  if (started_ || startFailed_) return;
  if (pthread_create(&thread_, nullptr, run, this) != 0) {
    startFailed_ = true;
    return;
  }
  (void)pthread_setname_np(thread_, "otnsim-console");
  started_ = true;
}

void* ConsoleWriter::run(void* self) {
  static_cast<ConsoleWriter*>(self)->serve();
  return nullptr;
}

void ConsoleWriter::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) break;
    std::string chunk;
    chunk.swap(queue_);
    const uint64_t messages = queuedMessages_;
    const uint64_t reported = queuedReported_;
    queuedMessages_ = 0;
    queuedReported_ = 0;
    inFlight_ = chunk.size();
    writing_ = true;
    lock.unlock();
    const bool written = writeAll(fd_, chunk);
    lock.lock();
    writing_ = false;
    inFlight_ = 0;
    broken_ = !written;
    if (written) {
      queueDroppedLine();
    } else {
      lose(messages, reported);
    }
    if (idle()) drained_.notify_all();
  }
}

}  // namespace otnsim
