// GET /metrics: the families, per-element series only when asked for, and
// the process totals the request path counts.
#include "control/metrics.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "agent/pipeline.h"
#include "control_fixture.h"
#include "state/memory_budget.h"
#include "state/process_stats.h"

namespace otnsim::controltest {
namespace {

using MetricsTest = ControlTest;

// The needle is tied to the start of a line by the newline put before it, but its end is open. It
// may stop before a value, as the "+Inf" bucket check does, and a value given is matched as a
// prefix.
bool has(const std::string& text, const std::string& line) {
  return text.find("\n" + line) != std::string::npos;
}

TEST_F(MetricsTest, PerElementSeriesAppearOnlyForTheElementsAsked) {
  // Only elements 2 and 3 move to profile 1. Element 1 of the fixture's three stays on profile 0,
  // which gives the counts 1 and 2 below.
  ASSERT_EQ(call("POST", "/v1/elements/2-3/profile", R"({"profile": 1})").status, 200);
  const std::string plain = call("GET", "/metrics").text;
  EXPECT_TRUE(has(plain, "otnsim_elements{profile=\"0\"} 1"));
  EXPECT_TRUE(has(plain, "otnsim_elements{profile=\"1\"} 2"));
  EXPECT_TRUE(has(plain, "# TYPE otnsim_request_duration_seconds histogram"));
  EXPECT_TRUE(has(plain, "otnsim_request_duration_seconds_bucket{le=\"+Inf\"} "));
  EXPECT_TRUE(has(plain, "# TYPE otnsim_process_resident_memory_bytes gauge"));
  // The trailing underscore matters: the family otnsim_elements, which is in the plain text, does
  // not contain this prefix.
  EXPECT_EQ(plain.find("otnsim_element_"), std::string::npos);

  const std::string two = call("GET", "/metrics?elements=2-3").text;
  EXPECT_TRUE(has(two, "otnsim_element_profile{element=\"2\"} 1"));
  EXPECT_TRUE(has(two, "otnsim_element_snmp_in_packets_total{element=\"3\"} 0"));
  EXPECT_FALSE(has(two, "otnsim_element_profile{element=\"1\"}"));
}

// The readers that go over many elements read untouched ones from what
// they would be: they make no element's state.
TEST_F(MetricsTest, ReadersOverEveryElementMakeNoState) {
  Network large;
  large.create({200'000, ElementAddressing::kAddress, htonl(0x7F0A0001), 1161}, context_.start);
  ElementStart start = context_.start;
  start.profile = 1;
  large.start(start);
  // The handlers reach the network through this pointer. `large` is local to the test, so the
  // pointer goes back to network_ before the body ends.
  context_.network = &large;
  (void)large.element(ElementIndex(6));
  // Element 7 is index 6, whose state the line above has just made, so this change adds no second
  // one to madeCount().
  ASSERT_EQ(call("POST", "/v1/elements/7/profile", R"({"profile": 2})").status, 200);
  const std::string plain = call("GET", "/metrics").text;
  EXPECT_TRUE(has(plain, "otnsim_elements{profile=\"1\"} 199999"));
  EXPECT_TRUE(has(plain, "otnsim_elements{profile=\"2\"} 1"));
  // The range mixes both kinds: element 7 has state of its own, while element 1 is answered from
  // the start values, profile 1.
  const std::string series = call("GET", "/metrics?elements=1-10").text;
  EXPECT_TRUE(has(series, "otnsim_element_profile{element=\"1\"} 1"));
  EXPECT_TRUE(has(series, "otnsim_element_profile{element=\"7\"} 2"));
  // Offset 199990 skips elements 1 to 199990, so only ten rows are left although 20 are asked for.
  // Row 9 is element 200000.
  const Answer list = call("GET", "/v1/elements?offset=199990&limit=20");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body["elements"][9]["address"], "127.13.13.64");
  EXPECT_EQ(list.body["elements"][9]["profile"], 1);
  const Answer one = call("GET", "/v1/elements/200000");
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.body["counters"]["snmpInPkts"], 0);
  EXPECT_EQ(one.body["number"], 200000);
  for (const char* read :
       {"/v1/elements/99/objects/1.3.6.1.2.1.1.3.0", "/v1/elements/99/walk/1.3.6.1.2.1.1?limit=5",
        "/v1/elements/99/faults", "/v1/elements/99/clock", "/v1/elements/99/settings"}) {
    EXPECT_EQ(call("GET", read).status, 200) << read;
  }
  // The one made element is number 7. Had the list, the series or a single-element read above made
  // state for what it touched, the count would be higher.
  EXPECT_EQ(large.madeCount(), 1u);
  context_.network = &network_;
}

// A network longer than a page of per-element series.
class MetricsPagesTest : public ControlTest {
 protected:
  // With 1000 elements to a page this is 2500: two full pages and a last one of 500.
  static constexpr uint32_t kElements = 2 * kMaxMetricsElements + 500;

