// The fibres between elements: `link` lines and a `topology`, checked once at
// start-up into a table that the views read (LLDP neighbours and received
// power). Shared by every element and read-only once installed, except for
// the mirror of each element's current profile, which the profile switch
// updates so that one element can tell whether its far end has the port now.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "state/ip_address.h"
#include "state/port_record.h"

namespace otnsim {

// One end of a fibre: an element's number and a global port number.
struct LinkEnd {
  uint32_t element = 0;
  uint32_t port = 0;
};

// A `link E1:P1 E2:P2 [loss DB]` line as read, with where it was read.
struct LinkRule {
  LinkEnd a;
  LinkEnd b;
  uint32_t lossCentiDb = 1000;
  std::string origin;
};

enum class Topology : uint8_t { kNone, kChain, kRing };

// The links of a process as the settings give them.
struct LinkSettings {
  std::vector<LinkRule> rules;
  Topology topology = Topology::kNone;
  uint32_t topologyLossCentiDb = 1000;
  std::string topologyOrigin;
};

// The largest number of link lines, and the largest loss (centi-dB).
inline constexpr size_t kMaxLinkRules = 1'000'000;
inline constexpr uint32_t kMaxLossCentiDb = 10'000;

// Reads E:P (two decimal numbers, E 1 to 4294967295, P 1 to 65535). Returns
// true on success.
[[nodiscard]] bool parseLinkEnd(std::string_view text, LinkEnd* end);
// Reads a loss in dB with at most two decimals, 0 to 100, into centi-dB.
[[nodiscard]] bool parseLossDb(std::string_view text, uint32_t* centiDb);

// The far end of a linked port as the installed table knows it.
struct FarEnd {
  LinkEnd end;
  PortKind kind = kOts;
  uint32_t lossCentiDb = 0;
};

// One fibre as the table lists it: its two ends, their kind and its loss.
struct Link {
  LinkEnd a;
  LinkEnd b;
  PortKind kind = kOts;
  uint32_t lossCentiDb = 0;
};

// The process's links, elements firstNumber .. firstNumber + count - 1.
class LinkTable {
 public:
  // Checks `settings` and installs them: ports are of the kind they have in
  // `profile` (the profile elements start with, or 1 when that is 0), every
  // element current at `profile`. Returns an empty string, or one line
  // "FILE:LINE: why" for the first bad rule (an element outside the
  // process, a port that is not OTS or OSC or not of the other end's kind,
  // a port linked twice), leaving the table empty.
  std::string install(const LinkSettings& settings, uint32_t firstNumber, uint32_t count,
                      int32_t profile);

  // Whether any link exists.
  bool empty() const { return ends_.empty() && topology_ == Topology::kNone; }

  // The far end of (element, port), linked or not, whatever the profiles.
  [[nodiscard]] bool farEnd(uint32_t element, uint32_t port, FarEnd* far) const;

  // The far end of (element, port) when the link is live: both ends' current
  // profiles have the port, of the link's kind.
  [[nodiscard]] bool liveFarEnd(uint32_t element, uint32_t port, FarEnd* far) const;

  // The number of links, and link `id` (0 to linkCount() - 1): first the
  // topology's, element by element (its OTS link, then its OSC link, to the
  // next element), then the link lines' in the order of their lesser end
  // (element, then port), that end as `a`. Returns false past the last.
  uint64_t linkCount() const;
  [[nodiscard]] bool link(uint64_t id, Link* out) const;

  // Empty while the link is live; else why not, naming the end whose
  // current profile lacks the port or has it of another kind.
  std::string inactiveReason(const Link& link) const;

  // Notes the profile element `number` serves now (0 to kProfileCount), and
  // the profile last noted (0 for an element outside the table).
  void noteProfile(uint32_t number, int32_t profile);
  int32_t profileOf(uint32_t number) const;

  // Where the elements answer: element k (from 0) on `address` + k with
  // `byAddress`, else on `port` + k (address and port as ElementState holds
  // them), for the far ends' system texts.
  void setAddressing(const IpAddress& address, uint16_t port, bool byAddress);
  // The address and port of element `number`, as setAddressing gives them.
  void addressOf(uint32_t number, IpAddress* address, uint16_t* port) const;

  // Empties the table (for tests).
  void clear();

 private:
  struct Endpoint {
    uint32_t element;
    uint32_t port;
    uint32_t farElement;
    uint32_t farPort;
    uint16_t lossCentiDb;
    uint8_t kind;
  };
  bool topologyFar(uint32_t element, uint32_t port, FarEnd* far) const;

  std::vector<Endpoint> ends_;    // sorted by (element, port)
  std::vector<uint32_t> lesser_;  // the position in ends_ of each line's lesser end
  // The topology's links: pairs of consecutive elements, links per pair.
  uint64_t topologyPairs() const;
  uint32_t topologyKinds() const;
  Topology topology_ = Topology::kNone;
  uint32_t topologyLoss_ = 1000;
  uint32_t first_ = 1;
  uint32_t count_ = 0;
  int32_t startProfile_ = 0;
  // The fibre-facing ports the topology joins, in startProfile_.
  uint32_t ots_[2] = {};
  uint32_t osc_[2] = {};
  std::unique_ptr<std::atomic<uint8_t>[]> profiles_;
  IpAddress address_ = {};
  uint16_t port_ = 0;
  bool byAddress_ = true;
};

// The process's table, empty until start-up installs it.
extern LinkTable processLinks;

}  // namespace otnsim
