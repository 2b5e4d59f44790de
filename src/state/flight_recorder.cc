#include "state/flight_recorder.h"

#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "state/element.h"

namespace otnsim {

static_assert(sizeof(RecordHeader) == 56 && sizeof(RecordHeader) % 8 == 0);

namespace {
// How far past an entry append() asks for the ring's lines: about ten
// exchanges of small datagrams, time enough for the memory to answer.
constexpr uint64_t kPrefetchAhead = 2048;
}  // namespace

FlightRecorder flightRecorder;

const char* recordDirectionName(RecordDirection direction) {
  switch (direction) {
    case RecordDirection::kRequest:
      return "request";
    case RecordDirection::kResponse:
      return "response";
    case RecordDirection::kNotification:
      return "notification";
  }
  return "unknown";
}

int64_t wallClockMicroseconds() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

namespace {
// This thread's RecordingBatch: whether one is open, and its time (0 until
// its first datagram).
thread_local bool inBatch = false;
thread_local int64_t batchUs = 0;
// Every start() of any recorder takes the next.
std::atomic<uint64_t> lastGeneration{0};
}  // namespace

RecordingBatch::RecordingBatch() {
  inBatch = true;
  batchUs = 0;
}

RecordingBatch::~RecordingBatch() {
  inBatch = false;
}

int64_t recordingTimeUs() {
  if (!inBatch) return wallClockMicroseconds();
  if (batchUs == 0) batchUs = wallClockMicroseconds();
  return batchUs;
}

void recordNotification(int socketFd, const ElementState& element, const IpAddress& peer,
                        uint16_t peerPort, const uint8_t* data, int32_t length) {
  sockaddr_storage bound = {};
  socklen_t boundLength = sizeof bound;
  IpAddress local;
  uint16_t localPort = 0;
  if (getsockname(socketFd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0 ||
      !fromSockaddr(bound, &local, &localPort)) {
    local = element.address;
  }
  if (local.isWildcard() && element.address.isV4() == peer.isV4()) local = element.address;
  flightRecorder.record(recordingTimeUs(), RecordDirection::kNotification, element.number, local,
                        localPort, peer, peerPort, data, length);
}

// Zeroed here, so that every page of the ring is the process's before the
// first datagram: a worker filling it for the first time then takes no
// page fault for each 4 KiB it writes.
RecordRing::RecordRing(uint64_t capacity)
    : capacity_(capacity / 8 * 8), buffer_(new uint64_t[capacity_ / 8]()) {}

uint64_t RecordRing::entrySize(int32_t length) {
  const uint64_t bytes = sizeof(RecordHeader) + static_cast<uint64_t>(length < 0 ? 0 : length);
  return (bytes + 7) / 8 * 8;
}

void RecordRing::clear() {
  head_ = tail_ = wrapAt_ = 0;
  wrapped_ = false;
  count_ = used_ = evicted_ = refused_ = 0;
  for (uint64_t& count : byDirection_) count = 0;
  newestUs_ = 0;
}

void RecordRing::dropOldest() {
  const RecordHeader& oldest = headerAt(head_);
  const uint32_t size = oldest.size;
  --byDirection_[static_cast<size_t>(oldest.direction)];
  head_ += size;
  used_ -= size;
  --count_;
  ++evicted_;
  if (wrapped_ && head_ == wrapAt_) {
    head_ = 0;
    wrapped_ = false;
  }
  if (count_ == 0) head_ = tail_ = 0, wrapped_ = false;
}

uint8_t* RecordRing::makeRoom(uint64_t size) {
  while (true) {
    if (!wrapped_) {
      if (capacity_ - tail_ >= size) break;
      // No room before the end: go on from the beginning, where the oldest
      // entries give way.
      wrapAt_ = tail_;
      tail_ = 0;
      wrapped_ = true;
      continue;
    }
    if (head_ - tail_ >= size) break;
    dropOldest();
  }
  return bytes() + tail_;
}

void RecordRing::append(const RecordHeader& header, const uint8_t* data, int32_t length) {
  if (length < 0 || length > UINT16_MAX) length = 0;
  const uint64_t size = entrySize(length);
  if (size > capacity_) {
    ++refused_;
    return;
  }
  uint8_t* at = makeRoom(size);
  // Straight into the ring, the two fields set here over the copy: a copy
  // patched on the stack first would be read back before its own stores
  // had settled.
  const auto entrySize = static_cast<uint32_t>(size);
  const auto entryLength = static_cast<uint16_t>(length);
  std::memcpy(at, &header, sizeof header);
  std::memcpy(at + offsetof(RecordHeader, size), &entrySize, sizeof entrySize);
  std::memcpy(at + offsetof(RecordHeader, length), &entryLength, sizeof entryLength);
  if (length > 0) std::memcpy(at + sizeof header, data, static_cast<size_t>(length));
  // The lines as far on as this entry is long, some entries ahead: where
  // the next entries go and, once the ring has wrapped, the oldest entries'
  // headers that give way to them.
  const uint64_t ahead = tail_ + size + kPrefetchAhead;
  for (uint64_t line = 0; line < size && ahead + line < capacity_; line += 64) {
    __builtin_prefetch(bytes() + ahead + line, 1);
  }
  tail_ += size;
  used_ += size;
  newestUs_ = count_ == 0 ? header.timeUs : std::max(newestUs_, header.timeUs);
  ++count_;
  ++byDirection_[static_cast<size_t>(header.direction)];
}

bool FlightRecorder::start(uint64_t bytes, uint32_t shards) {
  on_.store(false, std::memory_order_relaxed);
  shards_.clear();
  memory_.reset();
  if (bytes == 0) return true;
  MemoryReservation memory = MemoryReservation::tryReserve(MemoryUse::kRecorder, bytes);
  if (!memory.ok()) return false;
  const uint64_t fit = std::max<uint64_t>(1, bytes / kMinShardBytes);
  const auto count = static_cast<uint32_t>(std::clamp<uint64_t>(shards, 1, fit));
  for (uint32_t i = 0; i < count; ++i) shards_.push_back(std::make_unique<Shard>(bytes / count));
  generation_ = lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
  memory_ = std::move(memory);
  on_.store(true, std::memory_order_relaxed);
  return true;
}

FlightRecorder::Shard& FlightRecorder::ownShard() {
  // A thread keeps the shard it first took, so its entries stay in the
  // order it recorded them.
  thread_local uint32_t taken = UINT32_MAX;
  // The shard itself, noted with the generation of the shards it is one
  // of: the request path then does no division.
  thread_local uint64_t noted = 0;
  thread_local Shard* shard = nullptr;
  if (noted != generation_) {
    if (taken == UINT32_MAX) taken = nextShard_.fetch_add(1, std::memory_order_relaxed);
    shard = shards_[taken % shards_.size()].get();
    noted = generation_;
  }
  return *shard;
}

void FlightRecorder::record(int64_t timeUs, RecordDirection direction, uint32_t element,
                            const IpAddress& local, uint16_t localPort, const IpAddress& peer,
                            uint16_t peerPort, const uint8_t* data, int32_t length) {
  if (!on()) return;
  RecordHeader header;
  header.timeUs = timeUs;
  header.element = element;
  header.local = local;
  header.peer = peer;
  header.localPort = localPort;
  header.peerPort = peerPort;
  header.direction = direction;
  Shard& shard = ownShard();
  std::lock_guard lock(shard.lock);
  shard.ring.append(header, data, length);
}

void FlightRecorder::recordExchange(int64_t timeUs, uint32_t element, const IpAddress& local,
                                    uint16_t localPort, const IpAddress& peer, uint16_t peerPort,
                                    const uint8_t* request, int32_t requestLength,
                                    const uint8_t* response, int32_t responseLength, int32_t copies,
                                    int64_t responseUs) {
  if (!on()) return;
  RecordHeader header;
  header.timeUs = timeUs;
  header.element = element;
  header.local = local;
  header.peer = peer;
  header.localPort = localPort;
  header.peerPort = peerPort;
  header.direction = RecordDirection::kRequest;
  Shard& shard = ownShard();
  std::lock_guard lock(shard.lock);
  shard.ring.append(header, request, requestLength);
  if (response == nullptr) return;
  header.timeUs = responseUs;
  header.direction = RecordDirection::kResponse;
  for (int32_t copy = 0; copy < copies; ++copy) {
    shard.ring.append(header, response, responseLength);
  }
}

uint64_t FlightRecorder::bytesToCopy() const {
  // Beside the ring's bytes, each copy has its vector and the allocator's
  // header of its bytes.
  constexpr uint64_t kPerCopy = sizeof(RecordedDatagram) - sizeof(RecordHeader) + 16;
  uint64_t bytes = 0;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard->lock);
    bytes += shard->ring.used() + shard->ring.entries() * kPerCopy;
  }
  return bytes;
}

