/*
 * Adds one to a statistic of whichever element the calling thread currently serves, chosen by a
 * small integer selector.
 */
#include "state/counters.h"

#include "state/element.h"

namespace otnsim {

int countEvent(int selector) {
  // Looked up on each call, so an enclosing ElementScope decides whose counters grow; the
  // increments are not atomic, so threads sharing an element must hold its lock.
  AgentCounters& counters = currentElement().counters;
  switch (selector) {
    case kCountInPkts:
      ++counters.snmpInPkts;
      break;
    case kCountInBadVersions:
      ++counters.snmpInBadVersions;
      break;
    case kCountInASNParseErrs:
      ++counters.snmpInASNParseErrs;
      break;
    case kCountSilentDrops:
      ++counters.snmpSilentDrops;
      break;
    case kCountProxyDrops:
      ++counters.snmpProxyDrops;
      break;
    case kCountInBadCommunityNames:
      ++counters.snmpInBadCommunityNames;
      break;
    case kCountInBadCommunityUses:
      ++counters.snmpInBadCommunityUses;
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace otnsim
