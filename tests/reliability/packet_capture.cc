/*
 * Runs tshark as a child that records loopback traffic into a temporary directory, then runs it
 * again to turn the recording into PDML, which is scanned line by line into packet records. The
 * calls go start(), stop(), dissect(), since the file is complete only once the child has ended.
 * The methods share the directory path and the child's pid, where -1 means there is no child left
 * to end. The scan leans on field order: an expert message comes before its severity, and a
 * binding's name before its value.
 */
#include "reliability/packet_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "reliability/agent_process.h"

namespace otnsim::reliability {
namespace {

// Severity levels of tshark's expert infos (PI_WARN and up).
constexpr long kExpertWarning = 0x00600000;

// A file that is missing or empty gives "", which start() relies on while the child has not yet
// created its log.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string unescapeXml(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string out;
  // One pass from left to right, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;"
  // and not "<". Entities outside the table are copied unchanged.
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, character] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += character;
        // One less than the entity's length, because the loop's own increment adds the last step.
        i += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

// The value of attribute `name` on a PDML line, or "" when absent.
std::string attribute(const std::string& line, std::string_view name) {
  // The leading space keeps a search for name from matching inside showname.
  const std::string key = " " + std::string(name) + "=\"";
  size_t start = line.find(key);
  if (start == std::string::npos) return "";
  start += key.size();
  size_t end = line.find('"', start);
  if (end == std::string::npos) return "";
  return unescapeXml(std::string_view(line).substr(start, end - start));
}

// Parsed as 64 bits and then cut to 32, so 4294967295 becomes -1. Text that does not start with a
// number gives 0.
int32_t number(const std::string& text) {
  return static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// "Value (OctetString): ..." -> "OctetString".
std::string valueKind(const std::string& showname) {
  size_t open = showname.find('(');
  size_t close = showname.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return showname;
  return showname.substr(open + 1, close - open - 1);
}

// For these kinds readField() takes the hex from the value attribute instead of the display text,
// so bytes that do not print are kept exactly.
bool isByteValue(std::string_view field) {
  return field == "snmp.value.octets" || field == "snmp.value.opaque" ||
         field == "snmp.value.unk" || field == "snmp.value.addr";
}

void readField(const std::string& line, DissectedPacket* packet, std::string* lastMessage) {
  const std::string field = attribute(line, "name");
  const std::string show = attribute(line, "show");
  if (field == "udp.srcport") {
    packet->sourcePort = static_cast<uint16_t>(number(show));
  } else if (field == "udp.dstport") {
    packet->destinationPort = static_cast<uint16_t>(number(show));
  } else if (field == "frame.protocols") {
    packet->isSnmp = show.find("udp:snmp") != std::string::npos;
  } else if (field.rfind("_ws.malformed", 0) == 0) {
    packet->issues.push_back("malformed: " + attribute(line, "showname"));
  } else if (field == "_ws.expert.message") {
    *lastMessage = show;
  } else if (field == "_ws.expert.severity") {
    // The severity is read as a decimal number, in which the warning level is 6291456. The text
    // comes from the message field seen just before.
    if (std::strtol(show.c_str(), nullptr, 10) >= kExpertWarning) {
      packet->issues.push_back("expert: " + *lastMessage);
    }
  } else if (field == "snmp.version") {
    packet->version = number(show);
  } else if (field == "snmp.community") {
    // Raw hex, so "public" is stored as 7075626c6963.
    packet->community = attribute(line, "value");
  } else if (field == "snmp.data") {
    packet->pduType = number(show);
  } else if (field == "snmp.request_id") {
    packet->requestId = number(show);
  } else if (field == "snmp.error_status") {
    packet->errorStatus = number(show);
  } else if (field == "snmp.error_index") {
    packet->errorIndex = number(show);
  } else if (field == "snmp.name") {
    // The empty value marks the binding as open. The first value field that follows fills it, and
    // later fields then leave it alone.
    packet->bindings.push_back(DissectedBinding{show, ""});
  } else if (!packet->bindings.empty() && packet->bindings.back().value.empty()) {
    std::string& value = packet->bindings.back().value;
    if (field == "snmp.noSuchObject" || field == "snmp.noSuchInstance" ||
        field == "snmp.endOfMibView") {
      // Dropping the 5 characters of "snmp." turns snmp.noSuchObject into "noSuchObject=".
      value = field.substr(5) + "=";
    } else if (field == "snmp.value.null") {
      value = "Null=";
    } else if (field.rfind("snmp.value.", 0) == 0) {
      value = valueKind(attribute(line, "showname")) + "=" +
              (isByteValue(field) ? attribute(line, "value") : show);
    }
  }
}

}  // namespace

std::unique_ptr<PacketCapture> PacketCapture::start(const std::string& filter, std::string* error) {
  std::unique_ptr<PacketCapture> capture(new PacketCapture());
  std::string pattern = (std::filesystem::temp_directory_path() / "otnsim-capture-XXXXXX").string();
  // mkdtemp writes the generated name over the X characters in place, so the pattern holds the
  // real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot create a working directory";
    return nullptr;
  }
  capture->directory_ = pattern;
  const std::string pcap = capture->directory_ + "/capture.pcapng";
  const std::string log = capture->directory_ + "/tshark.log";
  pid_t pid = fork();
  if (pid < 0) {
    *error = "fork failed";
    return nullptr;
  }
  if (pid == 0) {
    // Ends with the harness, however the harness ends (a test timeout
    // kills it without running any destructor).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int none = open("/dev/null", O_RDONLY);
    if (out < 0 || none < 0) _exit(127);
    dup2(none, 0);
    dup2(out, 1);
    dup2(out, 2);
    // A shell may have started this process with SIGTERM ignored; tshark
    // must see it to finish the file.
    signal(SIGTERM, SIG_DFL);
    // The filter is passed as a single argument with no shell between, so its spaces need no
    // quoting.
    execlp("tshark", "tshark", "-n", "-i", "lo", "-f", filter.c_str(), "-w", pcap.c_str(),
           static_cast<char*>(nullptr));
    // Reached when exec fails; the parent looks for 127. _exit skips the exit handlers and
    // buffered output copied from the harness.
    _exit(127);
  }
  // Set before the wait, so that giving up at the deadline lets the destructor end the child.
  capture->pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = readWholeFile(log);
    if (text.find("Capturing on") != std::string::npos) {
      // tshark reports the interface open a moment before the first packet
      // can be taken.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return capture;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // The child has been reaped and its pid may be reused, so the destructor must not signal it.
      capture->pid_ = -1;
      *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                   ? "tshark is not installed"
                   : "tshark cannot capture on lo: " + text;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *error = "tshark did not start capturing in time";
  return nullptr;
}

PacketCapture::~PacketCapture() {
  // The child has to end before the directory it writes into is removed.
  stop();
  if (!directory_.empty() && std::getenv("OTNSIM_KEEP_WORK") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void PacketCapture::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (pid_ < 0) return;
  // Let the last datagrams reach the capture before it ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid_, SIGTERM);
  int status = 0;
  // Gives tshark about 10 seconds (1000 waits of 10 ms) to finish the file. After that it is
  // killed, and the recording may be incomplete.
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool PacketCapture::dissect(const std::vector<uint16_t>& snmpPorts,
                            std::vector<DissectedPacket>* packets, std::string* error) const {
  const std::string pdml = directory_ + "/capture.pdml";
  std::vector<std::string> command = {"tshark", "-n", "-r", directory_ + "/capture.pcapng"};
  for (uint16_t port : snmpPorts) {
    // Without this, tshark would not take traffic on a port other than the standard ones for SNMP.
    // Port 40161 becomes "udp.port==40161,snmp".
    command.insert(command.end(), {"-d", "udp.port==" + std::to_string(port) + ",snmp"});
  }
  command.insert(command.end(), {"-T", "pdml"});
  std::filesystem::remove(pdml);
  if (runCommand(command, pdml) != 0) {
    *error = "tshark could not read the capture: " + readWholeFile(pdml).substr(0, 2000);
    return false;
  }
  packets->clear();
  std::ifstream in(pdml);
  std::string line;
  std::string lastMessage;
  // Expects one element per line, as tshark writes PDML. Nested fields are read as a flat
  // sequence, and fields before the first packet are ignored.
  while (std::getline(in, line)) {
    if (line.find("<packet>") != std::string::npos) {
      packets->emplace_back();
    } else if (!packets->empty() && line.find("<field ") != std::string::npos) {
      readField(line, &packets->back(), &lastMessage);
    }
  }
  return true;
}

}  // namespace otnsim::reliability
