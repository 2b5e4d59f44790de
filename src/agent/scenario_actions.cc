/*
 * Turns one action of a scenario into calls on the network's events, an element's faults and
 * clock, or its notifications, and hands back an HTTP-style status with a reason for each refusal.
 * Link and port actions go straight to networkEvents, while fault, clock and notification actions
 * run through onElement, which holds the element's lock and makes it the current element. Storms
 * take a path of their own, since one storm can cover a range of elements. The target check is
 * separate and changes nothing, so a caller can test a whole scenario before it applies any of it.
 */
#include "agent/scenario_actions.h"

#include <memory>
#include <mutex>

#include "agent/fault_hooks.h"
#include "agent/network.h"
#include "agent/network_events.h"
#include "agent/notification_storm.h"
#include "codec/tags.h"
#include "engine/uptime_clock.h"
#include "mib/standard_views/links.h"
#include "notify/notification.h"
#include "state/element_lock.h"
#include "words/fault_words.h"

namespace otnsim {
namespace {

// What the faults of one element hold in the memory budget, as the
// control API's faults take it: the object and its heap block's header.
constexpr uint64_t kFaultsMemory = sizeof(ElementFaults) + 2 * sizeof(void*);

// Writes *error only on a refusal, so a successful event leaves the caller's string as it was.
int fromOutcome(const EventOutcome& outcome, std::string* error) {
  if (outcome.status != 200) *error = outcome.error;
  return outcome.status;
}

// Runs `change` on element `number` with its lock held and the element
// current, making its state first (reserved in the memory budget).
template <typename Change>
int onElement(Network& network, uint32_t number, std::string* error, Change&& change) {
  // The lock lives in the element's state, so the state has to exist before it can be locked. A
  // null element means the budget refused it, and `change` then never runs.
  const ElementIndex index = network.indexOf(ElementNumber(number));
  ElementState* element = network.tryTouch(index);
  if (element == nullptr) {
    *error = "the memory limit leaves no room for element " + std::to_string(number);
    return 507;
  }
  std::lock_guard lock(elementLock(*element));
  // Declared after the lock, so it is undone first: the element stops being current while its lock
  // is still held.
  ElementScope scope(*element);
  return change(*element);
}

// Builds the new fault set beside the old one and swaps it in as the last step. A word that does
// not parse (400) or a refused reservation (507) therefore leaves the element's present faults
// untouched. Runs inside onElement, with the element locked.
int addFaultTo(ElementState& element, const ScenarioAction& action, const ElementStart& start,
               std::string* error) {
  ElementFaults faults = element.faults != nullptr ? *element.faults : ElementFaults{};
  if (std::string fault = addFault(action.faultWords, &faults); !fault.empty()) {
    *error = fault;
    return 400;
  }
  auto own = std::make_unique<ElementFaults>(faults);
  // The old reservation moves to the new object, so an element's faults are charged to the budget
  // once however many are added. Only an element without a valid reservation asks for
  // kFaultsMemory.
  if (element.faults != nullptr && element.faults->memory.reservation.ok()) {
    own->memory.reservation = std::move(element.faults->memory.reservation);
  } else {
    own->memory.reservation =
        MemoryReservation::tryReserve(MemoryUse::kRangeActions, kFaultsMemory);
    if (!own->memory.reservation.ok()) {
      *error = "the memory limit leaves no room for the fault";
      return 507;
    }
  }
  // Only the first fault seeds the random source, from the fault seed and the element's number.
  // Adding another to a faulty element does not start its draws again, but a fault added after
  // kClearFaults does, as `faults` is null by then.
  if (element.faults == nullptr) own->random = faultRandomSeed(start.faultSeed, element.number);
  element.faults = std::move(own);
  return 200;
}

// The current element's notification `name`, to its destinations and
// within its budget, as the element's own notifications go.
int sendNamed(const std::string& name, std::string* error) {
  if (name == "coldStart" || name == "warmStart") {
    (void)sendGenericNotification(name == "coldStart" ? kColdStart : kWarmStart);
    return 200;
  }
  if (name == "authenticationFailure") {
    (void)sendAuthenticationFailure();
    return 200;
  }
  // linkDown and linkUp of the element's first OTS port, and
  // alarmActiveState of a generated alarm: built as a storm builds them.
  StormKind kind = StormKind::kLinkDown;
  uint8_t message[kMaxMessageSize];
  // Starts as the buffer's capacity and is passed by address to the builder, then used as the
  // message's length when it is distributed.
  int32_t length = kMaxMessageSize;
  if (!stormKindOf(name, &kind) || buildStormNotification(kind, message, &length) != 0) {
    *error = "the notification " + name + " cannot be built";
    return 400;
  }
  (void)distributeNotification(message, length, 0);
  return 200;
}

// Resolves a target to a link id. A target given by link id already has it and is not looked up
// here; otherwise the fiber end is spelled "ELEMENT:PORT", so element 12 and port 3 look up
// "12:3", and an end without a link gives 404.
int linkOf(const ScenarioTarget& target, const ScenarioTargets& targets, uint64_t* id,
           std::string* error) {
  if (targets.kind == ScenarioTargets::Kind::kLinkIds) {
    *id = target.link;
    return 200;
  }
  const std::string end = std::to_string(target.element) + ":" + std::to_string(target.port);
  if (!networkEvents.findLink(end, id, error)) return 404;
  return 200;
}

}  // namespace

// The event verbs take no element lock here, and onElement takes the target's itself, which is why
// the caller must hold none. Each call handles one target; the runner loops over the others.
int applyScenarioAction(const ScenarioAction& action, const ScenarioTarget& target,
                        Network& network, const ElementStart& start, std::string* error) {
  const ElementNumber element(target.element);
  uint64_t link = 0;
  switch (action.verb) {
    case ScenarioVerb::kCut:
      // The id must be resolved first: on a failed lookup `link` is still 0 and must not reach
      // networkEvents.
      if (const int status = linkOf(target, action.targets, &link, error); status != 200) {
        return status;
      }
      return fromOutcome(networkEvents.cut(link, action.direction), error);
    case ScenarioVerb::kRepair:
      if (const int status = linkOf(target, action.targets, &link, error); status != 200) {
        return status;
      }
      return fromOutcome(networkEvents.repair(link), error);
    case ScenarioVerb::kDegrade:
      return fromOutcome(networkEvents.degrade(element, target.port, action.lossCentiDb), error);
    case ScenarioVerb::kRestore:
      return fromOutcome(networkEvents.restore(element, target.port), error);
    case ScenarioVerb::kFail:
      return fromOutcome(networkEvents.fail(element, target.port), error);
    case ScenarioVerb::kAdmin:
      return fromOutcome(networkEvents.setAdmin(element, target.port, action.down), error);
    case ScenarioVerb::kReboot:
      // The scenario ends the reboot itself, at its scheduled time.
      return fromOutcome(networkEvents.reboot(element, action.rebootSeconds * 1000,
                                              NetworkEvents::RebootEnd::kCaller),
                         error);
    case ScenarioVerb::kFault:
      return onElement(network, target.element, error, [&](ElementState& state) {
        return addFaultTo(state, action, start, error);
      });
    case ScenarioVerb::kClock:
      return onElement(network, target.element, error, [&](ElementState&) {
        // changeClock is given no element: it relies on onElement having made the target current,
        // as sendNamed does below.
        changeClock(action.clock.action, action.clock.argument);
        return 200;
      });
    case ScenarioVerb::kClearFaults:
      return onElement(network, target.element, error, [](ElementState& state) {
        state.faults.reset();
        return 200;
      });
    case ScenarioVerb::kNotify:
      return onElement(network, target.element, error,
                       [&](ElementState&) { return sendNamed(action.name, error); });
    case ScenarioVerb::kStorm:
      // A count of 1 makes this a storm on the single target, the case of an occurrence that drew
      // its element. A storm over a whole range calls applyScenarioStorm directly.
      return applyScenarioStorm(action, target.element, 1, network, error);
  }
  return 400;
}

// The rate is checked before the plan is built, so a rate over the limit gives 400 even while
// another storm runs. The 409 answers come from storms.start: one for a storm already running, the
// other for no destination to send to.
int applyScenarioStorm(const ScenarioAction& action, uint32_t first, uint32_t count,
                       Network& network, std::string* error) {
  NotificationStorms& storms = notificationStorms();
  if (action.stormRate > storms.limit()) {
    *error = "the storm's rate " + std::to_string(action.stormRate) + " is over stormLimit (" +
             std::to_string(storms.limit()) + ")";
    return 400;
  }
  StormPlan plan;
  // The plan wants an index into the network, not the element number the scenario uses.
  plan.first = network.indexOf(ElementNumber(first));
  plan.count = count;
  (void)stormKindOf(action.name, &plan.kind);
  plan.rate = action.stormRate;
  plan.seconds = action.stormSeconds;
  switch (storms.start(&network, plan)) {
    case kStormStarted:
      return 200;
    case kStormRunning:
      *error = "a storm is running: one at a time";
      return 409;
    default:
      *error = "no trap row selects a destination: the storm would send nothing";
      return 409;
  }
}

std::string checkScenarioTargets(const ScenarioAction& action, const Network& network,
                                 bool partOfLarger) {
  const ScenarioTargets& t = action.targets;
  // Element numbers start just above the base: with base 100 and 50 elements they run from 101 to
  // 150.
  const uint32_t first = network.shape().base + 1;
  const uint32_t last = network.shape().base + network.size();
  // Link ids are compared with the process's link count even when the network is part of a larger
  // one. With 40 links, a range ending at 40 passes and one ending at 41 is refused.
  if (t.kind == ScenarioTargets::Kind::kLinkIds) {
    const uint64_t links = processLinks.linkCount();
    if (t.lastLink > links) {
      return "no link " + std::to_string(t.lastLink) + " (the network has " +
             std::to_string(links) + ")";
    }
    return {};
  }
  // An element range whose last element is 0 names no bounds to compare, so it passes on any
  // network.
  if (partOfLarger || (t.kind == ScenarioTargets::Kind::kElements && t.lastElement == 0)) return {};
  // The message names the end that falls outside, the low one first. On elements 101 to 150, the
  // range 140 to 160 reports 160 and the range 90 to 160 reports 90.
  if (t.firstElement < first || t.lastElement > last) {
    return "no element " + std::to_string(t.firstElement < first ? t.firstElement : t.lastElement) +
           " (the network has " + std::to_string(first) + " to " + std::to_string(last) + ")";
  }
  return {};
}

}  // namespace otnsim
