/*
 * Exercises the flight recorder from its ring of bytes up to the recorder that spreads datagrams
 * over shards. The ring tests append entries whose bytes can be recomputed from their serial, so a
 * damaged or misplaced entry shows after wrapping. The recorder tests write from one or several
 * threads, then read back through a filter and a summary. The recorder takes its bytes from the
 * shared memory budget, so the fixture resets that budget around each test. The last part checks
 * the time that a batch of datagrams shares.
 */
#include "state/flight_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace otnsim {
namespace {

// The datagram of entry `serial`: its serial in the first bytes, then a
// pattern, `length` bytes in all.
std::vector<uint8_t> payload(uint32_t serial, int32_t length) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    // The serial goes in low byte first: serial 258 gives 2, 1, 0, 0. Later bytes are serial + i
    // cut to 8 bits, so neighbouring entries differ in their pattern too.
    bytes[i] = i < 4 ? static_cast<uint8_t>(serial >> (8 * i)) : static_cast<uint8_t>(serial + i);
  }
  return bytes;
}

TEST(RecordRingTest, KeepsTheNewestEntriesInOrderWithinItsBytesAsItWraps) {
  constexpr uint64_t kCapacity = 4096;
  RecordRing ring(kCapacity);
  // A fixed seed repeats the same lengths on each run, so a failure comes back at the same serial.
  std::mt19937 random(7);
  std::vector<int32_t> lengths;  // of every entry appended
  const int32_t kLongest = 700;
  for (uint32_t serial = 0; serial < 2000; ++serial) {
    // Lengths run from 4 to 699: at least 4 so that the whole serial fits, and varied so that the
    // wrap falls at different places in the ring.
    const auto length = static_cast<int32_t>(4 + random() % (kLongest - 4));
    const std::vector<uint8_t> bytes = payload(serial, length);
    RecordHeader header;
    // The time doubles as the serial, which lets the visitor below look up the expected length and
    // bytes. The direction keeps its default, which is counted as kRequest further down.
    header.timeUs = serial;
    ring.append(header, bytes.data(), length);
    lengths.push_back(length);

    // What it holds is the newest entries, oldest first, intact.
    std::vector<uint32_t> kept;
    uint64_t bytesKept = 0;
    // An ASSERT that fails inside this lambda leaves only that one call, and the checks after
    // forEach still run.
    ring.forEach([&](const RecordHeader& held, const uint8_t* data) {
      const auto heldSerial = static_cast<uint32_t>(held.timeUs);
      ASSERT_EQ(held.length, lengths[heldSerial]);
      const std::vector<uint8_t> want = payload(heldSerial, held.length);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), data)) << "entry " << heldSerial;
      kept.push_back(heldSerial);
      bytesKept += RecordRing::entrySize(held.length);
    });
    ASSERT_FALSE(kept.empty());
    ASSERT_EQ(kept.back(), serial);
    // Serials without a gap, ending at the newest, mean that eviction takes from the old end only.
    for (size_t i = 1; i < kept.size(); ++i) ASSERT_EQ(kept[i], kept[i - 1] + 1);
    ASSERT_EQ(ring.entries(), kept.size());
    ASSERT_EQ(ring.entries(RecordDirection::kRequest), kept.size());
    ASSERT_EQ(ring.oldestUs(), int64_t{kept.front()});
    ASSERT_EQ(ring.newestUs(), int64_t{serial});
    // used() is the sum of the entry sizes alone, so room left unused where the ring wraps doesn't
    // count in it.
    ASSERT_EQ(ring.used(), bytesKept);
    ASSERT_LE(bytesKept, kCapacity);
    // Nothing is refused here, as the longest entry is far below 4096 bytes, so each append is
    // either still held or evicted.
    ASSERT_EQ(ring.evicted() + ring.entries(), serial + 1u);
    // No more is lost than the room of one entry at the end and one being
    // made at the beginning.
    if (ring.evicted() > 0) {
      ASSERT_GT(bytesKept + 2 * RecordRing::entrySize(kLongest), kCapacity);
    }
  }
  // About a dozen entries of average length fit in 4096 bytes, so 2000 appends go round the ring
  // many times.
  EXPECT_GT(ring.evicted(), 1000u);
}

