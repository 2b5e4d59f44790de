/*
 * Parses link ends and losses, checks configured fibres against a port profile, and answers which
 * port lies at the far end of another. Fibres from link lines are stored twice, once per end, in a
 * sorted vector searched by bisection, while topology fibres are worked out from element numbers
 * at each lookup. A link line may not reuse a port the topology joins, so the two sources cannot
 * disagree. liveFarEnd holds what farEnd finds against the profiles noted for both ends. install
 * must finish before other threads read the table, since only the profile bytes are atomic.
 */
#include "mib/standard_views/links.h"

#include <arpa/inet.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "mib/port_profiles.h"
#include "mib/standard_views/port_model.h"
#include "state/element.h"

namespace otnsim {

LinkTable processLinks;

namespace {

// Accepts decimal digits only, with no sign or space. The limit of ten digits keeps the result
// below 10^10, well inside 64 bits, so the range check can wait until the end.
bool readNumber(std::string_view text, uint64_t maximum, uint64_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > maximum) return false;
  *value = result;
  return true;
}

std::string endText(const LinkEnd& end) {
  return std::to_string(end.element) + ":" + std::to_string(end.port);
}

const char* kindText(PortKind kind) {
  switch (kind) {
    case kOch:
      return "OCh";
    case kOms:
      return "OMS";
    case kOts:
      return "OTS";
    case kOsc:
      return "OSC";
  }
  return "?";
}

}  // namespace

// Splits at the first colon; a second one falls into the port text and is refused there as a
// non-digit. On failure end is left as it was.
bool parseLinkEnd(std::string_view text, LinkEnd* end) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  uint64_t element = 0, port = 0;
  if (!readNumber(text.substr(0, colon), 0xFFFFFFFFu, &element) || element == 0) return false;
  if (!readNumber(text.substr(colon + 1), 65535, &port) || port == 0) return false;
  end->element = static_cast<uint32_t>(element);
  end->port = static_cast<uint32_t>(port);
  return true;
}

bool parseLossDb(std::string_view text, uint32_t* centiDb) {
  const size_t dot = text.find('.');
  uint64_t whole = 0, fraction = 0;
  // Without a point, dot is npos and substr takes the whole text. A point needs digits on both
  // sides, so ".5" and "5." are refused.
  if (!readNumber(text.substr(0, dot), 100, &whole)) return false;
  if (dot != std::string_view::npos) {
    const std::string_view decimals = text.substr(dot + 1);
    if (decimals.empty() || decimals.size() > 2 || !readNumber(decimals, 99, &fraction)) {
      return false;
    }
    // A single decimal means tenths: 3.5 gives 300 + 50 = 350, while 3.05 gives 305.
    if (decimals.size() == 1) fraction *= 10;
  }
  const uint64_t total = whole * 100 + fraction;
  // The whole part may be 100, so 100.01 gets as far as 10001 and is caught only here.
  if (total > kMaxLossCentiDb) return false;
  *centiDb = static_cast<uint32_t>(total);
  return true;
}

