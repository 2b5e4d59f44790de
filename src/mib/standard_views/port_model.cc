#include "mib/standard_views/port_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "state/element.h"

namespace otnsim {
namespace {

constexpr int32_t slotOf(PortKind kind) {
  return kindSlot(kind);
}

// Per kind, in the order OCh, OMS, OTS, OSC.
constexpr const char* kLowerNames[kPortKinds] = {"och", "oms", "ots", "osc"};
constexpr const char* kDescrNames[kPortKinds] = {"OCh", "OMS", "OTS", "OSC"};
constexpr int32_t kIfTypes[kPortKinds] = {195, 196, 196, 6};
constexpr uint32_t kSpeedsMbps[kPortKinds] = {100'000, 4'000'000, 4'000'000, 100};
// Hundredths of a dBm: what a port launches, and what it receives with no
// live link (a span of 10 dB behind the far end's launch, or the drop side
// of the multiplexer for the channel and section layers).
constexpr int32_t kTransmitLevels[kPortKinds] = {-100, 1700, 1700, -300};
constexpr int32_t kReceiveLevels[kPortKinds] = {-1200, 0, 700, -1300};

// A 64-bit mix (splitmix64's finaliser): the same input gives the same
// output on every run and every machine.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

}  // namespace

const PortProfile* viewedProfile() {
  return portProfile(currentElement().indexProfile);
}

bool placePort(const PortProfile* profile, int64_t number, PortPlace* place) {
  if (profile == nullptr) return false;
  for (int32_t slot = 0; slot < kPortKinds; ++slot) {
    const PortKindRecords& ports = profile->kinds[slot];
    if (number >= ports.firstPort && number < int64_t{ports.firstPort} + ports.count) {
      place->kind = kKindOrder[slot];
      place->position = static_cast<int32_t>(number - ports.firstPort + 1);
      return true;
    }
  }
  return false;
}

int32_t portNumberOf(const PortProfile* profile, PortKind kind, int32_t position) {
  if (profile == nullptr) return 0;
  const PortKindRecords& ports = profile->kinds[slotOf(kind)];
  if (position < 1 || position > ports.count) return 0;
  return ports.firstPort + position - 1;
}

int32_t ifTypeOf(PortKind kind) {
  return kIfTypes[slotOf(kind)];
}

uint32_t speedMbpsOf(PortKind kind) {
  return kSpeedsMbps[slotOf(kind)];
}

int32_t writeIfName(PortPlace place, char (&out)[16]) {
  const int written = std::snprintf(out, sizeof out, "%s%d", kLowerNames[slotOf(place.kind)],
                                    static_cast<int>(place.position));
  return written < 0 ? 0 : std::min<int32_t>(written, sizeof out - 1);
}

int32_t writeIfDescr(PortPlace place, char (&out)[32]) {
  const int written = std::snprintf(out, sizeof out, "%s port %d", kDescrNames[slotOf(place.kind)],
                                    static_cast<int>(place.position));
  return written < 0 ? 0 : std::min<int32_t>(written, sizeof out - 1);
}

uint64_t octetsAfter(PortKind kind, uint32_t loadPercent, uint32_t ticks) {
  // Octets per tick at the full speed are speed (Mb/s) * 10^6 / 8 / 100 =
  // speed * 1250; the product with the load and the ticks needs 128 bits.
  __extension__ using Wide = unsigned __int128;
  const Wide octets = Wide{speedMbpsOf(kind)} * 1250u * loadPercent * ticks / 100u;
  return static_cast<uint64_t>(octets);
}

int32_t nominalPowerCentiDbm(PortKind kind, int32_t direction) {
  return direction == kTransmitDirection ? kTransmitLevels[slotOf(kind)]
                                         : kReceiveLevels[slotOf(kind)];
}

int32_t powerVariation(uint32_t element, int64_t number, int32_t direction) {
  const uint64_t key = (uint64_t{element} << 24) ^ (static_cast<uint64_t>(number) << 1) ^
                       static_cast<uint64_t>(direction & 1);
  return static_cast<int32_t>(mix(key) % 101) - 50;
}

int32_t transmitPowerCentiDbm(PortKind kind, uint32_t element, int64_t number) {
  return nominalPowerCentiDbm(kind, kTransmitDirection) +
         powerVariation(element, number, kTransmitDirection);
}

int32_t unlinkedReceivePowerCentiDbm(PortKind kind, uint32_t element, int64_t number) {
  return nominalPowerCentiDbm(kind, kReceiveDirection) +
         powerVariation(element, number, kReceiveDirection);
}

int32_t sensorValueOf(int32_t centiDbm) {
  // P(mW) = 10^(dBm / 10); hundredths of a microwatt are 10^5 per mW.
  const double value = std::pow(10.0, centiDbm / 1000.0) * 1e5;
  if (!(value >= 0.0)) return 0;
  if (value >= 1e9) return 1'000'000'000;
  return static_cast<int32_t>(std::lround(value));
}

void chassisAddress(uint32_t element, uint8_t (&out)[6]) {
  out[0] = 0x02;
  out[1] = 0x4F;
  out[2] = static_cast<uint8_t>(element >> 24);
  out[3] = static_cast<uint8_t>(element >> 16);
  out[4] = static_cast<uint8_t>(element >> 8);
  out[5] = static_cast<uint8_t>(element);
}

}  // namespace otnsim
