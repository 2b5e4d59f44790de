/*
 * Answers a metrics request with counters and gauges in the Prometheus text format. getMetrics
 * checks the requested element range, cuts it to one page and calls metricsText, which passes a
 * single Exposition through the section writers in turn. The Exposition charges its growing text
 * to the memory budget, and an empty text is how a refusal travels back to getMetrics. Sections
 * that read the elements run only once SNMP is being served. The one state kept here is the array
 * of control answer counts, which countControlAnswer raises and processTotals prints.
 */
#include "control/metrics.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "agent/network_events.h"
#include "agent/notification_storm.h"
#include "agent/scenario_runner.h"
#include "control/front_door.h"
#include "control/routes.h"
#include "engine/uptime_clock.h"
#include "state/console.h"
#include "state/element_lock.h"
#include "state/element_pollers.h"
#include "state/flight_recorder.h"
#include "state/memory_budget.h"
#include "state/process_stats.h"

namespace otnsim {
namespace {

// A status's position here is its slot in controlAnswers, for the counting and the printing alike:
// 200 is slot 0 and 507 is slot 10, which leaves slot 11 for the rest. A status added here gets
// its own slot and label with no other change.
constexpr int kControlStatuses[] = {200, 400, 401, 403, 404, 405, 409, 413, 500, 503, 507};
constexpr size_t kControlSlots = std::size(kControlStatuses) + 1;  // the last: any other
// Atomic because control requests are answered on several threads at once.
std::array<std::atomic<uint64_t>, kControlSlots> controlAnswers = {};

// Indexed by request kind, so the order must follow the kinds' numbering. A kind added without a
// name here still compiles and leaves a null pointer, which label() would be handed as a string.
constexpr const char* kRequestKindNames[kRequestKinds] = {"get", "getnext", "getbulk", "set",
                                                          "other"};
// Indexed by drop cause, under the same rule as the request kinds: same order, and no cause
// without a name.
constexpr const char* kDropCauseNames[kDropCauses] = {"bad_version",   "parse_error",
                                                      "bad_community", "sender_refused",
                                                      "unserved_pdu",  "response_too_big"};

// The text is held under the memory budget (MemoryUse::kAnswers) beyond
// its first kUnreservedAnswer bytes; once the budget refuses more, the
// text is dropped and nothing more is written (refused()).
class Exposition {
 public:
  Exposition() = default;
  // A copy would carry the same reserved_ and release those bytes a second time.
  Exposition(const Exposition&) = delete;
  Exposition& operator=(const Exposition&) = delete;
  ~Exposition() {
    // Gives back every step at once. After a refusal, the steps granted before it are still
    // counted in reserved_ and are released here too.
    if (reserved_ != 0) memoryBudget().release(MemoryUse::kAnswers, reserved_);
  }

  // Starts a family: its HELP and TYPE lines.
  void family(const char* name, const char* type, const char* help) {
    // Writers may go on calling after a refusal without checking; the text then stays empty
    // instead of starting again in the middle.
    if (refused_) return;
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    text_ += help;
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += ' ';
    text_ += type;
    text_ += '\n';
    account();
  }
  // One sample; `labels` is "" or `key="value",...` without braces.
  void sample(const std::string& name, const std::string& labels, uint64_t value) {
    if (refused_) return;
    text_ += name;
    if (!labels.empty()) text_ += "{" + labels + "}";
    text_ += ' ';
    text_ += std::to_string(value);
    text_ += '\n';
    account();
  }
  // For fractions: nine significant digits, so a count of 1234567890 would come out as
  // 1.23456789e+09. Counts therefore go to the uint64_t overload. An int, unsigned or bool
  // argument fits both overloads equally well and does not compile, which is why some callers
  // write uint64_t{...}.
  void sample(const std::string& name, const std::string& labels, double value) {
    char number[32];
    std::snprintf(number, sizeof number, "%.9g", value);
    if (refused_) return;
    text_ += name;
    if (!labels.empty()) text_ += "{" + labels + "}";
    text_ += ' ';
    text_ += number;
    text_ += '\n';
    account();
  }
  // Not const, so that metricsText can move the string out instead of copying it.
  std::string& text() { return text_; }
  bool refused() const { return refused_; }

