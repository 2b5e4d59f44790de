#include "agent/scenario_schedule.h"

#include <algorithm>
#include <cmath>

namespace otnsim {
namespace {

// splitmix64: small, fast, and the same sequence on every platform.
uint64_t nextRandom(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A draw from 0 to bound - 1 (bound above 0), by multiplying out the high
// bits, so that every bound is served alike.
__extension__ using Wide = unsigned __int128;
uint64_t drawBelow(uint64_t* state, uint64_t bound) {
  return static_cast<uint64_t>((static_cast<Wide>(nextRandom(state)) * bound) >> 64);
}

// The wait to the next arrival of a Poisson process of `perSecond`, in
// microseconds, at least 1.
int64_t exponentialMicros(uint64_t* state, double perSecond) {
  const double uniform = static_cast<double>(nextRandom(state) >> 11) * 0x1.0p-53;  // [0, 1)
  const double micros = -std::log1p(-uniform) / perSecond * 1e6;
  if (!(micros < static_cast<double>(kMaxScenarioMicros))) return kMaxScenarioMicros;
  return std::max<int64_t>(1, std::llround(micros));
}

// Later first, for the standard heap functions, whose front is the greatest.
bool later(const ScenarioOccurrence& a, const ScenarioOccurrence& b) {
  if (a.time != b.time) return a.time > b.time;
  return a.lineIndex > b.lineIndex;
}

}  // namespace

ScenarioSchedule::ScenarioSchedule(const Scenario& scenario, uint64_t seed, uint32_t elements)
    : scenario_(&scenario), elements_(elements) {
  lines_.resize(scenario.lines.size());
  pending_.reserve(scenario.lines.size());
  for (uint32_t i = 0; i < scenario.lines.size(); ++i) {
    const ScenarioLine& line = scenario.lines[i];
    // Each line's generator follows from the seed and the line's number in
    // the file, so that lines added elsewhere leave a line's draws as they were.
    uint64_t mix = seed ^ (uint64_t{line.line} << 32);
    lines_[i].random = nextRandom(&mix);
    lines_[i].base = line.from;
    ScenarioOccurrence first;
    if (following(i, &first)) push(first);
  }
}

bool ScenarioSchedule::following(uint32_t lineIndex, ScenarioOccurrence* occurrence) {
  const ScenarioLine& line = scenario_->lines[lineIndex];
  LineState& state = lines_[lineIndex];
  ScenarioOccurrence made;
  made.lineIndex = lineIndex;
  made.sequence = state.sequence;
  switch (line.timing) {
    case ScenarioTiming::kAt:
      if (state.sequence > 0) return false;
      made.time = line.from;
      break;
    case ScenarioTiming::kEvery: {
      if (state.base > kMaxScenarioMicros || (line.until >= 0 && state.base > line.until)) {
        return false;
      }
      const int64_t late =
          line.jitter > 0
              ? static_cast<int64_t>(drawBelow(&state.random, uint64_t(line.jitter) + 1))
              : 0;
      made.time = state.base + late;
      state.base += line.period;
      break;
    }
    case ScenarioTiming::kRandom: {
      state.base += exponentialMicros(&state.random, line.ratePerSecond);
      if (state.base > kMaxScenarioMicros || (line.until >= 0 && state.base > line.until)) {
        return false;
      }
      const uint64_t targets = line.action.targets.count(elements_);
      if (targets == 0) return false;
      made.time = state.base;
      made.drawn = true;
      made.target = drawBelow(&state.random, targets);
      break;
    }
  }
  ++state.sequence;
  *occurrence = made;
  return true;
}

void ScenarioSchedule::push(const ScenarioOccurrence& occurrence) {
  pending_.push_back(occurrence);
  std::push_heap(pending_.begin(), pending_.end(), later);
}

ScenarioOccurrence ScenarioSchedule::take() {
  std::pop_heap(pending_.begin(), pending_.end(), later);
  const ScenarioOccurrence taken = pending_.back();
  pending_.pop_back();
  ScenarioOccurrence after;
  if (following(taken.lineIndex, &after)) push(after);
  return taken;
}

std::vector<ScenarioOccurrence> ScenarioSchedule::upcoming(size_t count) const {
  // The next occurrences of other lines are all pending; a line's own
  // following ones are not, so the list holds each line once.
  std::vector<ScenarioOccurrence> sorted = pending_;
  std::sort(sorted.begin(), sorted.end(),
            [](const ScenarioOccurrence& a, const ScenarioOccurrence& b) { return later(b, a); });
  if (sorted.size() > count) sorted.resize(count);
  return sorted;
}

}  // namespace otnsim
