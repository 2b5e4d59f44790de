// The control API's HTTP server (cpp-httplib): a listening socket and a
// small pool of threads of its own, apart from the SNMP path.
#pragma once

#include <cstdint>
#include <string>

#include "control/control_api.h"

namespace otnsim {

// Threads that answer control requests.
inline constexpr int kControlThreads = 8;

// Binds `address` (network byte order) and `port` and serves the control
// API with `context` from then on, for the life of the process. Returns 0,
// or -1 with *error holding one line (no line end) when the socket cannot
// be bound. The token is never printed.
int startControlServer(uint32_t address, uint16_t port, const ControlContext& context,
                       std::string* error);

}  // namespace otnsim
