// The control API's HTTP server: a front door of its own (one thread with
// the listening socket and every connection in an epoll set, bounded as
// front_door.h says) that frames each request whole, and a small pool of
// threads that answer framed requests through cpp-httplib, apart from the
// SNMP path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/control_api.h"
#include "control/front_door.h"
#include "state/ip_address.h"

namespace otnsim {

// Threads that answer control requests.
inline constexpr int kControlThreads = 8;

// One control server: its threads run from start() until it is destroyed.
class ControlServer {
 public:
  // Binds `address` (either family) and `port` (0: any free port) and
  // serves the control API with `context`. Returns nullptr, with *error
  // holding one line (no line end) naming the address and the system's
  // reason, when the socket cannot be bound. The token is never printed.
  static std::unique_ptr<ControlServer> start(const IpAddress& address, uint16_t port,
                                              const ControlContext& context,
                                              const FrontDoorLimits& limits, std::string* error);
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;
  // Stops the threads and closes every connection.
  ~ControlServer();

  // The port it listens on.
  uint16_t port() const;

  struct State;

 private:
  explicit ControlServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts a ControlServer with the default limits that serves for the life
// of the process. Returns 0, or -1 with *error as ControlServer::start says.
int startControlServer(const IpAddress& address, uint16_t port, const ControlContext& context,
                       std::string* error);

}  // namespace otnsim
