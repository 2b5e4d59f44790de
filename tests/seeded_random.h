// A seeded source of draws for randomized tests: splitmix64, so that a seed
// gives the same run on every platform and a failure can be replayed.
#pragma once

#include <cstdint>

namespace otnsim {

class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 to n - 1 (n above 0).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // True p times in 100.
  bool percent(uint32_t p) { return below(100) < p; }

 private:
  uint64_t state_;
};

}  // namespace otnsim
