// When each action of a scenario happens: the occurrences of its lines in
// the order of scenario time, drawn from one seeded generator per line, so
// that a scenario and a seed give the same occurrences, with the same
// targets, whatever else runs. Holds one pending occurrence per line
// (kMaxScenarioActions in all).
#pragma once

#include <cstdint>
#include <vector>

#include "agent/scenario.h"

namespace otnsim {

struct ScenarioOccurrence {
  int64_t time = 0;        // microseconds of scenario time
  uint32_t lineIndex = 0;  // into Scenario::lines
  uint64_t sequence = 0;   // the line's occurrences before this one
  // For a random line, the target drawn (its index among the line's
  // targets); every other line acts on all its targets.
  bool drawn = false;
  uint64_t target = 0;
};

class ScenarioSchedule {
 public:
  ScenarioSchedule() = default;
  // The schedule of `scenario` (which must outlive it) with `seed`, for a
  // network of `elements` elements (what "all" stands for).
  ScenarioSchedule(const Scenario& scenario, uint64_t seed, uint32_t elements);

  bool empty() const { return pending_.empty(); }
  // The earliest occurrence (ties in line order); call only when !empty().
  const ScenarioOccurrence& next() const { return pending_.front(); }
  // Takes next() and queues its line's following occurrence.
  ScenarioOccurrence take();
  // Up to `count` occurrences from next() on, in order, without taking them.
  std::vector<ScenarioOccurrence> upcoming(size_t count) const;

 private:
  struct LineState {
    uint64_t random = 0;  // splitmix64 state
    uint64_t sequence = 0;
    int64_t base = 0;  // kEvery: the next occurrence before its jitter; kRandom: the last time
  };
  // The line's next occurrence into *occurrence; false when it has none.
  bool following(uint32_t lineIndex, ScenarioOccurrence* occurrence);
  void push(const ScenarioOccurrence& occurrence);

  const Scenario* scenario_ = nullptr;
  uint32_t elements_ = 0;
  std::vector<LineState> lines_;
  std::vector<ScenarioOccurrence> pending_;  // a heap, earliest first
};

}  // namespace otnsim
