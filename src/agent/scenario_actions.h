// What a scenario's action does to one of its targets: the network's events
// (agent/network_events.h), faults, clock changes and notifications, as the
// control API's routes of the same names do them.
#pragma once

#include <string>

#include "agent/element_factory.h"
#include "agent/scenario.h"

namespace otnsim {

class Network;

// Applies `action` to `target` on the calling thread, which holds no
// element lock. Returns 200, or the status of the refusal (as the control
// API would answer it) with *error saying why.
int applyScenarioAction(const ScenarioAction& action, const ScenarioTarget& target,
                        Network& network, const ElementStart& start, std::string* error);

// Starts the storm of `action` over elements `first` .. first + count - 1
// (one storm for them all: a storm's RATE is the whole range's). Returns
// 200, or the refusal's status with *error (409: a storm runs already).
int applyScenarioStorm(const ScenarioAction& action, uint32_t first, uint32_t count,
                       Network& network, std::string* error);

// Empty when every element and port range of `action` lies in `network`
// (unless the network is `partOfLarger`) and every link id it names exists;
// else why not.
std::string checkScenarioTargets(const ScenarioAction& action, const Network& network,
                                 bool partOfLarger);

}  // namespace otnsim
