// Prints the name of every directive the configuration parser takes, one a
// line, for the test that compares them with the manual page.
#include <cstdio>
#include <span>

#include "agent/config_directives.h"

int main() {
  using Group = std::span<const otnsim::config::Directive> (*)();
  constexpr Group kGroups[] = {
      otnsim::config::networkDirectives,   otnsim::config::textDirectives,
      otnsim::config::communityDirectives, otnsim::config::faultDirectives,
      otnsim::config::limitDirectives,     otnsim::config::controlDirectives,
  };
  for (const Group group : kGroups) {
    for (const otnsim::config::Directive& directive : group()) {
      std::printf("%.*s\n", static_cast<int>(directive.name.size()), directive.name.data());
    }
  }
  return 0;
}
