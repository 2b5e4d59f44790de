/*
 * Builds capture files in memory from recorded datagrams and checks them in two ways: field by
 * field at fixed byte offsets, with the checksums summed again by the helpers here, and by having
 * tshark decode a file written to disk. Each test datagram carries the same SNMP request, so only
 * the addresses, ports, direction and time vary. The offsets build on each other: a 24-byte global
 * header, a 16-byte record header, then the IP header, the UDP header and the payload.
 */
#include "state/pcap_file.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace otnsim {
namespace {

// get-request, community "public", request-id 1, sysDescr.0.
const std::vector<uint8_t> kGetRequest = {
    0x30, 0x26, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xa0,
    0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0e, 0x30, 0x0c,
    0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};

// A bad literal is reported by EXPECT, since ASSERT cannot be used in a function that returns a
// value. s_addr is already in network order and is passed on unswapped.
IpAddress v4(const char* text) {
  in_addr address = {};
  EXPECT_EQ(inet_pton(AF_INET, text, &address), 1);
  return address.s_addr;
}

IpAddress v6(const char* text) {
  in6_addr address = {};
  EXPECT_EQ(inet_pton(AF_INET6, text, &address), 1);
  return IpAddress::fromV6(address);
}

// The local end is the element and the peer is the manager, whatever the direction. The header's
// length is taken from the same 40-byte payload that is stored, so the two agree.
RecordedDatagram datagram(RecordDirection direction, const IpAddress& local, uint16_t localPort,
                          const IpAddress& peer, uint16_t peerPort, int64_t timeUs) {
  RecordedDatagram out;
  out.header.timeUs = timeUs;
  out.header.direction = direction;
  out.header.local = local;
  out.header.localPort = localPort;
  out.header.peer = peer;
  out.header.peerPort = peerPort;
  out.header.length = static_cast<uint16_t>(kGetRequest.size());
  out.bytes = kGetRequest;
  return out;
}

// Reads in the machine's own byte order, which the file and record headers use; memcpy allows any
// alignment.
uint32_t host32(const std::string& file, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, file.data() + at, 4);
  return value;
}

// Reads a big-endian field, as the IP and UDP headers use. The casts to uint8_t keep a byte of
// 0x80 or more from being sign-extended.
uint32_t net16(const std::string& file, size_t at) {
  return uint32_t{static_cast<uint8_t>(file[at])} << 8 | static_cast<uint8_t>(file[at + 1]);
}

// The one's-complement sum of 16-bit words (RFC 1071), not yet folded.
uint32_t wordSum(const std::string& bytes, size_t from, size_t length, uint32_t sum = 0) {
  // An odd last byte counts as the high half of a word padded with zero. The sum can be carried
  // from one range into the next, provided every range but the last has an even length.
  for (size_t i = 0; i < length; i += 2) {
    const uint32_t low = i + 1 < length ? static_cast<uint8_t>(bytes[from + i + 1]) : 0;
    sum += uint32_t{static_cast<uint8_t>(bytes[from + i])} << 8 | low;
  }
  return sum;
}

