/*
 * Builds a Settings from the command line in two stages. The arguments are first read into an
 * Overrides, where an option's value is checked by itself; then the configuration file is loaded
 * and the options that were given are laid over it. Checks that need several settings at once run
 * on the merged result, so a file and an option that clash are caught too. Their order matters:
 * the element base is settled from the final element count, and the network's shape is checked
 * before texts, ranges and links that depend on its element numbers. Origin strings change
 * together with their values, so that a message can name the option or the file's place at fault.
 */
#include "agent/command_line.h"

#include <unistd.h>

#include <optional>
#include <string_view>
#include <utility>

#include "agent/workers.h"
#include "mib/text_template.h"
#include "state/memory_budget.h"
#include "words/address_words.h"
#include "words/clock_words.h"
#include "words/compliance_words.h"
#include "words/numbers.h"

namespace otnsim {

// The ranges and defaults are plain text here, while takeOption takes limits from constants such
// as kMaxElements and kMaxThreads. A changed limit must be edited in both, and a new option needs
// an entry here, in takesValue and in takeOption.
const char kUsage[] =
    "usage: otnsim [--config FILE] [--address ADDR] [--port N] [--trap-port N]\n"
    "              [--uptime-offset TICKS] [--elements N] [--profile N] [--threads T]\n"
    "              [--spread elements|senders] [--element-base N|hostname-ordinal]\n"
    "              [--compliance designed|standard]\n"
    "              [--v1-exceptions designed|rfc3584] [--bulk-overflow tooBig|trim]\n"
    "              [--control ADDR:PORT] [--memory-limit BYTES]\n"
    "              [--standard-views LIST] [--time-rate FACTOR]\n"
    "              [--scenario FILE] [--recorder BYTES]\n"
    "       otnsim --help | --version\n"
    "\n"
    "An SNMPv1/v2c agent that simulates an optical transport network element.\n"
    "\n"
    "  --config FILE          read settings from FILE (see otnsim(8) and the example\n"
    "                         otnsim.conf)\n"
    "  --address ADDR         answer requests on this local IPv4 or IPv6 address\n"
    "                         (default 0.0.0.0)\n"
    "  --port N               answer requests on UDP port N (default 161)\n"
    "  --trap-port N          send notifications to UDP port N (default 162)\n"
    "  --uptime-offset TICKS  add TICKS hundredths of a second to sysUpTime\n"
    "  --elements N           play a network of N elements (1 to 16777216): element k\n"
    "                         answers on address + k - 1 (or port + k - 1 with\n"
    "                         elementAddressing port)\n"
    "  --profile N            the port profile every element starts with (0, 1, 2)\n"
    "  --threads T            serve requests with T worker threads (1 to 256; 0: one\n"
    "                         per processor; default 1)\n"
    "  --spread WORD          how an address-mode network's threads share datagrams:\n"
    "                         elements (default): by sender and element, so that one\n"
    "                         manager reaches every thread; senders: by sender alone\n"
    "  --element-base N       number the elements N + 1 .. N + elements (default 0);\n"
    "                         hostname-ordinal: N is the number that ends the host\n"
    "                         name (as in otnsim-3) times elements\n"
    "  --compliance WORD      designed (default), or standard: both of rfc3584 and\n"
    "                         trim below\n"
    "  --v1-exceptions WORD   designed (default): SNMPv1 answers carry SNMPv2\n"
    "                         exception values; rfc3584: noSuchName and SNMPv1 errors\n"
    "  --bulk-overflow WORD   tooBig (default): a GetBulk answer over 1500 bytes is\n"
    "                         a bare tooBig; trim: bindings are cut from its end\n"
    "  --control ADDR:PORT    serve the HTTP/JSON control API and /metrics there\n"
    "                         (A.B.C.D:PORT or [IPV6]:PORT)\n"
    "  --memory-limit BYTES   what the copies and queues that requests grow may take\n"
    "                         in all (K, M or G allowed; 0: no limit; default 80%\n"
    "                         of the cgroup's memory limit, else of physical memory)\n"
    "  --standard-views LIST  serve IF-MIB, ENTITY-MIB, ENTITY-SENSOR-MIB, LLDP-MIB:\n"
    "                         none (default), all, or some of if,entity,sensor,lldp;\n"
    "                         alarm (ALARM-MIB, ITU-ALARM-MIB) alone or with them\n"
    "  --time-rate FACTOR     run every element's clock, its counters and every date\n"
    "                         FACTOR times as fast as the wall clock (0.01 to 10000;\n"
    "                         default 1)\n"
    "  --scenario FILE        play the scenario in FILE (see otnsim(8))\n"
    "  --recorder BYTES       keep the last BYTES of datagrams in and out, and the\n"
    "                         managers that poll, for the control API (K, M or G\n"
    "                         allowed; 0: off, the default)\n"
    "  --help                 print this text and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Options override the file. Without a community line in the file the built-in\n"
    "community table is used, which sends notifications to 255.255.255.255.\n";

namespace {

// What the options other than --config say; unset ones leave the file's word.
struct Overrides {
  // The string views in this struct point into argv's strings and own nothing, so they hold only
  // as long as argv does.
  std::optional<std::string_view> configPath;
  std::optional<IpAddress> address;
  std::optional<uint16_t> port;
  std::optional<uint16_t> trapPort;
  std::optional<uint32_t> uptimeOffset;
  std::optional<uint32_t> elements;
  std::optional<int32_t> profile;
  std::optional<uint32_t> standardViews;
  std::optional<uint32_t> elementBase;  // unset: the file's
  // Has a meaning only while elementBase is set. With hostname-ordinal, elementBase holds a
  // placeholder 0, which settleElementBase replaces once the element count is known.
  bool elementBaseFromHostName = false;
  // The three compliance options are kept as words, not as modes, because they must be applied
  // over the file's modes, and in table order instead of command line order.
  std::optional<std::string_view> compliance;
  std::optional<std::string_view> v1Exceptions;
  std::optional<std::string_view> bulkOverflow;
  std::optional<std::pair<IpAddress, uint16_t>> control;
  // 0 is a value in its own right here (one thread per processor), as it is for memoryLimit (no
  // limit) and recorder (off). Only the empty optional says that the option was not given.
  std::optional<uint32_t> threads;
  std::optional<ThreadSpread> spread;
  std::optional<uint64_t> memoryLimit;
  std::optional<uint64_t> timeRate;
  std::optional<std::string_view> scenarioPath;
  std::optional<uint64_t> recorder;
};

// The options that choose standard answers, in the order they are applied:
// --compliance first, so that the other two override it wherever they stand.
struct ComplianceOption {
  std::string_view option;
  ComplianceChoice choice;
  // The Overrides member that holds this option's word. One loop in takeOption stores through it
  // and one in loadSettings reads it back, so a further option of this sort needs a member and a
  // row here, and its name in takesValue.
  std::optional<std::string_view> Overrides::*word;
};
// The order of the rows is the order of effect. With "--bulk-overflow trim --compliance designed",
// designed is applied first and trim after it, although they were typed the other way round.
constexpr ComplianceOption kComplianceOptions[] = {
    {"--compliance", ComplianceChoice::kCompliance, &Overrides::compliance},
    {"--v1-exceptions", ComplianceChoice::kV1Exceptions, &Overrides::v1Exceptions},
    {"--bulk-overflow", ComplianceChoice::kBulkOverflow, &Overrides::bulkOverflow},
};

// Serves both port options: `option` only goes into the message, and *slot stays as it was when
// the value is bad.
bool takePort(std::string_view option, std::string_view value, std::optional<uint16_t>* slot,
              std::string* error) {
  // Read in 32 bits so that the range check sees the whole number: 65536 is refused, where a
  // 16-bit variable would have wrapped it to 0. The range also makes the cast below lossless.
  uint32_t port = 0;
  if (!parseDecimal(value, 1, 65535, &port)) {
    *error = std::string(option) + ": bad port number '" + std::string(value) + "' (1 to 65535)";
    return false;
  }
  *slot = static_cast<uint16_t>(port);
  return true;
}

// Checks one value and stores it in its Overrides member, replacing what an earlier use of the
// option left there. The option must have passed takesValue first, since a name that no branch
// recognises is treated as --uptime-offset. On false *error is set, and loadSettings gives up
// without using the overrides.
bool takeOption(std::string_view option, std::string_view value, Overrides* overrides,
                std::string* error) {
  if (option == "--config") {
    // "--config=" gives a value that is present but empty. Without this test it would count as a
    // file name.
    if (value.empty()) {
      *error = "--config: empty file name (expected the path of a configuration file)";
      return false;
    }
    overrides->configPath = value;
    return true;
  }
  if (option == "--address") {
    IpAddress address;
    if (!parseAddress(value, &address)) {
      *error =
          "--address: bad address '" + std::string(value) + "' (expected " + kAddressWords + ")";
      return false;
    }
    overrides->address = address;
    return true;
  }
  if (option == "--port") return takePort(option, value, &overrides->port, error);
  if (option == "--trap-port") return takePort(option, value, &overrides->trapPort, error);
  if (option == "--elements") {
    uint32_t elements = 0;
    if (!parseDecimal(value, 1, kMaxElements, &elements)) {
      *error = "--elements: bad element count '" + std::string(value) + "' (1 to " +
               std::to_string(kMaxElements) + ")";
      return false;
    }
    overrides->elements = elements;
    return true;
  }
  if (option == "--profile") {
    uint32_t profile = 0;
    if (!parseDecimal(value, 0, 2, &profile)) {
      *error = "--profile: bad profile '" + std::string(value) + "' (0, 1 or 2)";
      return false;
    }
    overrides->profile = static_cast<int32_t>(profile);
    return true;
  }
  if (option == "--standard-views") {
    uint32_t views = 0;
    // This parser returns the text of the fault, and an empty text means success, the reverse of
    // the bool parsers around it. parseTimeRate below works the same way.
    if (const std::string fault = parseStandardViews(value, &views); !fault.empty()) {
      *error = "--standard-views: " + fault;
      return false;
    }
    overrides->standardViews = views;
    return true;
  }
  if (option == "--scenario") {
    if (value.empty()) {
      *error = "--scenario: empty file name";
      return false;
    }
    overrides->scenarioPath = value;
    return true;
  }
  if (option == "--spread") {
    ThreadSpread spread = ThreadSpread::kElements;
    if (!parseThreadSpread(value, &spread)) {
      *error = "--spread: bad spread '" + std::string(value) + "' (elements or senders)";
      return false;
    }
    overrides->spread = spread;
    return true;
  }
  if (option == "--threads") {
    uint32_t threads = 0;
    // 0 is stored unchanged and not turned into a processor count here; applySettings hands it on
    // to workerCount.
    if (!parseDecimal(value, 0, kMaxThreads, &threads)) {
      *error = "--threads: bad thread count '" + std::string(value) + "' (1 to " +
               std::to_string(kMaxThreads) + ", or 0 for one per processor)";
      return false;
    }
    overrides->threads = threads;
    return true;
  }
  if (option == "--control") {
    IpAddress address;
    uint16_t port = 0;
    if (!parseAddressEndpoint(value, &address, &port)) {
      *error =
          "--control: bad address '" + std::string(value) + "' (expected " + kEndpointWords + ")";
      return false;
    }
    overrides->control = {address, port};
    return true;
  }
  if (option == "--memory-limit") {
    uint64_t bytes = 0;
    if (!parseMemorySize(std::string(value), &bytes)) {
      *error =
          "--memory-limit: bad memory size '" + std::string(value) + "' (" + kMemorySizeWords + ")";
      return false;
    }
    overrides->memoryLimit = bytes;
    return true;
  }
  if (option == "--time-rate") {
    uint64_t rate = 0;
    if (const std::string fault = parseTimeRate(value, &rate); !fault.empty()) {
      *error = "--time-rate: " + fault;
      return false;
    }
    overrides->timeRate = rate;
    return true;
  }
  if (option == "--recorder") {
    uint64_t bytes = 0;
    if (!parseMemorySize(std::string(value), &bytes)) {
      *error =
          "--recorder: bad memory size '" + std::string(value) + "' (" + kRecorderSizeWords + ")";
      return false;
    }
    overrides->recorder = bytes;
    return true;
  }
  if (option == "--element-base") {
    uint32_t base = 0;
    // Assigned for either form of the value, so that the last use wins: "--element-base
    // hostname-ordinal --element-base 5" clears the flag again and leaves base 5.
    overrides->elementBaseFromHostName = sameWord(value, "hostname-ordinal");
    // The word skips the number parsing and leaves base at 0. The upper limit is one below
    // kMaxElementNumber because numbering starts at base + 1, which leaves room for at least one
    // element.
    if (!overrides->elementBaseFromHostName &&
        !parseDecimal(value, 0, kMaxElementNumber - 1, &base)) {
      *error = "--element-base: bad element base '" + std::string(value) + "' (0 to " +
               std::to_string(kMaxElementNumber - 1) + ", or hostname-ordinal)";
      return false;
    }
    overrides->elementBase = base;
    return true;
  }
  for (const ComplianceOption& c : kComplianceOptions) {
    if (option != c.option) continue;
    // The word is tried on throwaway modes just to learn whether it is valid. The real modes
    // cannot be set yet, as the configuration file has not been read.
    ComplianceModes scratch;
    if (!applyComplianceWord(c.choice, value, &scratch)) {
      *error = std::string(option) + ": bad value '" + std::string(value) + "' (" +
               complianceWords(c.choice) + ")";
      return false;
    }
    overrides->*c.word = value;
    return true;
  }
  // What remains is --uptime-offset, the one name that takesValue accepts and no branch above
  // handles. An option added to takesValue alone would end up here and be read as a tick count.
  uint32_t ticks = 0;
  if (!parseDecimal(value, 0, 0xFFFFFFFFu, &ticks)) {
    *error = "--uptime-offset: bad tick count '" + std::string(value) + "' (0 to 4294967295)";
    return false;
  }
  overrides->uptimeOffset = ticks;
  return true;
}

// Also decides which options exist: readOptions reports a name not listed here as unknown. --help
// and --version are left out because they are matched whole before this is asked, so "--help=x" is
// an unknown option.
bool takesValue(std::string_view option) {
  return option == "--config" || option == "--address" || option == "--port" ||
         option == "--trap-port" || option == "--uptime-offset" || option == "--elements" ||
         option == "--profile" || option == "--element-base" || option == "--compliance" ||
         option == "--v1-exceptions" || option == "--bulk-overflow" || option == "--control" ||
         option == "--threads" || option == "--memory-limit" || option == "--standard-views" ||
         option == "--time-rate" || option == "--scenario" || option == "--recorder" ||
         option == "--spread";
}

// The element base of a settled element count: the host name's when asked.
bool settleElementBase(Settings* settings, std::string* error) {
  // Needs the final element count, since the host's number is multiplied by it: on otnsim-3 with
  // 100 elements the base is 300, and the elements are numbered 301 to 400.
  if (!settings->elementBaseFromHostName) return true;
  // The buffer starts zeroed and gethostname is told of one byte less, so the last byte stays NUL.
  // A name cut to fit need not be terminated by the call itself.
  char hostName[256] = {};
  if (gethostname(hostName, sizeof hostName - 1) != 0) {
    *error = settings->baseOrigin + ": cannot read the host name";
    return false;
  }
  std::string fault;
  if (!elementBaseFromHostName(hostName, settings->elements, &settings->elementBase, &fault)) {
    *error = settings->baseOrigin + ": " + fault;
    return false;
  }
  return true;
}

// The configuration file checked the system texts for element numbers up to
// kMaxElements; a base can take the numbers further.
bool checkTextsForBase(const Settings& settings, std::string* error) {
  // The highest element number in use: base 300 with 100 elements gives 400. Up to kMaxElements
  // the file's own check still stands and the texts are not measured again.
  const uint32_t last = settings.elementBase + settings.elements;
  if (last <= kMaxElements) return true;
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"sysDescr", &settings.sysDescr},
      {"sysContact", &settings.sysContact},
      {"sysName", &settings.sysName},
      {"sysLocation", &settings.sysLocation},
  };
  for (const auto& [name, text] : texts) {
    // A text that was not set has nothing to expand, so it is passed over.
    if (!*text) continue;
    // Measured for the highest number because more digits make a longer text: 16777216 takes 8
    // bytes, 100000000 takes 9.
    const int32_t longest = longestExpansion(**text, last);
    if (longest <= kMaxSettingText) continue;
    *error = settings.baseOrigin + ": the text of " + name + " can expand to " +
             std::to_string(longest) + " bytes with element numbers up to " + std::to_string(last) +
             " (at most " + std::to_string(kMaxSettingText) + ")";
    return false;
  }
  return true;
}

