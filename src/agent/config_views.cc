// The directives of the standard views and of the links between elements.
#include <string>
#include <string_view>

#include "agent/config_directives.h"
#include "mib/standard_views/links.h"
#include "mib/standard_views/standard_views.h"
#include "words/numbers.h"

namespace otnsim::config {
namespace {

// parseStandardViews reports through its returned text: an empty one means the list was taken, so
// the fault slot doubles as the result.
bool doStandardViews(const Line& line) {
  if (!expectCount(line, 1, "LIST")) return false;
  *line.fault = parseStandardViews(line.args[0], &line.settings->standardViews);
  return line.fault->empty();
}

// Both ends of the range, 0 and 100, are accepted.
bool doTrafficLoad(const Line& line) {
  if (!expectCount(line, 1, "PERCENT")) return false;
  if (parseDecimal(line.args[0], 0, 100, &line.settings->trafficLoad)) return true;
  *line.fault = "bad traffic load " + shownWord(line.args[0]) + " (0 to 100)";
  return false;
}

// `loss DB` at args[at] (or nothing), for link and topology.
bool takeLoss(const Line& line, size_t at, uint32_t* centiDb) {
  // Without a loss clause *centiDb is left as it was, so the value already in the rule or the
  // settings stands.
  if (line.count == at) return true;
  // The clause is exactly two words. For link, where `at` is 2, a line has 2 or 4 arguments, and 3
  // or 5 are refused; for topology, where `at` is 1, it has 1 or 3.
  if (line.count != at + 2 || !sameWord(line.args[at], "loss")) {
    *line.fault = "expected 'loss DB' after the ends of " + shownWord(line.name);
    return false;
  }
  if (parseLossDb(line.args[at + 1], centiDb)) return true;
  *line.fault = "bad loss " + shownWord(line.args[at + 1]) + " (0 to 100 dB, two decimals)";
  return false;
}

// link E1:P1 E2:P2 [loss DB]; the ends are checked once the network is known.
bool doLink(const Line& line) {
  // The rule is built aside and joins the settings only after every check has passed, so a refused
  // line leaves the list of links unchanged.
  LinkRule rule;
  if (line.count < 2) {
    *line.fault = "missing E1:P1 E2:P2 after " + shownWord(line.name);
    return false;
  }
  // The first word fills rule.a and the second rule.b; the fault names the first of them that does
  // not parse.
  for (size_t i = 0; i < 2; ++i) {
    if (!parseLinkEnd(line.args[i], i == 0 ? &rule.a : &rule.b)) {
      *line.fault = "bad link end " + shownWord(line.args[i]) + " (ELEMENT:PORT)";
      return false;
    }
  }
  if (!takeLoss(line, 2, &rule.lossCentiDb)) return false;
  // Tested before each push: as the list grows by one rule at a time, equality is enough to stop
  // it at kMaxLinkRules.
  if (line.settings->links.rules.size() == kMaxLinkRules) {
    *line.fault = "too many links (at most " + std::to_string(kMaxLinkRules) + ")";
    return false;
  }
  // The rule carries its origin along, because its ends are checked later, when this line is no
  // longer at hand.
  rule.origin = line.origin;
  line.settings->links.rules.push_back(std::move(rule));
  return true;
}

// topology chain|ring [loss DB]
bool doTopology(const Line& line) {
  // A reference, not a copy: what is assigned below goes straight into the settings, and a later
  // topology line replaces the kind and the origin set by an earlier one.
  LinkSettings& links = line.settings->links;
  if (line.count < 1) {
    *line.fault = "missing chain or ring after " + shownWord(line.name);
    return false;
  }
  if (sameWord(line.args[0], "chain")) {
    links.topology = Topology::kChain;
  } else if (sameWord(line.args[0], "ring")) {
    links.topology = Topology::kRing;
  } else {
    *line.fault = "bad topology " + shownWord(line.args[0]) + " (chain or ring)";
    return false;
  }
  links.topologyOrigin = line.origin;
  return takeLoss(line, 1, &links.topologyLossCentiDb);
}

constexpr Directive kDirectives[] = {
    {"standardViews", doStandardViews},
    {"trafficLoad", doTrafficLoad},
    {"link", doLink},
    {"topology", doTopology},
};

}  // namespace

std::span<const Directive> viewDirectives() {
  return kDirectives;
}

}  // namespace otnsim::config
