/*
 * Builds the state an element begins with from the network's shape and the start settings, then
 * applies the configured faults and clock changes that cover its number. Placing comes before
 * starting, because the uptime offset and the rules both depend on the number that placing sets.
 * startElement, restartElement and applyElementRules act on the current element, so the caller
 * must have made the right one current; placeElement and freshElement act on the one they are
 * handed.
 */
#include "agent/element_factory.h"

#include <arpa/inet.h>

#include <memory>
#include <utility>

#include "agent/fault_hooks.h"
#include "agent/network_events.h"
#include "engine/uptime_clock.h"
#include "mib/port_tables.h"
#include "mib/standard_views/standard_views.h"

namespace otnsim {

void placeElement(const NetworkShape& shape, ElementIndex index, const ElementStart& start,
                  ElementState* element) {
  element->number = numberOf(index, shape.base).value;
  // A lone element takes the shape's address and port as they are and keeps the notification
  // source it already has.
  if (shape.elements == 1) {
    element->address = shape.address;
    element->port = shape.port;
  } else if (shape.addressing == ElementAddressing::kAddress) {
    // checkNetworkShape has kept the whole range inside the address's low bits.
    if (shape.address.isV4()) {
      element->address = htonl(ntohl(shape.address.v4()) + index.value);
    } else {
      (void)shape.address.plus(index.value, &element->address);
    }
    element->port = shape.port;
    element->notificationSource = NotificationSource::kOwnAddress;
  } else {
    element->address = shape.address;
    // Elements share the address and differ by port: from base port 20000, index 3 answers on
    // 20003. The sum must stay within 65535, as the cast would wrap it.
    element->port = static_cast<uint16_t>(shape.port + index.value);
    element->notificationSource = NotificationSource::kOwnSocket;
  }
  // Without a budget of its own the element's bucket is left untouched.
  if (start.ownBudget) {
    element->notificationBucket = TokenBucket(start.notificationRate, start.notificationBurst);
  }
}

namespace {

// What an element starts with, whether it is made now or read fresh: its
// clock from `startTime`, its offset with the stagger of its number, its
// profile, its standard answers and its views.
void applyStart(const ElementStart& start, uint32_t startTime, ElementState* element) {
  element->startTime = startTime;
  element->clockBase = 0;
  // With an offset of 1000 and a stagger of 50, element 4 starts at 1000 + 3 * 50 = 1150 ticks.
  // The number must already be set.
  element->uptimeOffset = start.uptimeOffset + (element->number - 1) * start.uptimeStagger;
  // Profile 0 selects nothing. selectPortProfile is given no element, so the scope makes this one
  // current for the length of the block.
  if (start.profile != 0) {
    ElementScope scope(*element);
    selectPortProfile(start.profile);
  }
  setCompliance(start.compliance, element);
  // Taken from the process-wide choice, not from `start`, so that choice must be made before
  // elements start.
  element->standardViews = static_cast<uint8_t>(standardViews());
}

}  // namespace

void startElement(const ElementStart& start) {
  ElementState& element = currentElement();
  // Must come first: applyStart is handed the start time that this call leaves in the element.
  markStartTime();
  applyStart(start, element.startTime, &element);
  // Rules are applied only when both lists are given, and last, so that they change an element
  // that is otherwise complete.
  if (start.faults != nullptr && start.clocks != nullptr) {
    applyElementRules(*start.faults, *start.clocks, start.faultSeed, element.number);
  }
}

void freshElement(const NetworkShape& shape, ElementIndex index, const ElementStart& start,
                  uint32_t startTime, ElementState* element) {
  // Placed first, since applyStart reads the number. The caller's startTime lets many elements
  // share one origin.
  placeElement(shape, index, start, element);
  applyStart(start, startTime, element);
}

void restartElement(const NetworkShape& shape, ElementIndex index, const ElementStart& start) {
  ElementState& element = currentElement();
  // Built aside, so that what must survive can still be copied from the old state before the move
  // below replaces it.
  ElementState fresh;
  placeElement(shape, index, start, &fresh);
  fresh.socketFd = element.socketFd;
  // Replaces the full bucket that placeElement has just given, so the restarted element goes on
  // with the tokens it had left.
  fresh.notificationBucket = element.notificationBucket;
  fresh.notificationsSent = element.notificationsSent;
  fresh.notificationsDropped = element.notificationsDropped;
  // Its alarms go with its state and its ports come back up: the network's
  // events judge it and its far ends afresh once the caller lets go of its
  // lock.
  networkEvents.restarting();
  element = std::move(fresh);
  // Runs after the move, because it works on the current element in place and would otherwise
  // start the state about to be replaced.
  startElement(start);
}

ComplianceModes complianceOf(const ElementState& element) {
  return {element.v1Exceptions, element.bulkOverflow};
}

void setCompliance(const ComplianceModes& modes, ElementState* element) {
  element->v1Exceptions = modes.v1Exceptions;
  element->bulkOverflow = modes.bulkOverflow;
}

namespace {

// Both ends are included, and a `last` of 0 leaves the range open: 5 to 8 covers 8 but not 9,
// while 5 to 0 covers 5 and everything above.
bool covers(const RuleRange& range, uint32_t number) {
  return number >= range.first && (range.last == 0 || number <= range.last);
}

}  // namespace

// Each list may be null on its own. A true result means that freshElement is not enough for this
// element, as it applies no rules.
bool rulesCover(const ElementStart& start, uint32_t number) {
  if (start.faults != nullptr) {
    for (const FaultRule& rule : *start.faults) {
      if (covers(rule.range, number)) return true;
    }
  }
  if (start.clocks != nullptr) {
    for (const ClockRule& rule : *start.clocks) {
      if (covers(rule.range, number)) return true;
    }
  }
  return false;
}

void applyElementRules(const std::vector<FaultRule>& faults, const std::vector<ClockRule>& clocks,
                       uint64_t faultSeed, uint32_t number) {
  ElementState& element = currentElement();
  for (const FaultRule& rule : faults) {
    if (!covers(rule.range, number)) continue;
    // Made at the first rule that covers the element, so one without faults keeps a null pointer,
    // which the fault hooks take as nothing to do. Later rules add to the same faults and do not
    // seed them again.
    if (element.faults == nullptr) {
      element.faults = std::make_unique<ElementFaults>();
      element.faults->random = faultRandomSeed(faultSeed, number);
    }
    (void)addFault(rule.words, element.faults.get());
  }
  for (const ClockRule& rule : clocks) {
    // Changes are made in list order, so where several rules cover the element, each works on the
    // clock the one before left.
    if (covers(rule.range, number)) changeClock(rule.change.action, rule.change.argument);
  }
}

std::string checkRuleRanges(const std::vector<FaultRule>& faults,
                            const std::vector<ClockRule>& clocks, uint32_t elements) {
  auto check = [elements](const RuleRange& range, const std::string& origin) -> std::string {
    // An open range has `last` 0 and is judged by `first` alone. In a network of 4, a range from 3
    // to 5 is refused and one from 3 on passes.
    if (range.first > elements || range.last > elements) {
      return origin + ": element range beyond the " + std::to_string(elements) +
             (elements == 1 ? " element" : " elements") + " of this agent";
    }
    return {};
  };
  for (const FaultRule& rule : faults) {
    if (std::string fault = check(rule.range, rule.origin); !fault.empty()) return fault;
  }
  for (const ClockRule& rule : clocks) {
    if (std::string fault = check(rule.range, rule.origin); !fault.empty()) return fault;
  }
  return {};
}

}  // namespace otnsim
