/*
 * Reads addresses and endpoints by trying the strict IPv4 reader first and leaving the rest to
 * inet_pton. Endpoints reuse the address reader for what stands in brackets.
 */
#include "words/address_words.h"

#include <arpa/inet.h>

#include <string>

#include "words/numbers.h"

namespace otnsim {

bool parseAddress(std::string_view text, IpAddress* address) {
  uint32_t v4 = 0;
  if (parseIpv4(text, &v4)) {
    *address = IpAddress(v4);
    return true;
  }
  // The longest IPv6 text (with an embedded IPv4 part) is 45 bytes.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
  if (text.find(':') == std::string_view::npos) return false;
  // inet_pton needs a terminating NUL, which a string_view does not promise.
  const std::string terminated(text);
  in6_addr v6 = {};
  if (inet_pton(AF_INET6, terminated.c_str(), &v6) != 1) return false;
  *address = IpAddress::fromV6(v6);
  return true;
}

bool parseAddressEndpoint(std::string_view text, IpAddress* address, uint16_t* port) {
  // The last colon ends the host: "[::1]:161" splits after the bracket, while "[::1]" leaves the
  // host "[:" and is refused. An IPv6 text without brackets fails parseIpv4.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  IpAddress parsed;
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
    // Brackets hold an IPv6 text only.
    if (host.find(':') == std::string_view::npos || !parseAddress(host, &parsed)) return false;
  } else {
    uint32_t v4 = 0;
    if (!parseIpv4(host, &v4)) return false;
    parsed = IpAddress(v4);
  }
  uint32_t number = 0;
  if (!parseDecimal(text.substr(colon + 1), 1, 65535, &number)) return false;
  *address = parsed;
  *port = static_cast<uint16_t>(number);
  return true;
}

}  // namespace otnsim
