// Recorded datagrams as a pcap file (libpcap's classic format, microsecond
// times, link type LINKTYPE_RAW), each inside an IPv4 or IPv6 header and a
// UDP header made up from its recorded ends, so that packet tools decode
// the SNMP inside. Both ends IPv4: an IPv4 packet; else IPv6, an IPv4 end
// in its mapped form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/flight_recorder.h"

namespace otnsim {

inline constexpr uint32_t kLinktypeRaw = 101;

// The file's bytes for `datagrams`, in their order: a request goes from
// the peer to the element, a response or notification from the element to
// the peer.
//
//   global header (24)   magic a1b2c3d4, version 2.4, zone 0, sigfigs 0, snaplen, link type
//   per datagram         record header (16): seconds, microseconds, captured, length
//                        IPv4 (20) or IPv6 (40) header, UDP header (8), the datagram
std::string pcapFile(const std::vector<RecordedDatagram>& datagrams);

// The bytes pcapFile gives for `datagrams`.
uint64_t pcapFileSize(const std::vector<RecordedDatagram>& datagrams);

}  // namespace otnsim