 private:
  static constexpr uint64_t kStep = 64 * 1024;
  std::string text_;
  uint64_t reserved_ = 0;
  bool refused_ = false;

  // Runs after each append, so the string has already grown when its room is asked for. It goes by
  // capacity, the memory really held, and loops because one growth can span several steps: a
  // capacity 100000 bytes above the free allowance takes two steps of 65536, or 131072 bytes.
  void account() {
    while (text_.capacity() > kUnreservedAnswer + reserved_) {
      if (!memoryBudget().reserve(MemoryUse::kAnswers, kStep)) {
        refused_ = true;
        // Swapping with an empty string gives the buffer back, which clear() need not do.
        std::string().swap(text_);
        return;
      }
      reserved_ += kStep;
    }
  }
};

// The value is put in as it stands, so it must not hold a quote, a backslash or a line break,
// which the text format wants escaped.
std::string label(const char* key, const std::string& value) {
  return std::string(key) + "=\"" + value + "\"";
}

// Everything printed from `stats` comes from the one copy taken here. The storms, control answers,
// front door and console are asked for their own figures further down, so those can be slightly
// newer.
void processTotals(Exposition* out) {
  const ProcessStats stats = processStats();
  out->family("otnsim_datagrams_received_total", "counter",
              "SNMP datagrams that reached the request pipeline.");
  out->sample("otnsim_datagrams_received_total", "", stats.datagrams);
  out->family("otnsim_requests_total", "counter", "Decoded SNMP requests by PDU type.");
  for (int i = 0; i < kRequestKinds; ++i) {
    out->sample("otnsim_requests_total", label("pdu", kRequestKindNames[i]), stats.requests[i]);
  }
  out->family("otnsim_responses_total", "counter", "SNMP responses sent, by error-status.");
  for (int i = 0; i < kCountedStatuses; ++i) {
    // The last slot gathers the statuses without one of their own, so it is named here and
    // errorStatusName is asked only for the slots before it.
    const std::string name = i < kCountedStatuses - 1 ? errorStatusName(i) : "other";
    out->sample("otnsim_responses_total", label("status", name), stats.responses[i]);
  }
  out->family("otnsim_muted_answers_total", "counter",
              "SNMP answers made and not sent, as the element's mute fault keeps them.");
  out->sample("otnsim_muted_answers_total", "", stats.mutedAnswers);
  out->family("otnsim_dropped_datagrams_total", "counter",
              "SNMP datagrams that got no response, by cause.");
  for (int i = 0; i < kDropCauses; ++i) {
    out->sample("otnsim_dropped_datagrams_total", label("cause", kDropCauseNames[i]),
                stats.drops[i]);
  }
  out->family("otnsim_notifications_sent_total", "counter", "Notification datagrams sent.");
  out->sample("otnsim_notifications_sent_total", "", stats.notificationsSent);
  out->family("otnsim_notifications_dropped_total", "counter",
              "Notification datagrams held back by a notification budget.");
  out->sample("otnsim_notifications_dropped_total", "", stats.notificationsDropped);
  out->family("otnsim_storm_notifications_total", "counter",
              "Notification datagrams the storms have sent (not counted above).");
  out->sample("otnsim_storm_notifications_total", "", notificationStorms().sentTotal());
  out->family("otnsim_storm_active", "gauge", "Whether a notification storm runs (1) or not (0).");
  out->sample("otnsim_storm_active", "", uint64_t{notificationStorms().active() ? 1u : 0u});

  out->family("otnsim_request_duration_seconds", "histogram",
              "Time the request pipeline took for each answered SNMP request.");
  // `stats` holds each bucket's own count, while the format wants each bucket to include the
  // smaller ones: counts of 5, 3 and 2 are written as 5, 8 and 10.
  uint64_t cumulative = 0;
  for (int i = 0; i < kLatencyBuckets; ++i) {
    cumulative += stats.latencyBuckets[i];
    char bound[32] = "+Inf";
    // The last bucket has no entry in kLatencyBoundsNs, so it keeps "+Inf" and the array is not
    // read past its end. The others turn nanoseconds into seconds: 1000000 is written as 0.001.
    if (i < kLatencyBuckets - 1) {
      std::snprintf(bound, sizeof bound, "%g", static_cast<double>(kLatencyBoundsNs[i]) / 1e9);
    }
    out->sample("otnsim_request_duration_seconds_bucket", label("le", bound), cumulative);
  }
  out->sample("otnsim_request_duration_seconds_sum", "",
              static_cast<double>(stats.latencySumNs) / 1e9);
  out->sample("otnsim_request_duration_seconds_count", "", stats.latencyCount);

  out->family("otnsim_control_requests_total", "counter",
              "Control API requests answered, by HTTP status.");
  for (size_t i = 0; i < kControlSlots; ++i) {
    // Slots beyond the list have no status to print; reading kControlStatuses there would run past
    // its end.
    const std::string code = i < std::size(kControlStatuses) ? std::to_string(kControlStatuses[i])
                                                             : std::string("other");
    out->sample("otnsim_control_requests_total", label("code", code),
                controlAnswers[i].load(std::memory_order_relaxed));
  }

  // What the front door refused before a request reached the routes.
  const FrontDoorStats door = frontDoorStats();
  out->family("otnsim_control_refused_total", "counter",
              "Control API connections and requests refused before routing, by cause.");
  // These counts come from one FrontDoorStats value, taken before the first of them is written.
  const std::pair<const char*, uint64_t> refusals[] = {
      {"connections", door.connectionsRefused},
      {"head_too_large", door.headsRefused},
      {"body_too_large", door.bodiesRefused},
      {"encoding", door.encodingsRefused},
      {"malformed", door.malformed},
      {"timeout", door.timeouts},
  };
  for (const auto& [cause, count] : refusals) {
    out->sample("otnsim_control_refused_total", label("cause", cause), count);
  }
  out->family("otnsim_control_connections", "gauge", "Control API connections open now.");
  out->sample("otnsim_control_connections", "", door.openConnections);

  out->family("otnsim_console_messages_dropped_total", "counter",
              "Console messages dropped because the stream could not take them.");
  out->sample("otnsim_console_messages_dropped_total", label("stream", "stdout"),
              consoleDropped(ConsoleStream::kOut));
  out->sample("otnsim_console_messages_dropped_total", label("stream", "stderr"),
              consoleDropped(ConsoleStream::kErr));
}

// What the network's events did: the events applied by kind, those refused,
// and the alarms active now by severity.
void eventTotals(Exposition* out) {
  out->family("otnsim_events_total", "counter",
              "Network events applied (cuts, repairs, degrades, ...), by kind.");
  for (int32_t i = 0; i < kEventKinds; ++i) {
    const auto kind = static_cast<EventKind>(i);
    out->sample("otnsim_events_total", label("kind", eventKindName(kind)),
                networkEvents.applied(kind));
  }
  out->family("otnsim_events_refused_total", "counter",
              "Network events the engine refused: no such element, port or link, a condition "
              "the event cannot apply to, or a full condition store.");
  out->sample("otnsim_events_refused_total", "", networkEvents.refused());
  out->family("otnsim_alarms_active", "gauge", "Active alarms of every element, by severity.");
  const std::pair<Severity, const char*> severities[] = {{Severity::kCritical, "critical"},
                                                         {Severity::kMajor, "major"},
                                                         {Severity::kMinor, "minor"},
                                                         {Severity::kWarning, "warning"}};
  for (const auto& [severity, name] : severities) {
    out->sample("otnsim_alarms_active", label("severity", name),
                networkEvents.activeAlarms(severity));
  }
}

// Slot 0 stands for no profile, hence one slot more than there are profiles. In a network of 1000
// elements with 40 made, 960 are added to the fresh element's profile in one step and only 40 are
// locked and read.
void elementsByProfile(Network& network, Exposition* out) {
  uint64_t counts[kProfileCount + 1] = {};
  // The elements not touched yet serve the profile of a fresh element; the
  // others are counted one by one.
  const uint32_t made = network.madeCount();
  // `made` was read once and serves both this share and the loop below. An element made in the
  // meantime is thus still counted once, as a fresh one, and the counts cannot exceed the
  // network's size.
  if (made < network.size()) {
    ElementState fresh;
    network.freshCopy(ElementIndex(0), &fresh);
    // The profile is used as an array index, so a value outside 0 to kProfileCount is left out of
    // the counts.
    if (fresh.indexProfile >= 0 && fresh.indexProfile <= kProfileCount) {
      counts[fresh.indexProfile] += network.size() - made;
    }
  }
  for (uint32_t k = 0; k < made; ++k) {
    ElementState& element = network.made(k);
    // Held only while the profile is copied out; the lock is released at the end of each turn, so
    // no two elements are locked together here.
    std::lock_guard lock(elementLock(element));
    const int32_t profile = element.indexProfile;
    if (profile >= 0 && profile <= kProfileCount) ++counts[profile];
  }
  out->family("otnsim_elements", "gauge", "Elements by the port profile they serve (0: none).");
  // Profiles that no element serves are written as 0, so a series does not vanish when its last
  // element changes profile.
  for (int32_t p = 0; p <= kProfileCount; ++p) {
    out->sample("otnsim_elements", label("profile", std::to_string(p)), counts[p]);
  }
}

// The first two numbers of statm are the total and the resident size in pages, so both are
// multiplied by the page size: 1000 pages of 4096 bytes are written as 4096000. When the file
// cannot be opened, both are written as 0.
void processMemory(Exposition* out) {
  unsigned long long size = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    // Matching only the first number would leave a size beside a resident value of 0, so both are
    // cleared together.
    if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2) size = resident = 0;
    std::fclose(statm);
  }
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  out->family("otnsim_process_resident_memory_bytes", "gauge", "Resident memory of the process.");
  out->sample("otnsim_process_resident_memory_bytes", "", uint64_t{resident} * page);
  out->family("otnsim_process_virtual_memory_bytes", "gauge", "Virtual memory of the process.");
  out->sample("otnsim_process_virtual_memory_bytes", "", uint64_t{size} * page);

