// One simulated element: everything a manager can observe or change in it.
//
// What no Set can change (the registry, the built-in profiles and their
// instance indexes, the community table, the settings) is shared by every
// element and lives with its subsystem. An element holds only its private
// part: the counters and switches, the profile it serves, its clock and
// random source, and copies of the texts and port records it has written
// (until then it reads the shared ones; state/private_copies.h) and of what
// it wrote into the standard views.
//
// The code that serves a request reads and writes "the current element":
// the one selected on this thread with ElementScope, else the process's own
// element, which is the whole agent when it plays a single element.
#pragma once

#include <cstdint>
#include <memory>

#include "state/compliance_modes.h"
#include "state/counters.h"
#include "state/element_alarms.h"
#include "state/faults.h"
#include "state/fixed_text.h"
#include "state/ip_address.h"
#include "state/port_record.h"
#include "state/private_copies.h"
#include "state/token_bucket.h"
#include "state/view_writes.h"

namespace otnsim {

// Profiles that can be selected (1 and 2); 0 selects none.
inline constexpr int32_t kProfileCount = 2;

// The values the control API overrides (state/override_map.h), freed
// where the map is defined.
struct OverrideMap;
struct OverrideMapDeleter {
  void operator()(OverrideMap* map) const;
};

enum class NotificationSource : uint8_t { kAnySocket, kOwnAddress, kOwnSocket };

// An element's number, which other threads read to find the element's
// lock (elementLock) while a restart assigns the whole element afresh under
// it: assigning the number it already has writes nothing.
struct ElementNumberSlot {
  uint32_t number = 1;  // 1 .. N in a network; the single agent is element 1
  ElementNumberSlot() = default;
  ElementNumberSlot(const ElementNumberSlot&) = default;
  ElementNumberSlot& operator=(const ElementNumberSlot& other) {
    if (number != other.number) number = other.number;
    return *this;
  }
};

struct ElementState : ElementNumberSlot {
  AgentCounters counters;
  int32_t enableAuthenTraps = 1;  // snmpEnableAuthenTraps: 1 enabled, 2 disabled
  int32_t snmpSetSerialNo = 0;

  // The selector as last written (0 to 127), the profile whose counts and
  // records the port tables serve (0 until one is first selected), and the
  // profile whose instances they have (0: none).
  int32_t profileSelector = 0;
  int32_t inventoryProfile = 0;
  int32_t indexProfile = 0;

  // Uptime: the clock reading its run started from (start-up, or the last
  // change of rate or run), the uptime it had then, the offset added to every
  // reading, how fast it runs (in thousandths: 1000 is real time) and whether
  // it is stopped.
  uint32_t startTime = 0;
  uint32_t clockBase = 0;
  uint32_t uptimeOffset = 0;
  uint32_t clockRate = 1000;
  bool clockFrozen = false;
  uint32_t randomState = 100;

  // Its number (ElementNumberSlot), and the address and port it answers
  // on, 0.0.0.0 and 0 when not known.
  IpAddress address = {};
  uint16_t port = 0;

  // Where its notifications leave from: any socket (the single agent), a
  // socket bound to `address`, or the element's own request socket.
  NotificationSource notificationSource = NotificationSource::kAnySocket;
  int32_t socketFd = -1;

  // The element's own notification budget (unlimited for the single agent,
  // whose budget is the process's), and what it sent and held back.
  TokenBucket notificationBucket{0, 0};
  uint64_t notificationsSent = 0;
  uint64_t notificationsDropped = 0;

  // The element's faults; nullptr: it behaves as designed.
  std::unique_ptr<ElementFaults> faults;
  // Where its answers follow the standards (state/compliance_modes.h).
  uint8_t v1Exceptions = kV1ExceptionsDesigned;
  uint8_t bulkOverflow = kBulkOverflowTooBig;
  // The standard views it serves (bits of MibObject::group: IF-MIB 1,
  // ENTITY-MIB 2, ENTITY-SENSOR-MIB 4 with 2, LLDP-MIB 8); the rows of the
  // others are absent to it.
  uint8_t standardViews = 0;
  // Rebooting (agent/network_events.h): its requests are dropped unread.
  bool rebooting = false;
  // What it has written into the standard views; nullptr: nothing.
  std::unique_ptr<ViewWrites> viewWrites;

  // Private copies, made by the commits of writes; nullptr: the shared
  // values. records[p - 1] holds the written records of profile p.
  std::unique_ptr<ElementTexts> texts;
  std::unique_ptr<PortRecordCopies> records[kProfileCount];

  // Instances whose value the control API has overridden; nullptr: none.
  std::unique_ptr<OverrideMap, OverrideMapDeleter> overrides;
  // Its alarms and the ports whose light an event changed; nullptr: none.
  std::unique_ptr<ElementAlarms> alarms;
};

// The element this thread serves now.
ElementState& currentElement();

// The process's own element: current wherever no ElementScope is active.
ElementState& processElement();

// Makes `element` current on this thread for the scope's lifetime.
class ElementScope {
 public:
  explicit ElementScope(ElementState& element);
  ~ElementScope();
  ElementScope(const ElementScope&) = delete;
  ElementScope& operator=(const ElementScope&) = delete;

 private:
  ElementState* previous_;
};

// Puts the process's own element back as it is before start-up (for tests).
void resetProcessElement();

}  // namespace otnsim
