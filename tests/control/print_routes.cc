// Prints the control API's routes, one a line: METHOD PATTERN [QUERY...],
// for the test that holds docs/control-api.yaml to them.
#include <cstdio>

#include "control/control_api.h"

int main() {
  for (const otnsim::ControlRouteInfo& route : otnsim::controlRoutes()) {
    std::printf("%s %s", route.method.c_str(), route.pattern.c_str());
    for (const std::string& name : route.query) std::printf(" %s", name.c_str());
    std::printf("\n");
  }
  return 0;
}
