/*
 * Checks that spreadBySenderAndElement() divides UDP datagrams among the sockets of a reuseport
 * group by sender and destination address, keeping each such pair on one socket and in order. The
 * fixture's steps run in a fixed order: open() binds the group and fills in port_, send() needs
 * that port, and drain() then empties the sockets without waiting. expectPairsKeptTogether()
 * checks what was drained, and the tests compare its total with the number sent.
 */
#include "agent/reuseport_spread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace otnsim {
namespace {

// A UDP socket that closes itself.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  // The source is left at -1 so that its destructor closes nothing; otherwise moving a socket into
  // a vector would close the descriptor still in use.
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

sockaddr_in endpoint(uint32_t hostAddress, uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostAddress);
  address.sin_port = htons(port);
  return address;
}

constexpr uint32_t kFirstElement = 0x7F4D0001;  // 127.77.0.1

// What one socket of the group took: (sender port, destination, sequence).
struct Taken {
  uint16_t senderPort;
  uint32_t destination;
  uint32_t sequence;
};

// A reuseport group of `size` sockets on 0.0.0.0, spread by the program.
class ReuseportSpreadTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this function only, so the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void open(uint32_t size) {
    for (uint32_t k = 0; k < size; ++k) {
      Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      ASSERT_GE(socket.fd, 0);
      const int enable = 1;
      // Needed on every socket before bind(), or the second bind to the same port fails.
      ASSERT_EQ(setsockopt(socket.fd, SOL_SOCKET, SO_REUSEPORT, &enable, sizeof enable), 0);
      // The sockets listen on the wildcard address, so the element a datagram was sent to is known
      // only through this control data.
      ASSERT_EQ(setsockopt(socket.fd, IPPROTO_IP, IP_PKTINFO, &enable, sizeof enable), 0);
      const sockaddr_in local = endpoint(INADDR_ANY, port_);
      ASSERT_EQ(bind(socket.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
      // The first socket binds to port 0 and the kernel picks one; the rest of the group then
      // binds to that port.
      if (port_ == 0) {
        sockaddr_in bound = {};
        socklen_t length = sizeof bound;
        ASSERT_EQ(getsockname(socket.fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
        port_ = ntohs(bound.sin_port);
      }
      group_.push_back(std::move(socket));
    }
    ASSERT_TRUE(spreadBySenderAndElement(group_[0].fd, size));
  }

  // Sends `count` numbered datagrams from each of `senders` new sockets to
  // each of `elements` addresses from 127.77.0.1 on, sender by sender.
  void send(int senders, uint32_t elements, uint32_t count) {
    for (int s = 0; s < senders; ++s) {
      Fd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      ASSERT_GE(sender.fd, 0);
      // With the sequence in the outer loop, each element gets 0, 1, 2 and so on from this sender,
      // interleaved with the other elements.
      for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t e = 0; e < elements; ++e) {
          const sockaddr_in to = endpoint(kFirstElement + e, port_);
          ASSERT_EQ(
              sendto(sender.fd, &i, sizeof i, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof i));
        }
      }
      // Kept open so that the kernel can't give its port to a later sender, which would make two
      // senders look like one pair.
      senders_.push_back(std::move(sender));
    }
  }

  // Everything each socket of the group holds, in the order it holds it.
  std::vector<std::vector<Taken>> drain() const {
    std::vector<std::vector<Taken>> taken(group_.size());
    for (size_t k = 0; k < group_.size(); ++k) {
      for (;;) {
        uint32_t sequence = 0;
        sockaddr_in from = {};
        iovec part = {&sequence, sizeof sequence};
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
        // Built anew for each datagram, since recvmsg() overwrites the name and control lengths.
        msghdr header = {};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // The group's sockets are non-blocking, so an empty queue gives an error here and ends the
        // loop.
        if (recvmsg(group_[k].fd, &header, 0) < 0) break;
        uint32_t destination = 0;
        for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr;
             item = CMSG_NXTHDR(&header, item)) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(item), sizeof info);
          destination = ntohl(info.ipi_addr.s_addr);
        }
        taken[k].push_back({ntohs(from.sin_port), destination, sequence});
      }
    }
    return taken;
  }

  // Each (sender, element) pair reached one socket only, in the order sent;
  // returns how many datagrams came in all.
  static size_t expectPairsKeptTogether(const std::vector<std::vector<Taken>>& taken) {
    std::map<std::pair<uint16_t, uint32_t>, size_t> socketOf;
    std::map<std::pair<uint16_t, uint32_t>, uint32_t> next;
    size_t total = 0;
    for (size_t k = 0; k < taken.size(); ++k) {
      for (const Taken& t : taken[k]) {
        const auto pair = std::make_pair(t.senderPort, t.destination);
        // emplace() leaves an existing entry alone, so the socket where the pair was first seen
        // stays the reference.
        const auto [at, fresh] = socketOf.emplace(pair, k);
        EXPECT_TRUE(fresh || at->second == k) << "a pair reached two sockets";
        // A new pair starts at 0. A lost datagram fails here too: after 0 and 1, a 3 is compared
        // with 2.
        EXPECT_EQ(t.sequence, next[pair]++) << "out of order";
        ++total;
      }
    }
    return total;
  }

  uint16_t port_ = 0;
  std::vector<Fd> group_;
  std::vector<Fd> senders_;
};

TEST_F(ReuseportSpreadTest, OneSenderToManyElementsReachesEverySocketEvenly) {
  ASSERT_NO_FATAL_FAILURE(open(4));
  ASSERT_NO_FATAL_FAILURE(send(1, 64, 3));
  const std::vector<std::vector<Taken>> taken = drain();
  // A loss at the end of a pair's run leaves no gap in the sequence, so the total is checked as
  // well. The 64 elements over 4 sockets make 16 each, or 48 datagrams per socket.
  EXPECT_EQ(expectPairsKeptTogether(taken), 64u * 3);
  // Consecutive elements go to consecutive sockets.
  for (const std::vector<Taken>& socket : taken) EXPECT_EQ(socket.size(), 16u * 3);
}

TEST_F(ReuseportSpreadTest, ManySendersToOneElementReachSeveralSockets) {
  ASSERT_NO_FATAL_FAILURE(open(4));
  ASSERT_NO_FATAL_FAILURE(send(24, 1, 8));
  const std::vector<std::vector<Taken>> taken = drain();
  EXPECT_EQ(expectPairsKeptTogether(taken), 24u * 8);
  size_t used = 0;
  for (const std::vector<Taken>& socket : taken) used += socket.empty() ? 0 : 1;
  // 24 random ports all on one socket of four: about 4^-23.
  EXPECT_GE(used, 2u);
}

TEST_F(ReuseportSpreadTest, OneSenderToOneElementStaysOnOneSocketInOrder) {
  ASSERT_NO_FATAL_FAILURE(open(8));
  // Nothing is read until drain(), so one socket's receive buffer has to hold all 200 datagrams.
  ASSERT_NO_FATAL_FAILURE(send(1, 1, 200));
  EXPECT_EQ(expectPairsKeptTogether(drain()), 200u);
}

TEST(ReuseportSpread, RefusesNoWorkers) {
  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // A group of zero leaves no socket to choose, and the call has to report that with false.
  EXPECT_FALSE(spreadBySenderAndElement(socket.fd, 0));
}

}  // namespace
}  // namespace otnsim
