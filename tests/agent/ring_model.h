// A reference model of what events do to a ring of elements at profile 1,
// written from the rules of docs/events.md and the port layout of
// docs/standard-views.md, and from nothing of the engine: per port the
// conditions (degrade, transmitter failure, administrative state), per link
// the cut directions, and from them the active alarms, ifOperStatus and the
// received and transmitted powers the rules give. Reboots take no time here
// (seconds 0), so no element is ever seen rebooting.
//
// The model may be changed from several threads at once when each changes
// only the conditions of its own elements and links: they are plain fields
// of fixed arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/network_events.h"
#include "state/element_alarms.h"
#include "state/port_record.h"

namespace otnsim::model {

// Profile 1: OCh 1-32 (1-16 on OMS 33, 17-32 on OMS 34), OMS 33 on OTS 35 and
// 34 on OTS 36, OTS 35-38, OSC 39-40. The ring joins element k's first OTS and
// OSC (35, 39) to element k + 1's second (36, 40), the last to the first.
inline constexpr uint32_t kPorts = 40;
PortKind kindOf(uint32_t port);
// The port this one rests on, or 0.
uint32_t lowerOf(uint32_t port);

// The thresholds of the rules, in centi-dB below the commissioned level.
inline constexpr uint32_t kLowPowerCentiDb = 300;
inline constexpr uint32_t kLossOfSignalCentiDb = 2000;
inline constexpr uint32_t kMaxDegradeCentiDb = 10'000;
inline constexpr int32_t kNoLight = -6000;

// One event as the tests issue it, valid or not.
struct Event {
  EventKind kind = EventKind::kCut;
  uint64_t link = 0;  // cut, repair: the id, from 1
  CutDirection direction = CutDirection::kBoth;
  uint32_t element = 0;  // the others
  uint32_t port = 0;
  uint32_t lossCentiDb = 0;  // degrade
  bool down = false;         // admin
  uint32_t millis = 0;       // reboot
};
std::string describe(const Event& event);

// What the rules give for one element.
struct PortState {
  int32_t operStatus = 1;
  int32_t rxCentiDbm = 0;
  int32_t txCentiDbm = 0;
};
struct Alarm {
  uint16_t port = 0;
  AlarmType type = AlarmType::kLossOfSignal;
  auto operator<=>(const Alarm&) const = default;
};
struct ElementView {
  PortState ports[kPorts + 1];  // by port number; [0] unused
  std::vector<Alarm> alarms;    // ascending
};

struct LinkEnds {
  uint32_t aElement = 0, aPort = 0, bElement = 0, bPort = 0;
};

class RingModel {
 public:
  explicit RingModel(uint32_t elements, uint32_t lossCentiDb = 1000);

  uint32_t elements() const { return elements_; }
  uint64_t links() const { return links_.size(); }
  // Link `id` (from 1): element k's OTS link is 2k - 1 and its OSC link 2k,
  // from k (end a) to the next element (end b).
  LinkEnds ends(uint64_t id) const;

  // Applies `event` to the conditions. Returns the status the event gets:
  // 200, 400 for an argument out of its range, 404 for no such element,
  // port or link.
  int apply(const Event& event);

  ElementView view(uint32_t element) const;

  // Read by the event sources, to aim repairs, restores and admin ups.
  bool cut(uint64_t id) const { return links_[id - 1].forward || links_[id - 1].backward; }
  bool troubled(uint32_t element, uint32_t port) const;
  bool adminDown(uint32_t element, uint32_t port) const { return at(element, port).adminDown; }

 private:
  struct Conditions {
    uint16_t degrade = 0;
    bool failed = false;
    bool adminDown = false;
  };
  struct ElementConditions {
    Conditions ports[kPorts + 1];
  };
  struct LinkCuts {
    bool forward = false;  // a to b
    bool backward = false;
  };
  // The far end of a linked port, the link, and whether this port is end b.
  struct Far {
    uint32_t element = 0;
    uint32_t port = 0;
    uint64_t link = 0;
    bool atB = false;
  };

  const Conditions& at(uint32_t element, uint32_t port) const {
    return conditions_[element - 1].ports[port];
  }
  Conditions& at(uint32_t element, uint32_t port) { return conditions_[element - 1].ports[port]; }
  bool farOf(uint32_t element, uint32_t port, Far* far) const;
  bool lit(uint32_t element, uint32_t port) const;
  // The commissioned level, and whether light arrives at all.
  int32_t commissioned(uint32_t element, uint32_t port, bool* light) const;
  bool lossOfSignal(uint32_t element, uint32_t port) const;

  uint32_t elements_;
  uint32_t loss_;
  std::vector<ElementConditions> conditions_;
  std::vector<LinkCuts> links_;
};

}  // namespace otnsim::model