  const MemoryBudget& budget = memoryBudget();
  out->family("otnsim_memory_limit_bytes", "gauge", "The memory budget's limit (0: none).");
  out->sample("otnsim_memory_limit_bytes", "", budget.limit());
  out->family("otnsim_memory_used_bytes", "gauge", "Bytes the memory budget has granted, by use.");
  for (int i = 0; i < kMemoryUses; ++i) {
    const auto use = static_cast<MemoryUse>(i);
    out->sample("otnsim_memory_used_bytes", label("use", memoryUseName(use)), budget.used(use));
  }
  out->family("otnsim_memory_refusals_total", "counter",
              "Growth the memory budget refused, by use.");
  for (int i = 0; i < kMemoryUses; ++i) {
    const auto use = static_cast<MemoryUse>(i);
    out->sample("otnsim_memory_refusals_total", label("use", memoryUseName(use)),
                budget.refusals(use));
  }
}

// All scenario figures come from the one status value taken at the top, so state, time and counts
// are from the same call.
void scenarioMetrics(Exposition* out) {
  const ScenarioStatus status = scenarioRunner.status(0);
  out->family("otnsim_scenario_state", "gauge", "The scenario's state: 1 for the one it is in.");
  // Every state gets a sample, 0 for those it is not in, so a change shows as one series falling
  // and another rising. A state added to the enum must be added to this list too, or no sample
  // would read 1 while the scenario is in it.
  for (const ScenarioState state :
       {ScenarioState::kNone, ScenarioState::kHeld, ScenarioState::kRunning, ScenarioState::kPaused,
        ScenarioState::kStopped, ScenarioState::kFinished}) {
    out->sample("otnsim_scenario_state", label("state", scenarioStateName(state)),
                uint64_t{status.state == state});
  }
  out->family("otnsim_scenario_time_seconds", "gauge", "The scenario's time.");
  // Divides microseconds into seconds: 2500000 is written as 2.5.
  out->sample("otnsim_scenario_time_seconds", "", static_cast<double>(status.time) / 1e6);
  out->family("otnsim_scenario_occurrences_total", "counter",
              "Occurrences of the scenario's lines applied.");
  out->sample("otnsim_scenario_occurrences_total", "", status.counts.occurrences);
  out->family("otnsim_scenario_actions_total", "counter",
              "Targets the scenario's actions were applied to, by action.");
  for (int32_t v = 0; v < kScenarioVerbs; ++v) {
    out->sample("otnsim_scenario_actions_total",
                label("action", scenarioVerbName(static_cast<ScenarioVerb>(v))),
                status.counts.applied[v]);
  }
  out->family("otnsim_scenario_refused_total", "counter",
              "Targets a scenario's action was refused for.");
  out->sample("otnsim_scenario_refused_total", "", status.counts.refused);
}

