/*
 * Picks the number of worker threads and holds the started ones at a gate until the caller decides
 * their fate. start() creates them waiting, then release() lets them into the work function, while
 * a failed creation sends them home without running it. The flags behind the gate are guarded by
 * mutex_.
 */
#include "agent/workers.h"

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace otnsim {

uint32_t workerCount(uint32_t threads) {
  if (threads == 0) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int processors = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = CPU_COUNT(&allowed);
    // Used when the affinity call fails; it may itself return 0, which becomes one thread.
    if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
    threads = processors > 0 ? static_cast<uint32_t>(processors) : 1;
  }
  return threads < kMaxThreads ? threads : kMaxThreads;
}

int WorkerThreads::start(uint32_t count, std::function<void(uint32_t)> work) {
  work_ = std::move(work);
  // Reserved first: each thread keeps a pointer to its entry.
  starts_.reserve(count);
  threads_.reserve(count);
  // Counts from 1 because index 0 gets no thread here: a count of 4 starts three.
  for (uint32_t index = 1; index < count; ++index) {
    starts_.push_back({this, index});
    pthread_t thread;
    const int error = pthread_create(&thread, nullptr, run, &starts_.back());
    if (error == 0) {
      // Named for profilers and debuggers; the name is only a label.
      char name[16];
      std::snprintf(name, sizeof name, "otnsim-%hu", static_cast<uint16_t>(index));
      (void)pthread_setname_np(thread, name);
      threads_.push_back(thread);
      continue;
    }
    std::fprintf(stderr, "otnsim: cannot start %u threads: %s\n", count, std::strerror(error));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_ = true;
    }
    changed_.notify_all();
    // Joined with mutex_ released, since each waiting thread must take it again to wake and leave.
    for (pthread_t started : threads_) (void)pthread_join(started, nullptr);
    threads_.clear();
    return -1;
  }
  return 0;
}

void WorkerThreads::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool WorkerThreads::waitForRelease() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a thread arriving after the notification does not
  // wait for ever.
  changed_.wait(lock, [this] { return released_ || abandoned_; });
  return !abandoned_;
}

void* WorkerThreads::run(void* start) {
  const Start& self = *static_cast<const Start*>(start);
  if (self.owner->waitForRelease()) self.owner->work_(self.index);
  return nullptr;
}

}  // namespace otnsim