TEST(RecordRingTest, RefusesAnEntryLargerThanItselfAndClearsToEmpty) {
  // Room for exactly one entry of 100 bytes: the second of that length must evict the first, while
  // one of 110 bytes can't fit even in an empty ring.
  RecordRing ring(RecordRing::entrySize(100));
  const std::vector<uint8_t> bytes = payload(1, 110);
  ring.append({}, bytes.data(), 100);
  // The refusal comes before any eviction: the entry already held stays, and only refused() moves.
  ring.append({}, bytes.data(), 110);
  EXPECT_EQ(ring.entries(), 1u);
  EXPECT_EQ(ring.refused(), 1u);
  ring.append({}, bytes.data(), 100);
  EXPECT_EQ(ring.entries(), 1u);
  EXPECT_EQ(ring.evicted(), 1u);
  // Clearing also sets the evicted and refused counts back to zero, not just the contents.
  ring.clear();
  EXPECT_EQ(ring.entries() + ring.used() + ring.evicted() + ring.refused(), 0u);
  int visited = 0;
  ring.forEach([&](const RecordHeader&, const uint8_t*) { ++visited; });
  EXPECT_EQ(visited, 0);
}

class FlightRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { memoryBudget().reset(); }
  void TearDown() override {
    // Starting with zero bytes succeeds and gives the recorder's memory back. It has to come
    // before the reset below, which would hide bytes still reserved.
    EXPECT_TRUE(recorder_.start(0, 1));
    EXPECT_EQ(memoryBudget().used(MemoryUse::kRecorder), 0u);
    memoryBudget().reset();
  }

  void record(int64_t timeUs, uint32_t element, RecordDirection direction) {
    // The one byte of payload is the low 8 bits of the element number, so a reader can check that
    // bytes and header belong together.
    const uint8_t byte = static_cast<uint8_t>(element);
    recorder_.record(timeUs, direction, element, IpAddress(), 161, IpAddress(), 40000, &byte, 1);
  }

  FlightRecorder recorder_;
};

TEST_F(FlightRecorderTest, ReadsEveryThreadsEntriesInTimeOrderThroughItsFilter) {
  ASSERT_TRUE(recorder_.start(4 * FlightRecorder::kMinShardBytes, 4));
  EXPECT_EQ(memoryBudget().used(MemoryUse::kRecorder), 4 * FlightRecorder::kMinShardBytes);
  // Four threads, four shards: thread t records times t, t + 4, ... for
  // element t + 1, so only a merge puts them in order.
  std::vector<std::thread> threads;
  // Thread t writes 50 times, up to 4 * 49 + t, so the four together cover 0 to 199 once each with
  // no ties, and the merged order has a single right answer.
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int64_t k = 0; k < 50; ++k) record(4 * k + t, t + 1, RecordDirection::kRequest);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const RecorderSummary summary = recorder_.summary();
  EXPECT_EQ(summary.shards, 4u);
  EXPECT_EQ(summary.entries, 200u);
  EXPECT_EQ(summary.oldestUs, 0);
  EXPECT_EQ(summary.newestUs, 199);

  struct Case {
    RecordFilter filter;
    std::vector<int64_t> times;  // expected, in order
  };
  // Elements 2 and 3 are threads 1 and 2, with times 1, 5, 9, 13 and 2, 6, 10, 14; the limit of 12
  // cuts both after the third. The second case shows that sinceUs itself is included, and the
  // third that a range of elements without entries reads as empty.
  const Case cases[] = {
      {{.firstElement = 2, .lastElement = 3, .sinceUs = 0, .untilUs = 12}, {1, 2, 5, 6, 9, 10}},
      {{.firstElement = 1, .lastElement = 4, .sinceUs = 195, .untilUs = INT64_MAX},
       {195, 196, 197, 198, 199}},
      {{.firstElement = 5, .lastElement = 9, .sinceUs = INT64_MIN, .untilUs = INT64_MAX}, {}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> got;
    for (const RecordedDatagram& datagram : recorder_.read(c.filter)) {
      got.push_back(datagram.header.timeUs);
      EXPECT_EQ(datagram.bytes,
                std::vector<uint8_t>{static_cast<uint8_t>(datagram.header.element)});
    }
    EXPECT_EQ(got, c.times);
  }
  // A default filter lets everything through, so the index in the result equals the time.
  const std::vector<RecordedDatagram> all = recorder_.read({});
  ASSERT_EQ(all.size(), 200u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].header.timeUs, int64_t(i));

  recorder_.clear();
  EXPECT_EQ(recorder_.summary().entries, 0u);
  EXPECT_TRUE(recorder_.read({}).empty());
}

