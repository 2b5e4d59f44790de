// What an element has written into its standard views (ifAdminStatus,
// ifAlias, ifLinkUpDownTrapEnable, ifPromiscuousMode, the entities' serial
// numbers, aliases and asset ids, and the time of a profile switch) and what follows from it: the
// ports' operational changes and the time they spent not up. Allocated at the element's first such
// write; until then the views answer their defaults. Kept per profile, like the element's copies of
// its port records: the writes made at one profile come back with it.
#pragma once

#include <cstdint>
#include <memory>

#include "state/fixed_text.h"

namespace otnsim {

// The most ports of a profile; a profile's arrays are sized to its own count.
inline constexpr int32_t kMaxViewPorts = 128;

// One port's written state. Uptimes are the element's, in hundredths of a
// second.
struct PortWrites {
  uint32_t lastChange = 0;  // when ifOperStatus last changed (ifLastChange)
  uint32_t downSince = 0;   // when it last left up, while it is not up
  uint32_t downTicks = 0;   // time spent not up before downSince
  bool adminDown : 1 = false;
  bool operDown : 1 = false;    // down or lowerLayerDown
  bool signalLost : 1 = false;  // receives no signal (agent/network_events.h)
  uint8_t trapEnable = 0;       // 0: the default, else enabled(1) or disabled(2)
  uint8_t promiscuous = 0;      // 0: the default, else true(1) or false(2)
};

// A written entPhysicalSerialNum (column 11), entPhysicalAlias (14) or
// entPhysicalAssetID (15) of one entity.
struct EntityText {
  uint32_t entity = 0;
  uint32_t column = 0;
  FixedText<32> text;
};
// The most entity texts an element keeps per profile; a write beyond them
// is refused.
inline constexpr int32_t kMaxEntityTexts = 64;

struct ProfileWrites {
  int32_t portCount = 0;
  std::unique_ptr<PortWrites[]> ports;        // by global number - 1
  std::unique_ptr<FixedText<64>[]> aliases;   // nullptr until an ifAlias is written
  std::unique_ptr<EntityText[]> entityTexts;  // kMaxEntityTexts, nullptr until one is written
  int32_t entityTextCount = 0;
};

struct ViewWrites {
  ProfileWrites profiles[2];  // profiles 1 and 2
  // When a manager last switched the element's profile, which recreates
  // every row of the views (0: never).
  uint32_t profileChange = 0;
};

}  // namespace otnsim