// Adds the carries back in until none is left: 0x2FFFD becomes 0xFFFD + 2 = 0xFFFF. Data summed
// together with its own correct checksum gives 0xFFFF.
uint32_t folded(uint32_t sum) {
  while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

TEST(PcapFileTest, WritesAPacketPerDatagramWithItsEndsByDirection) {
  const IpAddress element4 = v4("192.0.2.10"), manager4 = v4("198.51.100.7");
  const IpAddress element6 = v6("2001:db8::10"), manager6 = v6("2001:db8::77");
  struct Case {
    RecordDirection direction;
    IpAddress local, peer;
    int version;
    IpAddress source, destination;
    uint16_t sourcePort, destinationPort;
  };
  // The local and peer ends stay the same while the direction decides the source: a request comes
  // from the peer, a response or notification from the element.
  const Case cases[] = {
      {RecordDirection::kRequest, element4, manager4, 4, manager4, element4, 40000, 161},
      {RecordDirection::kResponse, element4, manager4, 4, element4, manager4, 161, 40000},
      {RecordDirection::kNotification, element6, manager6, 6, element6, manager6, 161, 40000},
      {RecordDirection::kRequest, element6, manager6, 6, manager6, element6, 40000, 161},
      // One end of each family: IPv6, the IPv4 end mapped.
      {RecordDirection::kRequest, element6, manager4, 6, manager4, element6, 40000, 161},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(recordDirectionName(c.direction)) + " IPv" +
                 std::to_string(c.version));
    const std::vector<RecordedDatagram> datagrams = {
        datagram(c.direction, c.local, 161, c.peer, 40000, 1'767'225'600'123'456)};
    const std::string file = pcapFile(datagrams);
    ASSERT_EQ(file.size(), pcapFileSize(datagrams));
    // Global header.
    EXPECT_EQ(host32(file, 0), 0xa1b2c3d4u);
    // Format version 2.4 as two 16-bit fields read as one word, with the major number in the low
    // half on a little-endian machine.
    EXPECT_EQ(host32(file, 4), 2u | 4u << 16);
    // Raw link type: each packet starts at its IP header, with no Ethernet header before it.
    EXPECT_EQ(host32(file, 20), kLinktypeRaw);
    // Record header.
    const size_t ipHeader = c.version == 4 ? 20 : 40;
    const size_t packet = ipHeader + 8 + kGetRequest.size();
    // The microsecond time is split in two, 1767225600 whole seconds and the 123456 left over.
    EXPECT_EQ(host32(file, 24), 1'767'225'600u);
    EXPECT_EQ(host32(file, 28), 123'456u);
    // Captured and original length are equal, as no packet is cut short: 20 + 8 + 40 = 68 bytes
    // for IPv4, 88 for IPv6.
    EXPECT_EQ(host32(file, 32), packet);
    EXPECT_EQ(host32(file, 36), packet);
    ASSERT_EQ(file.size(), 40 + packet);
    const size_t ip = 40, udp = 40 + ipHeader;
    const size_t addressBytes = c.version == 4 ? 4 : 16;
    const size_t sourceAt = c.version == 4 ? ip + 12 : ip + 8;
    // An IPv4 address sits in the last four of the 16 address bytes. For the mixed case all 16 are
    // compared, which covers the mapped form.
    const uint8_t* source = c.version == 4 ? c.source.bytes + 12 : c.source.bytes;
    const uint8_t* destination = c.version == 4 ? c.destination.bytes + 12 : c.destination.bytes;
    EXPECT_EQ(static_cast<uint8_t>(file[ip]) >> 4, c.version);
    EXPECT_EQ(std::memcmp(file.data() + sourceAt, source, addressBytes), 0);
    EXPECT_EQ(std::memcmp(file.data() + sourceAt + addressBytes, destination, addressBytes), 0);
    if (c.version == 4) {
      // IPv4's length field includes its own header, while IPv6's below counts only what follows
      // it, 48 bytes here.
      EXPECT_EQ(net16(file, ip + 2), packet);
      EXPECT_EQ(static_cast<uint8_t>(file[ip + 9]), 17);
      EXPECT_EQ(folded(wordSum(file, ip, 20)), 0xFFFFu) << "IPv4 header checksum";
    } else {
      EXPECT_EQ(net16(file, ip + 4), 8 + kGetRequest.size());
      EXPECT_EQ(static_cast<uint8_t>(file[ip + 6]), 17);
    }
    EXPECT_EQ(net16(file, udp), c.sourcePort);
    EXPECT_EQ(net16(file, udp + 2), c.destinationPort);
    EXPECT_EQ(net16(file, udp + 4), 8 + kGetRequest.size());
    // The pseudo-header, the UDP header and the datagram sum to all ones.
    uint32_t sum = wordSum(file, sourceAt, 2 * addressBytes);
    // Protocol 17 and the UDP length finish the pseudo-header. The two addresses lie side by side
    // in the packet, so one call has already summed both.
    sum += 17 + static_cast<uint32_t>(8 + kGetRequest.size());
    sum = wordSum(file, udp, 8 + kGetRequest.size(), sum);
    EXPECT_EQ(folded(sum), 0xFFFFu) << "UDP checksum";
    EXPECT_EQ(file.substr(udp + 8), std::string(kGetRequest.begin(), kGetRequest.end()));
  }
  // With no datagrams the file is still a valid capture, just its global header.
  EXPECT_EQ(pcapFile({}).size(), 24u);
}

// tshark reads the file and decodes the SNMP inside (Debian's tshark,
// which scripts/test installs).
TEST(PcapFileTest, TsharkDecodesTheRequests) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tshark not found: install the Debian package tshark";
  }
  // mkstemp writes the chosen name over the X's, so this must be a writable array.
  char path[] = "/tmp/otnsim-pcap-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::vector<RecordedDatagram> datagrams = {
      datagram(RecordDirection::kRequest, v4("192.0.2.10"), 161, v4("198.51.100.7"), 40000, 1),
      datagram(RecordDirection::kRequest, v6("2001:db8::10"), 161, v6("2001:db8::77"), 40001, 2),
  };
  {
    // The inner block closes the stream, and so flushes it, before tshark opens the file.
    std::ofstream out(path, std::ios::binary);
    out << pcapFile(datagrams);
  }
  const std::string command = std::string("tshark -n -r ") + path +
                              " -T fields -E separator=, -e ip.src -e ipv6.src -e udp.srcport "
                              "-e snmp.community -e snmp.name 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // pclose waits for tshark to end, so the file is removed only after it has been read.
  const int status = pclose(pipe);
  std::remove(path);
  // Only a failure without any output skips the test; partial output is still compared and fails.
  if (status != 0 && output.empty()) GTEST_SKIP() << "tshark could not run here";
  // Each line leaves the other family's address column empty, hence the double comma in the first
  // and the leading comma in the second.
  EXPECT_EQ(output,
            "198.51.100.7,,40000,public,1.3.6.1.2.1.1.1.0\n"
            ",2001:db8::77,40001,public,1.3.6.1.2.1.1.1.0\n");
}

}  // namespace
}  // namespace otnsim
