// The flight recorder: every datagram an element takes in or sends out
// (requests, responses, notifications), with its wall-clock time, the
// element, and both ends' addresses and ports, kept in rings of a fixed
// size. At the bound the oldest entries go, counted.
//
// The bytes are split across shards, one ring each under a lock of its
// own; a thread always records into the same shard, so the workers do not
// meet on one lock. Readers merge the shards and order the entries by time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "state/ip_address.h"
#include "state/memory_budget.h"

namespace otnsim {

// Which way a recorded datagram went.
enum class RecordDirection : uint8_t {
  kRequest,       // in: a manager's datagram to an element
  kResponse,      // out: the element's answer
  kNotification,  // out: a trap or inform the element sent
};
inline constexpr int kRecordDirections = 3;

// The name of `direction` in the summary ("request", "response", "notification").
const char* recordDirectionName(RecordDirection direction);

// What the recorder keeps of one datagram beside its bytes. 56 bytes.
struct RecordHeader {
  int64_t timeUs = 0;  // wall clock, microseconds since 1970
  uint32_t size = 0;   // the entry's bytes in its ring (header, datagram, padding)
  uint32_t element = 0;
  IpAddress local;
  IpAddress peer;
  uint16_t localPort = 0;
  uint16_t peerPort = 0;
  uint16_t length = 0;  // the datagram's bytes
  RecordDirection direction = RecordDirection::kRequest;
  uint8_t unused = 0;
};

// One ring of entries: a header and the datagram's bytes each, laid one
// after another in a buffer of fixed size; an entry that does not fit
// before the buffer's end starts again at its beginning. Not thread-safe.
//
//   | oldest ... newest | free | (entries wrapped: newest ... | free | oldest ...)
class RecordRing {
 public:
  // `capacity` bytes, rounded down to a multiple of 8, all touched now.
  explicit RecordRing(uint64_t capacity);

  // The bytes an entry of a datagram of `length` bytes takes.
  static uint64_t entrySize(int32_t length);

  // Appends the entry, dropping the oldest ones it needs room from (each
  // counted in evicted()). An entry larger than the whole ring is not kept
  // and is counted in refused(). The entry's size and length are set here,
  // whatever `header` says of them.
  void append(const RecordHeader& header, const uint8_t* data, int32_t length);

  // Calls visit(header, data) for each entry, oldest first.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    if (count_ == 0) return;
    uint64_t at = head_;
    const uint64_t end = wrapped_ ? wrapAt_ : tail_;
    for (; at < end; at += headerAt(at).size) visit(headerAt(at), dataAt(at));
    if (!wrapped_) return;
    for (at = 0; at < tail_; at += headerAt(at).size) visit(headerAt(at), dataAt(at));
  }

  void clear();
  uint64_t capacity() const { return capacity_; }
  uint64_t used() const { return used_; }
  uint64_t entries() const { return count_; }
  uint64_t entries(RecordDirection direction) const {
    return byDirection_[static_cast<size_t>(direction)];
  }
  // The time of the oldest entry (the first kept), and the latest time of
  // any entry appended since the last clear (an entry may carry a later
  // time than one after it); 0 when empty.
  int64_t oldestUs() const { return count_ == 0 ? 0 : headerAt(head_).timeUs; }
  int64_t newestUs() const { return count_ == 0 ? 0 : newestUs_; }
  uint64_t evicted() const { return evicted_; }
  uint64_t refused() const { return refused_; }

 private:
  const RecordHeader& headerAt(uint64_t at) const {
    return *reinterpret_cast<const RecordHeader*>(bytes() + at);
  }
  const uint8_t* dataAt(uint64_t at) const { return bytes() + at + sizeof(RecordHeader); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(buffer_.get()); }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(buffer_.get()); }
  void dropOldest();
  // Makes room for an entry of `size` bytes (at most capacity_) and returns
  // where it goes.
  uint8_t* makeRoom(uint64_t size);

  uint64_t capacity_;
  std::unique_ptr<uint64_t[]> buffer_;  // 8-byte aligned for the headers
  uint64_t head_ = 0;                   // the oldest entry
  uint64_t tail_ = 0;                   // where the next goes
  uint64_t wrapAt_ = 0;  // with wrapped_: the end of the entries before tail_ wrapped
  bool wrapped_ = false;
  uint64_t count_ = 0;
  uint64_t used_ = 0;
  uint64_t evicted_ = 0;
  uint64_t refused_ = 0;
  uint64_t byDirection_[kRecordDirections] = {};
  int64_t newestUs_ = 0;
};

