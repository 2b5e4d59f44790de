/*
 * Plays a loaded scenario on one thread that sleeps until the next occurrence or reboot end is
 * due, then applies it with the clock pinned at its scheduled time. The control requests only
 * change state under the mutex and wake the thread; run() does the work and tests the state afresh
 * after every wait. The mutex is released while an action is applied, so a stop or a load can come
 * in between, and a generation number tells run() that this happened. Reboots started by the
 * scenario are kept in a heap of their own, next to the schedule, until they end.
 */
#include "agent/scenario_runner.h"

#include <algorithm>
#include <chrono>

#include "agent/network.h"
#include "agent/network_events.h"
#include "agent/scenario_actions.h"
#include "engine/uptime_clock.h"
#include "state/element.h"

namespace otnsim {
namespace {

// Indexed by the value of ScenarioState, so the order must be that of the enum.
constexpr const char* kStateNames[] = {"none", "held", "running", "paused", "stopped", "finished"};

// The longest the thread sleeps at once, so that a change of the network's
// time rate takes effect soon.
constexpr int64_t kLongestWaitMicros = 100'000;

// Reads the clock without touching any element's random source: the
// runner's thread has no element of its own.
uint32_t quietReading() {
  ElementState scratch;
  ElementScope scope(scratch);
  return clockReading();
}

bool wholeSeconds() {
  return timeRate() == kRealTimeRate;
}

// `micros` in the clock's readings (hundredths of a second, or whole
// seconds of them at the default rate), rounded up.
uint32_t readingsUp(int64_t micros) {
  // For 2,500,000 microseconds this gives 300 at the default rate, and 250 at others.
  if (wholeSeconds()) return static_cast<uint32_t>((micros + 999'999) / 1'000'000 * 100);
  return static_cast<uint32_t>((micros + 9'999) / 10'000);
}

// Later first, for the standard heap functions.
template <typename Pending>
bool laterReboot(const Pending& a, const Pending& b) {
  // The element number breaks ties, so that reboots ending at the same time end in a fixed order,
  // lowest element first.
  return a.time != b.time ? a.time > b.time : a.element > b.element;
}

// One storm over the elements first .. first + count - 1 that this process
// plays.
int stormOver(const ScenarioAction& action, uint32_t first, uint64_t count, Network& network,
              std::string* error) {
  // Clips the range to this process's elements. With base 100 and 50 elements, a storm over 140 to
  // 160 runs on 140 to 150, a count of 11. The sums are 64-bit, so a range near the top of the
  // 32-bit numbers does not wrap. A range wholly outside starts nothing and gives 200.
  const uint64_t lowest = std::max<uint64_t>(first, network.shape().base + 1);
  const uint64_t highest =
      std::min<uint64_t>(first + count - 1, uint64_t{network.shape().base} + network.size());
  if (lowest > highest) return 200;
  return applyScenarioStorm(action, static_cast<uint32_t>(lowest),
                            static_cast<uint32_t>(highest - lowest + 1), network, error);
}

}  // namespace

ScenarioRunner scenarioRunner;

const char* scenarioStateName(ScenarioState state) {
  return kStateNames[static_cast<size_t>(state)];
}

// Rounds down where readingsUp rounds up. 2,700,000 microseconds add 200 to the origin at the
// default rate and 270 at others.
uint32_t readingAfter(uint32_t origin, int64_t micros) {
  // At the default rate the clock reads whole seconds: an occurrence within
  // a second carries that second's reading.
  if (wholeSeconds()) return origin + static_cast<uint32_t>(micros / 1'000'000 * 100);
  return origin + static_cast<uint32_t>(micros / 10'000);
}

int64_t networkMicros() {
  return networkNanos() / 1'000;
}

ScenarioRunner::~ScenarioRunner() {
  // Joins the thread, as destroying a std::thread that is still joinable ends the process.
  reset();
}

void ScenarioRunner::attach(Network* network, const ElementStart& start, bool partOfLarger) {
  std::lock_guard lock(mutex_);
  network_ = network;
  start_ = start;
  partOfLarger_ = partOfLarger;
}

bool ScenarioRunner::load(Scenario scenario, uint64_t seed, bool held, bool withProcess,
                          std::string* error, uint32_t* line) {
  std::unique_lock lock(mutex_);
  if (network_ == nullptr) {
    *error = scenario.fileName + ": no network to play it on";
    return false;
  }
  // Every line is checked before any member changes, which is what keeps the scenario in place
  // intact when one fails.
  for (const ScenarioLine& each : scenario.lines) {
    if (std::string fault = checkScenarioTargets(each.action, *network_, partOfLarger_);
        !fault.empty()) {
      *error = scenario.fileName + ":" + std::to_string(each.line) + ": " + fault;
      if (line != nullptr) *line = each.line;
      return false;
    }
  }
  // The schedule keeps a plain pointer to the scenario it is built from, so it is built from the
  // shared heap object that scenario_ then holds, not from the parameter, which dies with this
  // call.
  auto loaded = std::make_shared<const Scenario>(std::move(scenario));
  schedule_ = ScenarioSchedule(*loaded, seed, network_->size());
  scenario_ = std::move(loaded);
  seed_ = seed;
  ++generation_;
  counts_ = ScenarioCounts{};
  lastRefusal_.clear();
  pausedAt_ = 0;
  // Reboots left by the scenario being replaced are ended by the thread, not here, as finishing
  // them needs the mutex released.
  flushReboots_ = !reboots_.empty();
  // A held scenario ignores `withProcess`: start() sets its origin. One that waits for the SNMP
  // path gets its origin from run().
  awaitServing_ = !held && withProcess;
  state_ = held ? ScenarioState::kHeld : ScenarioState::kRunning;
  if (!held && !withProcess) setOrigin(0);
  // The first load starts the thread and later loads reuse it. It cannot pass its first lock until
  // this call lets go of the mutex.
  if (!thread_.joinable()) {
    quit_ = false;
    thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
  return true;
}

int ScenarioRunner::start(std::string* error) {
  std::lock_guard lock(mutex_);
  if (state_ != ScenarioState::kHeld) {
    *error = std::string("the scenario is ") + scenarioStateName(state_) + ", not held";
    return 409;
  }
  setOrigin(0);
  state_ = ScenarioState::kRunning;
  wake_.notify_all();
  return 200;
}

int ScenarioRunner::pause(std::string* error) {
  std::lock_guard lock(mutex_);
  if (state_ != ScenarioState::kRunning) {
    *error = std::string("the scenario is ") + scenarioStateName(state_) + ", not running";
    return 409;
  }
  // The time has to be read before the state changes, because timeNow() returns pausedAt_ itself
  // in any state but running.
  pausedAt_ = timeNow();
  state_ = ScenarioState::kPaused;
  wake_.notify_all();
  return 200;
}

// Moves the origin forward by the length of the pause. Paused at 40 s, the scenario gets an origin
// 40 s before now, so an occurrence due at 45 s comes 5 s after the resume.
int ScenarioRunner::resume(std::string* error) {
  std::lock_guard lock(mutex_);
  if (state_ != ScenarioState::kPaused) {
    *error = std::string("the scenario is ") + scenarioStateName(state_) + ", not paused";
    return 409;
  }
  // The elements' clocks ran on while it was paused: its occurrences carry
  // the time from here on.
  setOrigin(pausedAt_);
  state_ = ScenarioState::kRunning;
  wake_.notify_all();
  return 200;
}

int ScenarioRunner::stop(std::string* error) {
  std::lock_guard lock(mutex_);
  if (state_ != ScenarioState::kHeld && state_ != ScenarioState::kRunning &&
      state_ != ScenarioState::kPaused) {
    *error = std::string("the scenario is ") + scenarioStateName(state_);
    return 409;
  }
  pausedAt_ = timeNow();
  state_ = ScenarioState::kStopped;
  // An occurrence being applied right now sees the change when it is done: it is left out of the
  // counts, and the reboots it started are ended at once.
  ++generation_;
  // Nothing is left down by a scenario that stops.
  flushReboots_ = !reboots_.empty();
  wake_.notify_all();
  return 200;
}

// Sets the same instant in three units. At the default rate, with time 2.5 s and the clock reading
// 10000, originReading_ becomes 9700; readingAfter then gives 9900 for 2.5 s, behind the clock and
// never ahead of it. The date goes back by 3 s for the same reason.
void ScenarioRunner::setOrigin(int64_t time) {
  origin_ = networkMicros() - time;
  originReading_ = quietReading() - readingsUp(time);
  originWall_ = networkWallSeconds() - (time + 999'999) / 1'000'000;
}

int64_t ScenarioRunner::timeNow() const {
  // While the scenario waits for the SNMP path its state is already running but its origin is not
  // set, so the time stays at pausedAt_, which load() made 0.
  if (state_ == ScenarioState::kRunning && !awaitServing_) return networkMicros() - origin_;
  return pausedAt_;
}

ScenarioStatus ScenarioRunner::status(size_t next) const {
  std::lock_guard lock(mutex_);
  ScenarioStatus status;
  status.state = state_;
  status.seed = seed_;
  status.time = timeNow();
  status.counts = counts_;
  status.lastRefusal = lastRefusal_;
  if (scenario_ != nullptr) {
    status.fileName = scenario_->fileName;
    status.lines = scenario_->lines.size();
    // A stopped scenario still has occurrences in its schedule, but they will not be played and
    // are not listed.
    if (state_ != ScenarioState::kStopped) {
      const size_t count = std::min(next, kMaxScenarioNext);
      for (const ScenarioOccurrence& o : schedule_.upcoming(count)) {
        const ScenarioLine& line = scenario_->lines[o.lineIndex];
        status.next.push_back({o.time, line.line, line.action.verb, false});
      }
      // A heap is ordered only at its front, so a copy is sorted, with the arguments swapped to
      // put the earliest first.
      std::vector<PendingReboot> ends = reboots_;
      std::sort(ends.begin(), ends.end(),
                [](const PendingReboot& a, const PendingReboot& b) { return laterReboot(b, a); });
      for (size_t i = 0; i < ends.size() && i < count; ++i) {
        status.next.push_back({ends[i].time, ends[i].line, ScenarioVerb::kReboot, true});
      }
      std::stable_sort(status.next.begin(), status.next.end(),
                       [](const ScenarioNext& a, const ScenarioNext& b) {
                         // At equal times a reboot's end is listed before the occurrences, the
                         // order in which run() plays them.
                         return a.time != b.time ? a.time < b.time : a.rebootEnd > b.rebootEnd;
                       });
      // Each of the two sources gave up to `count` entries, so the merged list can hold twice
      // that.
      if (status.next.size() > count) status.next.resize(count);
    }
  }
  return status;
}

void ScenarioRunner::reset() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
  }
  // Joined without the mutex, which run() needs to wake up and see quit_.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  quit_ = false;
  scenario_.reset();
  schedule_ = ScenarioSchedule();
  state_ = ScenarioState::kNone;
  counts_ = ScenarioCounts{};
  lastRefusal_.clear();
  reboots_.clear();
  flushReboots_ = false;
  ++generation_;
}

void ScenarioRunner::finishReboots(std::unique_lock<std::mutex>* lock) {
  std::vector<PendingReboot> pending;
  // The list is taken and the flag cleared before the mutex is released, so a stop or load
  // arriving meanwhile can set the flag again without it being lost.
  pending.swap(reboots_);
  flushReboots_ = false;
  lock->unlock();
  for (const PendingReboot& reboot : pending) {
    (void)networkEvents.finishReboot(ElementNumber(reboot.element));
  }
  lock->lock();
}

// Holds the mutex except while it waits or applies something. Each step ends by going back to the
// top, so that quit_, the flush flag and the state are tested again after every stretch in which
// another thread could have changed them.
void ScenarioRunner::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    // Comes before the state test, as a stop leaves the state at stopped with reboots still to
    // end.
    if (flushReboots_) {
      finishReboots(&lock);
      continue;
    }
    if (state_ != ScenarioState::kRunning) {
      wake_.wait(lock);
      continue;
    }
    if (awaitServing_) {
      if (!snmpServing()) {
        // Polls every 2 ms, letting go of the mutex meanwhile so that a pause or stop gets
        // through.
        wake_.wait_for(lock, std::chrono::milliseconds(2));
        continue;
      }
      // Its time 0 is the network's start-up, when every element's uptime
      // began.
      awaitServing_ = false;
      setOrigin(0);
      const uint32_t started = network_->size() > 1 ? network_->startReading() : 0;
      // Moves the stamps, but not origin_, back to the start-up. If the clock reads 700 now and
      // read 200 at start-up, `since` is 500: originReading_ becomes 200 and the date goes back 5
      // s. An occurrence at 3 s is then applied 3 s from now and carries the reading 500.
      const uint32_t since = originReading_ - (started != 0 ? started : processElement().startTime);
      originReading_ -= since;
      originWall_ -= wholeSeconds() ? since / 100 : (since + 99) / 100;
    }
    // An empty schedule is not the end while a reboot is pending, as its element has still to come
    // back.
    if (schedule_.empty() && reboots_.empty()) {
      pausedAt_ = timeNow();
      state_ = ScenarioState::kFinished;
      continue;
    }
    // A reboot's end goes before the occurrences of its time: the element
    // is back for them.
    const bool rebootNext =
        !reboots_.empty() && (schedule_.empty() || reboots_.front().time <= schedule_.next().time);
    const int64_t due = rebootNext ? reboots_.front().time : schedule_.next().time;
    const int64_t wait = due - timeNow();
    if (wait > 0) {
      // In wall-clock time, at the network clock's rate.
      const auto wall = static_cast<int64_t>(static_cast<double>(wait) * kRealTimeRate /
                                             static_cast<double>(timeRate()));
      // At twice the real-time rate a wait of 80 ms becomes 40 ms of wall time. The lower bound of
      // 1 covers a quotient cut to 0; after the upper bound the wait is worked out again from the
      // clock.
      wake_.wait_for(lock,
                     std::chrono::microseconds(std::clamp<int64_t>(wall, 1, kLongestWaitMicros)));
      continue;
    }
    // Taken from the due time, not from now, so an occurrence applied late still carries its
    // scheduled moment.
    const uint32_t pinned = readingAfter(originReading_, due);
    const int64_t pinnedWall = originWall_ + due / 1'000'000;
    if (rebootNext) {
      std::pop_heap(reboots_.begin(), reboots_.end(), laterReboot<PendingReboot>);
      const PendingReboot reboot = reboots_.back();
      reboots_.pop_back();
      lock.unlock();
      {
        PinnedClock pin(pinned, pinnedWall);
        (void)networkEvents.finishReboot(ElementNumber(reboot.element));
      }
      lock.lock();
      continue;
    }
    // Taking it also queues the line's following occurrence, so this must happen under the mutex.
    const ScenarioOccurrence occurrence = schedule_.take();
    const uint64_t generation = generation_;
    // A load may replace scenario_ while the mutex is released; this reference keeps the lines
    // alive until the occurrence is done.
    const std::shared_ptr<const Scenario> scenario = scenario_;
    Network& network = *network_;
    const ElementStart start = start_;
    lock.unlock();

    const ScenarioLine& line = scenario->lines[occurrence.lineIndex];
    const uint32_t first = network.shape().base + 1;
    const uint64_t targets = occurrence.drawn ? 1 : line.action.targets.count(network.size());
    // A storm acts on its range as a whole: one storm, its rate the range's.
    const bool wholeStorm = line.action.verb == ScenarioVerb::kStorm && !occurrence.drawn;
    const bool rebooting =
        line.action.verb == ScenarioVerb::kReboot && line.action.rebootSeconds > 0;
    uint64_t applied = 0, refused = 0;
    std::string refusal;
    std::vector<PendingReboot> started;
    {
      PinnedClock pin(pinned, pinnedWall);
      for (uint64_t k = 0; k < (wholeStorm ? 1 : targets); ++k) {
        const ScenarioTarget target =
            targetAt(line.action.targets, occurrence.drawn ? occurrence.target : k, first);
        // Elements this process does not play are passed over, counted neither as applied nor as
        // refused. A storm is clipped by stormOver instead, and a target with element 0 is not
        // tested.
        if (!wholeStorm && target.element != 0 &&
            !network.contains(ElementNumber(target.element))) {
          continue;
        }
        std::string error;
        const int status = wholeStorm
                               ? stormOver(line.action, target.element, targets, network, &error)
                               : applyScenarioAction(line.action, target, network, start, &error);
        if (status == 200) {
          ++applied;
          if (rebooting) {
            // The end is counted from the due time: a reboot of 30 s due at 10 s ends at 40 s,
            // however late it was applied. It is collected locally because reboots_ belongs to the
            // mutex, which is not held here.
            started.push_back(
                {due + int64_t{line.action.rebootSeconds} * 1'000'000, target.element, line.line});
          }
        } else {
          ++refused;
          refusal = scenario->fileName + ":" + std::to_string(line.line) + ": " + error;
        }
        // Admin changes leave the far ends to settle once no element lock
        // is held, as here.
        networkEvents.settleDeferred();
      }
    }

    lock.lock();
    // A reboot it started ends even when the scenario was replaced meanwhile.
    for (const PendingReboot& reboot : started) {
      reboots_.push_back(reboot);
      std::push_heap(reboots_.begin(), reboots_.end(), laterReboot<PendingReboot>);
    }
    // The scenario was stopped or replaced during the action. Its counts no longer belong to the
    // present scenario, and the flush ends the reboots just queued.
    if (generation != generation_) {
      flushReboots_ = true;
      continue;
    }
    ++counts_.occurrences;
    counts_.applied[static_cast<size_t>(line.action.verb)] += applied;
    counts_.refused += refused;
    // Every refused target is counted, but only the reason of the last one is kept.
    if (!refusal.empty()) lastRefusal_ = std::move(refusal);
  }
}

}  // namespace otnsim