std::string LinkTable::install(const LinkSettings& settings, uint32_t firstNumber, uint32_t count,
                               int32_t profile) {
  clear();
  const int32_t checked = profile == 0 ? 1 : profile;
  const PortProfile* ports = portProfile(checked);
  if (ports == nullptr) return "no port profile " + std::to_string(checked);
  // The loop over the rules calls topologyFar, which reads these members, so they are set before
  // any rule is checked. That is also why each refusal below has to clear the table again.
  first_ = firstNumber;
  count_ = count;
  startProfile_ = checked;
  // portNumberOf gives 0 when the profile lacks the port; topologyFar and topologyKinds then leave
  // that kind out.
  ots_[0] = static_cast<uint32_t>(portNumberOf(ports, kOts, 1));
  ots_[1] = static_cast<uint32_t>(portNumberOf(ports, kOts, 2));
  osc_[0] = static_cast<uint32_t>(portNumberOf(ports, kOsc, 1));
  osc_[1] = static_cast<uint32_t>(portNumberOf(ports, kOsc, 2));
  topology_ = settings.topology;
  topologyLoss_ = settings.topologyLossCentiDb;

  // Computed in 64 bits so that a range ending near 4294967295 does not wrap.
  const uint64_t last = uint64_t{firstNumber} + count - 1;
  std::vector<Endpoint> ends;
  ends.reserve(settings.rules.size() * 2);
  for (const LinkRule& rule : settings.rules) {
    const LinkEnd sides[2] = {rule.a, rule.b};
    PortKind kinds[2] = {kOts, kOts};
    for (int side = 0; side < 2; ++side) {
      const LinkEnd& end = sides[side];
      if (end.element < firstNumber || end.element > last) {
        clear();
        return rule.origin + ": unknown element " + std::to_string(end.element) +
               " (this process has elements " + std::to_string(firstNumber) + " to " +
               std::to_string(last) + ")";
      }
      PortPlace place;
      if (!placePort(ports, end.port, &place) || (place.kind != kOts && place.kind != kOsc)) {
        clear();
        // The port is placed again to tell one of the wrong kind from a number that is no port at
        // all.
        return rule.origin + ": port " + endText(end) + " is " +
               (placePort(ports, end.port, &place) ? kindText(place.kind) : "not a port") +
               " in profile " + std::to_string(checked) + " (a link joins OTS or OSC ports)";
      }
      kinds[side] = place.kind;
      FarEnd far;
      if (topologyFar(end.element, end.port, &far)) {
        clear();
        return rule.origin + ": port " + endText(end) + " is already linked by the topology";
      }
    }
    if (kinds[0] != kinds[1]) {
      clear();
      return rule.origin + ": ports of another kind: " + endText(rule.a) + " is " +
             kindText(kinds[0]) + ", " + endText(rule.b) + " is " + kindText(kinds[1]);
    }
    // Two different ports of one element may be joined. Refusing a port joined to itself leaves
    // each rule with one strictly lesser end, so lesser_ gets exactly one entry per rule.
    if (rule.a.element == rule.b.element && rule.a.port == rule.b.port) {
      clear();
      return rule.origin + ": port " + endText(rule.a) + " is linked to itself";
    }
    const auto loss = static_cast<uint16_t>(rule.lossCentiDb);
    const auto kind = static_cast<uint8_t>(kinds[0]);
    // Rule i owns positions 2i and 2i + 1, which the duplicate check below relies on to find the
    // rule again.
    ends.push_back({rule.a.element, rule.a.port, rule.b.element, rule.b.port, loss, kind});
    ends.push_back({rule.b.element, rule.b.port, rule.a.element, rule.a.port, loss, kind});
  }
  const auto before = [](const Endpoint& x, const Endpoint& y) {
    return x.element != y.element ? x.element < y.element : x.port < y.port;
  };
  // Sort with the rule of each end alongside, to name the second line that
  // links a port.
  std::vector<size_t> order(ends.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return before(ends[x], ends[y]); });
  for (size_t i = 1; i < order.size(); ++i) {
    const Endpoint& x = ends[order[i - 1]];
    const Endpoint& y = ends[order[i]];
    if (x.element == y.element && x.port == y.port) {
      // If positions 1 and 4 hold the same port, the larger one gives 4 / 2 = 2, so the third rule
      // is named and not the first.
      const LinkRule& rule = settings.rules[std::max(order[i - 1], order[i]) / 2];
      clear();
      return rule.origin + ": port " + endText({y.element, y.port}) + " is linked twice";
    }
  }
  ends_.reserve(ends.size());
  lesser_.reserve(settings.rules.size());
  for (size_t at : order) {
    const Endpoint& end = ends[at];
    // The size of ends_ is the position this end is about to take, so it is read before the push.
    if (std::pair{end.element, end.port} < std::pair{end.farElement, end.farPort}) {
      lesser_.push_back(static_cast<uint32_t>(ends_.size()));
    }
    ends_.push_back(end);
  }
  // Without links profiles_ stays null; profileOf then answers 0 and noteProfile ignores its
  // calls.
  if (!empty()) {
    profiles_.reset(new (std::nothrow) std::atomic<uint8_t>[count]);
    if (profiles_ == nullptr) {
      clear();
      return "cannot allocate the link table";
    }
    for (uint32_t k = 0; k < count; ++k) {
      // Notes the profile as given, not the one checked: elements starting at 0 are validated
      // against profile 1 but stay noted as 0 until noteProfile says otherwise. Relaxed order is
      // enough because each byte stands alone and publishes no other data.
      profiles_[k].store(static_cast<uint8_t>(profile), std::memory_order_relaxed);
    }
  }
  return {};
}

