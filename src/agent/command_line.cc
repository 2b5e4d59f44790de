#include "agent/command_line.h"

#include <optional>
#include <string_view>

#include "agent/workers.h"

namespace otnsim {

const char kUsage[] =
    "usage: otnsim [--config FILE] [--address A.B.C.D] [--port N] [--trap-port N]\n"
    "              [--uptime-offset TICKS] [--elements N] [--profile N] [--threads T]\n"
    "       otnsim --help | --version\n"
    "\n"
    "An SNMPv1/v2c agent that simulates an optical transport network element.\n"
    "\n"
    "  --config FILE          read settings from FILE (see otnsim(8) and the example\n"
    "                         otnsim.conf)\n"
    "  --address A.B.C.D      answer requests on this local address (default 0.0.0.0)\n"
    "  --port N               answer requests on UDP port N (default 161)\n"
    "  --trap-port N          send notifications to UDP port N (default 162)\n"
    "  --uptime-offset TICKS  add TICKS hundredths of a second to sysUpTime\n"
    "  --elements N           play a network of N elements (1 to 1000000): element k\n"
    "                         answers on address + k - 1 (or port + k - 1 with\n"
    "                         elementAddressing port)\n"
    "  --profile N            the port profile every element starts with (0, 1, 2)\n"
    "  --threads T            serve requests with T worker threads (1 to 256; 0: one\n"
    "                         per processor; default 1)\n"
    "  --help                 print this text and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Options override the file. Without a community line in the file the built-in\n"
    "community table is used, which sends notifications to 255.255.255.255.\n";

namespace {

// What the options other than --config say; unset ones leave the file's word.
struct Overrides {
  std::optional<std::string_view> configPath;
  std::optional<uint32_t> address;
  std::optional<uint16_t> port;
  std::optional<uint16_t> trapPort;
  std::optional<uint32_t> uptimeOffset;
  std::optional<uint32_t> elements;
  std::optional<int32_t> profile;
  std::optional<uint32_t> threads;
};

bool takePort(std::string_view option, std::string_view value, std::optional<uint16_t>* slot,
              std::string* error) {
  uint32_t port = 0;
  if (!parseDecimal(value, 1, 65535, &port)) {
    *error = std::string(option) + ": bad port number '" + std::string(value) + "' (1 to 65535)";
    return false;
  }
  *slot = static_cast<uint16_t>(port);
  return true;
}

bool takeOption(std::string_view option, std::string_view value, Overrides* overrides,
                std::string* error) {
  if (option == "--config") {
    overrides->configPath = value;
    return true;
  }
  if (option == "--address") {
    uint32_t address = 0;
    if (!parseIpv4(value, &address)) {
      *error = "--address: bad address '" + std::string(value) + "' (expected A.B.C.D)";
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
  if (option == "--threads") {
    uint32_t threads = 0;
    if (!parseDecimal(value, 0, kMaxThreads, &threads)) {
      *error = "--threads: bad thread count '" + std::string(value) + "' (1 to " +
               std::to_string(kMaxThreads) + ", or 0 for one per processor)";
      return false;
    }
    overrides->threads = threads;
    return true;
  }
  uint32_t ticks = 0;
  if (!parseDecimal(value, 0, 0xFFFFFFFFu, &ticks)) {
    *error = "--uptime-offset: bad tick count '" + std::string(value) + "' (0 to 4294967295)";
    return false;
  }
  overrides->uptimeOffset = ticks;
  return true;
}

bool takesValue(std::string_view option) {
  return option == "--config" || option == "--address" || option == "--port" ||
         option == "--trap-port" || option == "--uptime-offset" || option == "--elements" ||
         option == "--profile" || option == "--threads";
}

int readOptions(int argc, const char* const* argv, Overrides* overrides, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help") return kShowHelp;
    if (argument == "--version") return kShowVersion;
    std::string_view option = argument;
    std::optional<std::string_view> value;
    if (const size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string_view::npos) {
      option = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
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
      value = argv[++i];
    }
    if (!takeOption(option, *value, overrides, error)) return kBadSettings;
  }
  return kRunAgent;
}

}  // namespace

int loadSettings(int argc, const char* const* argv, Settings* settings, std::string* error) {
  Overrides overrides;
  const int action = readOptions(argc, argv, &overrides, error);
  if (action != kRunAgent) return action;
  if (overrides.configPath) {
    const std::string path(*overrides.configPath);
    if (loadConfigFile(path.c_str(), settings, error) != kSettingsOk) return kBadSettings;
  }
  if (overrides.address) settings->address = *overrides.address;
  if (overrides.port) settings->port = *overrides.port;
  if (overrides.trapPort) settings->trapPort = *overrides.trapPort;
  if (overrides.uptimeOffset) settings->uptimeOffset = *overrides.uptimeOffset;
  if (overrides.profile) settings->start.profile = *overrides.profile;
  if (overrides.threads) settings->threads = *overrides.threads;
  if (overrides.elements) {
    settings->elements = *overrides.elements;
    settings->shapeOrigin = "--elements";
  }
  if (const std::string fault = checkNetworkShape(networkShape(*settings)); !fault.empty()) {
    *error = (settings->shapeOrigin.empty() ? std::string("--elements") : settings->shapeOrigin) +
             ": " + fault;
    return kBadSettings;
  }
  return kRunAgent;
}

}  // namespace otnsim
