// The agent's settings: built-in defaults, overridden by a configuration file
// and then by the command line, installed once before start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/element_factory.h"
#include "agent/network_shape.h"
#include "agent/scenario.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/standard_views.h"
#include "notify/notification_budget.h"
#include "state/community_table.h"
#include "words/clock_words.h"
#include "words/fault_words.h"

namespace otnsim {

// Limits of the configurable texts, in bytes (without the terminating NUL).
inline constexpr int32_t kMaxSettingText = 127;

// The longest controlToken, in bytes.
inline constexpr size_t kMaxControlToken = 255;

// The largest RATE and BURST of notificationLimit.
inline constexpr uint32_t kMaxNotificationLimit = 1'000'000;
// The default and the largest stormLimit: notification datagrams a second
// that a storm (agent/notification_storm.h) may ask for.
inline constexpr uint32_t kDefaultStormLimit = 1'000'000;
inline constexpr uint32_t kMaxStormLimit = 100'000'000;
// What a memoryLimit or --memory-limit takes, for messages.
inline constexpr char kMemorySizeWords[] = "bytes, or a number with K, M or G; 0: no limit";
// What a recorder or --recorder takes, for messages.
inline constexpr char kRecorderSizeWords[] = "bytes, or a number with K, M or G; 0: off";

struct Settings {
  IpAddress address = {};  // request socket, either family; 0.0.0.0 or :: = every local address
  uint16_t port = 161;
  uint16_t trapPort = 162;

  // The network: how many elements, how they are addressed, and what each
  // starts with (its profile, stagger and standard answers here; the rest
  // of the ElementStart that elementStart() gives is filled from the other
  // settings). Where a setting came from (FILE:LINE or the option), for the
  // message when the combination cannot be served: addressOrigin and
  // portOrigin for the address and port, shapeOrigin for the count and the
  // addressing.
  uint32_t elements = 1;
  ElementAddressing addressing = ElementAddressing::kAddress;
  ElementStart start;
  std::string addressOrigin;
  std::string portOrigin;
  std::string shapeOrigin;
  // elementBase: element k of this process has the number elementBase + k.
  // With elementBaseFromHostName (`hostname-ordinal`) loadSettings works it
  // out from the host name and `elements`; baseOrigin names where it was set.
  uint32_t elementBase = 0;
  bool elementBaseFromHostName = false;
  std::string baseOrigin;

  // fault and clock lines, in file order, and faultSeed.
  std::vector<FaultRule> faults;
  std::vector<ClockRule> clocks;
  uint64_t faultSeed = 1;
  // threads: the worker threads serving requests (0: one per processor).
  uint32_t threads = 1;
  // spread: how an address-mode network's threads share its datagrams.
  ThreadSpread spread = ThreadSpread::kElements;
  // notificationLimit: notification datagrams a second (0: unlimited) and
  // the largest burst.
  uint32_t notificationRate = kDefaultNotificationRate;
  uint32_t notificationBurst = kDefaultNotificationBurst;
  // processNotificationLimit: the same for the sum over a network's
  // elements; in a network, notificationLimit is each element's own.
  uint32_t processNotificationRate = kDefaultProcessNotificationRate;
  uint32_t processNotificationBurst = kDefaultProcessNotificationBurst;
  // stormLimit: the largest rate a storm may ask for, datagrams a second.
  uint32_t stormLimit = kDefaultStormLimit;
  // timeRate: how fast the network clock runs, in millionths of real time
  // (engine/uptime_clock.h).
  uint64_t timeRate = kRealTimeRate;
  // memoryLimit: the memory budget's limit in bytes (0: none); unset:
  // defaultMemoryLimit() (state/memory_budget.h).
  std::optional<uint64_t> memoryLimit;
  // recorder: the bytes of the flight recorder (state/flight_recorder.h),
  // taken from the memory budget; 0: no recording, and no pollers tracked.
  uint64_t recorderSize = 0;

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

  // The standard views every element serves (`standardViews`, a set of
  // kIfView..kLldpView; 0: none), the traffic their counters count
  // (`trafficLoad`, percent of a port's speed), and the `link` and
  // `topology` lines.
  uint32_t standardViews = 0;
  uint32_t trafficLoad = kDefaultTrafficLoad;
  LinkSettings links;

  // The control API (`control ADDR:PORT`, `--control`): where it listens
  // (either family; port 0: no API) and where that was said, and the
  // bearer token every request must carry (`controlToken`; empty: none),
  // which a non-loopback address requires. The token is never printed.
  IpAddress controlAddress = {};
  uint16_t controlPort = 0;
  std::string controlOrigin;
  std::string controlToken;

  // The scenario (`scenario FILE`, `--scenario FILE`; empty: none), read
  // once the options are in (loadSettings), the seed of its draws
  // (`scenarioSeed`) and whether it waits for POST /v1/scenario/start
  // (`scenarioStart held`) or starts with the process.
  std::string scenarioPath;
  Scenario scenario;
  uint64_t scenarioSeed = 1;
  bool scenarioHeld = false;
};

// Empty when the control settings can be served; else why not (one line
// naming where the address was given).
std::string checkControlSettings(const Settings& settings);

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
// notificationBudget, the memory budget's limit, the system texts, the
// authentication key and the uptime offset. The address and port are for
// startAgent.
void applySettings(const Settings& settings);

// The network the settings describe, and what each of its elements starts
// with (the uptime offset, the budget and the rules included).
NetworkShape networkShape(const Settings& settings);
ElementStart elementStart(const Settings& settings);

// The element base of `elementBase hostname-ordinal`: the decimal number at
// the end of `hostName` (as in a StatefulSet pod's otnsim-3) times
// `elements`. False, with *fault (one line), when the name does not end in
// a digit or the base and the elements would run past kMaxElementNumber.
[[nodiscard]] bool elementBaseFromHostName(std::string_view hostName, uint32_t elements,
                                           uint32_t* base, std::string* fault);

}  // namespace otnsim
