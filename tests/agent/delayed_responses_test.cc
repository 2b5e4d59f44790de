// Held responses against the memory budget: what each holds, the drop at
// the limit, and the bytes given back as they are sent.
#include "agent/delayed_responses.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <memory>

#include "../notify/trap_listener.h"
#include "agent/startup.h"
#include "state/memory_budget.h"
#include "test_messages.h"

namespace otnsim {
namespace {

// Held responses go out through a real socket to a manager on loopback. The memory budget is
// shared by the whole process, so it is reset before and after each test; otherwise the byte
// counts would include what another test left.
class DelayedResponsesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memoryBudget().reset();
    ASSERT_TRUE(manager_.bound());
    ASSERT_TRUE(socket_.valid());
    destination_.sin_family = AF_INET;
    destination_.sin_addr.s_addr = ipv4("127.0.0.1");
    destination_.sin_port = htons(manager_.port());
  }
  void TearDown() override { memoryBudget().reset(); }

  // Holds `length` bytes of `fill`, due at `dueNs`.
  bool hold(DelayedResponses* held, int64_t dueNs, int32_t length, uint8_t fill,
            int32_t copies = 1) {
    const Bytes bytes(static_cast<size_t>(length), fill);
    return held->hold(dueNs, socket_.fd(), destination_, 0, bytes.data(), length, copies);
  }

  UdpPeer manager_{ipv4("127.0.0.1"), 0};
  UdpSocket socket_ = UdpSocket::open();
  sockaddr_in destination_ = {};
};

// A response sent three times is stored once, so its copies must not multiply the bytes charged.
TEST_F(DelayedResponsesTest, EachHeldResponseHoldsItsBytesUntilSentAndCopiesCountOnce) {
  DelayedResponses held;
  ASSERT_TRUE(hold(&held, 100, 40, 0xA1, 3));
  ASSERT_TRUE(hold(&held, 200, 1400, 0xB2));
  EXPECT_EQ(memoryBudget().used(MemoryUse::kHeldResponses),
            DelayedResponses::memoryOf(40) + DelayedResponses::memoryOf(1400));
  // The charge covers more than the payload.
  EXPECT_GT(DelayedResponses::memoryOf(1400), 1400u);

  // At 150 only the response due at 100 leaves, and just its bytes are given back.
  held.sendDue(150);
  EXPECT_EQ(memoryBudget().used(MemoryUse::kHeldResponses), DelayedResponses::memoryOf(1400));
  for (int copy = 0; copy < 3; ++copy) {
    const std::optional<Datagram> got = manager_.receive();
    ASSERT_TRUE(got) << "copy " << copy;
    EXPECT_EQ(got->bytes, Bytes(40, 0xA1));
  }
  EXPECT_TRUE(manager_.empty());

  // A response due exactly now counts as due.
  held.sendDue(200);
  EXPECT_EQ(memoryBudget().used(), 0u);
  EXPECT_EQ(manager_.receive()->bytes, Bytes(1400, 0xB2));
  EXPECT_EQ(held.dropped(), 0u);
}

TEST_F(DelayedResponsesTest, AtTheLimitTheResponseIsDroppedCountedAndTheRestStillGoOut) {
  // One byte short of room for two, so the first is held and the second refused.
  memoryBudget().setLimit(2 * DelayedResponses::memoryOf(100) - 1);
  DelayedResponses held;
  ASSERT_TRUE(hold(&held, 100, 100, 0x01));
  EXPECT_FALSE(hold(&held, 100, 100, 0x02));
  EXPECT_FALSE(hold(&held, 50, 100, 0x03, 2));
  EXPECT_EQ(held.size(), 1u);
  // The second refusal asked for two copies but counts as one dropped response.
  EXPECT_EQ(held.dropped(), 2u);
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kHeldResponses), 2u);
  // The response is due in 100 ns, which is rounded up to a whole millisecond; rounding down to 0
  // would make the caller spin.
  EXPECT_EQ(held.waitMs(0), 1) << "the one kept is due, the dropped ones are not waited for";

  held.sendDue(100);
  EXPECT_EQ(manager_.receive()->bytes, Bytes(100, 0x01));
  EXPECT_TRUE(manager_.empty());
  EXPECT_EQ(memoryBudget().used(), 0u);
  EXPECT_TRUE(hold(&held, 300, 100, 0x04)) << "sent, its room is free again";
}

TEST_F(DelayedResponsesTest, AQueueGivesBackWhatItHoldsWhenItEnds) {
  {
    DelayedResponses held;
    // Due far ahead and never sent, so only the end of the queue can return the bytes.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(hold(&held, 1'000'000'000, 500, 0x05));
    EXPECT_EQ(memoryBudget().used(), 10 * DelayedResponses::memoryOf(500));
  }
  EXPECT_EQ(memoryBudget().used(), 0u);
}

// The request path: a delay fault with no room in the budget answers
// nothing and leaves nothing waiting.
TEST_F(DelayedResponsesTest, ADelayedAnswerWithNoRoomIsDroppedOnTheRequestPath) {
  LiveSettingsGuard guard;
  setRow(0, kReadRow, "public", 0xFFFFFFFF);
  UdpSocket agent;
  testing::internal::CaptureStdout();
  // Port 0 again leaves the choice to the kernel, and getsockname below finds the result.
  ASSERT_EQ(startAgent(ipv4("127.0.0.1"), 0, &agent), 0);
  (void)testing::internal::GetCapturedStdout();
  sockaddr_in local = {};
  socklen_t localLength = sizeof local;
  ASSERT_EQ(getsockname(agent.fd(), reinterpret_cast<sockaddr*>(&local), &localLength), 0);
  processElement().faults = std::make_unique<ElementFaults>();
  // A minute is far longer than the test runs, so an answer cannot slip out by becoming due.
  processElement().faults->delayMs = 60'000;
  // Set after the agent has started, so that the limit meets only the responses to be held.
  memoryBudget().setLimit(1);

  const Bytes get = encode({.names = {oid({1, 3, 6, 1, 2, 1, 1, 5, 0})}});
  ResponseBuffer response;
  DelayedResponses held;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(manager_.sendTo(ipv4("127.0.0.1"), ntohs(local.sin_port), get));
    // Each round sends one request and serves it at once, giving one refusal per request.
    serveDatagram(agent, &response, &held);
  }
  // The element belongs to the process, so the fault is removed before the checks and cannot delay
  // answers in later tests.
  processElement().faults.reset();
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(held.dropped(), 3u);
  EXPECT_EQ(memoryBudget().refusals(MemoryUse::kHeldResponses), 3u);
  EXPECT_EQ(memoryBudget().used(), 0u);
  EXPECT_TRUE(manager_.empty());
}

}  // namespace
}  // namespace otnsim
