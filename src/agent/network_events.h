// Events that change a network's light: fibre cuts and repairs, degrades,
// transmitter failures and restores, administrative states, reboots. Each
// is applied at once to every element it touches, under their element
// locks, and answers with what changed. The rules that turn the network's
// conditions into alarms, operational states and received powers are in
// mib/alarms/alarm_rules.h and docs/events.md.
//
// The conditions (cuts, degrades, failures, administrative states,
// reboots) are the network's, kept sparsely here: a network without events
// holds none. What follows from them for an element is kept in the element
// (ElementState::alarms, the views' PortWrites) and read by the SNMP views
// under the element's lock alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "state/element_alarms.h"
#include "state/element_id.h"

namespace otnsim {

class Network;
struct ElementStart;
struct PortProfile;
struct PortVerdict;

// Which directions of a link: forward is from its end `a` to its end `b`
// (as GET /v1/links lists them).
enum class CutDirection : uint8_t { kBoth, kForward, kBackward };

enum class EventKind : uint8_t {
  kCut,
  kRepair,
  kDegrade,
  kRestore,
  kFail,
  kAdmin,
  kReboot,
  kRebootEnd,
};
inline constexpr int32_t kEventKinds = 8;
// "cut", "repair", "degrade", "restore", "fail", "admin", "reboot", "rebootEnd".
const char* eventKindName(EventKind kind);

// One alarm an event raised or cleared.
struct AlarmChange {
  ElementNumber element{1};
  ActiveAlarm alarm;
  bool raised = false;  // else cleared
};

// One port whose ifOperStatus an event changed.
struct OperChange {
  ElementNumber element{1};
  uint16_t port = 0;
  int32_t operStatus = 1;  // the new one
};

// What an event did, or why it did nothing. `status` is 200 on success,
// else an HTTP status (400 bad argument, 404 no such element, port or link,
// 409 a condition the event cannot apply to: a port that is not linked for
// a cut, a rebooting element for an admin change, 507 the condition store
// is full) with `error` saying why.
struct EventOutcome {
  int status = 200;
  std::string error;
  std::vector<AlarmChange> alarms;
  std::vector<OperChange> operations;
  uint64_t notificationsSent = 0;
  uint64_t notificationsDropped = 0;
};

// The largest number of conditions (cut directions, degraded and failed
// ports, administratively down ports, rebooting elements) a network holds;
// an event that would add one more is refused (507) and counted.
inline constexpr uint64_t kMaxConditions = 1'000'000;

// The network's events. One per process, bound to the served network by
// `attach`; every method may be called from any thread.
class NetworkEvents {
 public:
  NetworkEvents() = default;
  ~NetworkEvents();
  NetworkEvents(const NetworkEvents&) = delete;
  NetworkEvents& operator=(const NetworkEvents&) = delete;

  // Binds the events to `network` and what a rebooted element starts with.
  void attach(Network* network, const ElementStart* start);
  // Forgets every condition and count, stops the reboot timer and lets go
  // of the network (for tests).
  void reset();

  // A link by its id (from 1, as GET /v1/links numbers them) or by one of
  // its ends "E:P"; false with *error when there is no such link.
  [[nodiscard]] bool findLink(const std::string& text, uint64_t* id, std::string* error) const;

  EventOutcome cut(uint64_t linkId, CutDirection direction);
  EventOutcome repair(uint64_t linkId);
  EventOutcome degrade(ElementNumber element, uint32_t port, uint32_t lossCentiDb);
  EventOutcome fail(ElementNumber element, uint32_t port);
  // Ends the port's degrade and its transmitter failure.
  EventOutcome restore(ElementNumber element, uint32_t port);
  EventOutcome setAdmin(ElementNumber element, uint32_t port, bool down);
  // The element answers nothing for `millis` and comes back as after a
  // start; 0 comes back at once. With RebootEnd::kCaller no timer ends it:
  // the caller does, with finishReboot (a scenario ends it at its own
  // scheduled time, on its own thread, in order with its other events).
  enum class RebootEnd : uint8_t { kTimer, kCaller };
  EventOutcome reboot(ElementNumber element, uint32_t millis, RebootEnd end = RebootEnd::kTimer);
  // Ends element `number`'s reboot now (409 when it is not rebooting).
  EventOutcome finishReboot(ElementNumber element);

