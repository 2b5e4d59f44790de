/*
 * Applies light-changing events to the network and answers each with the alarms and port states it
 * changed. An event method checks its arguments, then hands run a small change that edits the
 * sparse condition sets. run holds the event mutex and the locks of all the elements involved, and
 * settles each element after a change that returns 200. SNMP admin writes and restarts arrive with
 * an element lock already held, so they queue elements per thread for settleDeferred. Locks are
 * taken in the order event mutex, element locks, conditions mutex. A timer thread ends timed
 * reboots through the same run.
 */
#include "agent/network_events.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include "agent/element_factory.h"
#include "agent/network.h"
#include "engine/uptime_clock.h"
#include "mib/alarms/alarm_objects.h"
#include "mib/alarms/alarm_rules.h"
#include "mib/alarms/clear_history.h"
#include "mib/port_profiles.h"
#include "mib/standard_views/if_writes.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/port_model.h"
#include "mib/standard_views/view_indexes.h"
#include "notify/notification.h"
#include "state/element_lock.h"

namespace otnsim {

NetworkEvents networkEvents;

namespace {

constexpr uint64_t keyOf(uint32_t element, uint32_t port) {
  // The element is widened before the shift so that no high bits are lost. Element 2, port 3 gives
  // 2 * 65536 + 3 = 131075. A port above 65535 would spill into the element's bits, so ports are
  // expected to fit 16 bits.
  return uint64_t{element} << 16 | port;
}

// Reboot ends are kept on the steady clock, so setting the wall clock neither shortens nor
// prolongs a reboot.
int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The far elements that ifAdminStatus commits on this thread left to
// settle. A request holds at most kMaxBindings commits, and the request
// path empties the list after each request (settleDeferred).
thread_local std::vector<uint32_t> deferredElements;

bool admitsHook(uint32_t port, bool down) {
  return networkEvents.admitsAdmin(port, down);
}
void writtenHook(uint32_t port, bool down) {
  networkEvents.adminWritten(port, down);
}

// Keeps, for each port, only its last change (in the order of the first).
void keepLastOperations(std::vector<OperChange>* operations) {
  // A port can be reported twice in one event, first by the write and then by the settling. If
  // port 5 goes to 2 and then to 1, one entry with status 1 remains, in the place of the first.
  std::vector<OperChange> kept;
  for (const OperChange& change : *operations) {
    auto same = std::find_if(kept.begin(), kept.end(), [&](const OperChange& k) {
      return k.element == change.element && k.port == change.port;
    });
    if (same == kept.end()) {
      kept.push_back(change);
    } else {
      same->operStatus = change.operStatus;
    }
  }
  *operations = std::move(kept);
}

bool portIn(const ElementState& element, uint32_t port) {
  // Only the answer of placePort matters here; the place it fills in is dropped.
  PortPlace place;
  return placePort(portProfile(element.indexProfile), port, &place);
}

}  // namespace

const char* eventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kCut:
      return "cut";
    case EventKind::kRepair:
      return "repair";
    case EventKind::kDegrade:
      return "degrade";
    case EventKind::kRestore:
      return "restore";
    case EventKind::kFail:
      return "fail";
    case EventKind::kAdmin:
      return "admin";
    case EventKind::kReboot:
      return "reboot";
    case EventKind::kRebootEnd:
      return "rebootEnd";
  }
  // Reached only by a value outside the enumeration, since every enumerator returns above.
  return "?";
}

// The locks of a set of elements, each distinct stripe taken once, in
// address order, so that two events never wait for each other crosswise.
class NetworkEvents::LockSet {
 public:
  // Elements can share a stripe, and locking a std::mutex twice on one thread is undefined, hence
  // the removal of duplicates before the first lock. Sorting comes first because std::unique drops
  // only neighbouring equals.
  explicit LockSet(const std::vector<uint32_t>& elements) {
    mutexes_.reserve(elements.size());
    for (uint32_t number : elements) mutexes_.push_back(&elementLock(number));
    std::sort(mutexes_.begin(), mutexes_.end());
    mutexes_.erase(std::unique(mutexes_.begin(), mutexes_.end()), mutexes_.end());
    for (std::mutex* mutex : mutexes_) mutex->lock();
  }
  ~LockSet() {
    for (auto at = mutexes_.rbegin(); at != mutexes_.rend(); ++at) (*at)->unlock();
  }
  LockSet(const LockSet&) = delete;
  LockSet& operator=(const LockSet&) = delete;

