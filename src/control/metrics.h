// GET /metrics: the process's statistics in the Prometheus text format
// (version 0.0.4), and the control API's own answers.
#pragma once

#include <cstdint>
#include <string>

#include "agent/network.h"
#include "control/element_range.h"
#include "state/memory_budget.h"

namespace otnsim {

// The most elements one answer of GET /metrics?elements= gives series for;
// a longer range is answered a page at a time.
inline constexpr uint32_t kMaxMetricsElements = 1000;

// Counts one answer of the control API by its HTTP status. Thread-safe.
void countControlAnswer(int status);

// The whole exposition: the process totals, the elements by profile, the
// process's memory and, for the elements of `perElement` (none when
// nullptr), one series of each per-element metric. Takes each element's
// lock in turn to read it; before the SNMP path serves, only the process's
// own series. Empty, with *refused (when given) naming the use, when the
// memory budget has no room for the per-element rows or the text beyond
// its first kUnreservedAnswer bytes.
std::string metricsText(Network& network, const ElementRange* perElement,
                        MemoryUse* refused = nullptr);

}  // namespace otnsim