  // The base SetUp comes first because it prepares context_ and network_; the network is then
  // created again at the longer size. startElement takes no element, so each one is made current
  // by an ElementScope first.
  void SetUp() override {
    ControlTest::SetUp();
    network_.create({kElements, ElementAddressing::kPort, htonl(INADDR_LOOPBACK), 20000});
    for (uint32_t k = 0; k < network_.size(); ++k) {
      ElementScope scope(network_.element(ElementIndex(k)));
      startElement(context_.start);
    }
  }
};

TEST_F(MetricsPagesTest, ALongRangeIsAnsweredAPageAtATime) {
  const auto series = [](uint32_t number) {
    return "otnsim_element_profile{element=\"" + std::to_string(number) + "\"} 0";
  };
  struct Page {
    std::string query;
    uint32_t first, last;  // the elements it has series for
    std::string next;      // "" on the last page
  };
  // A page holds at most 1000 elements. 7-1006 is exactly 1000 and needs no next page, while
  // 7-1007 is one more and leaves 1007-1007. The next range keeps the end of the range asked for,
  // and "all" ends at 2500.
  const Page pages[] = {
      {"all", 1, 1000, "1001-2500"},    {"1001-2500", 1001, 2000, "2001-2500"},
      {"2001-2500", 2001, 2500, ""},    {"7-1006", 7, 1006, ""},
      {"7-1007", 7, 1006, "1007-1007"}, {"1007-1007", 1007, 1007, ""},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.query);
    const Answer got = call("GET", "/metrics?elements=" + page.query);
    ASSERT_EQ(got.status, 200);
    EXPECT_TRUE(has(got.text, series(page.first)));
    EXPECT_TRUE(has(got.text, series(page.last)));
    // The neighbours on both sides must be missing, which pins the page's exact bounds. At the
    // ends of the network these are numbers 0 and 2501, which no element has.
    EXPECT_FALSE(has(got.text, series(page.first - 1)));
    EXPECT_FALSE(has(got.text, series(page.last + 1)));
    const std::string line = "# next elements=" + page.next + "\n";
    if (page.next.empty()) {
      EXPECT_EQ(got.text.find("# next"), std::string::npos);
      EXPECT_EQ(got.header("Link"), "");
    } else {
      // The next range must be the last line of the text, so a series written after it would fail
      // here. The Link header has to name the same range.
      EXPECT_TRUE(got.text.ends_with(line)) << got.text.substr(got.text.size() - 200);
      EXPECT_EQ(got.header("Link"), "</metrics?elements=" + page.next + ">; rel=\"next\"");
    }
  }
  // Without elements nothing changes: no series, no page.
  const Answer plain = call("GET", "/metrics");
  EXPECT_EQ(plain.text.find("otnsim_element_"), std::string::npos);
  EXPECT_EQ(plain.text.find("# next"), std::string::npos);
  EXPECT_TRUE(plain.headers.empty());
}

TEST_F(MetricsTest, TheRequestPathCountsDatagramsRequestsResponsesAndDrops) {
  // The totals belong to the process and not to this test, so only differences between two
  // snapshots are compared.
  const ProcessStats before = processStats();
  // A GetRequest for sysName.0 with community "public" (v2c), and garbage.
  const uint8_t get[] = {0x30, 0x27, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',  'l',
                         'i',  'c',  0xA0, 0x1A, 0x02, 0x02, 0x12, 0x34, 0x02, 0x01, 0x00,
                         0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06,
                         0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};
  const uint8_t garbage[] = {0x30, 0x03, 0x02, 0x01};
  uint8_t response[kMaxMessageSize];
  int32_t length = kMaxMessageSize;
  {
    ElementScope scope(element(1));
    ASSERT_EQ(processRequest(get, sizeof get, response, &length, 0x0100007F), 0);
    // The call gets `length` by address, so it is set back to the whole buffer before the second
    // request.
    length = kMaxMessageSize;
    EXPECT_EQ(processRequest(garbage, sizeof garbage, response, &length, 0x0100007F), -1);
  }
  const ProcessStats after = processStats();
  // Both calls count as datagrams, but the garbage one adds only a parse-error drop: requests,
  // responses and latencies each move by one.
  EXPECT_EQ(after.datagrams - before.datagrams, 2u);
  EXPECT_EQ(after.requests[static_cast<int>(RequestKind::kGet)] -
                before.requests[static_cast<int>(RequestKind::kGet)],
            1u);
  EXPECT_EQ(after.responses[0] - before.responses[0], 1u);
  EXPECT_EQ(after.drops[static_cast<int>(DropCause::kParseError)] -
                before.drops[static_cast<int>(DropCause::kParseError)],
            1u);
  EXPECT_EQ(after.latencyCount - before.latencyCount, 1u);
}

// The memory budget in the exposition, and per-element series it has no
// room for.
class MetricsBudgetTest : public ControlTest {
 protected:
  // The budget is shared by the whole process. The tests below compare exact use and refusal
  // counts, so each starts from a reset one.
  void SetUp() override {
    ControlTest::SetUp();
    memoryBudget().reset();
  }
  void TearDown() override {
    // Zero means no limit, so a test's small limit does not reach the tests after it.
    memoryBudget().setLimit(0);
    ControlTest::TearDown();
  }
};

TEST_F(MetricsBudgetTest, TheLimitAndWhatEachUseHoldsAndWasRefusedAreShown) {
  memoryBudget().setLimit(123456);
  // The reservation has to stay alive until /metrics has been read, since its 1000 bytes are what
  // held_responses shows.
  const MemoryReservation held = MemoryReservation::tryReserve(MemoryUse::kHeldResponses, 1000);
  ASSERT_TRUE(held.ok());
  // 200000 is more than the whole limit of 123456, so both tries fail whatever else is held, and
  // each adds one refusal.
  EXPECT_FALSE(MemoryReservation::tryReserve(MemoryUse::kOverrides, 200000).ok());
  EXPECT_FALSE(MemoryReservation::tryReserve(MemoryUse::kOverrides, 200000).ok());
  const std::string text = call("GET", "/metrics").text;
  EXPECT_TRUE(
      has(text, "# TYPE otnsim_memory_limit_bytes gauge\notnsim_memory_limit_bytes 123456"));
  EXPECT_TRUE(has(text, "# TYPE otnsim_memory_used_bytes gauge"));
  EXPECT_TRUE(has(text, "# TYPE otnsim_memory_refusals_total counter"));
  for (int i = 0; i < kMemoryUses; ++i) {
    const std::string use = memoryUseName(static_cast<MemoryUse>(i));
    const bool held = use == "held_responses";
    const bool refused = use == "overrides";
    EXPECT_TRUE(has(text, "otnsim_memory_used_bytes{use=\"" + use + "\"} " + (held ? "1000" : "0")))
        << use;
    EXPECT_TRUE(
        has(text, "otnsim_memory_refusals_total{use=\"" + use + "\"} " + (refused ? "2" : "0")))
        << use;
  }
}

TEST_F(MetricsBudgetTest, PerElementSeriesWithNoRoomAre507AndTheProcessSeriesAlwaysServe) {
  // 64 bytes cannot hold what three elements' series need, so the request is refused under
  // range_actions. Plain /metrics is still answered under the same limit and shows that refusal.
  memoryBudget().setLimit(64);
  const Answer refused = call("GET", "/metrics?elements=1-3");
  EXPECT_EQ(refused.status, 507) << refused.text;
  EXPECT_EQ(refused.body["use"], "range_actions");
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kRangeActions), 1u);
  const Answer plain = call("GET", "/metrics");
  EXPECT_EQ(plain.status, 200);
  EXPECT_TRUE(has(plain.text, "otnsim_memory_refusals_total{use=\"range_actions\"} 1"));
  EXPECT_TRUE(has(plain.text, "otnsim_control_requests_total{code=\"507\"} "));
  EXPECT_EQ(memoryBudget().used(), 0u);
}