// One recorded datagram as a reader gets it: a copy of its header and of
// its bytes.
struct RecordedDatagram {
  RecordHeader header;
  std::vector<uint8_t> bytes;
};

// Which entries a reader wants: elements first..last, times since..until
// (microseconds since 1970, both included).
struct RecordFilter {
  uint32_t firstElement = 0;
  uint32_t lastElement = UINT32_MAX;
  int64_t sinceUs = INT64_MIN;
  int64_t untilUs = INT64_MAX;
};

struct RecorderSummary {
  uint64_t size = 0;  // the bytes the rings hold together
  uint64_t used = 0;
  uint64_t entries = 0;
  uint64_t evicted = 0;  // oldest entries dropped for room
  uint64_t refused = 0;  // datagrams larger than a shard
  int64_t oldestUs = 0;  // as RecordRing's, over all; both 0 when empty
  int64_t newestUs = 0;
  uint64_t byDirection[kRecordDirections] = {};  // of the entries held
  uint32_t shards = 0;
};

class FlightRecorder {
 public:
  // Smaller shards than this are not made: `shards` is lowered to fit.
  static constexpr uint64_t kMinShardBytes = 16 * 1024;

  // Starts recording into `bytes` (split across `shards`), reserved from
  // the memory budget (MemoryUse::kRecorder). 0 bytes stops recording and
  // frees the rings. False, and not recording, when the budget refuses.
  // Call before any thread records, or with none recording.
  [[nodiscard]] bool start(uint64_t bytes, uint32_t shards);

  bool on() const { return on_.load(std::memory_order_relaxed); }

  // Records one datagram, at `timeUs` (wallClockMicroseconds()), into
  // this thread's shard.
  void record(int64_t timeUs, RecordDirection direction, uint32_t element, const IpAddress& local,
              uint16_t localPort, const IpAddress& peer, uint16_t peerPort, const uint8_t* data,
              int32_t length);
  // Records a request at `timeUs` and, with a `response` (nullptr: none),
  // `copies` of it at responseUs, under one holding of the shard's lock.
  void recordExchange(int64_t timeUs, uint32_t element, const IpAddress& local, uint16_t localPort,
                      const IpAddress& peer, uint16_t peerPort, const uint8_t* request,
                      int32_t requestLength, const uint8_t* response, int32_t responseLength,
                      int32_t copies, int64_t responseUs);

  // About what read() of every entry takes: their headers and bytes, and
  // each copy's own overhead.
  uint64_t bytesToCopy() const;
  // Copies the entries `filter` selects, ordered by time.
  std::vector<RecordedDatagram> read(const RecordFilter& filter) const;
  RecorderSummary summary() const;
  // Drops every entry and zeroes the counts.
  void clear();

 private:
  // A cache line of its own each, so that the workers' shards do not share one.
  struct alignas(64) Shard {
    explicit Shard(uint64_t capacity) : ring(capacity) {}
    mutable std::mutex lock;
    RecordRing ring;
  };
  Shard& ownShard();

  std::atomic<bool> on_{false};
  std::vector<std::unique_ptr<Shard>> shards_;
  std::atomic<uint32_t> nextShard_{0};
  // Which start() made shards_, unique over every recorder of the process:
  // a thread's note of its shard is good while it matches.
  uint64_t generation_ = 0;
  MemoryReservation memory_;
};

// The process's recorder.
extern FlightRecorder flightRecorder;

// True when the process's recorder records: one predictable branch for the
// datagram paths.
inline bool recording() {
  return flightRecorder.on();
}

// Microseconds since 1970 by the wall clock.
int64_t wallClockMicroseconds();

// While one lives, every datagram its thread records takes one time: the
// wall clock's at the first of them. A worker opens one around a batch of
// datagrams that came in together, so that the batch reads the clock once;
// the entries of a batch then share their time and keep their order.
// Scopes do not nest: open one where none is open.
class RecordingBatch {
 public:
  RecordingBatch();
  ~RecordingBatch();
  RecordingBatch(const RecordingBatch&) = delete;
  RecordingBatch& operator=(const RecordingBatch&) = delete;
};

// The time to record a datagram of this thread at: the batch's within a
// RecordingBatch, else the wall clock's now.
int64_t recordingTimeUs();

struct ElementState;
// Records a notification `element` has sent on `socketFd` to peer:peerPort,
// now. Its local end is the socket's; where the socket is bound to no
// address, the element's own of that family stands in for it.
void recordNotification(int socketFd, const ElementState& element, const IpAddress& peer,
                        uint16_t peerPort, const uint8_t* data, int32_t length);

}  // namespace otnsim
