/*
 * Keeps the agent's SNMP message counters in one object for the process and raises the one that a
 * selector names by one for each event.
 */
#include "agent/counters.h"

namespace otnsim {

AgentCounters agentCounters;

// Returns 0 whatever the selector, also for one it does not know, which changes no counter; the
// result does not tell whether anything was counted.
int countEvent(int selector) {
  switch (selector) {
    case kCountInPkts:
      ++agentCounters.snmpInPkts;
      break;
    case kCountInBadVersions:
      ++agentCounters.snmpInBadVersions;
      break;
    case kCountInASNParseErrs:
      ++agentCounters.snmpInASNParseErrs;
      break;
    case kCountSilentDrops:
      ++agentCounters.snmpSilentDrops;
      break;
    case kCountProxyDrops:
      ++agentCounters.snmpProxyDrops;
      break;
    case kCountInBadCommunityNames:
      ++agentCounters.snmpInBadCommunityNames;
      break;
    case kCountInBadCommunityUses:
      ++agentCounters.snmpInBadCommunityUses;
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace otnsim
