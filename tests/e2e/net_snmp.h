// net-snmp's command-line clients as test peers: snmpget, snmpgetnext,
// snmpbulkget, snmpset, snmpwalk and snmpbulkwalk, run with numeric output
// and no MIB files, their output parsed into bindings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace otnsim::e2e {

// One printed binding, ".1.3.6.1.2.1.1.5.0 = Hex-STRING: 68 69".
struct PrintedBinding {
  std::string oid;     // dotted, without the leading dot
  std::string type;    // "INTEGER", "Hex-STRING", "Timeticks", ...; for the
                       // exceptions "noSuchObject", "noSuchInstance",
                       // "endOfMibView"; "" for an empty string
  std::string value;   // the text after "TYPE: "
  std::string bytes;   // string types: the bytes themselves
  int64_t number = 0;  // numeric types: the number
};

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<PrintedBinding> bindings;
  // The error-status name of an "Error in packet" report ("inconsistentValue",
  // "noSuchName", ...); "" when there was none.
  std::string errorStatus;
  bool timedOut = false;  // "Timeout: No Response"
};

// Parses the standard output of a client run with -On -Ot -Ox.
std::vector<PrintedBinding> parseToolOutput(const std::string& out);

// Runs the clients against an agent on `address`:`port`. `scratch` holds
// their output files and an empty configuration directory, so nothing of
// the host's net-snmp setup reaches them.
class NetSnmp {
 public:
  NetSnmp(std::string address, uint16_t port, const TempDir& scratch)
      : address_(std::move(address)), port_(port), scratch_(scratch) {}

  // "A.B.C.D:port", the agent as the clients name it.
  std::string target() const { return address_ + ":" + std::to_string(port_); }

  // tool: "snmpget", ...; `args` follow the common options (version,
  // community, timeout, output format, agent address).
  ToolResult run(const std::string& tool, const std::string& community,
                 const std::vector<std::string>& args, const std::string& version = "2c") const;

  ToolResult get(const std::string& community, const std::vector<std::string>& oids) const;
  ToolResult getNext(const std::string& community, const std::vector<std::string>& oids) const;
  // One SetRequest; `triples` is OID, type letter, value, OID, ...
  ToolResult set(const std::string& community, const std::vector<std::string>& triples) const;
  ToolResult walk(const std::string& community, const std::string& root) const;
  ToolResult bulkWalk(const std::string& community, const std::string& root) const;

 private:
  std::string address_;
  uint16_t port_;
  const TempDir& scratch_;
};

}  // namespace otnsim::e2e