 private:
  std::vector<std::mutex*> mutexes_;
};

NetworkEvents::~NetworkEvents() {
  stopTimer();
}

// Binding also installs the admin write hooks, through which ifAdminStatus commits reach
// admitsAdmin and adminWritten. With a null network the events stay unbound and run answers 503.
void NetworkEvents::attach(Network* network, const ElementStart* start) {
  std::lock_guard events(eventMutex_);
  network_ = network;
  start_ = start;
  attached_ = network != nullptr;
  setAdminWriteHooks({.admits = admitsHook, .written = writtenHook});
}

void NetworkEvents::reset() {
  // The timer is joined before the event mutex is taken: its thread takes that mutex in run, so
  // joining while holding it could wait forever.
  stopTimer();
  std::lock_guard events(eventMutex_);
  std::lock_guard lock(conditionsMutex_);
  cuts_.clear();
  degrades_.clear();
  failed_.clear();
  adminDown_.clear();
  rebooting_.clear();
  conditionLimit_ = kMaxConditions;
  for (auto& count : applied_) count = 0;
  refused_ = 0;
  for (auto& count : active_) count = 0;
  // The list is thread local, so this empties only the calling thread's list.
  deferredElements.clear();
  network_ = nullptr;
  start_ = nullptr;
  attached_ = false;
  setAdminWriteHooks({});
}

bool NetworkEvents::findLink(const std::string& text, uint64_t* id, std::string* error) const {
  const uint64_t count = processLinks.linkCount();
  // Text made only of digits is an id; anything else, such as "3:2", is parsed as a link end.
  if (!text.empty() && text.find_first_not_of("0123456789") == text.npos) {
    uint64_t number = 0;
    for (char digit : text) {
      // Stops growing once the number exceeds the link count, so a long digit string cannot
      // overflow. With 5 links, "123" goes 1, 12, then stays 12, which is enough to refuse it.
      number = number > count ? number : number * 10 + static_cast<uint64_t>(digit - '0');
    }
    if (number >= 1 && number <= count) {
      *id = number;
      return true;
    }
    *error = "no link " + text.substr(0, 40) + " (links are 1 to " + std::to_string(count) + ")";
    return false;
  }
  LinkEnd end;
  if (!parseLinkEnd(text, &end)) {
    *error = "a link is its id or one of its ends written E:P, not \"" + text.substr(0, 40) + "\"";
    return false;
  }
  Link link;
  // A linear scan that ends when link returns false. Links are indexed from 0 and their ids start
  // at 1, so index k is reported as id k + 1.
  for (uint64_t k = 0; processLinks.link(k, &link); ++k) {
    const bool atA = link.a.element == end.element && link.a.port == end.port;
    const bool atB = link.b.element == end.element && link.b.port == end.port;
    if (atA || atB) {
      *id = k + 1;
      return true;
    }
  }
  *error = "no link at " + text;
  return false;
}

void NetworkEvents::addFarElements(uint32_t number, std::vector<uint32_t>* elements) const {
  FarEnd far;
  // Tries every port number up to the view limit, whatever the element's profile. Several ports
  // may lead to the same element, so callers must remove duplicates.
  for (uint32_t port = 1; port <= static_cast<uint32_t>(kMaxViewPorts); ++port) {
    if (processLinks.farEnd(number, port, &far)) elements->push_back(far.end.element);
  }
}

