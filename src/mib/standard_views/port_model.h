// What the standard views say about one port of the current profile: where
// it stands in its kind, its names, its interface type and speed, its
// traffic counters at a given uptime and its optical power levels.
//
// Everything here is derived from the profile, the port's global number, the
// element's number and the settings; nothing is stored per port or per
// element, so a profile switch changes every view at once.
#pragma once

#include <cstdint>

#include "mib/port_profiles.h"
#include "state/port_record.h"

namespace otnsim {

// A port of a profile: its kind and its position within the kind (from 1).
struct PortPlace {
  PortKind kind = kOch;
  int32_t position = 0;
};

// The profile whose ports the current element's views describe now (its
// instances), or nullptr at profile 0.
const PortProfile* viewedProfile();

// Places global port `number` in `profile`. Returns false (place untouched)
// when the profile has no such port.
[[nodiscard]] bool placePort(const PortProfile* profile, int64_t number, PortPlace* place);

// The global number of the `position`-th port (from 1) of `kind`, or 0.
int32_t portNumberOf(const PortProfile* profile, PortKind kind, int32_t position);

// IANAifType of each kind: opticalChannel(195) for OCh, opticalTransport(196)
// for OMS and OTS, ethernetCsmacd(6) for the OSC.
int32_t ifTypeOf(PortKind kind);

// Nominal speed in Mb/s: OCh 100 000, OMS and OTS 4 000 000 (40 channels),
// OSC 100.
uint32_t speedMbpsOf(PortKind kind);

// ifName: the kind in lower case and the position ("och1", "ots2"). Writes at
// most 15 bytes and a NUL to `out` (room for 16); returns the length.
int32_t writeIfName(PortPlace place, char (&out)[16]);
// ifDescr: "OCh port 1", "OSC port 2". Room for 32; returns the length.
int32_t writeIfDescr(PortPlace place, char (&out)[32]);

// Octets sent (and received) after `ticks` hundredths of a second at the
// kind's speed times `loadPercent` (0 to 100).
uint64_t octetsAfter(PortKind kind, uint32_t loadPercent, uint32_t ticks);
// Mean frame length the packet counters assume: octets / kMeanFrameOctets.
inline constexpr uint64_t kMeanFrameOctets = 1000;

// Optical power in hundredths of a dBm. The transmitted power of port
// `number` of element `element`: the kind's nominal level plus a variation of
// -50 to +50 (half a dB) that depends on the element, the port and
// `direction` only. Received power without a live link: the kind's nominal
// received level with its own variation.
inline constexpr int32_t kTransmitDirection = 0;
inline constexpr int32_t kReceiveDirection = 1;
int32_t nominalPowerCentiDbm(PortKind kind, int32_t direction);
int32_t powerVariation(uint32_t element, int64_t number, int32_t direction);
int32_t transmitPowerCentiDbm(PortKind kind, uint32_t element, int64_t number);
int32_t unlinkedReceivePowerCentiDbm(PortKind kind, uint32_t element, int64_t number);

// Hundredths of a dBm as the sensor serves it: watts, scale micro, precision
// 2 (hundredths of a microwatt), rounded, clamped to 0 .. 1 000 000 000.
int32_t sensorValueOf(int32_t centiDbm);

// The element's six-byte chassis address: 02 (locally administered), then
// 0x4F, then the element's number, most significant byte first.
void chassisAddress(uint32_t element, uint8_t (&out)[6]);

}  // namespace otnsim
