/*
 * Tests how an element keeps track of the managers that poll it. requestKindOf() sorts a raw
 * datagram by its PDU tag, and notePoller() files each request in a record under
 * ElementState::pollers, while pollerRecordsKept counts records across the whole process. That
 * counter is shared between tests, so the ones that add records drop the element's pollers before
 * they end. The last test goes through recordExchange(), which writes to flightRecorder and notes
 * the poller, and compares the times that both hold.
 */
#include "agent/pollers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace otnsim {
namespace {

// A v2c message with community "public" around a PDU of tag `pdu` whose
// content is `content`.
std::vector<uint8_t> message(uint8_t pdu, std::vector<uint8_t> content) {
  // Version, community and PDU header take 13 bytes before the content. Each length is one byte,
  // which BER reads as a plain length only up to 127, so the content may have at most 114 bytes.
  // The 11 bytes used in the first test give a body of 24 and a datagram of 26.
  std::vector<uint8_t> body = {0x02,
                               0x01,
                               0x01,
                               0x04,
                               0x06,
                               'p',
                               'u',
                               'b',
                               'l',
                               'i',
                               'c',
                               pdu,
                               static_cast<uint8_t>(content.size())};
  body.insert(body.end(), content.begin(), content.end());
  std::vector<uint8_t> out = {0x30, static_cast<uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(PollersTest, TellsTheKindOfRequestByItsPdu) {
  // Request id 1, two zero integers and an empty binding list. Every PDU row shares this content,
  // so the tag alone decides the kind.
  const std::vector<uint8_t> empty = {0x02, 0x01, 0x01, 0x02, 0x01, 0x00,
                                      0x02, 0x01, 0x00, 0x30, 0x00};
  struct Case {
    std::vector<uint8_t> datagram;
    RequestKind kind;
  };
  // The last four rows stop the parse at different depths, down to a first tag that isn't a
  // sequence and a datagram of no bytes.
  const Case cases[] = {
      {message(0xA0, empty), RequestKind::kGet},
      {message(0xA1, empty), RequestKind::kGetNext},
      {message(0xA5, empty), RequestKind::kGetBulk},
      {message(0xA3, empty), RequestKind::kSet},
      {message(0xA2, empty), RequestKind::kOther},            // a response
      {message(0xA7, empty), RequestKind::kOther},            // a trap
      {{0x30, 0x03, 0x02, 0x01, 0x01}, RequestKind::kOther},  // ends before the PDU
      {{0x30, 0x7F, 0x02}, RequestKind::kOther},              // longer than it is
      {{0x04, 0x00}, RequestKind::kOther},
      {{}, RequestKind::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(requestKindOf(c.datagram.data(), static_cast<int32_t>(c.datagram.size())), c.kind)
        << testing::PrintToString(c.datagram);
  }
}

TEST(PollersTest, KeepsEachManagersRequestsAndIntervals) {
  ElementState element;
  const IpAddress manager = htonl(0x7F000001);
  // 10 s, then 30 s, then 20 s between requests.
  notePoller(&element, manager, 4000, RequestKind::kGet, 1'000'000);
  notePoller(&element, manager, 4000, RequestKind::kGetNext, 11'000'000);
  // Another port on the same address is another manager. This request falls inside port 4000's gap
  // from 11 s to 41 s and must not shorten it.
  notePoller(&element, manager, 4001, RequestKind::kSet, 20'000'000);
  notePoller(&element, manager, 4000, RequestKind::kGetNext, 41'000'000);
  notePoller(&element, manager, 4000, RequestKind::kGetBulk, 61'000'000);
  ASSERT_NE(element.pollers, nullptr);
  ASSERT_EQ(element.pollers->managers.size(), 2u);
  const PollerRecord& first = element.pollers->managers[0];
  EXPECT_EQ(first.port, 4000);
  EXPECT_EQ(first.total, 4u);
  EXPECT_EQ(first.requests[static_cast<int>(RequestKind::kGet)], 1u);
  EXPECT_EQ(first.requests[static_cast<int>(RequestKind::kGetNext)], 2u);
  EXPECT_EQ(first.requests[static_cast<int>(RequestKind::kGetBulk)], 1u);
  EXPECT_EQ(first.firstUs, 1'000'000);
  EXPECT_EQ(first.lastUs, 61'000'000);
  // The longest interval is neither the first nor the last, so a record that kept either of those
  // would fail here.
  EXPECT_EQ(first.largestIntervalUs, 30'000'000);
  const PollerRecord& second = element.pollers->managers[1];
  EXPECT_EQ(second.total, 1u);
  EXPECT_EQ(second.largestIntervalUs, 0);
  // Freeing the records has to give them back to the process-wide count.
  element.pollers.reset();
  EXPECT_EQ(pollerRecordsKept.load(), 0u);
}

TEST(PollersTest, AFullElementForgetsItsLeastRecentManagerAndAFullProcessKeepsNoNewOne) {
  ElementState element;
  const IpAddress manager = htonl(0x7F000001);
  for (uint16_t k = 0; k < kMaxPollersPerElement; ++k) {
    // Port 1000 is heard from last of all, port 1001 longest ago.
    const int64_t timeUs = k == 0 ? 500 : k;
    // Times run 500, 1, 2, 3 and so on, so order of arrival and order of last contact differ: port
    // 1000 came first yet is the most recent. This needs kMaxPollersPerElement to be at most 500.
    notePoller(&element, manager, static_cast<uint16_t>(1000 + k), RequestKind::kGet, timeUs);
  }
  notePoller(&element, manager, 2000, RequestKind::kGet, 600);
  ASSERT_EQ(element.pollers->managers.size(), kMaxPollersPerElement);
  EXPECT_EQ(element.pollers->replaced, 1u);
  std::vector<uint16_t> ports;
  for (const PollerRecord& record : element.pollers->managers) ports.push_back(record.port);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), 1001), 0);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), 1000), 1);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), 2000), 1);
  // The newcomer's record starts afresh in the place it took.
  for (const PollerRecord& record : element.pollers->managers) {
    if (record.port != 2000) continue;
    EXPECT_EQ(record.total, 1u);
    EXPECT_EQ(record.requests[static_cast<int>(RequestKind::kGet)], 1u);
    EXPECT_EQ(record.firstUs, 600);
    EXPECT_EQ(record.lastUs, 600);
    EXPECT_EQ(record.largestIntervalUs, 0);
  }
  // The replacement took over a record already counted, so the total doesn't grow.
  EXPECT_EQ(pollerRecordsKept.load(), kMaxPollersPerElement);

  // With the process's records all taken, an element with none keeps none.
  const uint64_t kept = pollerRecordsKept.exchange(kMaxPollers);
  ElementState other;
  notePoller(&other, manager, 3000, RequestKind::kGet, 1);
  // The same manager again: `untracked` counts requests, not distinct managers, so it reaches 2.
  notePoller(&other, manager, 3000, RequestKind::kGet, 2);
  EXPECT_TRUE(other.pollers->managers.empty());
  EXPECT_EQ(other.pollers->untracked, 2u);
  EXPECT_EQ(pollerRecordsKept.load(), kMaxPollers);
  // Put back before the reset, which takes this element's records off the counter.
  pollerRecordsKept.store(kept);
  element.pollers.reset();
  EXPECT_EQ(pollerRecordsKept.load(), 0u);
}

