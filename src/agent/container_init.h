// The agent as a container's entrypoint.
#pragma once

namespace otnsim {

// The first process of a PID namespace (the agent as a container's only
// process) does not get the default action of a signal it has no handler
// for: SIGTERM and SIGINT would be ignored, and a container runtime would
// wait, then kill it. There, this installs handlers that end the process
// with status 128 + the signal's number, as a shell reports a process the
// signal killed. Anywhere else it does nothing: the defaults apply.
void exitOnStopSignalsAsInit();

}  // namespace otnsim