// Sizes, entries and drops come from one summary; the pollers' count at the end is a separate
// counter, read on its own.
void recorderSeries(Exposition* out) {
  const RecorderSummary summary = flightRecorder.summary();
  out->family("otnsim_recorder_bytes", "gauge",
              "The flight recorder's bytes, in all (0: off) and used.");
  out->sample("otnsim_recorder_bytes", label("kind", "size"), summary.size);
  out->sample("otnsim_recorder_bytes", label("kind", "used"), summary.used);
  out->family("otnsim_recorder_entries", "gauge",
              "Datagrams the flight recorder holds, by direction.");
  for (int d = 0; d < kRecordDirections; ++d) {
    out->sample("otnsim_recorder_entries",
                label("direction", recordDirectionName(static_cast<RecordDirection>(d))),
                summary.byDirection[d]);
  }
  out->family("otnsim_recorder_dropped_total", "counter",
              "Datagrams the flight recorder let go: the oldest for room, or too large to keep.");
  out->sample("otnsim_recorder_dropped_total", label("cause", "evicted"), summary.evicted);
  out->sample("otnsim_recorder_dropped_total", label("cause", "too_large"), summary.refused);
  out->family("otnsim_pollers_kept", "gauge", "Manager records the elements keep, over all.");
  // Relaxed is enough for a figure that is only printed: no other data is read on the strength of
  // it.
  out->sample("otnsim_pollers_kept", "", pollerRecordsKept.load(std::memory_order_relaxed));
}