template <typename Change>
EventOutcome NetworkEvents::run(std::vector<uint32_t> elements, bool withFarEnds, Change&& change) {
  // The callers count applied events themselves when the status is 200, while a refusal by the
  // change is counted here. Code that returns before calling run must therefore count its own
  // refusal.
  EventOutcome outcome;
  std::lock_guard events(eventMutex_);
  if (network_ == nullptr) {
    outcome.status = 503;
    outcome.error = "the agent serves no network yet";
    return outcome;
  }
  if (withFarEnds) {
    // The original length is fixed first, because the list grows inside the loop and only the far
    // ends of the given elements are wanted, not the far ends of those in turn.
    const size_t own = elements.size();
    for (size_t k = 0; k < own; ++k) addFarElements(elements[k], &elements);
  }
  // A duplicate would be settled twice and its notification counters summed twice.
  std::sort(elements.begin(), elements.end());
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  // Made before any lock is held: making an element takes its lock.
  std::vector<ElementState*> states;
  states.reserve(elements.size());
  for (uint32_t number : elements) {
    states.push_back(network_->touch(network_->indexOf(ElementNumber{number})));
  }
  LockSet locks(elements);
  uint64_t sent = 0, dropped = 0;
  for (const ElementState* state : states) {
    // The counters run on across events, so the sums before the change are kept and subtracted at
    // the end, leaving only what this event sent and dropped.
    sent += state->notificationsSent;
    dropped += state->notificationsDropped;
  }
  // The change runs with every element lock held but without the conditions mutex, which it must
  // take itself around its edits. It must release it before returning, as it is taken again just
  // below.
  outcome.status = change(&outcome);
  {
    std::lock_guard lock(conditionsMutex_);
    releaseEmpty();
  }
  // A refused change leaves without settling, so it must not leave a partial edit of the
  // conditions behind.
  if (outcome.status != 200) {
    refused_.fetch_add(1, std::memory_order_relaxed);
    return outcome;
  }
  // Settling follows the edit, and covers the far ends because a condition at one end of a link
  // can change what the other end receives.
  for (ElementState* state : states) {
    ElementScope scope(*state);
    settleCurrent(&outcome);
  }
  for (const ElementState* state : states) {
    outcome.notificationsSent += state->notificationsSent;
    outcome.notificationsDropped += state->notificationsDropped;
  }
  outcome.notificationsSent -= sent;
  outcome.notificationsDropped -= dropped;
  return outcome;
}

uint64_t NetworkEvents::conditionCount() const {
  // The limit applies to all five containers together, not to each. The conditions mutex must be
  // held.
  return cuts_.size() + degrades_.size() + failed_.size() + adminDown_.size() + rebooting_.size();
}

namespace {

template <typename Map>
void releaseIfEmpty(Map* map) {
  // Erasing elements does not give back the bucket array, so the emptied container is swapped with
  // a fresh one. One that has at most a single bucket is left as it is.
  if (map->empty() && map->bucket_count() > 1) Map().swap(*map);
}

}  // namespace

void NetworkEvents::releaseEmpty() {
  releaseIfEmpty(&cuts_);
  releaseIfEmpty(&degrades_);
  releaseIfEmpty(&failed_);
  releaseIfEmpty(&adminDown_);
  releaseIfEmpty(&rebooting_);
}

bool NetworkEvents::addCondition(std::unordered_set<uint64_t>* set, uint64_t key) {
  // A key already held needs no new slot, so repeating an event succeeds even when the store is
  // full.
  if (set->count(key) != 0) return true;
  if (conditionCount() >= conditionLimit_) return false;
  set->insert(key);
  return true;
}

namespace {

// Returns the status it was given, so that a change can set the error text and leave in one
// statement; run stores the returned value in the outcome.
int refuse(EventOutcome* outcome, int status, std::string why) {
  outcome->error = std::move(why);
  return status;
}

constexpr const char* kFull = "the network holds as many conditions as it may";

}  // namespace

EventOutcome NetworkEvents::cut(uint64_t linkId, CutDirection direction) {
  Link link;
  // Ids start at 1 and the link index at 0; testing for 0 first keeps linkId - 1 from wrapping
  // around.
  if (linkId == 0 || !processLinks.link(linkId - 1, &link)) {
    EventOutcome outcome;
    outcome.status = 404;
    outcome.error = "no link " + std::to_string(linkId);
    refused_.fetch_add(1, std::memory_order_relaxed);
    return outcome;
  }
  EventOutcome outcome = run({link.a.element, link.b.element}, true, [&](EventOutcome* out) {
    std::lock_guard lock(conditionsMutex_);
    // Forward is the light from a to b: it is lost at b.
    std::vector<uint64_t> lost;
    if (direction != CutDirection::kBackward) lost.push_back(keyOf(link.b.element, link.b.port));
    if (direction != CutDirection::kForward) lost.push_back(keyOf(link.a.element, link.a.port));
    uint64_t added = 0;
    // Only directions not yet cut need a slot, and both must fit before either is inserted. With a
    // limit of 10 and 9 held, a fresh cut both ways needs 2 and is refused whole; if one way is
    // already cut it needs 1 and fits.
    for (uint64_t key : lost) added += cuts_.count(key) == 0 ? 1 : 0;
    if (conditionCount() + added > conditionLimit_) return refuse(out, 507, kFull);
    for (uint64_t key : lost) cuts_.insert(key);
    return 200;
  });
  if (outcome.status == 200) applied_[static_cast<int>(EventKind::kCut)]++;
  return outcome;
}