TEST_F(MetricsBudgetTest, AnExpositionLongerThanTheBudgetAllowsIs507WhileItIsBuilt) {
  Network large;
  large.create({2000, ElementAddressing::kPort, htonl(INADDR_LOOPBACK), 41000});
  for (uint32_t k = 0; k < large.size(); ++k) {
    ElementScope scope(large.element(ElementIndex(k)));
    startElement(context_.start);
  }
  context_.network = &large;
  // Built once without a limit, to be sure the text is long enough to outgrow the room given
  // below.
  const std::string whole = call("GET", "/metrics?elements=all").text;
  ASSERT_GT(whole.size(), 4 * kUnreservedAnswer);
  // Room for the rows and a little of the text beyond what needs none.
  memoryBudget().setLimit(2000 * 128 + 2 * kUnreservedAnswer);
  const Answer refused = call("GET", "/metrics?elements=all");
  EXPECT_EQ(refused.status, 507) << refused.text.substr(0, 200);
  // The use tells which step was refused: "answers" is the growing text, where "range_actions"
  // would mean that the rows had not fitted.
  EXPECT_EQ(refused.body["use"], "answers");
  EXPECT_EQ(memoryBudget().used(), 0u);
  // With the limit lifted the same request succeeds, so nothing but the budget refused it.
  memoryBudget().setLimit(0);
  EXPECT_EQ(call("GET", "/metrics?elements=all").status, 200);
  context_.network = &network_;
}

TEST(ProcessStatsTest, EveryThreadsCountsAreSummed) {
  const ProcessStats before = processStats();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) {
        countDatagram();
        // Of i = 0 to 999, 334 are divisible by 3 (0, 3, ... 999) and land in the first bucket.
        // The other 666 land in the last.
        countLatency(i % 3 == 0 ? 500 : 2'000'000'000);
      }
    });
  }
  // The snapshot is taken after the threads have ended, so their counts must outlive them.
  for (std::thread& thread : threads) thread.join();
  const ProcessStats after = processStats();
  EXPECT_EQ(after.datagrams - before.datagrams, 4000u);
  EXPECT_EQ(after.latencyBuckets[0] - before.latencyBuckets[0], 4u * 334);
  EXPECT_EQ(after.latencyBuckets[kLatencyBuckets - 1] - before.latencyBuckets[kLatencyBuckets - 1],
            4u * 666);
}

}  // namespace
}  // namespace otnsim::controltest
