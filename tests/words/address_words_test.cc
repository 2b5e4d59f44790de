/*
 * Runs a table of texts through parseAddress or parseAddressEndpoint, then compares the outcome,
 * the canonical text of what was read and, for a refusal, that both outputs still hold their
 * starting values. A second test checks the text endpointText gives each address family.
 */
#include "words/address_words.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace otnsim {
namespace {

struct Case {
  const char* text;
  bool accepted;
  const char* canonical;  // addressText of what was read
  uint16_t port;          // 0: an address word, else an endpoint word
};

TEST(AddressWordsTest, AddressesAndEndpointsOfBothFamilies) {
  const Case cases[] = {
      // text                           accepted canonical              port
      {"127.0.0.1", true, "127.0.0.1", 0},
      {"0.0.0.0", true, "0.0.0.0", 0},
      {"::1", true, "::1", 0},
      {"::", true, "::", 0},
      {"2001:DB8:0:0:0:0:0:1", true, "2001:db8::1", 0},
      {"2001:db8::ffff:ffff", true, "2001:db8::ffff:ffff", 0},
      {"fd00:0:0:0:1::", true, "fd00::1:0:0:0", 0},
      {"::ffff:10.0.0.1", true, "10.0.0.1", 0},
      {"1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8", 0},
      {"1:2:3:4:5:6:7:8:9", false, "", 0},
      {"2001:db8::1::2", false, "", 0},
      {"[::1]", false, "", 0},
      {"fe80::1%eth0", false, "", 0},
      {"::1 ", false, "", 0},
      {"12345::", false, "", 0},
      {"localhost", false, "", 0},
      {"", false, "", 0},
      {"127.0.0.1:8161", true, "127.0.0.1", 8161},
      {"[::1]:8161", true, "::1", 8161},
      {"[2001:db8::5]:1", true, "2001:db8::5", 1},
      {"[2001:db8::5]:65535", true, "2001:db8::5", 65535},
      {"::1:8161", false, "", 1},
      {"[::1]:0", false, "", 1},
      {"[::1]:65536", false, "", 1},
      {"[::1]", false, "", 1},
      {"[127.0.0.1]:80", false, "", 1},
      {"[::1:80", false, "", 1},
      {"::1]:80", false, "", 1},
      {"[]:80", false, "", 1},
      {"[localhost]:80", false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const IpAddress untouched(0x09090909u);
    IpAddress address = untouched;
    uint16_t port = 9;
    // The port column picks the parser. "[::1]" stands in the table twice for that reason: with 0
    // as a bare address and with 1 as an endpoint that lacks its port. In a refused row the 1 has
    // no other meaning.
    const bool read = c.port == 0 ? parseAddress(c.text, &address)
                                  : parseAddressEndpoint(c.text, &address, &port);
    EXPECT_EQ(read, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(addressText(address), c.canonical);
      if (c.port != 0) {
        EXPECT_EQ(port, c.port);
      }
    } else {
      EXPECT_EQ(address, untouched);
      EXPECT_EQ(port, 9);
    }
  }
}

TEST(AddressWordsTest, EndpointTextBracketsIpv6) {
  IpAddress address;
  ASSERT_TRUE(parseAddress("2001:db8::1", &address));
  EXPECT_EQ(endpointText(address, 161), "[2001:db8::1]:161");
  // The IPv4 constructor takes network byte order, hence htonl, while the port is given in host
  // order.
  EXPECT_EQ(endpointText(IpAddress(htonl(0x7F000001)), 161), "127.0.0.1:161");
}

}  // namespace
}  // namespace otnsim