EventOutcome NetworkEvents::repair(uint64_t linkId) {
  Link link;
  if (linkId == 0 || !processLinks.link(linkId - 1, &link)) {
    EventOutcome outcome;
    outcome.status = 404;
    outcome.error = "no link " + std::to_string(linkId);
    refused_.fetch_add(1, std::memory_order_relaxed);
    return outcome;
  }
  EventOutcome outcome = run({link.a.element, link.b.element}, true, [&](EventOutcome*) {
    std::lock_guard lock(conditionsMutex_);
    // Both directions are cleared, whichever were cut. Erasing an absent key does nothing, so
    // repairing a link that is not cut also answers 200.
    cuts_.erase(keyOf(link.a.element, link.a.port));
    cuts_.erase(keyOf(link.b.element, link.b.port));
    return 200;
  });
  if (outcome.status == 200) applied_[static_cast<int>(EventKind::kRepair)]++;
  return outcome;
}

namespace {

EventOutcome noElement(ElementNumber element) {
  EventOutcome outcome;
  outcome.status = 404;
  outcome.error = "no element " + std::to_string(element.value);
  return outcome;
}

}  // namespace

template <typename Change>
EventOutcome NetworkEvents::portEvent(EventKind kind, ElementNumber element, uint32_t port,
                                      Change&& change) {
  if (network_ == nullptr || !network_->contains(element)) {
    refused_.fetch_add(1, std::memory_order_relaxed);
    return noElement(element);
  }
  const ElementIndex index = network_->indexOf(element);
  EventOutcome outcome = run({element.value}, true, [&](EventOutcome* out) {
    // Checked inside the change because the profile is read from the element's state, which run
    // has made and locked by now.
    if (!portIn(network_->element(index), port)) {
      return refuse(
          out, 404,
          "element " + std::to_string(element.value) + " has no port " + std::to_string(port));
    }
    std::lock_guard lock(conditionsMutex_);
    // A status other than 200 is always reported with the text for a full store, so a change
    // passed here must use one for that reason alone.
    const int status = change(keyOf(element.value, port));
    return status == 200 ? 200 : refuse(out, status, kFull);
  });
  if (outcome.status == 200) applied_[static_cast<int>(kind)]++;
  return outcome;
}

EventOutcome NetworkEvents::degrade(ElementNumber element, uint32_t port, uint32_t lossCentiDb) {
  if (lossCentiDb > kMaxLossCentiDb) {
    EventOutcome outcome;
    outcome.status = 400;
    outcome.error = "a degrade is 0 to 100 dB";
    refused_.fetch_add(1, std::memory_order_relaxed);
    return outcome;
  }
  return portEvent(EventKind::kDegrade, element, port, [&](uint64_t key) {
    // A loss of 0 ends the degrade rather than storing a condition without effect, and so needs no
    // room in the store.
    if (lossCentiDb == 0) {
      degrades_.erase(key);
      return 200;
    }
    // Replacing the loss of a port already degraded takes no new slot and is allowed at the limit.
    if (degrades_.count(key) == 0 && conditionCount() >= conditionLimit_) return 507;
    degrades_[key] = lossCentiDb;
    return 200;
  });
}

EventOutcome NetworkEvents::fail(ElementNumber element, uint32_t port) {
  return portEvent(EventKind::kFail, element, port,
                   [&](uint64_t key) { return addCondition(&failed_, key) ? 200 : 507; });
}

EventOutcome NetworkEvents::restore(ElementNumber element, uint32_t port) {
  return portEvent(EventKind::kRestore, element, port, [&](uint64_t key) {
    // Cuts and administrative states are left alone: those end through repair and setAdmin, or
    // through a restart for the latter.
    degrades_.erase(key);
    failed_.erase(key);
    return 200;
  });
}

