// Loopback packet capture with tshark, and tshark's own decoding of what was
// captured: an SNMP dissector written by other people, so a second opinion on
// every byte the agent sends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace otnsim::reliability {

// One variable binding as tshark shows it: the name, and the value as
// "Kind=text" (e.g. "OctetString=776972", "Timeticks=100", "noSuchObject=").
struct DissectedBinding {
  std::string name;
  std::string value;
};

// One captured UDP datagram as tshark decoded it.
struct DissectedPacket {
  uint16_t sourcePort = 0;
  uint16_t destinationPort = 0;
  bool isSnmp = false;              // dissected as SNMP, as a whole
  std::vector<std::string> issues;  // malformed, expert infos of warning level or above
  int32_t version = -1;
  std::string community;  // hex
  int32_t pduType = -1;   // tshark's PDU number: 0 get-request .. 7 snmpV2-trap
  int32_t requestId = 0;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  std::vector<DissectedBinding> bindings;
};

// A running `tshark -i lo` capture into a file. Stopped (by PID) with the
// object at the latest.
class PacketCapture {
 public:
  // Starts capturing on loopback with `filter` (a capture filter such as
  // "udp port 1 or udp port 2"). Returns nullptr, with the reason in *error,
  // when tshark is missing or cannot capture here.
  static std::unique_ptr<PacketCapture> start(const std::string& filter, std::string* error);
  ~PacketCapture();
  PacketCapture(const PacketCapture&) = delete;
  PacketCapture& operator=(const PacketCapture&) = delete;

  // Ends the capture and waits until the file is complete.
  void stop();

  // Decodes the capture with tshark, treating `snmpPorts` as SNMP ports.
  // Returns false (with the reason in *error) when tshark fails.
  bool dissect(const std::vector<uint16_t>& snmpPorts, std::vector<DissectedPacket>* packets,
               std::string* error) const;

 private:
  PacketCapture() = default;

  pid_t pid_ = -1;
  std::string directory_;
};

}  // namespace otnsim::reliability
