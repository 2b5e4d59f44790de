/*
 * Checks the one address type that holds both IPv4 and IPv6: its family tests, its range
 * arithmetic and its conversion to and from socket addresses. IPv4 is the same value as its
 * IPv4-mapped IPv6 form, which lets the tests write both families as IPv6 text. plus() and
 * offsetOf() are checked as inverses, and both must leave their output untouched when they refuse.
 */
#include "state/ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace otnsim {
namespace {

IpAddress v6(const char* text) {
  in6_addr address = {};
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_EQ(inet_pton(AF_INET6, text, &address), 1) << text;
  return IpAddress::fromV6(address);
}

TEST(IpAddressTest, Ipv4KeepsItsNetworkOrderWordAndFamily) {
  const IpAddress address(inet_addr("10.1.2.3"));
  EXPECT_TRUE(address.isV4());
  EXPECT_EQ(address.family(), AF_INET);
  EXPECT_EQ(address.v4(), inet_addr("10.1.2.3"));
  EXPECT_EQ(address, v6("::ffff:10.1.2.3"));
  EXPECT_TRUE(IpAddress().isWildcard());
  EXPECT_TRUE(v6("::").isWildcard());
  // The IPv6 wildcard is all zeros without the mapped prefix, so it is a wildcard but not IPv4.
  EXPECT_FALSE(v6("::").isV4());
  EXPECT_TRUE(v6("::1").isLoopback());
  EXPECT_TRUE(IpAddress(inet_addr("127.9.9.9")).isLoopback());
  EXPECT_FALSE(v6("::2").isLoopback());
}

// A range counts in the low 32 bits of IPv4 and the low 64 bits of IPv6;
// crossing a 32-bit boundary inside those 64 bits is ordinary carrying.
TEST(IpAddressTest, RangeArithmeticCarriesWithinTheLowBits) {
  struct Case {
    const char* base;
    uint64_t offset;
    const char* expected;  // nullptr: past the end
  };
  // For example ffff:fff0 + 0x20 is 1:0000:0010, a carry into the next group. Once the low 64 bits
  // of IPv6, or the low 32 of IPv4, are all ones, adding 1 is refused instead of carrying into the
  // prefix.
  const Case cases[] = {
      {"2001:db8::ffff:fffe", 1, "2001:db8::ffff:ffff"},
      {"2001:db8::ffff:ffff", 1, "2001:db8::1:0:0"},
      {"2001:db8::ffff:fff0", 0x20, "2001:db8::1:0:10"},
      {"2001:db8:0:1:ffff:ffff:ffff:fffe", 1, "2001:db8:0:1:ffff:ffff:ffff:ffff"},
      {"2001:db8:0:1:ffff:ffff:ffff:ffff", 1, nullptr},
      {"::ffff:255.255.255.254", 1, "::ffff:255.255.255.255"},
      {"::ffff:255.255.255.255", 1, nullptr},
      {"::ffff:10.0.255.255", 1, "::ffff:10.1.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::to_string(c.offset));
    const IpAddress base = v6(c.base);
    // Starting from the base makes a write on the refused path visible in the check below.
    IpAddress out = base;
    ASSERT_EQ(base.plus(c.offset, &out), c.expected != nullptr);
    if (c.expected == nullptr) {
      EXPECT_EQ(out, base);
      continue;
    }
    EXPECT_EQ(addressText(out), addressText(v6(c.expected)));
    uint64_t offset = 0;
    ASSERT_TRUE(base.offsetOf(out, &offset));
    EXPECT_EQ(offset, c.offset);
  }
}

TEST(IpAddressTest, OffsetOfRefusesOtherFamiliesPrefixesAndEarlierAddresses) {
  // A value that none of the calls would give, so the last check shows that no refusal wrote to
  // it.
  uint64_t offset = 7;
  EXPECT_FALSE(v6("2001:db8::10").offsetOf(v6("2001:db8::f"), &offset));
  EXPECT_FALSE(v6("2001:db8::10").offsetOf(v6("2001:db9::10"), &offset));
  EXPECT_FALSE(v6("2001:db8::10").offsetOf(v6("2001:db8:0:1::10"), &offset));
  // Both addresses have 16 in their low bits (hex 10), so only the family tells them apart. The
  // next line tries the families the other way round.
  EXPECT_FALSE(v6("::10").offsetOf(IpAddress(inet_addr("0.0.0.16")), &offset));
  EXPECT_FALSE(IpAddress(inet_addr("10.0.0.5")).offsetOf(v6("::10"), &offset));
  EXPECT_EQ(offset, 7u);
}

TEST(IpAddressTest, SocketAddressesRoundTripBothFamilies) {
  for (const IpAddress& address : {IpAddress(inet_addr("127.0.0.7")), v6("2001:db8::7")}) {
    SCOPED_TRACE(addressText(address));
    sockaddr_storage storage;
    const socklen_t length = toSockaddr(address, 1161, &storage);
    EXPECT_EQ(storage.ss_family, address.family());
    // The length has to be that of the family's own structure, not of the larger sockaddr_storage.
    EXPECT_EQ(length, address.isV4() ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    IpAddress back;
    uint16_t port = 0;
    ASSERT_TRUE(fromSockaddr(storage, &back, &port));
    EXPECT_EQ(back, address);
    EXPECT_EQ(port, 1161);
  }
}

}  // namespace
}  // namespace otnsim
