// A scenario: what happens to the network and when, one action a line, in
// the configuration's own syntax (agent/config_parser.cc splits the words):
//
//   at TIME ACTION
//   every PERIOD [jitter J] [from T] [until T] ACTION
//   random RATE/s [from T] [until T] ACTION ON TARGETS
//
// TIME is a number (decimals allowed) with its unit, ms, s, m or h, from the
// scenario's start. The ACTIONs and their targets:
//
//   cut LINK [both|forward|backward]      repair LINK
//   degrade PORTS DB                      restore PORTS
//   fail PORTS                            admin PORTS up|down
//   reboot ELEMENTS [SECONDS]             clear faults ELEMENTS
//   fault ELEMENTS KIND [ARGS]            clock ELEMENTS ACTION [ARG]
//   notify ELEMENTS NAME                  storm ELEMENTS NAME RATE SECONDS
//
// LINK is a link's id (N or N-M, as GET /v1/links numbers them) or one of its
// ends E:P; PORTS is E:P; E and P each take a range N-M, and ELEMENTS is N,
// N-M or all. An `at` or `every` action acts on each of its targets; a
// `random` one is written without its target and acts on one target drawn
// from TARGETS each time (a LINK, PORTS or ELEMENTS word, as the verb takes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/network_events.h"
#include "words/clock_words.h"

namespace otnsim {

// Bounds of what a scenario may hold: the file's bytes, its lines (blank
// and comment lines included), its action lines (the schedule holds one
// pending occurrence of each, so this bounds its queue too), its times and
// the rate of a random line.
inline constexpr size_t kMaxScenarioBytes = 1 << 20;
inline constexpr size_t kMaxScenarioLines = 100'000;
inline constexpr size_t kMaxScenarioActions = 10'000;
inline constexpr int64_t kMaxScenarioMicros = int64_t{366} * 24 * 3600 * 1'000'000;
inline constexpr int64_t kMinScenarioPeriodMicros = 1'000;
inline constexpr double kMaxScenarioRate = 10'000;  // per second
// The longest reboot, as the control API's reboot takes it.
inline constexpr uint32_t kMaxRebootSeconds = 3600;

enum class ScenarioVerb : uint8_t {
  kCut,
  kRepair,
  kDegrade,
  kRestore,
  kFail,
  kAdmin,
  kReboot,
  kFault,
  kClock,
  kClearFaults,
  kNotify,
  kStorm,
};
inline constexpr int32_t kScenarioVerbs = 12;
// "cut", "repair", ..., "clearFaults", "notify", "storm".
const char* scenarioVerbName(ScenarioVerb verb);

// What an action acts on: a range of links by id, of link ends E:P, of
// ports E:P, or of elements. Numbers are as written (element numbers,
// global port numbers, link ids from 1); lastElement 0 with kElements is
// every element of the network.
struct ScenarioTargets {
  enum class Kind : uint8_t { kLinkIds, kLinkEnds, kPorts, kElements };
  Kind kind = Kind::kElements;
  uint64_t firstLink = 0, lastLink = 0;
  uint32_t firstElement = 1, lastElement = 0;
  uint32_t firstPort = 0, lastPort = 0;

  // How many targets there are in a network of `elements` (what "all" stands
  // for).
  uint64_t count(uint32_t elements) const;
};

// One target drawn from a ScenarioTargets: link, element and port as the
// kind gives them (a link end's element and port, a port's, an element's).
struct ScenarioTarget {
  uint64_t link = 0;
  uint32_t element = 0;
  uint32_t port = 0;
};

// The `k`-th target (k below count()), in the order of links, then of
// elements and, within an element, of ports.
ScenarioTarget targetAt(const ScenarioTargets& targets, uint64_t k, uint32_t firstNumber);

struct ScenarioAction {
  ScenarioVerb verb = ScenarioVerb::kCut;
  ScenarioTargets targets;
  CutDirection direction = CutDirection::kBoth;  // kCut
  uint32_t lossCentiDb = 0;                      // kDegrade
  bool down = false;                             // kAdmin
  uint32_t rebootSeconds = 0;                    // kReboot
  std::vector<std::string> faultWords;           // kFault: KIND [ARGS]
  ClockChange clock;                             // kClock
  std::string name;                              // kNotify, kStorm: the notification
  uint32_t stormRate = 0;                        // kStorm: notifications a second, in all
  uint32_t stormSeconds = 0;                     // kStorm
};

enum class ScenarioTiming : uint8_t { kAt, kEvery, kRandom };

// One action line. Times are in microseconds of scenario time.
struct ScenarioLine {
  uint32_t line = 0;  // in the file, from 1
  ScenarioTiming timing = ScenarioTiming::kAt;
  int64_t from = 0;          // kAt: its time; kEvery: the first occurrence; kRandom: its start
  int64_t until = -1;        // kEvery, kRandom: the last time an occurrence may have; -1: none
  int64_t period = 0;        // kEvery
  int64_t jitter = 0;        // kEvery: each occurrence is late by a draw from 0 to this
  double ratePerSecond = 0;  // kRandom: the mean occurrences a second of scenario time
  ScenarioAction action;
};

struct Scenario {
  std::string fileName;
  std::string text;  // as read, for GET /v1/scenario's "source" and a reload
  std::vector<ScenarioLine> lines;
};

// Reads scenario text into *scenario. `fileName` names the file in
// messages. On failure returns false with *error one line "FILE:LINE: why"
// (or "FILE: why" for a bound of the whole text), leaving *scenario as it
// was.
[[nodiscard]] bool parseScenario(std::string_view text, std::string_view fileName,
                                 Scenario* scenario, std::string* error);

// parseScenario over the file at `path`, at most kMaxScenarioBytes.
[[nodiscard]] bool loadScenarioFile(const std::string& path, Scenario* scenario,
                                    std::string* error);

// Reads a TIME word ("250ms", "1.5s", "2m", "24h", "0") into microseconds,
// at most kMaxScenarioMicros. Returns false when it is not one.
[[nodiscard]] bool parseScenarioTime(std::string_view text, int64_t* micros);

}  // namespace otnsim
