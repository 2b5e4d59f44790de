// The directives of the limits the agent keeps.
#include <string>
#include <string_view>

#include "agent/config_directives.h"
#include "state/memory_budget.h"
#include "words/numbers.h"

namespace otnsim::config {
namespace {

// notificationLimit RATE [BURST]: RATE 0 is unlimited and takes no BURST;
// BURST defaults to RATE.
// RATE [BURST] of a notification limit into *rate and *burst.
bool takeLimit(const Line& line, uint32_t* rateOut, uint32_t* burstOut) {
  if (line.count == 0) {
    *line.fault = "missing RATE after " + shownWord(line.name);
    return false;
  }
  if (line.count > 2) {
    *line.fault = "extra word after the BURST of " + shownWord(line.name);
    return false;
  }
  uint32_t rate = 0;
  if (!parseDecimal(line.args[0], 0, kMaxNotificationLimit, &rate)) {
    *line.fault = "bad notification rate " + shownWord(line.args[0]) + " (0 to " +
                  std::to_string(kMaxNotificationLimit) + ")";
    return false;
  }
  uint32_t burst = rate;
  if (line.count == 2) {
    if (rate == 0) {
      *line.fault = "a BURST needs a RATE above 0 (" + std::string(line.name) + " 0 is unlimited)";
      return false;
    }
    if (!parseDecimal(line.args[1], 1, kMaxNotificationLimit, &burst)) {
      *line.fault = "bad notification burst " + shownWord(line.args[1]) + " (1 to " +
                    std::to_string(kMaxNotificationLimit) + ")";
      return false;
    }
  }
  *rateOut = rate;
  *burstOut = burst;
  return true;
}

bool doNotificationLimit(const Line& line) {
  return takeLimit(line, &line.settings->notificationRate, &line.settings->notificationBurst);
}

bool doProcessNotificationLimit(const Line& line) {
  return takeLimit(line, &line.settings->processNotificationRate,
                   &line.settings->processNotificationBurst);
}

// memoryLimit BYTES: digits with an optional K, M or G; 0 is no limit.
bool doMemoryLimit(const Line& line) {
  if (!expectCount(line, 1, "BYTES")) return false;
  uint64_t bytes = 0;
  if (!parseMemorySize(line.args[0], &bytes)) {
    *line.fault = "bad memory size " + shownWord(line.args[0]) + " (" + kMemorySizeWords + ")";
    return false;
  }
  line.settings->memoryLimit = bytes;
  return true;
}

// stormLimit RATE: the largest storm rate, datagrams a second (1 to
// kMaxStormLimit).
bool doStormLimit(const Line& line) {
  if (!expectCount(line, 1, "RATE")) return false;
  if (!parseDecimal(line.args[0], 1, kMaxStormLimit, &line.settings->stormLimit)) {
    *line.fault = "bad storm rate " + shownWord(line.args[0]) + " (1 to " +
                  std::to_string(kMaxStormLimit) + ")";
    return false;
  }
  return true;
}

// recorder BYTES: digits with an optional K, M or G; 0 is off.
bool doRecorder(const Line& line) {
  if (!expectCount(line, 1, "BYTES")) return false;
  uint64_t bytes = 0;
  if (!parseMemorySize(line.args[0], &bytes)) {
    *line.fault = "bad memory size " + shownWord(line.args[0]) + " (" + kRecorderSizeWords + ")";
    return false;
  }
  line.settings->recorderSize = bytes;
  return true;
}

constexpr Directive kDirectives[] = {
    {"notificationLimit", doNotificationLimit},
    {"stormLimit", doStormLimit},
    {"processNotificationLimit", doProcessNotificationLimit},
    {"memoryLimit", doMemoryLimit},
    {"recorder", doRecorder},
};

}  // namespace

std::span<const Directive> limitDirectives() {
  return kDirectives;
}

}  // namespace otnsim::config
