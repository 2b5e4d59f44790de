// otnsim: an SNMPv1/v2c agent that plays an optical transport network element.
#include <cstdio>
#include <string>

#include "agent/command_line.h"
#include "agent/container_init.h"
#include "agent/network.h"
#include "agent/network_events.h"
#include "agent/network_loop.h"
#include "agent/scenario_runner.h"
#include "agent/settings.h"
#include "agent/startup.h"
#include "agent/workers.h"
#include "control/http_server.h"
#include "state/flight_recorder.h"
#include "state/memory_budget.h"

#ifndef OTNSIM_VERSION
// This must be a string literal, because main joins it to its neighbours at compile time.
#define OTNSIM_VERSION "unknown"
#endif

// Runs start-up in order: settings, recorder, network, scenario, control API, then the serving
// loop, whose result becomes the exit status. Each failure prints one line to stderr and returns
// -1 before the later stages begin.
int main(int argc, char** argv) {
  using namespace otnsim;
  Settings settings;
  std::string error;
  switch (loadSettings(argc, argv, &settings, &error)) {
    case kRunAgent:
      break;
    case kShowHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case kShowVersion:
      std::fputs("otnsim " OTNSIM_VERSION "\n", stdout);
      return 0;
    default:
      std::fprintf(stderr, "otnsim: %s\n", error.c_str());
      return -1;
  }
  exitOnStopSignalsAsInit();
  applySettings(settings);
  const uint32_t workers = workerCount(settings.threads);
  // A shard for each worker and one for the control API's threads.
  if (!flightRecorder.start(settings.recorderSize, workers + 1)) {
    std::fprintf(stderr, "otnsim: recorder %llu: %s\n",
                 static_cast<unsigned long long>(settings.recorderSize),
                 ("the memory limit (" + std::to_string(memoryBudget().limit()) +
                  " bytes) leaves no room for it")
                     .c_str());
    return -1;
  }
  Network network;
  // networkEvents is given this object's address, so it has to live as long as main does and can't
  // be a temporary.
  const ElementStart start = elementStart(settings);
  network.create(networkShape(settings), start);
  setServedNetwork(&network);
  networkEvents.attach(&network, &start);
  scenarioRunner.attach(&network, start,
                        settings.elementBaseFromHostName || !settings.baseOrigin.empty());
  // Loading comes before the control server starts, so a bad scenario ends the process before that
  // port opens.
  if (!settings.scenarioPath.empty() &&
      !scenarioRunner.load(settings.scenario, settings.scenarioSeed, settings.scenarioHeld,
                           /*withProcess=*/true, &error)) {
    std::fprintf(stderr, "otnsim: %s\n", error.c_str());
    return -1;
  }
  // Port 0 leaves the control API off.
  if (settings.controlPort != 0) {
    const ControlContext control{&network, elementStart(settings), settings.controlToken};
    if (startControlServer(settings.controlAddress, settings.controlPort, control, &error) != 0) {
      std::fprintf(stderr, "otnsim: %s\n", error.c_str());
      return -1;
    }
  }
  // A network of one is the process's own element, so runAgent gets an address and port where
  // runNetwork gets the network.
  if (network.size() > 1)
    return runNetwork(network, elementStart(settings), workers, settings.spread);
  return runAgent(settings.address, settings.port, elementStart(settings), workers);
}