EventOutcome NetworkEvents::setAdmin(ElementNumber element, uint32_t port, bool down) {
  if (network_ == nullptr || !network_->contains(element)) {
    refused_.fetch_add(1, std::memory_order_relaxed);
    return noElement(element);
  }
  const ElementIndex index = network_->indexOf(element);
  EventOutcome outcome = run({element.value}, true, [&](EventOutcome* out) {
    ElementState& state = network_->element(index);
    if (!portIn(state, port)) {
      return refuse(
          out, 404,
          "element " + std::to_string(element.value) + " has no port " + std::to_string(port));
    }
    if (state.rebooting) {
      return refuse(out, 409, "element " + std::to_string(element.value) + " is rebooting");
    }
    {
      // Room in the store is secured before the interface is written, so a full store refuses the
      // change with nothing written. The mutex is released with this block, since the admin write
      // hooks lock it too and it is not recursive.
      std::lock_guard lock(conditionsMutex_);
      const uint64_t key = keyOf(element.value, port);
      if (!down) {
        adminDown_.erase(key);
      } else if (!addCondition(&adminDown_, key)) {
        return refuse(out, 507, kFull);
      }
    }
    ElementScope scope(state);
    // The write settles the element's own ports at once; what it changes
    // belongs to the answer as much as what the settling after it changes.
    const PortProfile* profile = viewedProfile();
    // Bounded by the size of the arrays below; without a profile the count is 0 and no port is
    // compared.
    const int32_t count = profile != nullptr ? std::min(profile->totalPorts, kMaxViewPorts) : 0;
    int32_t before[kMaxViewPorts + 1] = {};
    operStatusesOf(before);
    if (!writeAdminStatus(port, down)) {
      std::lock_guard lock(conditionsMutex_);
      if (down) adminDown_.erase(keyOf(element.value, port));
      return refuse(out, 507, "the element's interface store cannot be allocated");
    }
    int32_t after[kMaxViewPorts + 1] = {};
    operStatusesOf(after);
    for (int32_t p = 1; p <= count; ++p) {
      if (after[p] != before[p]) {
        out->operations.push_back({element, static_cast<uint16_t>(p), after[p]});
      }
    }
    return 200;
  });
  if (outcome.status == 200) applied_[static_cast<int>(EventKind::kAdmin)]++;
  // The comparison above and the settling in run may both report a port, and the later status is
  // the one to answer with.
  keepLastOperations(&outcome.operations);
  return outcome;
}

EventOutcome NetworkEvents::reboot(ElementNumber element, uint32_t millis, RebootEnd end) {
  if (network_ == nullptr || !network_->contains(element)) {
    refused_.fetch_add(1, std::memory_order_relaxed);
    return noElement(element);
  }
  const ElementIndex index = network_->indexOf(element);
  EventOutcome outcome = run({element.value}, true, [&](EventOutcome* out) {
    ElementState& state = network_->element(index);
    if (state.rebooting) {
      return refuse(out, 409, "element " + std::to_string(element.value) + " is rebooting");
    }
    {
      std::lock_guard lock(conditionsMutex_);
      // A reboot of 0 ms stores no condition: it begins and ends within this one change and needs
      // no room in the store.
      if (millis > 0) {
        if (conditionCount() >= conditionLimit_) return refuse(out, 507, kFull);
        if (end == RebootEnd::kCaller) {
          // The largest time marks an end that the timer never reaches; finishReboot removes the
          // entry instead.
          rebooting_[element.value] = std::numeric_limits<int64_t>::max();
        } else {
          // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which does not fit 32 bits.
          rebooting_[element.value] = steadyNs() + int64_t{millis} * 1'000'000;
          // The timer thread starts with the first timed reboot. Its loop begins by locking the
          // conditions mutex held here, so it cannot look at the map before this edit is done.
          if (!timer_.joinable()) timer_ = std::thread(&NetworkEvents::timerLoop, this);
        }
      }
      // A start puts every port back up.
      for (uint32_t port = 1; port <= static_cast<uint32_t>(kMaxViewPorts); ++port) {
        adminDown_.erase(keyOf(element.value, port));
      }
    }
    ElementScope scope(state);
    beginReboot(out);
    if (millis == 0) {
      endReboot(out);
    } else {
      // Wakes the timer to work out the earliest end again, as the new reboot may end sooner than
      // the one it is waiting for.
      wake_.notify_all();
    }
    return 200;
  });
  if (outcome.status == 200) applied_[static_cast<int>(EventKind::kReboot)]++;
  return outcome;
}