// One per-element metric: its name, type, help and reader.
struct ElementMetric {
  const char* name;
  const char* type;
  const char* help;
  // A plain function pointer, which a lambda without captures converts to; this lets the table
  // below be constexpr.
  uint64_t (*read)(const ElementState& element);
};

// An entry's position is its column in the rows perElementSeries fills. A new entry widens those
// rows, their memory reservation and the output by itself. The readers run under the element's
// lock.
constexpr ElementMetric kElementMetrics[] = {
    {"otnsim_element_snmp_in_packets_total", "counter", "snmpInPkts of the element.",
     [](const ElementState& e) -> uint64_t { return e.counters.snmpInPkts; }},
    {"otnsim_element_snmp_in_bad_versions_total", "counter", "snmpInBadVersions of the element.",
     [](const ElementState& e) -> uint64_t { return e.counters.snmpInBadVersions; }},
    {"otnsim_element_snmp_in_bad_community_names_total", "counter",
     "snmpInBadCommunityNames of the element.",
     [](const ElementState& e) -> uint64_t { return e.counters.snmpInBadCommunityNames; }},
    {"otnsim_element_snmp_in_bad_community_uses_total", "counter",
     "snmpInBadCommunityUses of the element.",
     [](const ElementState& e) -> uint64_t { return e.counters.snmpInBadCommunityUses; }},
    {"otnsim_element_snmp_in_asn_parse_errors_total", "counter",
     "snmpInASNParseErrs of the element.",
     [](const ElementState& e) -> uint64_t { return e.counters.snmpInASNParseErrs; }},
    {"otnsim_element_snmp_silent_drops_total", "counter", "snmpSilentDrops of the element.",
     [](const ElementState& e) -> uint64_t { return e.counters.snmpSilentDrops; }},
    {"otnsim_element_snmp_proxy_drops_total", "counter", "snmpProxyDrops of the element.",
     [](const ElementState& e) -> uint64_t { return e.counters.snmpProxyDrops; }},
    {"otnsim_element_notifications_sent_total", "counter",
     "Notification datagrams the element sent.",
     [](const ElementState& e) -> uint64_t { return e.notificationsSent; }},
    {"otnsim_element_notifications_dropped_total", "counter",
     "Notification datagrams of the element held back by a budget.",
     [](const ElementState& e) -> uint64_t { return e.notificationsDropped; }},
    {"otnsim_element_profile", "gauge", "The port profile the element serves (0: none).",
     [](const ElementState& e) -> uint64_t { return static_cast<uint64_t>(e.indexProfile); }},
    {"otnsim_element_overrides", "gauge", "Instances whose value the control API overrides.",
     [](const ElementState& e) -> uint64_t { return overrideCount(e); }},
};

