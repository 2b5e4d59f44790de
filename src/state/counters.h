// The SNMP statistics of one element (RFC 3418 snmp group).
#pragma once

#include <cstdint>

namespace otnsim {

// Each counter only grows by one at a time and wraps at 2^32.
struct AgentCounters {
  uint32_t snmpInPkts = 0;
  uint32_t snmpInBadVersions = 0;
  uint32_t snmpInBadCommunityNames = 0;
  uint32_t snmpInBadCommunityUses = 0;
  uint32_t snmpInASNParseErrs = 0;
  uint32_t snmpSilentDrops = 0;
  uint32_t snmpProxyDrops = 0;
};

// Selectors of countEvent.
inline constexpr int kCountInPkts = 0;
inline constexpr int kCountInBadVersions = 1;
inline constexpr int kCountInASNParseErrs = 2;
inline constexpr int kCountSilentDrops = 3;
inline constexpr int kCountProxyDrops = 4;
inline constexpr int kCountInBadCommunityNames = 5;
inline constexpr int kCountInBadCommunityUses = 6;

// Increments the current element's counter of `selector` (0 to 6); any other
// selector changes nothing. Returns 0.
int countEvent(int selector);

}  // namespace otnsim
