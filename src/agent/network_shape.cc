/*
 * Decides whether a requested network of elements can be served, and reads the word that picks how
 * threads share its load. checkNetworkShape returns the first objection it finds as text, an empty
 * string meaning none. Its order matters: elements is known to be at least 1 before 1 is
 * subtracted from it, and a single element skips the range tests. IPv6 ranges go to a helper of
 * their own.
 */
#include "agent/network_shape.h"

#include <arpa/inet.h>

#include "words/numbers.h"

namespace otnsim {
namespace {

// 0x7F000001 gives 127.0.0.1. Inside this unnamed namespace it hides otnsim::addressText, hence
// the qualified calls below.
std::string addressText(uint32_t hostOrder) {
  return std::to_string(hostOrder >> 24) + "." + std::to_string(hostOrder >> 16 & 0xFF) + "." +
         std::to_string(hostOrder >> 8 & 0xFF) + "." + std::to_string(hostOrder & 0xFF);
}

// An IPv6 range counts in the low 64 bits of its first address; ::1 is the
// only loopback address, so a range starting there has one element.
std::string checkIpv6Range(const NetworkShape& shape) {
  IpAddress last;
  if (!shape.address.plus(shape.elements - 1, &last)) {
    return std::to_string(shape.elements) + " elements from " + otnsim::addressText(shape.address) +
           " run past the end of its /64";
  }
  // A single element has already been accepted by the caller, so a range starting here is too
  // long.
  if (shape.address.isLoopback()) {
    return std::to_string(shape.elements) +
           " elements from ::1 leave the loopback address (at most 1 element from there)";
  }
  const in6_addr first = shape.address.v6();
  if (IN6_IS_ADDR_MULTICAST(&first)) {
    return "address mode needs a unicast address for element 1, not " +
           otnsim::addressText(shape.address);
  }
  return {};
}

}  // namespace

std::string checkNetworkShape(const NetworkShape& shape) {
  if (shape.elements < 1 || shape.elements > kMaxElements) {
    return "elements must be 1 to " + std::to_string(kMaxElements);
  }
  // Summed in 64 bits, since a 32-bit sum could wrap and pass.
  if (uint64_t{shape.base} + shape.elements > kMaxElementNumber) {
    return "element base " + std::to_string(shape.base) + " and " + std::to_string(shape.elements) +
           " elements run past element number " + std::to_string(kMaxElementNumber);
  }
  if (shape.elements == 1) return {};
  const uint64_t last = shape.elements - 1;
  if (shape.addressing == ElementAddressing::kPort) {
    // From port 65000, 536 elements end exactly at 65535 and 537 are refused.
    if (shape.port + last > 65535) {
      return std::to_string(shape.elements) + " elements from port " + std::to_string(shape.port) +
             " run past port 65535";
    }
    return {};
  }
  if (shape.address.isWildcard()) {
    return std::string("address mode needs a specific address for element 1, not ") +
           (shape.address.isV4() ? "0.0.0.0" : "::");
  }
  if (!shape.address.isV4()) return checkIpv6Range(shape);
  const uint32_t first = ntohl(shape.address.v4());
  if (uint64_t{first} + last > 0xFFFFFFFFu) {
    return std::to_string(shape.elements) + " elements run past 255.255.255.255";
  }
  // A network that starts on loopback stays there: the addresses past
  // 127.255.255.255 belong to other hosts.
  if (first >> 24 == 127 && (first + last) >> 24 != 127) {
    const uint32_t fit = 0x7FFFFFFFu - first + 1;
    return std::to_string(shape.elements) + " elements from " + addressText(first) +
           " leave the loopback network 127.0.0.0/8 after " + addressText(0x7FFFFFFFu) +
           " (at most " + std::to_string(fit) + (fit == 1 ? " element" : " elements") +
           " from there)";
  }
  return {};
}

bool parseThreadSpread(std::string_view word, ThreadSpread* spread) {
  if (sameWord(word, "elements")) {
    *spread = ThreadSpread::kElements;
  } else if (sameWord(word, "senders")) {
    *spread = ThreadSpread::kSenders;
  } else {
    return false;
  }
  return true;
}

}  // namespace otnsim