// Works with offsets k from first_. In a chain of three, offset 0's second port and offset 2's
// first port stay unlinked; a ring joins them, as (2 + 1) % 3 = 0.
bool LinkTable::topologyFar(uint32_t element, uint32_t port, FarEnd* far) const {
  if (topology_ == Topology::kNone || element < first_ || element - first_ >= count_) return false;
  const uint32_t k = element - first_;
  const bool ring = topology_ == Topology::kRing;
  // Element k's first port meets element k + 1's second port.
  for (const auto* pair : {&ots_, &osc_}) {
    const uint32_t firstPort = (*pair)[0];
    const uint32_t secondPort = (*pair)[1];
    if (firstPort == 0 || secondPort == 0) continue;
    const PortKind kind = pair == &ots_ ? kOts : kOsc;
    if (port == firstPort && (k + 1 < count_ || ring)) {
      far->end = {first_ + (k + 1) % count_, secondPort};
    } else if (port == secondPort && (k > 0 || ring)) {
      // Adding count_ first keeps offset 0 from wrapping below zero: with three elements, (0 + 3 -
      // 1) % 3 = 2.
      far->end = {first_ + (k + count_ - 1) % count_, firstPort};
    } else {
      continue;
    }
    far->kind = kind;
    far->lossCentiDb = topologyLoss_;
    return true;
  }
  return false;
}

bool LinkTable::farEnd(uint32_t element, uint32_t port, FarEnd* far) const {
  const auto at =
      std::lower_bound(ends_.begin(), ends_.end(), std::pair{element, port},
                       [](const Endpoint& x, const std::pair<uint32_t, uint32_t>& y) {
                         // This must stay the same order as the sort in install, or the bisection
                         // misses ends that are present.
                         return x.element != y.first ? x.element < y.first : x.port < y.second;
                       });
  if (at != ends_.end() && at->element == element && at->port == port) {
    far->end = {at->farElement, at->farPort};
    far->kind = static_cast<PortKind>(at->kind);
    far->lossCentiDb = at->lossCentiDb;
    return true;
  }
  return topologyFar(element, port, far);
}

int32_t LinkTable::profileOf(uint32_t number) const {
  if (profiles_ == nullptr || number < first_ || number - first_ >= count_) return 0;
  return profiles_[number - first_].load(std::memory_order_relaxed);
}

// The kind is compared as well as the number, because a profile switch can give the same number to
// a port of another kind. far may be filled even when the result is false, so callers must go by
// the return value.
bool LinkTable::liveFarEnd(uint32_t element, uint32_t port, FarEnd* far) const {
  if (empty() || !farEnd(element, port, far)) return false;
  PortPlace near, distant;
  return placePort(portProfile(profileOf(element)), port, &near) && near.kind == far->kind &&
         placePort(portProfile(profileOf(far->end.element)), far->end.port, &distant) &&
         distant.kind == far->kind;
}

