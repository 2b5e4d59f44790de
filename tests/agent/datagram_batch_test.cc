/*
 * Exchanges real UDP datagrams over loopback to check how a batch receives several at once and
 * sends the replies. Each test queues datagrams from a manager socket before the batch reads, so
 * the counts do not depend on timing. A slot index ties together a datagram, its source and its
 * reply, and stays valid until the next receive.
 */
#include "agent/datagram_batch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "../notify/trap_listener.h"

namespace otnsim {
namespace {

// An agent-side socket on 127.0.0.1 with IP_PKTINFO, and its port.
struct AgentSide {
  // Port 0 lets the kernel pick a free one, which is then read back for the manager to send to.
  // Failures are kept in `bound`, because a constructor cannot use ASSERT.
  AgentSide() : socket(UdpSocket::open()) {
    const int enable = 1;
    (void)setsockopt(socket.fd(), IPPROTO_IP, IP_PKTINFO, &enable, sizeof enable);
    bound = socket.bindTo(ipv4("127.0.0.1"), 0) == 0;
    sockaddr_in local = {};
    socklen_t length = sizeof local;
    if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &length) == 0) {
      port = ntohs(local.sin_port);
    }
  }
  UdpSocket socket;
  bool bound = false;
  uint16_t port = 0;
};

TEST(DatagramBatchTest, TakesWhatIsQueuedWithoutWaitingForMore) {
  AgentSide agent;
  ASSERT_TRUE(agent.bound);
  UdpPeer manager(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(manager.bound());
  for (uint8_t i = 0; i < 5; ++i) {
    // Length and content both depend on i, so a mixed-up slot shows.
    ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), agent.port, Bytes(10u + i, i)));
  }
  DatagramBatch batch(true);
  // Blocks for the first only: five are queued, so five come back at once.
  ASSERT_EQ(batch.receive(agent.socket.fd(), true), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(batch.length(i), 10 + i);
    EXPECT_EQ(batch.datagram(i)[0], i);
    EXPECT_EQ(batch.sourceAddress(i), ipv4("127.0.0.1"));
    EXPECT_EQ(batch.destination(i), ipv4("127.0.0.1"));
  }
  // Without waiting, an empty socket gives -1 and errno, not a count of 0.
  EXPECT_EQ(batch.receive(agent.socket.fd(), false), -1) << "nothing left";
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST(DatagramBatchTest, TakesAtMostABatchAndCutsLongDatagrams) {
  AgentSide agent;
  ASSERT_TRUE(agent.bound);
  UdpPeer manager(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(manager.bound());
  ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), agent.port, Bytes(1600, 0x30)));
  // With the long datagram this makes kMaxBatch + 6 in all, so a full batch leaves 6.
  for (int32_t i = 1; i < kMaxBatch + 6; ++i) {
    ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), agent.port, Bytes(4, 0x30)));
  }
  DatagramBatch batch(false);
  ASSERT_EQ(batch.receive(agent.socket.fd(), true), kMaxBatch);
  EXPECT_EQ(batch.length(0), kMaxMessageSize) << "cut as recvfrom into 1500 bytes cuts it";
  EXPECT_EQ(batch.destination(0), 0u) << "no packet information asked for";
  EXPECT_EQ(batch.receive(agent.socket.fd(), true), 6);
}

TEST(DatagramBatchTest, SendsTheRepliesInTheOrderQueuedAndCountsFailures) {
  AgentSide agent;
  ASSERT_TRUE(agent.bound);
  UdpPeer manager(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(manager.bound());
  for (uint8_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), agent.port, Bytes(1, i)));
  }
  DatagramBatch batch(true);
  ASSERT_EQ(batch.receive(agent.socket.fd(), true), 3);
  // Replies to the third, then the first; none to the second.
  for (int32_t i : {2, 0}) {
    // The slot number is written into the reply, so 0xA2 arriving before 0xA0 proves the order of
    // queuing was kept, not that of slots.
    batch.response(i)[0] = static_cast<uint8_t>(0xA0 + i);
    batch.response(i)[1] = 0x00;
    batch.reply(i, 2, ipv4("127.0.0.1"));
  }
  EXPECT_EQ(batch.send(agent.socket.fd()), 0);
  std::optional<Datagram> first = manager.receive();
  std::optional<Datagram> second = manager.receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bytes, (Bytes{0xA2, 0x00}));
  EXPECT_EQ(second->bytes, (Bytes{0xA0, 0x00}));
  // Slot 1 was received but never given a reply, so nothing may go out for it.
  EXPECT_TRUE(manager.empty());
  EXPECT_EQ(batch.send(agent.socket.fd()), 0) << "sent replies are not sent again";

  ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), agent.port, Bytes(1, 7)));
  ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), agent.port, Bytes(1, 8)));
  ASSERT_EQ(batch.receive(agent.socket.fd(), true), 2);
  batch.reply(0, 1, ipv4("127.0.0.1"));
  batch.reply(1, 1, ipv4("127.0.0.1"));
  // An invalid descriptor makes every send fail without involving the network.
  EXPECT_EQ(batch.send(-1), 2) << "every reply that cannot leave is counted once";
}

}  // namespace
}  // namespace otnsim
