// The configuration file: one directive a line, words separated by blanks, a
// `#` outside quotes starting a comment. A TEXT is a bare word or a
// double-quoted string with the escapes \\, \" and \xHH; its bytes are kept
// as they stand.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "agent/compliance.h"
#include "agent/faults.h"
#include "agent/settings.h"
#include "agent/workers.h"
#include "codec/tags.h"
#include "mib/text_template.h"

namespace otnsim {
namespace {

using Words = std::vector<std::string>;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A word as it may appear in a message: at most 40 bytes, anything outside
// printable ASCII as \xHH.
std::string shown(std::string_view word) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (size_t i = 0; i < word.size() && i < 40; ++i) {
    const auto byte = static_cast<unsigned char>(word[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '\'') {
      out += static_cast<char>(byte);
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  if (word.size() > 40) out += "...";
  return out + "'";
}

std::string column(size_t index) {
  return " at column " + std::to_string(index + 1);
}

// Reads the quoted text that starts at line[*at] (the opening quote) into
// *word and leaves *at past the closing quote.
bool readQuoted(std::string_view line, size_t* at, std::string* word, std::string* fault) {
  size_t i = *at + 1;
  while (i < line.size() && line[i] != '"') {
    if (line[i] != '\\') {
      *word += line[i++];
      continue;
    }
    const size_t escape = i;
    if (i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      *word += line[i + 1];
      i += 2;
      continue;
    }
    if (i + 3 < line.size() && line[i + 1] == 'x' && hexDigit(line[i + 2]) >= 0 &&
        hexDigit(line[i + 3]) >= 0) {
      *word += static_cast<char>(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3]));
      i += 4;
      continue;
    }
    *fault = "bad escape" + column(escape) + " (use \\\\, \\\" or \\xHH)";
    return false;
  }
  if (i >= line.size()) {
    *fault = "unterminated quote" + column(*at);
    return false;
  }
  ++i;
  if (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
    *fault = "text runs on after its closing quote" + column(i);
    return false;
  }
  *at = i;
  return true;
}

// Splits one line (without its line end) into words, dropping any comment.
bool splitLine(std::string_view line, Words* words, std::string* fault) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return true;
    const size_t start = i;
    std::string word;
    if (line[i] == '"') {
      if (!readQuoted(line, &i, &word, fault)) return false;
    } else {
      while (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
        if (line[i] == '"') {
          *fault = "quote inside a bare word" + column(i);
          return false;
        }
        word += line[i++];
      }
    }
    // Texts end up in NUL-terminated storage, which cannot hold a NUL byte.
    if (word.find('\0') != std::string::npos) {
      *fault = "NUL byte in the word" + column(start);
      return false;
    }
    words->push_back(std::move(word));
  }
}

bool parseMask(std::string_view text, uint32_t* mask) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      const int digit = hexDigit(text[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<uint64_t>(digit);
      if (value > 0xFFFFFFFFu) return false;
    }
    *mask = static_cast<uint32_t>(value);
    return true;
  }
  return parseDecimal(text, 0, 0xFFFFFFFFu, mask);
}

// One directive's words after its name.
struct Line {
  std::string_view name;  // as written
  const std::string* args;
  size_t count;
  Settings* settings;
  std::string* fault;
  std::string_view origin;  // FILE:LINE
};

bool expectCount(const Line& line, size_t count, std::string_view what) {
  if (line.count < count) {
    *line.fault = "missing " + std::string(what) + " after " + shown(line.name);
    return false;
  }
  if (line.count > count) {
    *line.fault = "extra word after " + shown(line.name);
    return false;
  }
  return true;
}

bool takeText(const Line& line, size_t limit, std::optional<std::string>* slot) {
  if (!expectCount(line, 1, "TEXT")) return false;
  if (line.args[0].size() > limit) {
    *line.fault = "text too long for " + shown(line.name) + " (" +
                  std::to_string(line.args[0].size()) + " bytes, at most " + std::to_string(limit) +
                  ")";
    return false;
  }
  *slot = line.args[0];
  return true;
}

