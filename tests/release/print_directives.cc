// Prints the name of every directive the configuration parser takes, one a
// line, for the test that compares them with the manual page.
#include <cstdio>
#include <span>

#include "agent/config_directives.h"

int main() {
  for (const otnsim::config::DirectiveGroup group : otnsim::config::kDirectiveGroups) {
    for (const otnsim::config::Directive& directive : group()) {
      std::printf("%.*s\n", static_cast<int>(directive.name.size()), directive.name.data());
    }
  }
  return 0;
}