void NetworkEvents::beginReboot(EventOutcome* outcome) {
  ElementState& element = currentElement();
  element.rebooting = true;
  // It is down: its alarms go without a word, and with them its history.
  if (element.alarms != nullptr) {
    for (const ActiveAlarm& alarm : element.alarms->active) {
      // The alarms are dropped here and never reach the settling as cleared, so the severity
      // counts must be lowered by hand, before the list is released.
      active_[static_cast<int>(alarmTypeInfo(alarm.type).severity)]--;
      if (outcome != nullptr)
        outcome->alarms.push_back({ElementNumber{element.number}, alarm, false});
    }
    element.alarms.reset();
  }
  clearHistory.forget(element.number);
}

void NetworkEvents::endReboot(EventOutcome*) {
  ElementState& element = currentElement();
  const uint32_t number = element.number;
  // restartElement calls restarting, which this flag makes return at once: the alarms were already
  // taken off the counts in beginReboot, and run settles the element and its far ends after the
  // change.
  endingReboot_ = true;
  restartElement(network_->shape(), network_->indexOf(ElementNumber{number}), *start_);
  endingReboot_ = false;
  (void)sendGenericNotification(kColdStart);
}

EventOutcome NetworkEvents::finishReboot(ElementNumber element) {
  if (network_ == nullptr || !network_->contains(element)) {
    refused_.fetch_add(1, std::memory_order_relaxed);
    return noElement(element);
  }
  // Passing false ends the reboot whatever its stored time, which a kCaller reboot needs because
  // its time never comes.
  EventOutcome outcome = endDueReboot(element.value, false);
  if (outcome.status != 200) {
    outcome.error = "element " + std::to_string(element.value) + " is not rebooting";
  }
  return outcome;
}

EventOutcome NetworkEvents::endDueReboot(uint32_t number, bool due) {
  EventOutcome outcome = run({number}, true, [&](EventOutcome* out) {
    {
      std::lock_guard lock(conditionsMutex_);
      const auto at = rebooting_.find(number);
      // Checked again under the locks: after the timer released the mutex, the reboot may have
      // been finished by a caller, or a new one with a later end may have begun.
      if (at == rebooting_.end() || (due && at->second > steadyNs())) return 409;
      rebooting_.erase(at);
      for (uint32_t port = 1; port <= static_cast<uint32_t>(kMaxViewPorts); ++port) {
        adminDown_.erase(keyOf(number, port));
      }
    }
    ElementScope scope(network_->element(network_->indexOf(ElementNumber{number})));
    endReboot(out);
    return 200;
  });
  if (outcome.status == 200) applied_[static_cast<int>(EventKind::kRebootEnd)]++;
  return outcome;
}

void NetworkEvents::timerLoop() {
  // The mutex is held throughout except while waiting and while reboots are being ended.
  std::unique_lock lock(conditionsMutex_);
  while (!stopping_) {
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (const auto& [number, end] : rebooting_) earliest = std::min(earliest, end);
    // No reboot is held, or only ones that a caller ends, so there is no time to wait for. Any
    // wake-up, even a spurious one, just evaluates the map again.
    if (earliest == std::numeric_limits<int64_t>::max()) {
      wake_.wait(lock);
      continue;
    }
    const int64_t now = steadyNs();
    if (now < earliest) {
      wake_.wait_for(lock, std::chrono::nanoseconds(earliest - now));
      continue;
    }
    // The due numbers are copied out first because endDueReboot erases from the map being walked.
    std::vector<uint32_t> due;
    for (const auto& [number, end] : rebooting_) {
      if (end <= now) due.push_back(number);
    }
    // run takes the event mutex and element locks before the conditions mutex. Keeping this one
    // would reverse that order, and endDueReboot locks it itself.
    lock.unlock();
    for (uint32_t number : due) endDueReboot(number);
    lock.lock();
  }
}

