// The one way an element comes to be: start-up makes every element of the
// network with it, and the control API's restart makes one again. An element
// is placed (where it answers, and its own notification budget) when the
// network is created, and started (clock, profile, faults, answers) once the
// MIB is set up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/network_shape.h"
#include "state/compliance_modes.h"
#include "state/element.h"
#include "state/element_id.h"
#include "words/clock_words.h"
#include "words/fault_words.h"

namespace otnsim {

// What every element starts with.
struct ElementStart {
  int32_t profile = 0;
  uint32_t uptimeOffset = 0;
  uint32_t uptimeStagger = 0;
  // An element of a network has a notification budget of its own (0:
  // unlimited); the single agent's is the process's.
  bool ownBudget = false;
  uint32_t notificationRate = 0;
  uint32_t notificationBurst = 0;
  // Faults and clock changes of the configuration (nullptr: none).
  const std::vector<FaultRule>* faults = nullptr;
  const std::vector<ClockRule>* clocks = nullptr;
  uint64_t faultSeed = 1;
  // Whether its answers follow the standards: the one place the settings
  // keep the choice.
  ComplianceModes compliance;
};

// Gives *element, index `index` of a network of `shape`, its number, the
// address and port it answers on, where its notifications leave from, and
// (with start.ownBudget) a full notification bucket of its own. Nothing
// else of *element changes.
void placeElement(const NetworkShape& shape, ElementIndex index, const ElementStart& start,
                  ElementState* element);

// Starts the current element as after start-up: its uptime origin now, its
// offset (the start offset plus (number - 1) stagger ticks, modulo 2^32, so
// that the stagger runs on across processes with element bases), its
// profile, its standard answers, then the configuration's faults and clock
// changes for its number. The MIB must be set up.
void startElement(const ElementStart& start);

// Makes *element, index `index` of `shape`, what placeElement and then
// startElement with its clock read at `startTime` make it, for an element
// that no fault or clock rule covers (the rules are not applied). Sets no
// other element current and reads no clock.
void freshElement(const NetworkShape& shape, ElementIndex index, const ElementStart& start,
                  uint32_t startTime, ElementState* element);

// Whether a fault or clock rule of `start` covers element `number`.
bool rulesCover(const ElementStart& start, uint32_t number);

// Makes the current element, index `index` of `shape`, again what start-up
// made it: all its state fresh, placed and started as above, but with its
// request socket and its notification budget (bucket, and what it sent and
// held back) as they stand, so that restarting cannot mint notifications.
// Sends nothing: the caller sends the coldStart.
void restartElement(const NetworkShape& shape, ElementIndex index, const ElementStart& start);

// The element's standard answers, and a change of them.
ComplianceModes complianceOf(const ElementState& element);
void setCompliance(const ComplianceModes& modes, ElementState* element);

// What the rules do to the current element, numbered `number`: its faults
// (seeded from `faultSeed`), then its clock.
void applyElementRules(const std::vector<FaultRule>& faults, const std::vector<ClockRule>& clocks,
                       uint64_t faultSeed, uint32_t number);

// "" when every rule's range lies within a network of `elements`, else the
// first rule's origin and what is wrong.
std::string checkRuleRanges(const std::vector<FaultRule>& faults,
                            const std::vector<ClockRule>& clocks, uint32_t elements);

}  // namespace otnsim