// False, writing nothing, when the memory budget has no room for the rows
// read from the elements.
bool perElementSeries(Network& network, const ElementRange& range, Exposition* out) {
  // With the 11 metrics above, an element takes 11 * 8 bytes for its row and 8 for its uptime: 96
  // bytes, so 1000 elements reserve 96000. The reservation lasts until the function returns, as
  // long as the vectors it covers.
  constexpr size_t kMetrics = std::size(kElementMetrics);
  // Read each element once, under its lock, then write family by family.
  const MemoryReservation rows = MemoryReservation::tryReserve(
      MemoryUse::kRangeActions,
      uint64_t{range.count()} * (sizeof(std::array<uint64_t, kMetrics>) + sizeof(double)));
  if (!rows.ok()) return false;
  // The format wants a family's samples together, but reading the elements family by family would
  // lock each one again for every metric and mix values from different moments. The rows hold what
  // a single visit found.
  std::vector<std::array<uint64_t, kMetrics>> values;
  std::vector<double> uptimes;
  // Sized in full up front, so the vectors do not outgrow what was reserved or reallocate while an
  // element is being read.
  values.reserve(range.count());
  uptimes.reserve(range.count());
  for (const ElementNumber number : range) {
    // Each visit adds one row and one uptime, in range order. The writing loops rely on this:
    // entry i belongs to element range.first + i.
    network.read(network.indexOf(number), [&](ElementState& element) {
      std::array<uint64_t, kMetrics> row{};
      for (size_t m = 0; m < kMetrics; ++m) row[m] = kElementMetrics[m].read(element);
      values.push_back(row);
      // Put back after uptimeNow(), so that a scrape leaves the element's random sequence where it
      // was.
      const uint32_t randomState = element.randomState;
      // Hundredths of a second become seconds: 12345 gives 123.45.
      uptimes.push_back(static_cast<double>(uptimeNow()) / 100.0);
      element.randomState = randomState;
    });
  }
  for (size_t m = 0; m < kMetrics; ++m) {
    out->family(kElementMetrics[m].name, kElementMetrics[m].type, kElementMetrics[m].help);
    for (uint32_t i = 0; i < range.count(); ++i) {
      out->sample(kElementMetrics[m].name, label("element", std::to_string(range.first.value + i)),
                  values[i][m]);
    }
  }
  out->family("otnsim_element_uptime_seconds", "gauge", "sysUpTime of the element, in seconds.");
  for (uint32_t i = 0; i < range.count(); ++i) {
    out->sample("otnsim_element_uptime_seconds",
                label("element", std::to_string(range.first.value + i)), uptimes[i]);
  }
  return true;
}

}  // namespace

