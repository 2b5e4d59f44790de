/*
 * Lets the process, when it runs as PID 1, end at once on SIGTERM or SIGINT.
 */
#include "agent/container_init.h"

#include <signal.h>
#include <unistd.h>

namespace otnsim {
namespace {

void exitOnSignal(int signal) {
  // _exit may be called in a signal handler, while exit may not. SIGTERM, 15, gives status 143.
  _exit(128 + signal);
}

}  // namespace

void exitOnStopSignalsAsInit() {
  if (getpid() != 1) return;
  struct sigaction action = {};
  action.sa_handler = exitOnSignal;
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGTERM, &action, nullptr);
  (void)sigaction(SIGINT, &action, nullptr);
}

}  // namespace otnsim
