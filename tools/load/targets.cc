/*
 * Turns the text of a target range into a first address, first port and count, maps an index in
 * that range to a socket address, and hands out indices in turn or at random. A chooser knows only
 * a count, so build it with the count of the range whose indices it picks. Arithmetic on the range
 * stays in host byte order and in 64 bits until every limit has been checked.
 */
#include "load/targets.h"

#include <arpa/inet.h>

#include <cstring>

namespace otnsim::load {
namespace {

// Decimal digits only, no sign or space, at most `high`.
bool parseDecimal(const std::string& text, uint64_t high, uint64_t* out) {
  // Ten digits reach at most 9999999999, so the 64-bit sum cannot wrap before the comparison with
  // `high`. Leading zeros count as digits: "0000000007" is 7, but one more zero fails.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > high) return false;
  *out = value;
  return true;
}

// The state only steps by an odd constant, so it passes through all 2^64 values before repeating;
// the mixing affects the result and never the state.
uint64_t splitMix64(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

bool parseTargetRange(const char* text, int32_t port, TargetRange* range, std::string* error) {
  const std::string whole(text);
  std::string endpoint = whole;
  uint64_t count = 1;
  const size_t plus = whole.find('+');
  if (plus != std::string::npos) {
    endpoint = whole.substr(0, plus);
    // The split is at the first plus, so a second plus or a colon after it ends up in the count
    // text and fails there.
    if (!parseDecimal(whole.substr(plus + 1), kMaxTargets, &count) || count == 0) {
      *error = "the count after + must be a number from 1 to " + std::to_string(kMaxTargets);
      return false;
    }
  }
  std::string host = endpoint;
  uint64_t firstPort = 0;
  const size_t colon = endpoint.rfind(':');
  if (colon != std::string::npos) {
    host = endpoint.substr(0, colon);
    if (port != 0) {
      *error = "the port is given twice";
      return false;
    }
    if (!parseDecimal(endpoint.substr(colon + 1), 65535, &firstPort) || firstPort == 0) {
      *error = "the port must be a number from 1 to 65535";
      return false;
    }
  } else {
    if (port < 1 || port > 65535) {
      *error = "no port: give HOST:PORT, or HOST with --port";
      return false;
    }
    firstPort = static_cast<uint64_t>(port);
  }
  if (host == "localhost") host = "127.0.0.1";
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
    *error = "not a dotted IPv4 address: " + host;
    return false;
  }
  const uint64_t firstAddress = ntohl(address.s_addr);
  const bool portRange = colon != std::string::npos && plus != std::string::npos;
  // The last port is first + count - 1: 64536+1000 ends at 65535 and passes, 64536+1001 does not.
  if (portRange && firstPort + count - 1 > 65535) {
    *error = "the range runs past port 65535";
    return false;
  }
  const uint64_t lastAddress = portRange ? firstAddress : firstAddress + count - 1;
  if (lastAddress > 0xFFFFFFFFull) {
    *error = "the range runs past 255.255.255.255";
    return false;
  }
  // The range is contiguous, so checking both ends covers every address between them.
  if ((firstAddress >> 24) != 127 || (lastAddress >> 24) != 127) {
    *error = "every target must lie in 127.0.0.0/8";
    return false;
  }
  // Written only after all checks, so a failed parse leaves the caller's range as it was.
  range->firstAddress = static_cast<uint32_t>(firstAddress);
  range->firstPort = static_cast<uint16_t>(firstPort);
  range->count = static_cast<uint32_t>(count);
  range->portRange = portRange;
  return true;
}

sockaddr_in targetAddress(const TargetRange& range, uint32_t index) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr =
      htonl(range.portRange ? range.firstAddress : range.firstAddress + index);
  address.sin_port =
      htons(static_cast<uint16_t>(range.portRange ? range.firstPort + index : range.firstPort));
  return address;
}

// count_ is declared before cursor_ and so is set first; a count of 0 becomes 1, which keeps the
// modulo from dividing by zero.
TargetChooser::TargetChooser(uint32_t count, Spread spread, uint64_t seed, uint32_t start)
    : count_(count == 0 ? 1 : count), spread_(spread), state_(seed), cursor_(start % count_) {}

uint32_t TargetChooser::next() {
  if (count_ == 1) return 0;
  if (spread_ == Spread::kUniform) {
    // The modulo bias is below count / 2^64, far under what a load can show.
    return static_cast<uint32_t>(splitMix64(&state_) % count_);
  }
  const uint32_t index = cursor_;
  cursor_ = cursor_ + 1 == count_ ? 0 : cursor_ + 1;
  return index;
}

}  // namespace otnsim::load