// A worker records a batch at one reading of the clock: its exchanges and a
// notification sent while it serves them share the time, in the order they
// came; the poller is noted at it too. Past the batch each takes its own.
TEST(PollersTest, TheExchangesOfOneBatchAreRecordedAtOneTime) {
  memoryBudget().reset();
  ASSERT_TRUE(flightRecorder.start(FlightRecorder::kMinShardBytes, 1));
  ElementState element;
  element.number = 7;
  const std::vector<uint8_t> request = message(0xA0, {0x02, 0x01, 0x01});
  const std::vector<uint8_t> response = message(0xA2, {0x02, 0x01, 0x01});
  sockaddr_in sender = {};
  sender.sin_family = AF_INET;
  sender.sin_addr.s_addr = htonl(0x7F000001);
  sender.sin_port = htons(4000);
  auto exchange = [&] {
    recordExchange(&element, SocketAddress(sender), request.data(),
                   static_cast<int32_t>(request.size()), response.data(),
                   static_cast<int32_t>(response.size()), 1, 0);
  };
  const int64_t before = wallClockMicroseconds();
  {
    RecordingBatch batch;
    exchange();
    // Without a pause, separate clock readings could fall on the same microsecond and the equality
    // checks below would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint8_t trap = 0xA7;
    flightRecorder.record(recordingTimeUs(), RecordDirection::kNotification, 7, IpAddress(), 161,
                          IpAddress(), 162, &trap, 1);
    exchange();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  exchange();
  const std::vector<RecordedDatagram> recorded = flightRecorder.read({});
  // An exchange is two datagrams, so the batch holds 2 + 1 + 2 = 5 and the exchange after it adds
  // indexes 5 and 6.
  ASSERT_EQ(recorded.size(), 7u);
  const int64_t batchUs = recorded[0].header.timeUs;
  EXPECT_GE(batchUs, before);
  const RecordDirection order[] = {RecordDirection::kRequest, RecordDirection::kResponse,
                                   RecordDirection::kNotification, RecordDirection::kRequest,
                                   RecordDirection::kResponse};
  for (size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(recorded[i].header.timeUs, batchUs) << i;
    EXPECT_EQ(recorded[i].header.direction, order[i]) << i;
  }
  EXPECT_GE(recorded[5].header.timeUs, batchUs + 2000);
  EXPECT_EQ(element.pollers->managers[0].lastUs, recorded[5].header.timeUs);
  // The batch's two requests are 0 us apart, so this interval comes from the request after the
  // batch.
  EXPECT_GE(element.pollers->managers[0].largestIntervalUs, 2000);
  element.pollers.reset();
  EXPECT_TRUE(flightRecorder.start(0, 1));
  memoryBudget().reset();
}

}  // namespace
}  // namespace otnsim
