// otnsim: an SNMPv1/v2c agent that plays an optical transport network element.
#include <cstdio>
#include <string>

#include "agent/command_line.h"
#include "agent/container_init.h"
#include "agent/network.h"
#include "agent/network_events.h"
#include "agent/network_loop.h"
#include "agent/settings.h"
#include "agent/startup.h"
#include "agent/workers.h"
#include "control/http_server.h"

#ifndef OTNSIM_VERSION
#define OTNSIM_VERSION "unknown"
#endif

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
  Network network;
  const ElementStart start = elementStart(settings);
  network.create(networkShape(settings), start);
  setServedNetwork(&network);
  networkEvents.attach(&network, &start);
  if (settings.controlPort != 0) {
    const ControlContext control{&network, elementStart(settings), settings.controlToken};
    if (startControlServer(settings.controlAddress, settings.controlPort, control, &error) != 0) {
      std::fprintf(stderr, "otnsim: %s\n", error.c_str());
      return -1;
    }
  }
  const uint32_t workers = workerCount(settings.threads);
  if (network.size() > 1) return runNetwork(network, elementStart(settings), workers);
  return runAgent(settings.address, settings.port, elementStart(settings), workers);
}
