// The agent's settings: built-in defaults, overridden by a configuration file
// and then by the command line, installed once before start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/network.h"
#include "notify/notification_budget.h"
#include "state/community_table.h"

namespace otnsim {

// Limits of the configurable texts, in bytes (without the terminating NUL).
inline constexpr int32_t kMaxSettingText = 127;

// The largest RATE and BURST of notificationLimit.
inline constexpr uint32_t kMaxNotificationLimit = 1'000'000;

struct Settings {
  uint32_t address = 0;  // request socket, network byte order; 0 = every local address
  uint16_t port = 161;
  uint16_t trapPort = 162;

  // The network: how many elements, how they are addressed, and what each
  // starts with. Where a setting came from (FILE:LINE or the option), for
  // the message when the combination cannot be served.
  uint32_t elements = 1;
  ElementAddressing addressing = ElementAddressing::kAddress;
  ElementStart start;
  std::string shapeOrigin;
  // threads: the worker threads serving requests (0: one per processor).
  uint32_t threads = 1;
  // notificationLimit: notification datagrams a second (0: unlimited) and
  // the largest burst.
  uint32_t notificationRate = kDefaultNotificationRate;
  uint32_t notificationBurst = kDefaultNotificationBurst;
  // processNotificationLimit: the same for the sum over a network's
  // elements; in a network, notificationLimit is each element's own.
  uint32_t processNotificationRate = kDefaultProcessNotificationRate;
  uint32_t processNotificationBurst = kDefaultProcessNotificationBurst;

  // Set by the first community line; the built-in table is then replaced
  // as a whole by `communityRows` (unused rows stay empty).
  bool replacesCommunityTable = false;
  int32_t communityRowCount = 0;
  CommunityEntry communityRows[kCommunityRows] = {};

  // Unset fields keep the built-in value.
  std::optional<std::string> notificationCommunity;
  std::optional<std::string> sysDescr;
  std::optional<std::string> sysContact;
  std::optional<std::string> sysLocation;
  std::optional<std::string> sysName;
  std::optional<std::string> ripAuthenticationKey;
  std::optional<uint32_t> uptimeOffset;
};

// Results of the parsers.
inline constexpr int kSettingsOk = 0;
inline constexpr int kSettingsError = -1;

// Reads configuration text, one directive a line, into *settings on top of
// what it already holds. `fileName` only names the file in messages. On
// kSettingsError *error holds one line (no line end) naming FILE:LINE and the
// fault; *settings may then hold part of the file. Never prints, and never
// puts the text of ripAuthenticationKey into a message.
[[nodiscard]] int parseConfig(std::string_view text, std::string_view fileName, Settings* settings,
                              std::string* error);

// parseConfig over the whole file at `path`; a file that cannot be read is
// an error naming the file.
[[nodiscard]] int loadConfigFile(const char* path, Settings* settings, std::string* error);

// Installs the settings into the live storages: the community table (only
// when the settings replace it), notificationCommunity, trapPort, a fresh
// notificationBudget, the system texts, the authentication key and the
// uptime offset. The address and port are for startAgent.
void applySettings(const Settings& settings);

// The network the settings describe, and what each of its elements starts
// with (the uptime offset included).
NetworkShape networkShape(const Settings& settings);
ElementStart elementStart(const Settings& settings);

// Reads A.B.C.D (four decimal parts of at most three digits, each 0 to 255)
// into *address in network byte order. Returns true on success.
[[nodiscard]] bool parseIpv4(std::string_view text, uint32_t* address);

// Reads a decimal number from `minimum` to `maximum` (at most 4294967295).
[[nodiscard]] bool parseDecimal(std::string_view text, uint32_t minimum, uint32_t maximum,
                                uint32_t* value);

}  // namespace otnsim