// Where the setting at fault in a shape that cannot be served was given:
// the element base when base + N runs past the numbers; else the address
// (port mode: the port) when an option gave it over the file's element
// count, since the option is what changed a network the file could serve;
// else the element count and addressing.
std::string shapeFaultOrigin(const Settings& settings) {
  // Added in 64 bits, since the sum may be the very thing at fault: in 32 bits 4294967290 + 10
  // would come out as 4 and pass for a small number.
  if (uint64_t{settings.elementBase} + settings.elements > kMaxElementNumber) {
    return settings.baseOrigin;
  }
  // An empty origin falls back to the option's name, so that the message still has something to
  // stand before its colon.
  const std::string shape = settings.shapeOrigin.empty() ? "--elements" : settings.shapeOrigin;
  const std::string& place = settings.addressing == ElementAddressing::kPort
                                 ? settings.portOrigin
                                 : settings.addressOrigin;
  // Origins set by options begin with "--", which tells them from places in the file. If the file
  // asks for 10 elements and --address is given, --address is named; if --elements is given as
  // well, --elements is named.
  if (settings.elements > 1 && place.starts_with("--") && !shape.starts_with("--")) return place;
  return shape;
}

// Reads from left to right and stops at the first fault or at --help or --version, whichever comes
// first: a bad option before --help is still an error. kRunAgent means that the whole line was
// read.
int readOptions(int argc, const char* const* argv, Overrides* overrides, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help") return kShowHelp;
    if (argument == "--version") return kShowVersion;
    std::string_view option = argument;
    std::optional<std::string_view> value;
    // Splits at the first '=', so "--scenario=a=b" has the value "a=b". "--port=" has an empty
    // value, not a missing one, and so does not take the next argument in its place.
    if (const size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string_view::npos) {
      option = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    // Tested before a value is looked for, so that a misspelt last option is reported as unknown
    // and not as lacking its value.
    if (!takesValue(option)) {
      *error = (argument.starts_with("-") ? "unknown option '" : "unexpected argument '") +
               std::string(option) + "' (see --help)";
      return kBadSettings;
    }
    if (!value) {
      if (i + 1 == argc) {
        *error = std::string(option) + ": missing value";
        return kBadSettings;
      }
      // Takes the next argument whatever it looks like: "--config --help" names a file called
      // --help and does not print the help.
      value = argv[++i];
    }
    if (!takeOption(option, *value, overrides, error)) return kBadSettings;
  }
  return kRunAgent;
}

}  // namespace

