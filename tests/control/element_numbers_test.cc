// A network whose numbers start after a base, as every pod of a StatefulSet
// but the first plays it: the routes name its elements by number, and a
// restart keeps the element's notification budget.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "../notify/trap_listener.h"
#include "control_fixture.h"
#include "notify/notification.h"

namespace otnsim::controltest {
namespace {

class ElementNumbersTest : public ControlTest {
 protected:
  // Makes the fixture's network again: 3 elements in port mode numbered
  // 101 .. 103, each with a notification budget of `rate` a second and a
  // burst of `burst` (rate 0: unlimited).
  void remake(uint32_t rate, uint32_t burst) {
    context_.start.ownBudget = true;
    context_.start.notificationRate = rate;
    context_.start.notificationBurst = burst;
    network_.create({3, ElementAddressing::kPort, htonl(INADDR_LOOPBACK), 40000, kBase},
                    context_.start);
    for (uint32_t k = 0; k < network_.size(); ++k) {
      ElementScope scope(network_.element(ElementIndex(k)));
      startElement(context_.start);
    }
  }
  ElementState& numbered(uint32_t number) {
    return network_.element(network_.indexOf(ElementNumber(number)));
  }

  static constexpr uint32_t kBase = 100;
  LiveSettingsGuard guard_;
};

TEST_F(ElementNumbersTest, RoutesNameTheElementsOfABasedNetworkByNumber) {
  remake(0, 0);
  const Answer list = call("GET", "/v1/elements");
  ASSERT_EQ(list.status, 200) << list.text;
  ASSERT_EQ(list.body["elements"].size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(list.body["elements"][k]["number"], kBase + k + 1);
    EXPECT_EQ(list.body["elements"][k]["port"], 40000 + k);
  }
  const Answer page = call("GET", "/v1/elements?offset=2&limit=1");
  ASSERT_EQ(page.status, 200) << page.text;
  EXPECT_EQ(page.body["elements"][0]["number"], 103);

  EXPECT_EQ(call("GET", "/v1/elements/102").body["port"], 40001);
  const Answer outside = call("GET", "/v1/elements/1");
  EXPECT_EQ(outside.status, 404);
  EXPECT_EQ(outside.body["error"], "no element 1 (the network has elements 101 to 103)");
  EXPECT_EQ(call("GET", "/v1/elements/104").status, 404);

  const Answer restarted = call("POST", "/v1/elements/ALL/restart");
  ASSERT_EQ(restarted.status, 200) << restarted.text;
  EXPECT_EQ(restarted.body["restarted"], 3);
  EXPECT_EQ(numbered(103).number, 103u);
  EXPECT_EQ(numbered(103).port, 40002);
  EXPECT_EQ(call("GET", "/metrics?elements=101-103").status, 200);
  EXPECT_EQ(call("GET", "/metrics?elements=99-101").status, 400);
}

TEST_F(ElementNumbersTest, ARestartLoopCannotSendMoreThanTheBudgetAllows) {
  UdpPeer listener(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(listener.bound());
  setRow(0, kTrapRow, "public", 0xFFFFFFFF, std::vector<uint32_t>{ipv4("127.0.0.1")});
  trapPort = listener.port();
  notificationBudget = NotificationBudget(0, 0);  // only the element's own budget counts
  // One a second with a burst of 2: twenty restarts in well under a second
  // may send 2 coldStarts, 3 should the loop straddle a refill.
  remake(1, 2);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(call("POST", "/v1/elements/101/restart").status, 200);
  }
  const ElementState& element = numbered(101);
  EXPECT_LE(element.notificationsSent, 3u);
  EXPECT_GE(element.notificationsSent, 2u);
  EXPECT_EQ(element.notificationsSent + element.notificationsDropped, 20u);
  EXPECT_EQ(element.notificationBucket.rate(), 1u);
  int received = 0;
  while (!listener.empty() && listener.receive().has_value()) ++received;
  EXPECT_EQ(received, static_cast<int>(element.notificationsSent));
  EXPECT_EQ(numbered(102).notificationsSent, 0u);
}

}  // namespace
}  // namespace otnsim::controltest
