// The recorder's routes and the pollers' over the unit fixture's network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/pollers.h"
#include "control_fixture.h"
#include "state/flight_recorder.h"

namespace otnsim::controltest {
namespace {

// The recorder is global and stays on after a test has started it. Starting it with a size of 0
// turns it off, which the conflict test relies on.
class RecorderRoutesTest : public ControlTest {
 protected:
  void TearDown() override {
    EXPECT_TRUE(flightRecorder.start(0, 1));
    ControlTest::TearDown();
  }

  // Records a one-byte request. The port follows the element, 40000 for element 1 and 40002 for
  // element 3, so each element's datagrams have a port of their own.
  void record(int64_t timeUs, uint32_t element) {
    const uint8_t byte = 0x30;
    flightRecorder.record(timeUs, RecordDirection::kRequest, element, htonl(INADDR_LOOPBACK),
                          static_cast<uint16_t>(40000 + element - 1), htonl(INADDR_LOOPBACK), 5000,
                          &byte, 1);
  }

  // How many packets a pcap answer carries.
  static int packets(const std::string& file) {
    int count = 0;
    // A pcap file has a 24-byte header, then for each packet a 16-byte header and the captured
    // bytes. A file with no packets ends at 24 and gives 0.
    for (size_t at = 24; at + 16 <= file.size(); ++count) {
      uint32_t captured = 0;
      // The captured length is the third 32-bit field of the packet header. It is copied out
      // because `at` need not be aligned for a direct read.
      std::memcpy(&captured, file.data() + at + 8, 4);
      at += 16 + captured;
    }
    return count;
  }
};

TEST_F(RecorderRoutesTest, AnswersConflictWhileOffAndSaysSoInTheSummary) {
  const Answer summary = call("GET", "/v1/recorder");
  EXPECT_EQ(summary.status, 200);
  EXPECT_EQ(summary.body["on"], false);
  EXPECT_EQ(summary.body["size"], 0);
  for (const char* target :
       {"/v1/recorder.pcap", "/v1/elements/1/pollers", "/v1/pollers?stale=5"}) {
    const Answer got = call("GET", target);
    EXPECT_EQ(got.status, 409) << target;
    EXPECT_NE(got.body["error"].get<std::string>().find("recorder BYTES"), std::string::npos);
  }
  EXPECT_EQ(call("DELETE", "/v1/recorder").status, 409);
}

TEST_F(RecorderRoutesTest, RefusesBadQueriesWithTheirReason) {
  // The recorder has to be on: while it is off these routes answer 409 and the query errors would
  // not be seen.
  ASSERT_TRUE(flightRecorder.start(64 * 1024, 1));
  struct Case {
    std::string target;
    int status;
    const char* reason;
  };
  // A fraction of a second may have up to six digits, so seven are refused, and so is a point with
  // no digit after it.
  const Case cases[] = {
      {"/v1/recorder.pcap?elements=4", 404, "no element"},
      {"/v1/recorder.pcap?elements=two", 400, "two"},
      {"/v1/recorder.pcap?since=yesterday", 400, "bad since"},
      {"/v1/recorder.pcap?until=2026-13-01T00:00:00Z", 400, "bad until"},
      {"/v1/recorder.pcap?since=2026-01-01T00:00:00", 400, "bad since"},  // no Z
      {"/v1/recorder.pcap?since=1.1234567", 400, "bad since"},
      {"/v1/recorder.pcap?since=12.", 400, "bad since"},
      {"/v1/recorder.pcap?limit=3", 400, "unknown query parameter"},
      {"/v1/pollers", 400, "missing stale"},
      {"/v1/pollers?stale=-1", 400, "bad stale"},
      {"/v1/pollers?stale=1&offset=1", 400, "bad offset"},  // past the end of no rows
      {"/v1/elements/4/pollers", 404, "no element"},
      {"/v1/elements/1-2/pollers", 400, ""},
  };
  for (const Case& c : cases) {
    const Answer got = call("GET", c.target);
    EXPECT_EQ(got.status, c.status) << c.target << ": " << got.text;
    EXPECT_NE(got.text.find(c.reason), std::string::npos) << c.target << ": " << got.text;
  }
}

TEST_F(RecorderRoutesTest, ThePcapHoldsTheDatagramsTheQueryChooses) {
  ASSERT_TRUE(flightRecorder.start(64 * 1024, 1));
  // 2026-01-01T00:00:00Z is 1767225600 s.
  constexpr int64_t kStartUs = 1'767'225'600'000'000;
  // One datagram a second from second 0 to 5, for elements 1, 2, 3, 1, 2, 3.
  for (int64_t s = 0; s < 6; ++s)
    record(kStartUs + s * 1'000'000, static_cast<uint32_t>(s % 3 + 1));
  struct Case {
    std::string query;
    int packets;
  };
  // Both bounds are inclusive: since second 2 leaves seconds 2 to 5, which is 4, and until second
  // 0 still gives the datagram of second 0. From 1.5 to 3.000001 leaves seconds 2 and 3.
  const Case cases[] = {
      {"", 6},
      {"?elements=2", 2},
      {"?elements=2-3", 4},
      {"?since=1767225602", 4},
      {"?since=2026-01-01T00:00:02Z", 4},
      {"?since=2026-01-01T00:00:01.5Z&until=1767225603.000001", 2},
      {"?elements=all&until=2026-01-01T00:00:00.000000Z", 1},
      {"?since=1767225610", 0},
  };
  for (const Case& c : cases) {
    const Answer got = call("GET", "/v1/recorder.pcap" + c.query);
    ASSERT_EQ(got.status, 200) << c.query << ": " << got.text;
    EXPECT_EQ(packets(got.text), c.packets) << c.query;
  }
  const Answer summary = call("GET", "/v1/recorder");
  EXPECT_EQ(summary.body["entries"], 6);
  EXPECT_EQ(summary.body["directions"]["request"], 6);
  EXPECT_EQ(summary.body["oldest"], "2026-01-01T00:00:00.000000Z");
  EXPECT_EQ(summary.body["newest"], "2026-01-01T00:00:05.000000Z");

  // With no room in the budget for the copy, 507 naming the answers' use.
  const uint64_t limit = memoryBudget().limit();
  // The limit is set from what is in use now, leaving 100 bytes. The file needs at least 24 + 6 *
  // 17 = 126. The old limit is put back before the checks.
  memoryBudget().setLimit(memoryBudget().used() + 100);
  const Answer refused = call("GET", "/v1/recorder.pcap");
  memoryBudget().setLimit(limit);
  EXPECT_EQ(refused.status, 507);
  EXPECT_EQ(refused.body["use"], "answers");
}

TEST_F(RecorderRoutesTest, ListsEachManagersPollsAndTheElementsItLeftStale) {
  ASSERT_TRUE(flightRecorder.start(64 * 1024, 1));
  // Ages are measured back from the real clock. The polls are 0, 60 and 120 seconds old and the
  // limits asked for are 30, 90 and 300, so a slow run does not change the rows.
  const int64_t nowUs = wallClockMicroseconds();
  const IpAddress manager = htonl(INADDR_LOOPBACK);
  // Port 5000 asked element 1 a minute ago and element 3 just now; port 6000
  // asked element 3 two minutes ago, twice.
  notePoller(&element(1), manager, 5000, RequestKind::kGet, nowUs - 60'000'000);
  notePoller(&element(3), manager, 5000, RequestKind::kGetNext, nowUs);
  notePoller(&element(3), manager, 6000, RequestKind::kGet, nowUs - 130'000'000);
  notePoller(&element(3), manager, 6000, RequestKind::kGet, nowUs - 120'000'000);

  const Answer three = call("GET", "/v1/elements/3/pollers");
  ASSERT_EQ(three.status, 200) << three.text;
  ASSERT_EQ(three.body["managers"].size(), 2u);
  // Port 6000 comes first although it was noted after port 5000: its last request is two minutes
  // old, the other's is new.
  const Json& older = three.body["managers"][0];
  EXPECT_EQ(older["port"], 6000);
  EXPECT_EQ(older["requests"]["get"], 2);
  EXPECT_EQ(older["total"], 2);
  // Two requests, 130 and 120 seconds ago, make a single interval of 10 seconds, which is both the
  // mean and the largest.
  EXPECT_DOUBLE_EQ(older["meanIntervalSeconds"].get<double>(), 10.0);
  EXPECT_DOUBLE_EQ(older["largestIntervalSeconds"].get<double>(), 10.0);
  // One request makes no interval, so the mean is null and not 0.
  EXPECT_TRUE(three.body["managers"][1]["meanIntervalSeconds"].is_null());
  EXPECT_EQ(call("GET", "/v1/elements/2/pollers").body["managers"].size(), 0u);

  struct Case {
    std::string query;
    std::vector<std::pair<int, int>> rows;  // (port, element)
    Json next;
  };
  // Staleness is judged for each pair of manager and element: port 5000 is listed for element 1
  // though it has just asked element 3. "next" is the offset of the first row left out, or null
  // when none is left.
  const Case cases[] = {
      {"?stale=30", {{5000, 1}, {6000, 3}}, nullptr},
      {"?stale=90", {{6000, 3}}, nullptr},
      {"?stale=300", {}, nullptr},
      {"?stale=30&limit=1", {{5000, 1}}, 1},
      {"?stale=30&offset=1&limit=1", {{6000, 3}}, nullptr},
  };
  for (const Case& c : cases) {
    const Answer got = call("GET", "/v1/pollers" + c.query);
    ASSERT_EQ(got.status, 200) << c.query << ": " << got.text;
    std::vector<std::pair<int, int>> rows;
    for (const Json& row : got.body["pollers"]) rows.emplace_back(row["port"], row["element"]);
    EXPECT_EQ(rows, c.rows) << c.query;
    EXPECT_EQ(got.body["next"], c.next) << c.query;
  }

  // Gives the DELETE a datagram to clear. It empties the pollers as well but leaves the recorder
  // on, or the reads below would get 409.
  record(nowUs, 1);
  ASSERT_EQ(call("DELETE", "/v1/recorder").status, 200);
  EXPECT_EQ(call("GET", "/v1/recorder").body["entries"], 0);
  EXPECT_EQ(call("GET", "/v1/elements/3/pollers").body["managers"].size(), 0u);
  // With stale=0 even the newest poll would be old enough to list, so a total of 0 means that none
  // is left.
  EXPECT_EQ(call("GET", "/v1/pollers?stale=0").body["total"], 0);
}

}  // namespace
}  // namespace otnsim::controltest
