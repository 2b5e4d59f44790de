/*
 * Runs the agent's start-up and its datagram serving over real UDP sockets on 127.0.0.1. The
 * serving tests start the agent on port 0, look up the port it got with localPort, and send to it
 * from a UdpPeer that plays the manager. What the agent prints is captured around the calls,
 * because the exact text is part of what is checked.
 */
#include "agent/startup.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "../notify/trap_listener.h"
#include "codec/message.h"
#include "test_messages.h"

namespace otnsim {
namespace {

// With port 0 the kernel picks the number, so it has to be read back from the bound socket.
// sin_port is in network byte order, hence ntohs.
uint16_t localPort(const UdpSocket& socket) {
  sockaddr_in local = {};
  socklen_t length = sizeof local;
  EXPECT_EQ(getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &length), 0);
  return ntohs(local.sin_port);
}

TEST(StartupTest, AnnouncesItselfOrReportsATakenPortOnStandardErrorOnly) {
  // The holder keeps its port bound until the test ends, which makes the first startAgent call
  // fail.
  UdpPeer holder(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(holder.bound());
  UdpSocket socket;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(startAgent(ipv4("127.0.0.1"), holder.port(), &socket), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("cannot bind 127.0.0.1:" + std::to_string(holder.port())), std::string::npos)
      << error;
  // The first line end must be the last character. An empty text would pass too, since npos equals
  // 0 - 1, but the check above rules that out.
  EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line";
  EXPECT_FALSE(socket.valid());

  testing::internal::CaptureStdout();
  // The socket object of the failed attempt is used again, so a failed start must leave it fit for
  // another.
  EXPECT_EQ(startAgent(ipv4("127.0.0.1"), 0, &socket), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "snmp init end\n");
  EXPECT_TRUE(socket.valid());
}

TEST(StartupTest, ServeDatagramAnswersTheSenderAndReportsDropsWithoutLineEnds) {
  LiveSettingsGuard guard;
  // This is the community that a default Request carries.
  setRow(0, kReadRow, "public", 0xFFFFFFFF);
  UdpSocket agent;
  testing::internal::CaptureStdout();
  ASSERT_EQ(startAgent(ipv4("127.0.0.1"), 0, &agent), 0);
  (void)testing::internal::GetCapturedStdout();
  UdpPeer manager(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(manager.bound());
  ResponseBuffer response;

  const Bytes garbage = {0x01, 0x02};
  // Both datagrams are queued before serving starts. One serveDatagram call handles one of them,
  // so two calls print the text twice, run together.
  ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), localPort(agent), garbage));
  ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), localPort(agent), garbage));
  testing::internal::CaptureStdout();
  serveDatagram(agent, &response);
  serveDatagram(agent, &response);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Process  failedProcess  failed");
  EXPECT_TRUE(manager.empty());

  const Bytes get = encode({.names = {oid({1, 3, 6, 1, 2, 1, 1, 5, 0})}});
  ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), localPort(agent), get));
  testing::internal::CaptureStdout();
  serveDatagram(agent, &response);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::optional<Datagram> answer = manager.receive();
  ASSERT_TRUE(answer) << "the response goes to the manager's own port";
  const Answer a = readAnswer(answer->bytes.data(), static_cast<int32_t>(answer->bytes.size()));
  EXPECT_EQ(a.result, kDecoded);
  EXPECT_EQ(a.requestId, 0x1234567);
  EXPECT_EQ(a.bindings, 1);
}

TEST(StartupTest, ServeDatagramsAnswersAQueuedBurstInOneBatch) {
  LiveSettingsGuard guard;
  setRow(0, kReadRow, "public", 0xFFFFFFFF);
  UdpSocket agent;
  testing::internal::CaptureStdout();
  ASSERT_EQ(startAgent(ipv4("127.0.0.1"), 0, &agent), 0);
  (void)testing::internal::GetCapturedStdout();
  UdpPeer manager(ipv4("127.0.0.1"), 0);
  ASSERT_TRUE(manager.bound());
  const Bytes garbage = {0x01, 0x02};
  const Bytes get = encode({.names = {oid({1, 3, 6, 1, 2, 1, 1, 5, 0})}});
  // Bad and good requests alternate, so a dropped datagram must not end the batch: one call has to
  // yield two messages and two answers.
  for (const Bytes* datagram : {&garbage, &get, &garbage, &get}) {
    ASSERT_TRUE(manager.sendTo(ipv4("127.0.0.1"), localPort(agent), *datagram));
  }
  DatagramBatch batch(false);
  testing::internal::CaptureStdout();
  serveDatagrams(agent, &batch);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Process  failedProcess  failed");
  for (int i = 0; i < 2; ++i) {
    std::optional<Datagram> answer = manager.receive();
    ASSERT_TRUE(answer) << "answer " << i;
    EXPECT_EQ(readAnswer(answer->bytes.data(), static_cast<int32_t>(answer->bytes.size())).bindings,
              1);
  }
  EXPECT_TRUE(manager.empty());
}

}  // namespace
}  // namespace otnsim
