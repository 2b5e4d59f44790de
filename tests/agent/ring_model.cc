/*
 * Computes the state of a ring's ports from a small set of stored conditions. apply() is the one
 * method that changes them, setting cuts per link and degrade, failure and administrative state
 * per port. view() stores nothing and derives powers, operational status and alarms afresh on each
 * call, using farOf() to find the neighbour whose transmitter and cuts decide whether light
 * arrives. Elements, ports and link ids count from 1, and apply() checks these ranges while the
 * query methods expect valid numbers.
 */
#include "ring_model.h"

#include <algorithm>

#include "mib/standard_views/port_model.h"

namespace otnsim::model {

PortKind kindOf(uint32_t port) {
  if (port <= 32) return kOch;
  if (port <= 34) return kOms;
  if (port <= 38) return kOts;
  return kOsc;
}

// A result other than 0 is higher than the port itself, which view() relies on. Port 5 rests on
// 33, and 33 on 35.
uint32_t lowerOf(uint32_t port) {
  if (port <= 16) return 33;
  if (port <= 32) return 34;
  if (port <= 34) return port + 2;
  return 0;
}

std::string describe(const Event& event) {
  const std::string at = std::to_string(event.element) + ":" + std::to_string(event.port);
  switch (event.kind) {
    case EventKind::kCut: {
      const char* direction = event.direction == CutDirection::kBoth      ? "both"
                              : event.direction == CutDirection::kForward ? "forward"
                                                                          : "backward";
      return "cut link " + std::to_string(event.link) + " " + direction;
    }
    case EventKind::kRepair:
      return "repair link " + std::to_string(event.link);
    case EventKind::kDegrade:
      return "degrade " + at + " by " + std::to_string(event.lossCentiDb) + " centi-dB";
    case EventKind::kFail:
      return "fail " + at;
    case EventKind::kRestore:
      return "restore " + at;
    case EventKind::kAdmin:
      return "admin " + at + (event.down ? " down" : " up");
    case EventKind::kReboot:
      return "reboot " + std::to_string(event.element) + " for " + std::to_string(event.millis) +
             " ms";
    case EventKind::kRebootEnd:
      break;
  }
  return "?";
}

RingModel::RingModel(uint32_t elements, uint32_t lossCentiDb)
    : elements_(elements),
      loss_(lossCentiDb),
      conditions_(elements),
      links_(2 * static_cast<size_t>(elements)) {}

// Ids 5 and 6 both give element 3, the odd one its OTS link and the even one its OSC link. In a
// ring of three the other end wraps round: 3 % 3 + 1 = 1.
LinkEnds RingModel::ends(uint64_t id) const {
  const uint32_t element = static_cast<uint32_t>((id + 1) / 2);
  const bool ots = id % 2 == 1;
  return {element, ots ? 35u : 39u, element % elements_ + 1, ots ? 36u : 40u};
}

bool RingModel::farOf(uint32_t element, uint32_t port, Far* far) const {
  // Ports 37 and 38 are OTS ports without a link. On false, `far` is left untouched.
  if (port < 35 || port == 37 || port == 38) return false;
  const bool ots = port <= 36;
  if (port == 35 || port == 39) {  // end a of this element's link to the next
    far->link = 2 * static_cast<uint64_t>(element) - (ots ? 1 : 0);
    far->element = element % elements_ + 1;
    far->port = port + 1;
    far->atB = false;
  } else {  // end b of the previous element's link
    // For port 36 of element 1 in a ring of three, the previous element is 3, the link 2 * 3 - 1 =
    // 5 and the far port 35, in agreement with ends(5).
    const uint32_t previous = element == 1 ? elements_ : element - 1;
    far->link = 2 * static_cast<uint64_t>(previous) - (ots ? 1 : 0);
    far->element = previous;
    far->port = port - 1;
    far->atB = true;
  }
  return true;
}

bool RingModel::lit(uint32_t element, uint32_t port) const {
  const Conditions& c = at(element, port);
  // Degrade is left out because it lowers what a port receives, not what it sends.
  return !c.failed && !c.adminDown;
}

int32_t RingModel::commissioned(uint32_t element, uint32_t port, bool* light) const {
  Far far;
  if (!farOf(element, port, &far)) {
    *light = true;
    return unlinkedReceivePowerCentiDbm(kindOf(port), element, port);
  }
  // Light towards end b travels forward, so a forward cut darkens b and leaves a's reception
  // alone.
  const LinkCuts& cuts = links_[far.link - 1];
  *light = !(far.atB ? cuts.forward : cuts.backward) && lit(far.element, far.port);
  // The cast keeps the subtraction signed, as a level can be negative. The level is returned even
  // when no light arrives, so callers have to look at `light` too.
  return transmitPowerCentiDbm(kindOf(port), far.element, far.port) - static_cast<int32_t>(loss_);
}

bool RingModel::lossOfSignal(uint32_t element, uint32_t port) const {
  bool light = false;
  (void)commissioned(element, port, &light);
  // A degrade of 2000 still leaves a signal, 2001 doesn't. This reads conditions rather than the
  // neighbour's view(), so the two ends of a link can ask about each other without recursion.
  return !light || at(element, port).degrade > kLossOfSignalCentiDb;
}

bool RingModel::troubled(uint32_t element, uint32_t port) const {
  const Conditions& c = at(element, port);
  return c.degrade != 0 || c.failed;
}

ElementView RingModel::view(uint32_t element) const {
  ElementView out;
  // Lower layers have the higher numbers: settle them first.
  for (uint32_t port = kPorts; port >= 1; --port) {
    const Conditions& c = at(element, port);
    bool light = false;
    const int32_t level = commissioned(element, port, &light);
    const bool los = !light || c.degrade > kLossOfSignalCentiDb;
    // A degrade of 300 raises nothing, 301 to 2000 raises low power, and beyond that loss of
    // signal replaces it.
    const bool low = !los && c.degrade > kLowPowerCentiDb;
    PortState& state = out.ports[port];
    state.rxCentiDbm = los ? kNoLight : level - c.degrade;
    state.txCentiDbm =
        lit(element, port) ? transmitPowerCentiDbm(kindOf(port), element, port) : kNoLight;
    const uint32_t lower = lowerOf(port);
    const bool lowerDown = lower != 0 && out.ports[lower].operStatus != 1;
    // The first match wins: 2 is down, 7 lowerLayerDown and 1 up. When OTS 35 loses its light it
    // shows 2, OMS 33 above it 7, and through that ports 1 to 16 also 7.
    state.operStatus = c.adminDown ? 2 : lowerDown ? 7 : los ? 2 : 1;
    if (c.adminDown) continue;
    const uint16_t p = static_cast<uint16_t>(port);
    // Comes before the lower layer check, so a failed transmitter is reported even when the layer
    // below is down, while the alarms after it are held back.
    if (c.failed) out.alarms.push_back({p, AlarmType::kTransmitterFailure});
    if (lowerDown) continue;
    if (los) out.alarms.push_back({p, AlarmType::kLossOfSignal});
    if (low) out.alarms.push_back({p, AlarmType::kLowReceivedPower});
    Far far;
    // This end receives but the far end doesn't: a forward cut alone gives loss of signal at b and
    // this alarm at a.
    if (!los && farOf(element, port, &far) && lossOfSignal(far.element, far.port)) {
      out.alarms.push_back({p, AlarmType::kBackwardDefect});
    }
  }
  // Ports were visited from 40 down, so the alarms are put in ascending order of port, then type.
  std::sort(out.alarms.begin(), out.alarms.end());
  return out;
}

int RingModel::apply(const Event& event) {
  const bool linkEvent = event.kind == EventKind::kCut || event.kind == EventKind::kRepair;
  if (linkEvent) {
    if (event.link < 1 || event.link > links_.size()) return 404;
    LinkCuts& cuts = links_[event.link - 1];
    if (event.kind == EventKind::kRepair) {
      cuts = {};
    } else {
      // Cuts add up: a forward cut followed by a backward one leaves both directions dark, and one
      // repair clears both.
      if (event.direction != CutDirection::kBackward) cuts.forward = true;
      if (event.direction != CutDirection::kForward) cuts.backward = true;
    }
    return 200;
  }
  if (event.element < 1 || event.element > elements_) return 404;
  // Handled before the port check, since a reboot concerns no port and a port left at 0 would get
  // 404.
  if (event.kind == EventKind::kReboot) {
    // Back as after a start: every port administratively up; cuts, degrades
    // and failures persist.
    for (Conditions& c : conditions_[event.element - 1].ports) c.adminDown = false;
    return 200;
  }
  if (event.port < 1 || event.port > kPorts) return 404;
  Conditions& c = at(event.element, event.port);
  switch (event.kind) {
    case EventKind::kDegrade:
      // The limit itself is accepted and fits 16 bits. A valid value replaces the earlier degrade
      // instead of adding to it, and a refused one changes nothing.
      if (event.lossCentiDb > kMaxDegradeCentiDb) return 400;
      c.degrade = static_cast<uint16_t>(event.lossCentiDb);
      break;
    case EventKind::kFail:
      c.failed = true;
      break;
    case EventKind::kRestore:
      // The administrative state is kept, so a port that was set down stays down after a restore.
      c.degrade = 0;
      c.failed = false;
      break;
    case EventKind::kAdmin:
      c.adminDown = event.down;
      break;
    default:
      return 400;
  }
  return 200;
}

}  // namespace otnsim::model