// Starts at the last slot and moves only on a match, so a status not in the list, such as 418, is
// counted as "other". Several threads may call this at once; the atomic add loses no count.
void countControlAnswer(int status) {
  size_t slot = std::size(kControlStatuses);
  for (size_t i = 0; i < std::size(kControlStatuses); ++i) {
    if (kControlStatuses[i] == status) slot = i;
  }
  controlAnswers[slot].fetch_add(1, std::memory_order_relaxed);
}

// Returns an empty text when memory was refused, with the use that refused in *refused if the
// caller passed one. Before SNMP is served, the early return gives the process-wide sections alone
// and leaves *refused untouched, even when the text was dropped.
std::string metricsText(Network& network, const ElementRange* perElement, MemoryUse* refused) {
  Exposition out;
  processTotals(&out);
  eventTotals(&out);
  processMemory(&out);
  scenarioMetrics(&out);
  recorderSeries(&out);
  // Until the loop serves, start-up is still making the elements.
  if (!snmpServing()) return std::move(out.text());
  elementsByProfile(network, &out);
  // Failing here means the rows had no room, which is a different budget use from the text. The
  // sections already written are thrown away, so the caller sees the empty text that marks a
  // refusal.
  if (perElement != nullptr && !perElementSeries(network, *perElement, &out)) {
    if (refused != nullptr) *refused = MemoryUse::kRangeActions;
    return {};
  }
  // Checked last because perElementSeries returns true even if the text was refused while it was
  // writing.
  if (out.refused() && refused != nullptr) *refused = MemoryUse::kAnswers;
  return std::move(out.text());
}

// Without an `elements` query, only the totals are written. With one, a range that does not parse
// is answered with 400 before any metric is gathered.
void getMetrics(const RouteCall& call, ControlResponse* response) {
  ElementRange range;
  const std::string* elements = call.query("elements");
  if (elements != nullptr) {
    std::string error;
    if (!parseElementRange(*elements, call.context.network->size(), &range, &error,
                           call.context.network->shape().base)) {
      answerError(response, 400, "bad elements: " + error);
      return;
    }
  }
  ElementRange page = range;
  if (page.count() > kMaxMetricsElements) {
    // Both ends are included, hence the - 1: with a limit of 100, a request for 1-250 is cut to
    // 1-100.
    page.last = ElementNumber(page.first.value + kMaxMetricsElements - 1);
  }
  // Set beforehand for the path on which metricsText returns an empty text without naming a use.
  MemoryUse refused = MemoryUse::kAnswers;
  std::string text =
      metricsText(*call.context.network, elements != nullptr ? &page : nullptr, &refused);
  // A text that was not refused holds at least the process totals, so empty can only mean a
  // refusal.
  if (text.empty()) return answerOverMemory(response, refused);
  response->status = 200;
  response->contentType = "text/plain; version=0.0.4; charset=utf-8";
  response->body = std::move(text);
  // No further page is announced for totals alone, for a range that fitted whole, or before SNMP
  // is served, when the element series are not written.
  if (elements == nullptr || page.last == range.last || !snmpServing()) return;
  // The rest of the range, where a scraper asks next: a comment line, which
  // the text format lets readers skip, and the same as a Link header.
  const std::string rest =
      std::to_string(page.last.value + 1) + "-" + std::to_string(range.last.value);
  // Continuing the example of 1-250 with a limit of 100, `rest` is "101-250"; asking for that
  // gives 101-200 and then points to 201-250.
  response->body += "# next elements=" + rest + "\n";
  response->headers.emplace_back("Link", "</metrics?elements=" + rest + ">; rel=\"next\"");
}

}  // namespace otnsim
