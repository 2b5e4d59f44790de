// The worker threads of the request loops.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace otnsim {

inline constexpr uint32_t kMaxThreads = 256;

// The number of workers that the `threads` setting asks for: `threads`
// itself, or for 0 one per processor this process may run on; 1 to
// kMaxThreads.
uint32_t workerCount(uint32_t threads);

// Threads for the workers 1 .. count - 1 of a loop; worker 0 is the thread
// that starts them. Each waits until release(), then runs work(index), which
// never returns. The object must live for as long as the process.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Returns 0, or -1 after printing one line on standard error when not
  // every thread could be had (those that were are ended again).
  int start(uint32_t count, std::function<void(uint32_t)> work);

  // Lets the workers run.
  void release();

 private:
  struct Start {
    WorkerThreads* owner;
    uint32_t index;
  };
  static void* run(void* start);
  // Waits for release(); false when the start was abandoned.
  bool waitForRelease();

  std::function<void(uint32_t)> work_;
  std::vector<Start> starts_;
  std::vector<pthread_t> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool abandoned_ = false;
};

}  // namespace otnsim
