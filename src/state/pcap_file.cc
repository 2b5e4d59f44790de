/*
 * Builds a capture file in memory from recorded datagrams. The global header goes out first, then
 * each datagram in turn gets a record header and made-up IP and UDP headers around its bytes. The
 * headers are built in strings of their own with zero checksums, summed, and patched in place
 * before they are appended. The size is worked out separately from the same header lengths, so it
 * must change whenever the layout does.
 */
#include "state/pcap_file.h"

#include <cstring>

namespace otnsim {
namespace {

constexpr uint32_t kPcapMagic = 0xa1b2c3d4;
constexpr uint32_t kSnapLength = 65535;
constexpr uint8_t kUdp = 17;
constexpr uint8_t kHopLimit = 64;
constexpr size_t kIpv4Header = 20, kIpv6Header = 40, kUdpHeader = 8;

// The file's own headers are in the writer's byte order (the magic tells
// readers which); the packets are in network order.
void putHost32(std::string* out, uint32_t value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putHost16(std::string* out, uint16_t value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Writes the low 16 bits of `value`, high byte first whatever the machine's own order.
void putNet16(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
  out->push_back(static_cast<char>(value & 0xFF));
}

void putBytes(std::string* out, const uint8_t* bytes, size_t length) {
  out->append(reinterpret_cast<const char*>(bytes), length);
}

// The Internet checksum's running sum (RFC 1071) over `length` bytes.
uint32_t sumOf(const uint8_t* bytes, size_t length, uint32_t sum = 0) {
  // Pairs are read as big-endian words and the carries pile up in the upper half of `sum` until
  // folded() brings them back.
  for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t{bytes[i]} << 8 | bytes[i + 1];
  // An odd last byte counts as the high half of a word padded with zero: 01 02 03 gives 0x0102 +
  // 0x0300 = 0x0402. When sums are chained, only the last piece may therefore have an odd length.
  if (length % 2 != 0) sum += uint32_t{bytes[length - 1]} << 8;
  return sum;
}

// Adding the carries back can itself carry, hence the loop: 0x2FFFE becomes 0x10000, then 1, and
// the complement returned is 0xFFFE.
uint16_t folded(uint32_t sum) {
  while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

// A packet has one IP version for both ends, so a single IPv6 end makes the whole packet IPv6.
bool bothV4(const RecordHeader& header) {
  return header.local.isV4() && header.peer.isV4();
}

size_t packetSize(const RecordedDatagram& datagram) {
  return (bothV4(datagram.header) ? kIpv4Header : kIpv6Header) + kUdpHeader + datagram.bytes.size();
}

// The UDP checksum over the pseudo-header (RFC 768, RFC 8200 8.1), the UDP
// header with a zero checksum, and the datagram.
uint16_t udpChecksum(const uint8_t* source, const uint8_t* destination, size_t addressBytes,
                     const std::string& udpHeader, const std::vector<uint8_t>& payload) {
  const size_t udpLength = kUdpHeader + payload.size();
  uint32_t sum = sumOf(source, addressBytes);
  sum = sumOf(destination, addressBytes, sum);
  // The pseudo-header's protocol and UDP length, added as plain numbers since its padding bytes
  // are zero and add nothing.
  sum += kUdp + static_cast<uint32_t>(udpLength);
  sum = sumOf(reinterpret_cast<const uint8_t*>(udpHeader.data()), udpHeader.size(), sum);
  sum = sumOf(payload.data(), payload.size(), sum);
  const uint16_t checksum = folded(sum);
  // A computed 0 is sent as all ones; 0 means "none" (RFC 768).
  return checksum == 0 ? 0xFFFF : checksum;
}

void putPacket(std::string* out, const RecordedDatagram& datagram, uint16_t id) {
  const RecordHeader& header = datagram.header;
  const bool fromPeer = header.direction == RecordDirection::kRequest;
  const IpAddress& source = fromPeer ? header.peer : header.local;
  const IpAddress& destination = fromPeer ? header.local : header.peer;
  const uint16_t sourcePort = fromPeer ? header.peerPort : header.localPort;
  const uint16_t destinationPort = fromPeer ? header.localPort : header.peerPort;
  const size_t udpLength = kUdpHeader + datagram.bytes.size();
  const bool v4 = bothV4(header);
  // An IPv4 address sits in the last 4 of the 16 address bytes, after the mapped prefix, so the
  // IPv4 header takes it from offset 12.
  const uint8_t* sourceBytes = v4 ? source.bytes + 12 : source.bytes;
  const uint8_t* destinationBytes = v4 ? destination.bytes + 12 : destination.bytes;
  const size_t addressBytes = v4 ? 4 : 16;

  std::string ip;
  if (v4) {
    //  0x45 | tos | total length | id | flags+offset | ttl | protocol | checksum | source | dest
    ip.push_back(0x45);
    ip.push_back(0);
    putNet16(&ip, static_cast<uint32_t>(kIpv4Header + udpLength));
    putNet16(&ip, id);
    putNet16(&ip, 0);
    ip.push_back(static_cast<char>(kHopLimit));
    ip.push_back(static_cast<char>(kUdp));
    // The checksum field stays zero while the header is summed; bytes 10 and 11 are filled in
    // afterwards.
    putNet16(&ip, 0);
    putBytes(&ip, sourceBytes, 4);
    putBytes(&ip, destinationBytes, 4);
    const uint16_t checksum = folded(sumOf(reinterpret_cast<const uint8_t*>(ip.data()), ip.size()));
    ip[10] = static_cast<char>(checksum >> 8);
    ip[11] = static_cast<char>(checksum & 0xFF);
  } else {
    //  version 6, class 0, flow 0 | payload length | next header | hop limit | source | dest
    putNet16(&ip, 0x6000);
    putNet16(&ip, 0);
    // Unlike the IPv4 total length, this one leaves out the IP header itself.
    putNet16(&ip, static_cast<uint32_t>(udpLength));
    ip.push_back(static_cast<char>(kUdp));
    ip.push_back(static_cast<char>(kHopLimit));
    putBytes(&ip, sourceBytes, 16);
    putBytes(&ip, destinationBytes, 16);
  }
  std::string udp;
  putNet16(&udp, sourcePort);
  putNet16(&udp, destinationPort);
  putNet16(&udp, static_cast<uint32_t>(udpLength));
  // Zero for the sum below, then overwritten at bytes 6 and 7.
  putNet16(&udp, 0);
  const uint16_t checksum =
      udpChecksum(sourceBytes, destinationBytes, addressBytes, udp, datagram.bytes);
  udp[6] = static_cast<char>(checksum >> 8);
  udp[7] = static_cast<char>(checksum & 0xFF);

  // The record's time fields are unsigned, so a time before the epoch is written as 0. A time of
  // 1,500,000 becomes 1 second and 500,000 microseconds.
  const int64_t timeUs = header.timeUs < 0 ? 0 : header.timeUs;
  const auto captured = static_cast<uint32_t>(ip.size() + udp.size() + datagram.bytes.size());
  putHost32(out, static_cast<uint32_t>(timeUs / 1'000'000));
  putHost32(out, static_cast<uint32_t>(timeUs % 1'000'000));
  // Captured and original length are equal because the datagram is written whole as it was
  // recorded.
  putHost32(out, captured);
  putHost32(out, captured);
  out->append(ip);
  out->append(udp);
  putBytes(out, datagram.bytes.data(), datagram.bytes.size());
}

}  // namespace

uint64_t pcapFileSize(const std::vector<RecordedDatagram>& datagrams) {
  // 24 bytes of global header, then 16 of record header per datagram: one 10-byte datagram between
  // IPv4 ends gives 24 + 16 + 20 + 8 + 10 = 78.
  uint64_t size = 24;
  for (const RecordedDatagram& datagram : datagrams) size += 16 + packetSize(datagram);
  return size;
}

std::string pcapFile(const std::vector<RecordedDatagram>& datagrams) {
  std::string out;
  out.reserve(pcapFileSize(datagrams));
  putHost32(&out, kPcapMagic);
  putHost16(&out, 2);
  putHost16(&out, 4);
  putHost32(&out, 0);
  putHost32(&out, 0);
  putHost32(&out, kSnapLength);
  putHost32(&out, kLinktypeRaw);
  // Numbers the IPv4 packets by position in the list, wrapping to 0 after 65535; IPv6 packets use
  // up a number without carrying it.
  uint16_t id = 0;
  for (const RecordedDatagram& datagram : datagrams) putPacket(&out, datagram, id++);
  return out;
}

}  // namespace otnsim