TEST_F(FlightRecorderTest, CountsByDirectionAndTakesFewerShardsThanTooSmallOnes) {
  // 64 shards are asked for, but the bytes are enough for two of the smallest size, so the
  // recorder makes two and keeps the full size.
  ASSERT_TRUE(recorder_.start(FlightRecorder::kMinShardBytes * 2, 64));
  record(10, 1, RecordDirection::kRequest);
  record(11, 1, RecordDirection::kResponse);
  record(12, 2, RecordDirection::kNotification);
  record(13, 2, RecordDirection::kResponse);
  const RecorderSummary summary = recorder_.summary();
  EXPECT_EQ(summary.shards, 2u);
  EXPECT_EQ(summary.size, FlightRecorder::kMinShardBytes * 2);
  EXPECT_EQ(summary.byDirection[static_cast<int>(RecordDirection::kRequest)], 1u);
  EXPECT_EQ(summary.byDirection[static_cast<int>(RecordDirection::kResponse)], 2u);
  EXPECT_EQ(summary.byDirection[static_cast<int>(RecordDirection::kNotification)], 1u);
}

// A thread notes its shard once; a restart makes new shards, which it must
// find, not the freed ones (AddressSanitizer tells).
TEST_F(FlightRecorderTest, AThreadFindsItsShardAgainAfterARestart) {
  // The shard count goes up and then down, so a shard remembered from an earlier round can't stand
  // in for one of this round. Both records must land in the new shards for the count to be 2.
  for (uint32_t shards : {1u, 3u, 2u}) {
    ASSERT_TRUE(recorder_.start(shards * FlightRecorder::kMinShardBytes, shards));
    record(1, 1, RecordDirection::kRequest);
    record(2, 1, RecordDirection::kResponse);
    EXPECT_EQ(recorder_.summary().entries, 2u);
    ASSERT_TRUE(recorder_.start(0, 1));
  }
  // Another recorder's shards are its own too.
  FlightRecorder other;
  ASSERT_TRUE(recorder_.start(FlightRecorder::kMinShardBytes, 1));
  ASSERT_TRUE(other.start(FlightRecorder::kMinShardBytes, 1));
  const uint8_t byte = 0;
  // The same thread now switches between two recorders. A remembered shard has to be tied to its
  // recorder, or these entries would be counted in the wrong one.
  other.record(3, RecordDirection::kRequest, 2, IpAddress(), 161, IpAddress(), 40000, &byte, 1);
  record(4, 1, RecordDirection::kRequest);
  record(5, 1, RecordDirection::kRequest);
  EXPECT_EQ(recorder_.summary().entries, 2u);
  EXPECT_EQ(other.summary().entries, 1u);
  // Gives back the second recorder's bytes, since TearDown expects the recorder's use of the
  // shared budget to be zero.
  EXPECT_TRUE(other.start(0, 1));
}

// Within a RecordingBatch the clock is read once, at the first datagram.
TEST(RecordingBatchTest, GivesOneTimeWithinAndTheClocksOutside) {
  const int64_t before = wallClockMicroseconds();
  int64_t batchUs = 0;
  {
    RecordingBatch batch;
    // Sleeping before the first reading tells a clock read at the first datagram from one read
    // when the batch is made: only the former is at least 2000 us after `before`.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    batchUs = recordingTimeUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(recordingTimeUs(), batchUs);
  }
  EXPECT_GE(batchUs, before + 2000);
  EXPECT_GE(recordingTimeUs(), batchUs + 2000);
  // A new batch reads the clock afresh and doesn't take over the time of the batch that ended.
  RecordingBatch next;
  EXPECT_GE(recordingTimeUs(), batchUs + 2000);
}

TEST_F(FlightRecorderTest, DoesNotStartWhenTheBudgetRefusesItsBytes) {
  // The limit is 1 MiB and the recorder asks for 2 MiB. After the refusal it stays off, and
  // record() then does nothing, so callers needn't check first.
  memoryBudget().setLimit(1024 * 1024);
  EXPECT_FALSE(recorder_.start(2 * 1024 * 1024, 1));
  EXPECT_FALSE(recorder_.on());
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kRecorder), 1u);
  record(1, 1, RecordDirection::kRequest);
  EXPECT_EQ(recorder_.summary().entries, 0u);
}

}  // namespace
}  // namespace otnsim
