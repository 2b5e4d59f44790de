// Notification storms: one named notification from every element of a
// range, each from the element's own address (its own request socket in
// port mode), paced evenly over the elements at RATE datagrams a second in
// total for SECONDS, in batches (sendmmsg), on threads of their own. A
// storm is the caller's explicit request: it is bounded by stormLimit, not
// by the notification budgets, and counted apart from the elements' own
// notifications.
//
// Pacing runs in wall-clock time. The elements' notifications go round in
// element order (the first element, the second, ... the last, the first
// again), notification n due n * D / RATE seconds after the start, where D
// is the number of trap destinations (a notification is one datagram to
// each). With T threads, thread t sends for elements t, t + T, t + 2T, ...
// of the range, so each element's notifications leave in order. What is not
// sent by the storm's end (a sender that cannot keep up) is counted as
// missed, never sent late.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/network.h"
#include "state/element_id.h"
#include "state/ip_address.h"

namespace otnsim {

enum class StormKind : uint8_t {
  kColdStart,
  kWarmStart,
  kAuthenticationFailure,
  kLinkDown,
  kLinkUp,
  kAlarmActiveState,
};
inline constexpr int32_t kStormKinds = 6;

// "coldStart", "warmStart", "authenticationFailure", "linkDown", "linkUp",
// "alarmActiveState".
const char* stormKindName(StormKind kind);
// The kind of `name` (exactly as stormKindName writes it); false for none.
[[nodiscard]] bool stormKindOf(std::string_view name, StormKind* kind);
// The names, for messages: "coldStart, warmStart, ... or alarmActiveState".
std::string stormKindNames();

// The longest storm.
inline constexpr uint32_t kMaxStormSeconds = 86'400;

// The port linkDown, linkUp and the generated alarm name: the first OTS
// port of the profile the element serves (35 at profile 1), of profile 1
// for an element that serves none.
uint16_t stormPort(int32_t profile);
// The alarmActiveIndex of the generated alarm, above any alarm an element
// raises (those count from 1).
inline constexpr uint32_t kStormAlarmIndex = 0x7FFFFFFF;

// Builds the storm's notification of the current element, with its uptime
// now: SNMPv2-Trap with sysUpTime.0 and snmpTrapOID.0, then
//   linkDown, linkUp: ifIndex, ifAdminStatus (up) and ifOperStatus (down,
//     up) of stormPort;
//   alarmActiveState: alarmActiveModelPointer (model 1, loss of signal,
//     active) and alarmActiveResourceId (ifIndex.PORT) of the row
//     ("", the network clock's date and time now, kStormAlarmIndex);
//   the others: nothing more.
// *length holds the capacity on entry and the length on success. Reads the
// clock, as every notification does. Returns 0 or -1.
int buildStormNotification(StormKind kind, uint8_t* buffer, int32_t* length);

// What a storm is asked to do.
struct StormPlan {
  ElementIndex first{0};
  uint32_t count = 1;  // elements from `first` on
  StormKind kind = StormKind::kColdStart;
  uint32_t rate = 1;  // datagrams a second, all elements together
  uint32_t seconds = 1;
};

// A storm's state: the one running, else the last (started false: none
// has run).
struct StormStatus {
  bool started = false;
  bool active = false;
  StormPlan plan;
  uint32_t threads = 0;
  uint32_t destinations = 0;
  uint64_t sent = 0;    // datagrams sent
  uint64_t failed = 0;  // datagrams the system refused
  uint64_t missed = 0;  // datagrams not sent by the end (the storm stopped or fell behind)
  double elapsedSeconds = 0;
};

// Results of NotificationStorms::start.
inline constexpr int kStormStarted = 0;
inline constexpr int kStormRunning = 1;        // one storm at a time
inline constexpr int kStormNoDestination = 2;  // no trap row selects a destination

class NotificationStorms {
 public:
  NotificationStorms() = default;
  NotificationStorms(const NotificationStorms&) = delete;
  NotificationStorms& operator=(const NotificationStorms&) = delete;
  // Stops a running storm and waits for its threads.
  ~NotificationStorms();

  // The largest rate a storm may ask for, and how many threads a storm
  // uses at most (start-up: stormLimit and the worker count).
  void configure(uint32_t limit, uint32_t threads);
  uint32_t limit() const { return limit_.load(std::memory_order_relaxed); }

  // Starts `plan` on the elements of `network` (which outlives the storm),
  // sending to the trap destinations of the community table as it stands
  // now. The caller has checked the plan against the network and the
  // limits. Returns kStormStarted, kStormRunning or kStormNoDestination.
  int start(Network* network, const StormPlan& plan);
  // Stops the storm (if one runs), waits for its threads and gives its
  // final state.
  StormStatus stop();
  StormStatus status() const;

  // For /metrics: datagrams every storm has sent, and whether one runs.
  uint64_t sentTotal() const { return sentTotal_.load(std::memory_order_relaxed); }
  bool active() const { return running_.load(std::memory_order_acquire) > 0; }

 private:
  void run(uint32_t thread, uint32_t threadCount);
  void joinThreads();

  std::atomic<uint32_t> limit_{1'000'000};
  std::atomic<uint32_t> maxThreads_{1};

  // Guards the threads and the plan against a start and a stop at once.
  mutable std::mutex control_;
  std::vector<std::thread> threads_;
  bool started_ = false;
  StormPlan plan_;
  uint32_t threadCount_ = 0;
  Network* network_ = nullptr;
  std::vector<IpAddress> destinations_;
  int64_t startNs_ = 0;
  std::atomic<int64_t> endNs_{0};  // set by the last thread to end

  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> running_{0};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> failed_{0};
  std::atomic<uint64_t> missed_{0};
  std::atomic<uint64_t> sentTotal_{0};
};

// The process's storms (one at a time).
NotificationStorms& notificationStorms();

}  // namespace otnsim