std::vector<RecordedDatagram> FlightRecorder::read(const RecordFilter& filter) const {
  std::vector<RecordedDatagram> out;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard->lock);
    shard->ring.forEach([&](const RecordHeader& header, const uint8_t* data) {
      if (header.element < filter.firstElement || header.element > filter.lastElement) return;
      if (header.timeUs < filter.sinceUs || header.timeUs > filter.untilUs) return;
      out.push_back({header, std::vector<uint8_t>(data, data + header.length)});
    });
  }
  // Each shard is in time order already; a stable sort keeps a thread's
  // entries of one microsecond in the order they came.
  std::stable_sort(out.begin(), out.end(),
                   [](const RecordedDatagram& a, const RecordedDatagram& b) {
                     return a.header.timeUs < b.header.timeUs;
                   });
  return out;
}

RecorderSummary FlightRecorder::summary() const {
  RecorderSummary summary;
  summary.shards = static_cast<uint32_t>(shards_.size());
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard->lock);
    const RecordRing& ring = shard->ring;
    summary.size += ring.capacity();
    summary.used += ring.used();
    summary.evicted += ring.evicted();
    summary.refused += ring.refused();
    for (int d = 0; d < kRecordDirections; ++d) {
      summary.byDirection[d] += ring.entries(static_cast<RecordDirection>(d));
    }
    if (ring.entries() == 0) continue;
    const bool first = summary.entries == 0;
    summary.oldestUs = first ? ring.oldestUs() : std::min(summary.oldestUs, ring.oldestUs());
    summary.newestUs = first ? ring.newestUs() : std::max(summary.newestUs, ring.newestUs());
    summary.entries += ring.entries();
  }
  return summary;
}

void FlightRecorder::clear() {
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard->lock);
    shard->ring.clear();
  }
}

}  // namespace otnsim