void NetworkEvents::stopTimer() {
  {
    std::lock_guard lock(conditionsMutex_);
    // Set under the mutex so that the change cannot fall between the loop's test and its wait,
    // where the notification would be lost.
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without the mutex, which the loop must take again before it can see the flag and
  // return.
  if (timer_.joinable()) timer_.join();
  std::lock_guard lock(conditionsMutex_);
  // Cleared so that a later timed reboot can start a new thread; after the join timer_ is no
  // longer joinable.
  stopping_ = false;
}

bool NetworkEvents::admitsAdmin(uint32_t port, bool down) {
  // Bringing a port up can only free a slot, so it is always admitted.
  if (!down) return true;
  std::lock_guard lock(conditionsMutex_);
  const uint64_t key = keyOf(currentElement().number, port);
  if (adminDown_.count(key) != 0 || conditionCount() < conditionLimit_) return true;
  refused_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void NetworkEvents::adminWritten(uint32_t port, bool down) {
  const uint32_t number = currentElement().number;
  {
    std::lock_guard lock(conditionsMutex_);
    const uint64_t key = keyOf(number, port);
    if (down) {
      adminDown_.insert(key);
    } else {
      adminDown_.erase(key);
      releaseEmpty();
    }
  }
  // Only the current element is settled here, as the caller holds its lock alone. The far end
  // needs its own lock, and taking it now would break the order that LockSet keeps.
  settleCurrent(nullptr);
  FarEnd far;
  if (processLinks.farEnd(number, port, &far) &&
      std::find(deferredElements.begin(), deferredElements.end(), far.end.element) ==
          deferredElements.end()) {
    deferredElements.push_back(far.end.element);
  }
  applied_[static_cast<int>(EventKind::kAdmin)]++;
}

thread_local bool NetworkEvents::endingReboot_ = false;

void NetworkEvents::restarting() {
  // attached_ is atomic because the event mutex may not be taken here: the caller already holds an
  // element lock, which comes after it in the order.
  if (endingReboot_ || !attached_) return;
  ElementState& element = currentElement();
  const uint32_t number = element.number;
  if (element.alarms != nullptr) {
    for (const ActiveAlarm& alarm : element.alarms->active) {
      active_[static_cast<int>(alarmTypeInfo(alarm.type).severity)]--;
    }
  }
  clearHistory.forget(number);
  {
    std::lock_guard lock(conditionsMutex_);
    // A restart brings every port up again, so the stored administrative states must go too, or
    // the next settling would still find the ports down.
    for (uint32_t port = 1; port <= static_cast<uint32_t>(kMaxViewPorts); ++port) {
      adminDown_.erase(keyOf(number, port));
    }
    releaseEmpty();
  }
  // The element queues itself as well as its far ends, since its own alarms are raised again only
  // by the later settling.
  std::vector<uint32_t> elements = {number};
  addFarElements(number, &elements);
  for (uint32_t element : elements) {
    if (std::find(deferredElements.begin(), deferredElements.end(), element) ==
        deferredElements.end()) {
      deferredElements.push_back(element);
    }
  }
}

void NetworkEvents::settleDeferred() {
  if (deferredElements.empty()) return;
  std::vector<uint32_t> elements;
  // Swapped out first, so the list is empty whatever run answers. The list already names the far
  // ends, so run is told not to add more, and the change that edits nothing is there only to have
  // the elements settled.
  elements.swap(deferredElements);
  (void)run(std::move(elements), false, [](EventOutcome*) { return 200; });
}

bool NetworkEvents::rebooting(uint32_t number) const {
  std::lock_guard lock(conditionsMutex_);
  return rebooting_.count(number) != 0;
}

uint64_t NetworkEvents::applied(EventKind kind) const {
  // Relaxed order is enough: each counter is read by itself and guards no other data.
  return applied_[static_cast<int>(kind)].load(std::memory_order_relaxed);
}

uint64_t NetworkEvents::refused() const {
  return refused_.load(std::memory_order_relaxed);
}

uint64_t NetworkEvents::activeAlarms(Severity severity) const {
  const auto slot = static_cast<size_t>(severity);
  // A severity beyond the array reads as 0 instead of past its end.
  return slot < std::size(active_) ? active_[slot].load(std::memory_order_relaxed) : 0;
}

uint64_t NetworkEvents::conditions() const {
  std::lock_guard lock(conditionsMutex_);
  return conditionCount();
}

void NetworkEvents::setConditionLimit(uint64_t limit) {
  std::lock_guard lock(conditionsMutex_);
  // Lowering the limit below the current count removes nothing; it only refuses new conditions
  // until enough have ended.
  conditionLimit_ = limit;
}

}  // namespace otnsim