  // Called by ifAdminStatus's commit on the current element (its lock held):
  // notes the new state, settles the element's own ports at once and
  // leaves its far ends for settleDeferred, which the request path calls
  // once it holds no element lock.
  void adminWritten(uint32_t port, bool down);
  void settleDeferred();
  // Called by restartElement on the current element (its lock held) before
  // its state is made afresh: its alarms go without a word (and its history
  // of clears), its administrative states are up again, and it and its far
  // ends are left for settleDeferred, which raises its alarms anew. Nothing
  // more when the restart is a reboot's end, which settles them itself.
  void restarting();

  // Whether element `number` is rebooting now (its requests are dropped).
  bool rebooting(uint32_t number) const;

  // Counts, for /metrics: events applied by kind, events refused, active
  // alarms by severity (indexed by Severity's value).
  uint64_t applied(EventKind kind) const;
  uint64_t refused() const;
  uint64_t activeAlarms(Severity severity) const;

  // The conditions held now, and the most the network may hold
  // (kMaxConditions unless a test sets another).
  uint64_t conditions() const;
  void setConditionLimit(uint64_t limit);

  // Whether ifAdminStatus may take `port` of the current element down: false
  // (counted as refused) when the condition store is full.
  bool admitsAdmin(uint32_t port, bool down);

 private:
  class LockSet;
  // Runs `change` (which returns 200 or why not) under the event mutex with
  // the locks of `elements` and of their far ends held, then settles every
  // one of those elements.
  template <typename Change>
  EventOutcome run(std::vector<uint32_t> elements, bool withFarEnds, Change&& change);
  // An event on one port of one element: `change` edits the conditions
  // (their lock held) and answers a status.
  template <typename Change>
  EventOutcome portEvent(EventKind kind, ElementNumber element, uint32_t port, Change&& change);
  // The verdict of every port of element `number` at `profile` (conditions
  // mutex held); verdicts[p] for port p, differs[p] when its light is not
  // what the element starts with.
  void judgeElement(uint32_t number, const PortProfile* profile, PortVerdict* verdicts,
                    bool* differs) const;
  // The elements `number`'s linked ports lead to.
  void addFarElements(uint32_t number, std::vector<uint32_t>* elements) const;
  // Evaluates the current element, numbered `number`, from the rules and
  // applies the difference; notes the changes in *outcome (may be nullptr).
  void settleCurrent(EventOutcome* outcome);
  // Evaluates element `number` (its lock held) as settleCurrent does; an
  // element whose state is not made is made only when it changes.
  void settleElement(uint32_t number, EventOutcome* outcome);
  // A reboot's start and end on the current element.
  void beginReboot(EventOutcome* outcome);
  void endReboot(EventOutcome* outcome);
  // Ends the reboot of `number` when it is due (the timer's work).
  // (With `due`, only when its time has come.)
  EventOutcome endDueReboot(uint32_t number, bool due = true);
  void timerLoop();
  void stopTimer();
  // Adds `key` to `set` within the bound; false when refused.
  bool addCondition(std::unordered_set<uint64_t>* set, uint64_t key);
  uint64_t conditionCount() const;
  // Gives back the storage of every condition map that emptied (conditions
  // mutex held), so that a network whose events are all undone holds nothing.
  void releaseEmpty();
  bool portInProfile(uint32_t number, uint32_t port) const;

  Network* network_ = nullptr;
  const ElementStart* start_ = nullptr;
  // Whether a network is attached, for the callers outside the event mutex.
  std::atomic<bool> attached_{false};
  // Serializes the events; taken before any element lock.
  std::mutex eventMutex_;
  // Guards the conditions below and the timer's state; taken last, held
  // only to read or change them.
  mutable std::mutex conditionsMutex_;
  // Keys element << 16 | port. A cut direction is kept at the end that
  // receives it.
  std::unordered_set<uint64_t> cuts_;
  std::unordered_map<uint64_t, uint32_t> degrades_;
  std::unordered_set<uint64_t> failed_;
  std::unordered_set<uint64_t> adminDown_;
  // Rebooting elements and when their reboot ends (steady clock, ns).
  std::unordered_map<uint32_t, int64_t> rebooting_;
  uint64_t conditionLimit_ = kMaxConditions;
  // Set on the thread that applies a reboot's end while it restarts the
  // element.
  static thread_local bool endingReboot_;
  std::condition_variable wake_;
  std::thread timer_;
  bool stopping_ = false;

  std::atomic<uint64_t> applied_[kEventKinds] = {};
  std::atomic<uint64_t> refused_{0};
  std::atomic<uint64_t> active_[7] = {};
};

extern NetworkEvents networkEvents;

}  // namespace otnsim