// Fills *settings step by step, so after kBadSettings it may be partly changed; after kShowHelp or
// kShowVersion it is untouched. The link check near the end must use the same arguments as
// applySettings, which installs the links again and ignores the result.
int loadSettings(int argc, const char* const* argv, Settings* settings, std::string* error) {
  Overrides overrides;
  // The whole command line is read before any file is opened, so --help works and a bad option is
  // reported even when the configuration file is missing or faulty.
  const int action = readOptions(argc, argv, &overrides, error);
  if (action != kRunAgent) return action;
  if (overrides.configPath) {
    // The view is copied into a string because loadConfigFile takes a NUL-terminated path.
    const std::string path(*overrides.configPath);
    if (loadConfigFile(path.c_str(), settings, error) != kSettingsOk) return kBadSettings;
  }
  // The origin must change with the value: shapeFaultOrigin looks at its leading "--" to decide
  // whether this option is to blame for a shape that cannot be served.
  if (overrides.address) {
    settings->address = *overrides.address;
    settings->addressOrigin = "--address";
  }
  if (overrides.port) {
    settings->port = *overrides.port;
    settings->portOrigin = "--port";
  }
  if (overrides.trapPort) settings->trapPort = *overrides.trapPort;
  if (overrides.uptimeOffset) settings->uptimeOffset = *overrides.uptimeOffset;
  if (overrides.profile) settings->start.profile = *overrides.profile;
  if (overrides.threads) settings->threads = *overrides.threads;
  if (overrides.spread) settings->spread = *overrides.spread;
  if (overrides.scenarioPath) settings->scenarioPath = std::string(*overrides.scenarioPath);
  if (overrides.memoryLimit) settings->memoryLimit = *overrides.memoryLimit;
  if (overrides.timeRate) settings->timeRate = *overrides.timeRate;
  if (overrides.recorder) settings->recorderSize = *overrides.recorder;
  if (overrides.standardViews) settings->standardViews = *overrides.standardViews;
  // Has to come before settleElementBase, which multiplies by this count, and before the checks of
  // shape, ranges and links.
  if (overrides.elements) {
    settings->elements = *overrides.elements;
    settings->shapeOrigin = "--elements";
  }
  if (overrides.control) {
    settings->controlAddress = overrides.control->first;
    settings->controlPort = overrides.control->second;
    settings->controlOrigin = "--control";
  }
  // Run after the merge, so it judges the file's and the options' settings together. Its text is
  // passed on without a prefix, unlike the shape fault below.
  if (const std::string fault = checkControlSettings(*settings); !fault.empty()) {
    *error = fault;
    return kBadSettings;
  }
  // Base and flag are replaced together. A number on the command line thus also switches off a
  // hostname-ordinal from the file, which would otherwise overwrite it in the next step.
  if (overrides.elementBase) {
    settings->elementBase = *overrides.elementBase;
    settings->elementBaseFromHostName = overrides.elementBaseFromHostName;
    settings->baseOrigin = "--element-base";
  }
  if (!settleElementBase(settings, error)) return kBadSettings;
  // Comes after the base is settled, because the shape includes it, and before checkTextsForBase,
  // which adds base and count in 32 bits.
  if (const std::string fault = checkNetworkShape(networkShape(*settings)); !fault.empty()) {
    *error = shapeFaultOrigin(*settings) + ": " + fault;
    return kBadSettings;
  }
  if (!checkTextsForBase(*settings, error)) return kBadSettings;
  // The fault and clock ranges name element numbers. With an element base
  // they are the network's, of which this process plays a part: a range it
  // does not play applies to no element here.
  if (std::string fault = checkRuleRanges(settings->faults, settings->clocks, settings->elements);
      !fault.empty() && settings->baseOrigin.empty()) {
    *error = fault;
    return kBadSettings;
  }
  // Links name this process's element numbers and the ports of the profile
  // the elements start with.
  if (std::string fault = LinkTable().install(settings->links, settings->elementBase + 1,
                                              settings->elements, settings->start.profile);
      !fault.empty()) {
    *error = fault;
    return kBadSettings;
  }
  // The scenario is read once, whichever of the file and the option named
  // it; its targets are checked against the network at start-up.
  if (!settings->scenarioPath.empty() &&
      !loadScenarioFile(settings->scenarioPath, &settings->scenario, error)) {
    return kBadSettings;
  }
  // Applied over the modes the file left in start.compliance, in table order, so that the two
  // narrower options have the last word over --compliance.
  for (const ComplianceOption& c : kComplianceOptions) {
    const std::optional<std::string_view>& word = overrides.*c.word;
    // The result can be dropped because takeOption has already tried the same word for the same
    // choice and refused bad ones.
    if (word) (void)applyComplianceWord(c.choice, *word, &settings->start.compliance);
  }
  return kRunAgent;
}

}  // namespace otnsim
