// Where the load generator sends: one agent, a range of consecutive loopback
// addresses on one port, or a range of consecutive ports on one address; and
// the order in which requests visit the range.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace otnsim::load {

// As many as one agent process plays (agent/network_shape.h: kMaxElements).
inline constexpr uint32_t kMaxTargets = 16'777'216;

struct TargetRange {
  uint32_t firstAddress = 0x7F000001;  // host byte order
  uint16_t firstPort = 161;
  uint32_t count = 1;      // 1 to kMaxTargets
  bool portRange = false;  // the range steps through ports, else through addresses
};

// Parses one of
//   HOST:PORT      one target
//   HOST:PORT+N    N targets: PORT, PORT+1, ... on HOST
//   HOST+N         N targets: HOST, HOST+1, ... each on `port`
//   HOST           HOST on `port`
// HOST is a dotted IPv4 address or "localhost"; `port` is the separately
// given port, 0 when there is none, and may not be given together with a
// PORT in the text. N is 1 to kMaxTargets. The range may not run past
// 255.255.255.255 nor past port 65535, and every address in it must lie in
// 127.0.0.0/8: this tool floods what it targets. Returns false with *error
// set for anything else.
[[nodiscard]] bool parseTargetRange(const char* text, int32_t port, TargetRange* range,
                                    std::string* error);

// The index-th target of the range (index below range.count).
sockaddr_in targetAddress(const TargetRange& range, uint32_t index);

// True when `a` and `b` name the same IPv4 address and port.
inline bool sameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

enum class Spread { kRoundRobin, kUniform };

// Picks the target index of each new request (or walk): the next one in turn,
// starting at `start`, or a uniformly random one from a generator seeded with
// `seed`; the same seed gives the same sequence on every machine.
class TargetChooser {
 public:
  TargetChooser(uint32_t count, Spread spread, uint64_t seed, uint32_t start);
  uint32_t next();

 private:
  uint32_t count_;
  Spread spread_;
  uint64_t state_;
  uint32_t cursor_;
};

}  // namespace otnsim::load
