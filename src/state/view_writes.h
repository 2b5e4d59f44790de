// What an element has written into its standard views (ifAdminStatus,
// ifAlias, ifLinkUpDownTrapEnable, ifPromiscuousMode, the entities' serial
// numbers, aliases and asset ids, and the time of a profile switch) and what follows from it: the
// ports' operational changes and the time they spent not up. Allocated at the element's first such
// write; until then the views answer their defaults. Kept per profile, like the element's copies of
// its port records: the writes made at one profile come back with it.
//
// Only a port with a change of its own has an entry: a write of one of its
// columns, a loss of its signal, an operational change of its own. A port
// stacked on a lower layer without an entry is in the state of that layer
// (mib/standard_views/if_writes.h derives it), so a cut of a section costs
// the element one entry however many layers it carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "state/fixed_text.h"

namespace otnsim {

// The most ports of a profile; a profile's arrays are sized to its own count.
inline constexpr int32_t kMaxViewPorts = 128;
// Profiles whose writes an element keeps (1 and 2).
inline constexpr int32_t kViewProfiles = 2;

// One port's own state. Uptimes are the element's, in hundredths of a
// second.
struct PortWrites {
  uint32_t lastChange = 0;  // when ifOperStatus last changed (ifLastChange)
  // While the port is up, the ticks it spent not up; while it is not up,
  // the ticks it spent up until it left up. Each change of up or not up
  // makes it the change's uptime minus itself.
  uint32_t ticks = 0;
  uint8_t port = 0;  // its global number
  bool adminDown : 1 = false;
  bool operDown : 1 = false;    // down or lowerLayerDown
  bool signalLost : 1 = false;  // receives no signal (agent/network_events.h)
  uint8_t trapEnable = 0;       // 0: the default, else enabled(1) or disabled(2)
  uint8_t promiscuous = 0;      // 0: the default, else true(1) or false(2)
};
static_assert(sizeof(PortWrites) == 12 && std::is_trivially_copyable_v<PortWrites>);
static_assert(kMaxViewPorts <= 255, "a port's number is kept in a byte");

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

// The texts written at one profile.
struct ProfileTexts {
  std::unique_ptr<FixedText<64>[]> aliases;   // by global number - 1, nullptr until one is written
  int32_t aliasCount = 0;                     // the profile's ports: the length of aliases
  std::unique_ptr<EntityText[]> entityTexts;  // kMaxEntityTexts, nullptr until one is written
  int32_t entityTextCount = 0;
};

// What managers write far less often than events change ports: the texts
// and the time of the last profile switch.
struct ViewExtras {
  ProfileTexts profiles[kViewProfiles];
  // When a manager last switched the element's profile, which recreates
  // every row of the views (0: never).
  uint32_t profileChange = 0;
};

// The element's store: a header and the port entries in one allocation,
// the entries sorted by profile, then by port:
//
//   offset 0        8       9       10     12        24        36
//          +--------+-------+-------+------+---------+---------+--
//          | extras | count | count | room | entry 1 | entry 2 | ...
//          |        | prof1 | prof2 |      |         |         |
//          +--------+-------+-------+------+---------+---------+--
//
// With the one entry a cut leaves it takes 24 bytes. Room for more entries
// is made by moving the whole store to a larger block (reserve): a pointer
// into it lasts until the element's store is next reserved.
class ViewWrites {
 public:
  // The most entries: every port of both profiles.
  static constexpr int32_t kMaxEntries = kViewProfiles * kMaxViewPorts;

  // A store with room for `room` entries (at least one, at most
  // kMaxEntries) and none used; nullptr when it cannot be allocated.
  static std::unique_ptr<ViewWrites> make(int32_t room);
  // Makes room in *writes (made when nullptr) for `more` entries beyond
  // those used, keeping what it holds. Returns false, *writes untouched,
  // when it cannot be allocated or would pass kMaxEntries.
  static bool reserve(std::unique_ptr<ViewWrites>* writes, int32_t more);

  ViewWrites(const ViewWrites&) = delete;
  ViewWrites& operator=(const ViewWrites&) = delete;
  ~ViewWrites() = default;
  // The store was allocated as raw storage by make().
  static void operator delete(void* storage) noexcept { ::operator delete(storage); }

  // The entries of profile slot `slot` (0 or 1), sorted by port.
  std::span<PortWrites> ports(int32_t slot);
  std::span<const PortWrites> ports(int32_t slot) const;
  // The entry of port `number` in profile slot `slot`, or nullptr.
  PortWrites* find(int32_t slot, int64_t number);
  const PortWrites* find(int32_t slot, int64_t number) const;
  // Adds `entry` in its place in profile slot `slot`, which holds no entry
  // of its port. Returns it, or nullptr when there is no room (reserve).
  PortWrites* insert(int32_t slot, const PortWrites& entry);
  int32_t used() const { return counts_[0] + counts_[1]; }
  int32_t room() const { return room_; }

  // nullptr until a text is written or the profile switched.
  std::unique_ptr<ViewExtras> extras;

 private:
  ViewWrites() = default;
  PortWrites* entries() { return &first_; }
  const PortWrites* entries() const { return &first_; }

  uint8_t counts_[kViewProfiles] = {};
  uint16_t room_ = 0;
  // The first of room_ entries laid one after another.
  PortWrites first_;
};
static_assert(sizeof(ViewWrites) == 24, "a store of one entry fits the smallest heap block");

}  // namespace otnsim
