/*
 * Counts events per thread and adds the threads up on demand. Each count function finds the
 * calling thread's block, made and listed under a mutex on first use, and bumps a counter there
 * without a lock. processStats takes the same mutex to walk the list, so it holds up a thread's
 * first count but not the later ones.
 */
#include "state/process_stats.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace otnsim {
namespace {

// Written by its own thread only, with relaxed loads and stores (plain moves
// on the targets we build for); read by processStats from any thread.
struct alignas(64) ThreadBlock {
  // The block's 64-byte alignment keeps two threads' counters off a shared cache line on machines
  // with lines of that size.
  std::atomic<uint64_t> datagrams{0};
  std::atomic<uint64_t> requests[kRequestKinds] = {};
  std::atomic<uint64_t> responses[kCountedStatuses] = {};
  std::atomic<uint64_t> mutedAnswers{0};
  std::atomic<uint64_t> drops[kDropCauses] = {};
  std::atomic<uint64_t> latencyBuckets[kLatencyBuckets] = {};
  std::atomic<uint64_t> latencyCount{0};
  std::atomic<uint64_t> latencySumNs{0};
  std::atomic<uint64_t> notificationsSent{0};
  std::atomic<uint64_t> notificationsDropped{0};
};

// Every block ever made. Blocks are never freed: a thread's counts outlive
// the thread, and the list outlives the static destructors.
std::mutex blocksMutex;
std::vector<ThreadBlock*>& blocks() {
  static auto* all = new std::vector<ThreadBlock*>;
  return *all;
}

thread_local ThreadBlock* mine = nullptr;

// The mutex guards only the list, so a thread takes it once; after that `mine` leads straight to
// the block.
ThreadBlock& block() {
  if (mine != nullptr) return *mine;
  mine = new ThreadBlock;
  std::lock_guard lock(blocksMutex);
  blocks().push_back(mine);
  return *mine;
}

// A separate load and store, not an atomic add: this loses no counts only because a single thread
// writes each counter.
void bump(std::atomic<uint64_t>& counter, uint64_t by = 1) {
  counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

uint64_t read(const std::atomic<uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

}  // namespace

void countDatagram() {
  bump(block().datagrams);
}

void countRequest(RequestKind kind) {
  bump(block().requests[static_cast<int>(kind)]);
}

void countResponse(int32_t errorStatus) {
  // Statuses 0 to 18 have their own slots; anything else, such as -1 or 25, shares slot 19.
  const int slot =
      errorStatus >= 0 && errorStatus < kCountedStatuses - 1 ? errorStatus : kCountedStatuses - 1;
  bump(block().responses[slot]);
}

void countMutedAnswer() {
  bump(block().mutedAnswers);
}

void countDrop(DropCause cause) {
  bump(block().drops[static_cast<int>(cause)]);
}

void countLatency(int64_t nanoseconds) {
  // Without this, the cast to unsigned below would add a huge number to the sum.
  if (nanoseconds < 0) nanoseconds = 0;
  ThreadBlock& counts = block();
  // Upper bounds are inclusive: 1,000 ns falls in bucket 0 and 1,001 ns in bucket 1. Anything
  // above the last bound stops at the last bucket, before the bounds array is read past its end.
  int bucket = 0;
  while (bucket < kLatencyBuckets - 1 && nanoseconds > kLatencyBoundsNs[bucket]) ++bucket;
  bump(counts.latencyBuckets[bucket]);
  bump(counts.latencyCount);
  bump(counts.latencySumNs, static_cast<uint64_t>(nanoseconds));
}

void countNotificationSent() {
  bump(block().notificationsSent);
}

void countNotificationDropped() {
  bump(block().notificationsDropped);
}

ProcessStats processStats() {
  ProcessStats sum;
  // Keeps the list from growing during the walk, but does not stop the counters: a latency's
  // bucket may be seen before its count or sum.
  std::lock_guard lock(blocksMutex);
  for (const ThreadBlock* counts : blocks()) {
    sum.datagrams += read(counts->datagrams);
    for (int i = 0; i < kRequestKinds; ++i) sum.requests[i] += read(counts->requests[i]);
    for (int i = 0; i < kCountedStatuses; ++i) sum.responses[i] += read(counts->responses[i]);
    sum.mutedAnswers += read(counts->mutedAnswers);
    for (int i = 0; i < kDropCauses; ++i) sum.drops[i] += read(counts->drops[i]);
    for (int i = 0; i < kLatencyBuckets; ++i) {
      sum.latencyBuckets[i] += read(counts->latencyBuckets[i]);
    }
    sum.latencyCount += read(counts->latencyCount);
    sum.latencySumNs += read(counts->latencySumNs);
    sum.notificationsSent += read(counts->notificationsSent);
    sum.notificationsDropped += read(counts->notificationsDropped);
  }
  return sum;
}

}  // namespace otnsim