void LinkTable::noteProfile(uint32_t number, int32_t profile) {
  if (profiles_ == nullptr || number < first_ || number - first_ >= count_) return;
  profiles_[number - first_].store(static_cast<uint8_t>(profile), std::memory_order_relaxed);
}

void LinkTable::setAddressing(const IpAddress& address, uint16_t port, bool byAddress) {
  address_ = address;
  port_ = port;
  byAddress_ = byAddress;
}

// number must belong to the table, as k is not range-checked. With byAddress_ the port is shared;
// otherwise the address is shared, and a base port of 5000 gives 5003 for k = 3.
void LinkTable::addressOf(uint32_t number, IpAddress* address, uint16_t* port) const {
  const uint32_t k = number - first_;
  *address = address_;
  // IPv4 addresses are added in host byte order so that a carry moves from one octet to the next.
  if (byAddress_ && address_.isV4()) {
    *address = htonl(ntohl(address_.v4()) + k);
  } else if (byAddress_) {
    (void)address_.plus(k, address);
  }
  *port = byAddress_ ? port_ : static_cast<uint16_t>(port_ + k);
}

// Four elements make three pairs in a chain and four in a ring. Testing for zero first keeps
// count_ - 1 from wrapping.
uint64_t LinkTable::topologyPairs() const {
  if (topology_ == Topology::kNone || count_ == 0) return 0;
  return topology_ == Topology::kRing ? count_ : count_ - 1;
}

uint32_t LinkTable::topologyKinds() const {
  return (ots_[0] != 0 && ots_[1] != 0 ? 1 : 0) + (osc_[0] != 0 && osc_[1] != 0 ? 1 : 0);
}

uint64_t LinkTable::linkCount() const {
  return topologyPairs() * topologyKinds() + lesser_.size();
}

// With both kinds present, id 5 gives pair 5 / 2 = 2 and remainder 1, so the OSC link. With no
// kinds topologyLinks is 0, so the division by kinds is not reached.
bool LinkTable::link(uint64_t id, Link* out) const {
  const uint64_t kinds = topologyKinds();
  const uint64_t topologyLinks = topologyPairs() * kinds;
  if (id < topologyLinks) {
    const auto k = static_cast<uint32_t>(id / kinds);
    // With one kind of pair only, it is the one whose ports exist.
    const bool ots = id % kinds == 0 && ots_[0] != 0 && ots_[1] != 0;
    const uint32_t(&pair)[2] = ots ? ots_ : osc_;
    *out = {.a = {first_ + k, pair[0]},
            .b = {first_ + (k + 1) % count_, pair[1]},
            .kind = ots ? kOts : kOsc,
            .lossCentiDb = topologyLoss_};
    return true;
  }
  if (id - topologyLinks >= lesser_.size()) return false;
  const Endpoint& end = ends_[lesser_[id - topologyLinks]];
  *out = {.a = {end.element, end.port},
          .b = {end.farElement, end.farPort},
          .kind = static_cast<PortKind>(end.kind),
          .lossCentiDb = end.lossCentiDb};
  return true;
}

// Checks a before b and names the first end that fails, even if both do.
std::string LinkTable::inactiveReason(const Link& link) const {
  for (const LinkEnd& end : {link.a, link.b}) {
    const int32_t profile = profileOf(end.element);
    PortPlace place;
    if (placePort(portProfile(profile), end.port, &place) && place.kind == link.kind) continue;
    return "port " + endText(end) +
           (profile == 0 ? " (element " + std::to_string(end.element) + " serves no profile)"
                         : " is not an " + std::string(kindText(link.kind)) + " port in profile " +
                               std::to_string(profile));
  }
  return {};
}

// Resetting topology_ with the vectors is what makes empty() true, and a count_ of 0 makes the
// range checks refuse every element.
void LinkTable::clear() {
  ends_.clear();
  lesser_.clear();
  topology_ = Topology::kNone;
  profiles_.reset();
  count_ = 0;
}

}  // namespace otnsim
