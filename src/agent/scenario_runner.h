// The scenario the agent plays: one thread that applies each occurrence of
// the schedule (agent/scenario_schedule.h) when the scenario's time reaches
// it, with the clock of every element it touches pinned at the occurrence's
// time, so that its notifications carry the uptime of the scheduled moment.
// The scenario's time runs with the network's clock from its start, and
// stands still while it is paused. Occurrences are applied one at a time,
// in the schedule's order, so each element sees the same sequence on every
// run whatever the worker threads do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/element_factory.h"
#include "agent/scenario.h"
#include "agent/scenario_schedule.h"

namespace otnsim {

class Network;

enum class ScenarioState : uint8_t {
  kNone,  // no scenario loaded
  kHeld,  // loaded, waiting for its start
  kRunning,
  kPaused,
  kStopped,   // stopped by a request; a new one must be loaded
  kFinished,  // every occurrence applied
};
// "none", "held", "running", "paused", "stopped", "finished".
const char* scenarioStateName(ScenarioState state);

// What happened to the occurrences: applied to their targets by verb, and
// the targets an action was refused for (no such link, a port that is not
// linked, the condition store full, the memory budget).
struct ScenarioCounts {
  uint64_t occurrences = 0;
  uint64_t applied[kScenarioVerbs] = {};
  uint64_t refused = 0;
};

struct ScenarioNext {
  int64_t time = 0;  // microseconds of scenario time
  uint32_t line = 0;
  ScenarioVerb verb = ScenarioVerb::kCut;
  bool rebootEnd = false;  // the end of a reboot that line started
};

struct ScenarioStatus {
  ScenarioState state = ScenarioState::kNone;
  std::string fileName;
  uint64_t seed = 1;
  size_t lines = 0;
  int64_t time = 0;  // microseconds of scenario time now
  std::vector<ScenarioNext> next;
  ScenarioCounts counts;
  std::string lastRefusal;  // "FILE:LINE: why" of the last target refused
};

// The largest number of next occurrences a status lists.
inline constexpr size_t kMaxScenarioNext = 100;

class ScenarioRunner {
 public:
  ScenarioRunner() = default;
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Binds the runner to the network it acts on and what a restarted
  // element starts with. With `partOfLarger` (an element base was given)
  // the process plays part of a larger network: element numbers it does
  // not play are no error, and an action on them applies to no element
  // here, as fault and clock lines do.
  void attach(Network* network, const ElementStart& start, bool partOfLarger = false);

  // Checks `scenario` against the network (every element, port range and
  // link id it names exists) and makes it the scenario, replacing any:
  // held, or running from now (`withProcess`: from when the SNMP path
  // serves, its time 0 the network's start-up). False with *error
  // "FILE:LINE: why" (and *line the line) when a target does not exist;
  // the scenario in place then stays.
  [[nodiscard]] bool load(Scenario scenario, uint64_t seed, bool held, bool withProcess,
                          std::string* error, uint32_t* line = nullptr);

  // The control requests. Each returns 200, or 409 with *error when the
  // state does not allow it (start: held; pause: running; resume: paused;
  // stop: held, running or paused).
  int start(std::string* error);
  int pause(std::string* error);
  int resume(std::string* error);
  int stop(std::string* error);

  // The state, the scenario's time, up to `next` next occurrences and the
  // counts.
  ScenarioStatus status(size_t next) const;

  // Stops the thread and forgets the scenario (for tests and exit).
  void reset();

 private:
  void run();
  // Scenario time now, in microseconds; call with mutex_ held.
  int64_t timeNow() const;
  // Makes now scenario time `time`; call with mutex_ held.
  void setOrigin(int64_t time);
  // Ends every reboot still pending now (a stop, a new scenario); call with
  // mutex_ held, which it lets go of meanwhile.
  void finishReboots(std::unique_lock<std::mutex>* lock);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool quit_ = false;
  uint64_t generation_ = 0;  // bumped by each load, so an old occurrence is not applied

  Network* network_ = nullptr;
  ElementStart start_;
  bool partOfLarger_ = false;
  std::shared_ptr<const Scenario> scenario_;
  ScenarioSchedule schedule_;
  uint64_t seed_ = 1;
  ScenarioState state_ = ScenarioState::kNone;
  bool awaitServing_ = false;  // a scenario that starts with the process waits for it
  // The scenario's time 0: the network clock's instant (microseconds), and
  // the clock reading and the date (seconds) it had then, rounded so that
  // what follows from them is never ahead of the clock; while paused, the
  // time it stopped at.
  int64_t origin_ = 0;
  uint32_t originReading_ = 0;
  int64_t originWall_ = 0;
  int64_t pausedAt_ = 0;
  ScenarioCounts counts_;
  std::string lastRefusal_;
  // The reboots the scenario started, to end at their time (a heap,
  // earliest first): at most one per element, as a rebooting element
  // refuses another reboot.
  struct PendingReboot {
    int64_t time;
    uint32_t element;
    uint32_t line;
  };
  std::vector<PendingReboot> reboots_;
  bool flushReboots_ = false;  // set by a stop or a load: end them at once
};

extern ScenarioRunner scenarioRunner;

// The network clock (engine/uptime_clock.h) in microseconds since 1970.
int64_t networkMicros();

// The clock reading (hundredths of a second, as clockReading gives them)
// `micros` of network time after `origin`, a reading taken at the scenario's
// start: never ahead of what the clock itself reads then.
uint32_t readingAfter(uint32_t origin, int64_t micros);

}  // namespace otnsim
