// How an element answers where its designed behaviour and the standards
// differ. Each element holds its own choice (ElementState); 0 is the design.
#pragma once

#include <cstdint>

namespace otnsim {

// ElementState::v1Exceptions. Designed: an SNMPv1 answer carries SNMPv2
// exception values as they are. RFC 3584: it never does; they become
// SNMPv1 error-status values (RFC 3584 section 4.4).
inline constexpr uint8_t kV1ExceptionsDesigned = 0;
inline constexpr uint8_t kV1ExceptionsRfc3584 = 1;

// ElementState::bulkOverflow. TooBig: a GetBulk answer too large for one
// message becomes a bare tooBig. Trim: it loses bindings from its end until
// it fits (RFC 3416 section 4.2.3).
inline constexpr uint8_t kBulkOverflowTooBig = 0;
inline constexpr uint8_t kBulkOverflowTrim = 1;

// Both choices, as the settings give them to every element at its start
// and the control API changes them on one.
struct ComplianceModes {
  uint8_t v1Exceptions = kV1ExceptionsDesigned;
  uint8_t bulkOverflow = kBulkOverflowTooBig;
};

}  // namespace otnsim
