// The control API of a build without it (OTNSIM_CONTROL_API off, as the
// statically linked container image is: the HTTP library is only shared).
#include "control/http_server.h"

namespace otnsim {

int startControlServer(const IpAddress&, uint16_t, const ControlContext&, std::string* error) {
  *error = "this otnsim was built without the control API (--control, control)";
  return -1;
}

}  // namespace otnsim