// A system text, which may hold templates: its longest expansion in any
// network must fit too.
bool takeTemplate(const Line& line, std::optional<std::string>* slot) {
  if (!takeText(line, kMaxSettingText, slot)) return false;
  const int32_t longest = longestExpansion(line.args[0], kMaxElements);
  if (longest > kMaxSettingText) {
    *line.fault = "text of " + shown(line.name) + " can expand to " + std::to_string(longest) +
                  " bytes (at most " + std::to_string(kMaxSettingText) + ")";
    return false;
  }
  return true;
}

bool takePort(const Line& line, uint16_t* port) {
  if (!expectCount(line, 1, "port number")) return false;
  uint32_t value = 0;
  if (!parseDecimal(line.args[0], 1, 65535, &value)) {
    *line.fault = "bad port number " + shown(line.args[0]) + " (1 to 65535)";
    return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

bool doAddress(const Line& line) {
  if (!expectCount(line, 1, "address")) return false;
  if (!parseIpv4(line.args[0], &line.settings->address)) {
    *line.fault = "bad address " + shown(line.args[0]) + " (expected A.B.C.D)";
    return false;
  }
  return true;
}

bool doPort(const Line& line) {
  return takePort(line, &line.settings->port);
}
bool doTrapPort(const Line& line) {
  return takePort(line, &line.settings->trapPort);
}

bool doUptimeOffset(const Line& line) {
  if (!expectCount(line, 1, "TICKS")) return false;
  uint32_t ticks = 0;
  if (!parseDecimal(line.args[0], 0, 0xFFFFFFFFu, &ticks)) {
    *line.fault = "bad tick count " + shown(line.args[0]) + " (0 to 4294967295)";
    return false;
  }
  line.settings->uptimeOffset = ticks;
  return true;
}

// notificationLimit RATE [BURST]: RATE 0 is unlimited and takes no BURST;
// BURST defaults to RATE.
// RATE [BURST] of a notification limit into *rate and *burst.
bool takeLimit(const Line& line, uint32_t* rateOut, uint32_t* burstOut) {
  if (line.count == 0) {
    *line.fault = "missing RATE after " + shown(line.name);
    return false;
  }
  if (line.count > 2) {
    *line.fault = "extra word after the BURST of " + shown(line.name);
    return false;
  }
  uint32_t rate = 0;
  if (!parseDecimal(line.args[0], 0, kMaxNotificationLimit, &rate)) {
    *line.fault = "bad notification rate " + shown(line.args[0]) + " (0 to " +
                  std::to_string(kMaxNotificationLimit) + ")";
    return false;
  }
  uint32_t burst = rate;
  if (line.count == 2) {
    if (rate == 0) {
      *line.fault = "a BURST needs a RATE above 0 (" + std::string(line.name) + " 0 is unlimited)";
      return false;
    }
    if (!parseDecimal(line.args[1], 1, kMaxNotificationLimit, &burst)) {
      *line.fault = "bad notification burst " + shown(line.args[1]) + " (1 to " +
                    std::to_string(kMaxNotificationLimit) + ")";
      return false;
    }
  }
  *rateOut = rate;
  *burstOut = burst;
  return true;
}

bool doNotificationLimit(const Line& line) {
  return takeLimit(line, &line.settings->notificationRate, &line.settings->notificationBurst);
}
bool doProcessNotificationLimit(const Line& line) {
  return takeLimit(line, &line.settings->processNotificationRate,
                   &line.settings->processNotificationBurst);
}

bool doNotificationCommunity(const Line& line) {
  return takeText(line, kMaxCommunityLength, &line.settings->notificationCommunity);
}
bool doSysDescr(const Line& line) {
  return takeTemplate(line, &line.settings->sysDescr);
}
bool doSysContact(const Line& line) {
  return takeTemplate(line, &line.settings->sysContact);
}
bool doSysName(const Line& line) {
  return takeTemplate(line, &line.settings->sysName);
}
bool doSysLocation(const Line& line) {
  return takeTemplate(line, &line.settings->sysLocation);
}

bool doElements(const Line& line) {
  if (!expectCount(line, 1, "element count")) return false;
  if (!parseDecimal(line.args[0], 1, kMaxElements, &line.settings->elements)) {
    *line.fault =
        "bad element count " + shown(line.args[0]) + " (1 to " + std::to_string(kMaxElements) + ")";
    return false;
  }
  line.settings->shapeOrigin = line.origin;
  return true;
}

bool doElementAddressing(const Line& line) {
  if (!expectCount(line, 1, "address or port")) return false;
  if (equalsIgnoreCase(line.args[0], "address")) {
    line.settings->addressing = ElementAddressing::kAddress;
  } else if (equalsIgnoreCase(line.args[0], "port")) {
    line.settings->addressing = ElementAddressing::kPort;
  } else {
    *line.fault = "bad element addressing " + shown(line.args[0]) + " (address or port)";
    return false;
  }
  line.settings->shapeOrigin = line.origin;
  return true;
}

// elementBase N | hostname-ordinal
bool doElementBase(const Line& line) {
  if (!expectCount(line, 1, "number or hostname-ordinal")) return false;
  Settings* settings = line.settings;
  if (equalsIgnoreCase(line.args[0], "hostname-ordinal")) {
    settings->elementBaseFromHostName = true;
  } else if (parseDecimal(line.args[0], 0, kMaxElementNumber - 1, &settings->elementBase)) {
    settings->elementBaseFromHostName = false;
  } else {
    *line.fault = "bad element base " + shown(line.args[0]) + " (0 to " +
                  std::to_string(kMaxElementNumber - 1) + ", or hostname-ordinal)";
    return false;
  }
  settings->baseOrigin = line.origin;
  return true;
}

bool doElementProfile(const Line& line) {
  if (!expectCount(line, 1, "profile")) return false;
  uint32_t profile = 0;
  if (!parseDecimal(line.args[0], 0, 2, &profile)) {
    *line.fault = "bad profile " + shown(line.args[0]) + " (0, 1 or 2)";
    return false;
  }
  line.settings->start.profile = static_cast<int32_t>(profile);
  return true;
}

bool doFault(const Line& line) {
  if (line.count < 2) {
    *line.fault = "missing ELEMENTS KIND after " + shown(line.name);
    return false;
  }
  FaultRule rule;
  if (std::string fault = parseRuleRange(line.args[0], &rule.range); !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  rule.words.assign(line.args + 1, line.args + line.count);
  ElementFaults trial;
  if (std::string fault = addFault(rule.words, &trial); !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  rule.origin = line.origin;
  line.settings->faults.push_back(std::move(rule));
  return true;
}

bool doClock(const Line& line) {
  if (line.count < 2) {
    *line.fault = "missing ELEMENTS ACTION after " + shown(line.name);
    return false;
  }
  ClockRule rule;
  if (std::string fault = parseRuleRange(line.args[0], &rule.range); !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  const std::vector<std::string> words(line.args + 1, line.args + line.count);
  if (std::string fault = parseClockChange(words, &rule.change); !fault.empty()) {
    *line.fault = fault;
    return false;
  }
  rule.origin = line.origin;
  line.settings->clocks.push_back(std::move(rule));
  return true;
}

bool doFaultSeed(const Line& line) {
  if (!expectCount(line, 1, "seed")) return false;
  uint32_t seed = 0;
  if (!parseDecimal(line.args[0], 0, 0xFFFFFFFFu, &seed)) {
    *line.fault = "bad seed " + shown(line.args[0]) + " (0 to 4294967295)";
    return false;
  }
  line.settings->faultSeed = seed;
  return true;
}

bool doUptimeStagger(const Line& line) {
  if (!expectCount(line, 1, "TICKS")) return false;
  if (!parseDecimal(line.args[0], 0, 0xFFFFFFFFu, &line.settings->start.uptimeStagger)) {
    *line.fault = "bad tick count " + shown(line.args[0]) + " (0 to 4294967295)";
    return false;
  }
  return true;
}
bool doControl(const Line& line) {
  if (!expectCount(line, 1, "ADDR:PORT")) return false;
  if (!parseEndpoint(line.args[0], &line.settings->controlAddress, &line.settings->controlPort)) {
    *line.fault = "bad control address " + shown(line.args[0]) + " (expected A.B.C.D:PORT)";
    return false;
  }
  line.settings->controlOrigin = line.origin;
  return true;
}

// The token is a word of visible ASCII; no message shows it.
bool doControlToken(const Line& line) {
  if (!expectCount(line, 1, "TEXT")) return false;
  const std::string& token = line.args[0];
  if (token.empty() || token.size() > kMaxControlToken) {
    *line.fault = "controlToken must be 1 to " + std::to_string(kMaxControlToken) + " bytes";
    return false;
  }
  for (char c : token) {
    if (c <= ' ' || c > '~') {
      *line.fault = "controlToken may hold only visible ASCII characters";
      return false;
    }
  }
  line.settings->controlToken = token;
  return true;
}

bool doThreads(const Line& line) {
  if (!expectCount(line, 1, "thread count")) return false;
  if (!parseDecimal(line.args[0], 0, kMaxThreads, &line.settings->threads)) {
    *line.fault = "bad thread count " + shown(line.args[0]) + " (1 to " +
                  std::to_string(kMaxThreads) + ", or 0 for one per processor)";
    return false;
  }
  return true;
}
bool doRipAuthenticationKey(const Line& line) {
  return takeText(line, kMaxSettingText, &line.settings->ripAuthenticationKey);
}

// `from ADDR[,ADDR...]` or `from none`.
bool takeAddressList(const Line& line, std::string_view list, CommunityEntry* row) {
  row->addressFilter = 1;
  if (equalsIgnoreCase(list, "none")) return true;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    if (row->addressCount == kMaxRowAddresses) {
      *line.fault = "too many addresses after 'from' (at most 8)";
      return false;
    }
    if (!parseIpv4(item, &row->addresses[row->addressCount])) {
      *line.fault = "bad address " + shown(item) + " after 'from' (expected A.B.C.D)";
      return false;
    }
    ++row->addressCount;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// TEXT [view MASK] [from ADDR[,ADDR...] | from none], as one row of `kind`.
bool takeCommunityRow(const Line& line, int32_t kind) {
  if (line.count == 0) {
    *line.fault = "missing TEXT after " + shown(line.name);
    return false;
  }
  CommunityEntry row;
  row.kind = kind;
  row.viewMask = 0xFFFFFFFFu;
  const std::string& text = line.args[0];
  if (text.size() > static_cast<size_t>(kMaxCommunityLength)) {
    *line.fault = "community too long (" + std::to_string(text.size()) + " bytes, at most 63)";
    return false;
  }
  std::memcpy(row.community, text.data(), text.size());

  bool sawView = false, sawFrom = false;
  for (size_t i = 1; i < line.count; i += 2) {
    const std::string& keyword = line.args[i];
    const bool isView = equalsIgnoreCase(keyword, "view");
    if (!isView && !equalsIgnoreCase(keyword, "from")) {
      *line.fault = "unexpected word " + shown(keyword) + " (expected 'view' or 'from')";
      return false;
    }
    bool& seen = isView ? sawView : sawFrom;
    if (seen) {
      *line.fault = shown(keyword) + " given twice";
      return false;
    }
    seen = true;
    if (i + 1 == line.count) {
      *line.fault =
          std::string("missing ") + (isView ? "MASK" : "address list") + " after " + shown(keyword);
      return false;
    }
    const std::string& value = line.args[i + 1];
    if (isView && !parseMask(value, &row.viewMask)) {
      *line.fault = "bad view mask " + shown(value) + " (hex 0x... or decimal, 32 bits)";
      return false;
    }
    if (!isView && !takeAddressList(line, value, &row)) return false;
  }

  Settings* settings = line.settings;
  if (!settings->replacesCommunityTable) {
    settings->replacesCommunityTable = true;
    settings->communityRowCount = 0;
    for (CommunityEntry& old : settings->communityRows) old = CommunityEntry{};
  }
  if (settings->communityRowCount == kCommunityRows) {
    *line.fault = "too many community rows (at most 16)";
    return false;
  }
  settings->communityRows[settings->communityRowCount++] = row;
  return true;
}

bool doCommunity(const Line& line) {
  if (line.count == 0) {
    *line.fault = "missing 'read', 'write' or 'trap' after " + shown(line.name);
    return false;
  }
  int32_t kind = kEmptyRow;
  if (equalsIgnoreCase(line.args[0], "read")) kind = kReadRow;
  if (equalsIgnoreCase(line.args[0], "write")) kind = kWriteRow;
  if (equalsIgnoreCase(line.args[0], "trap")) kind = kTrapRow;
  if (kind == kEmptyRow) {
    *line.fault = "bad community kind " + shown(line.args[0]) + " (read, write or trap)";
    return false;
  }
  Line rest = line;
  rest.name = line.args[0];
  ++rest.args;
  --rest.count;
  return takeCommunityRow(rest, kind);
}

bool doReadCommunity(const Line& line) {
  return takeCommunityRow(line, kReadRow);
}
bool doWriteCommunity(const Line& line) {
  return takeCommunityRow(line, kWriteRow);
}

bool takeComplianceWord(const Line& line, ComplianceChoice choice) {
  if (!expectCount(line, 1, "WORD")) return false;
  if (applyComplianceWord(choice, line.args[0], &line.settings->elementDefaults)) return true;
  *line.fault = "bad value " + shown(line.args[0]) + " for " + shown(line.name) + " (" +
                complianceWords(choice) + ")";
  return false;
}
bool doCompliance(const Line& line) {
  return takeComplianceWord(line, ComplianceChoice::kCompliance);
}
bool doV1Exceptions(const Line& line) {
  return takeComplianceWord(line, ComplianceChoice::kV1Exceptions);
}
bool doBulkOverflow(const Line& line) {
  return takeComplianceWord(line, ComplianceChoice::kBulkOverflow);
}

bool doStandardViews(const Line& line) {
  if (!expectCount(line, 1, "LIST")) return false;
  *line.fault = parseStandardViews(line.args[0], &line.settings->standardViews);
  return line.fault->empty();
}

bool doTrafficLoad(const Line& line) {
  if (!expectCount(line, 1, "PERCENT")) return false;
  if (parseDecimal(line.args[0], 0, 100, &line.settings->trafficLoad)) return true;
  *line.fault = "bad traffic load " + shown(line.args[0]) + " (0 to 100)";
  return false;
}

// `loss DB` at args[at] (or nothing), for link and topology.
bool takeLoss(const Line& line, size_t at, uint32_t* centiDb) {
  if (line.count == at) return true;
  if (line.count != at + 2 || !equalsIgnoreCase(line.args[at], "loss")) {
    *line.fault = "expected 'loss DB' after the ends of " + shown(line.name);
    return false;
  }
  if (parseLossDb(line.args[at + 1], centiDb)) return true;
  *line.fault = "bad loss " + shown(line.args[at + 1]) + " (0 to 100 dB, two decimals)";
  return false;
}

// link E1:P1 E2:P2 [loss DB]; the ends are checked once the network is known.
bool doLink(const Line& line) {
  LinkRule rule;
  if (line.count < 2) {
    *line.fault = "missing E1:P1 E2:P2 after " + shown(line.name);
    return false;
  }
  for (size_t i = 0; i < 2; ++i) {
    if (!parseLinkEnd(line.args[i], i == 0 ? &rule.a : &rule.b)) {
      *line.fault = "bad link end " + shown(line.args[i]) + " (ELEMENT:PORT)";
      return false;
    }
  }
  if (!takeLoss(line, 2, &rule.lossCentiDb)) return false;
  if (line.settings->links.rules.size() == kMaxLinkRules) {
    *line.fault = "too many links (at most " + std::to_string(kMaxLinkRules) + ")";
    return false;
  }
  rule.origin = line.origin;
  line.settings->links.rules.push_back(std::move(rule));
  return true;
}

// topology chain|ring [loss DB]
bool doTopology(const Line& line) {
  LinkSettings& links = line.settings->links;
  if (line.count < 1) {
    *line.fault = "missing chain or ring after " + shown(line.name);
    return false;
  }
  if (equalsIgnoreCase(line.args[0], "chain")) {
    links.topology = Topology::kChain;
  } else if (equalsIgnoreCase(line.args[0], "ring")) {
    links.topology = Topology::kRing;
  } else {
    *line.fault = "bad topology " + shown(line.args[0]) + " (chain or ring)";
    return false;
  }
  links.topologyOrigin = line.origin;
  return takeLoss(line, 1, &links.topologyLossCentiDb);
}

struct Directive {
  std::string_view name;
  bool (*handle)(const Line& line);
};

constexpr Directive kDirectives[] = {
    {"address", doAddress},
    {"port", doPort},
    {"trapPort", doTrapPort},
    {"community", doCommunity},
    {"rocommunity", doReadCommunity},
    {"rwcommunity", doWriteCommunity},
    {"notificationCommunity", doNotificationCommunity},
    {"trapcommunity", doNotificationCommunity},
    {"sysDescr", doSysDescr},
    {"sysContact", doSysContact},
    {"sysName", doSysName},
    {"sysLocation", doSysLocation},
    {"elements", doElements},
    {"elementAddressing", doElementAddressing},
    {"elementBase", doElementBase},
    {"elementProfile", doElementProfile},
    {"uptimeStagger", doUptimeStagger},
    {"fault", doFault},
    {"faultSeed", doFaultSeed},
    {"clock", doClock},
    {"threads", doThreads},
    {"ripAuthenticationKey", doRipAuthenticationKey},
    {"uptimeOffset", doUptimeOffset},
    {"notificationLimit", doNotificationLimit},
    {"processNotificationLimit", doProcessNotificationLimit},
    {"compliance", doCompliance},
    {"v1Exceptions", doV1Exceptions},
    {"bulkOverflow", doBulkOverflow},
    {"control", doControl},
    {"controlToken", doControlToken},
    {"standardViews", doStandardViews},
    {"trafficLoad", doTrafficLoad},
    {"link", doLink},
    {"topology", doTopology},
};

bool parseLine(std::string_view text, std::string_view origin, Settings* settings,
               std::string* fault) {
  Words words;
  if (!splitLine(text, &words, fault)) return false;
  if (words.empty()) return true;
  for (const Directive& directive : kDirectives) {
    if (!equalsIgnoreCase(words[0], directive.name)) continue;
    const Line line{words[0], words.data() + 1, words.size() - 1, settings, fault, origin};
    return directive.handle(line);
  }
  *fault = "unknown directive " + shown(words[0]);
  return false;
}

}  // namespace

int parseConfig(std::string_view text, std::string_view fileName, Settings* settings,
                std::string* error) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string fault;
    const std::string origin = std::string(fileName) + ":" + std::to_string(lineNumber);
    if (!parseLine(line, origin, settings, &fault)) {
      *error = origin + ": " + fault;
      return kSettingsError;
    }
  }
  return kSettingsOk;
}

}  // namespace otnsim
