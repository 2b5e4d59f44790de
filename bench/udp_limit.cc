// udp_limit: the fastest SNMP "agent" one thread can be, for comparison. It
// answers every datagram that starts like an SNMP request with one fixed
// Response-PDU (one binding, sysName.0 = "limit"), carrying the request's
// version, community and request-id, using one recvfrom and one sendto per
// datagram like the agent's own loop.
//
//   udp_limit [--address A.B.C.D] [--port N] [--lifetime SECONDS]
//
// Port 0 (the default) takes a free port; the port in use is printed as
// "listening on A.B.C.D:PORT". The server ends by itself after --lifetime
// seconds (default 600), or on SIGTERM/SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) {
  stopRequested = 1;
}

// One BER item inside [cursor, end): sets *content and *contentLength and
// returns the cursor past the item, or nullptr.
const uint8_t* readItem(const uint8_t* cursor, const uint8_t* end, uint8_t* tag,
                        const uint8_t** content, uint32_t* contentLength) {
  if (end - cursor < 2) return nullptr;
  *tag = *cursor++;
  uint32_t length = *cursor++;
  if (length & 0x80) {
    const int count = static_cast<int>(length & 0x7F);
    if (count == 0 || count > 4 || end - cursor < count) return nullptr;
    length = 0;
    for (int i = 0; i < count; ++i) length = (length << 8) | *cursor++;
  }
  if (length > static_cast<uint32_t>(end - cursor)) return nullptr;
  *content = cursor;
  *contentLength = length;
  return cursor + length;
}

// Builds the Response for a request, or returns 0 when the datagram is no
// SEQUENCE { INTEGER, OCTET STRING, PDU { INTEGER ... } }.
//   30 82 LL LL  version  04 L community  A2 82 LL LL  request-id  02 01 00  02 01 00
//   30 LL  30 LL  06 08 2B 06 01 02 01 01 05 00  04 05 "limit"
size_t buildResponse(const uint8_t* request, size_t length, uint8_t* out, size_t capacity) {
  static constexpr uint8_t kTail[] = {0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x13, 0x30,
                                      0x11, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01,
                                      0x05, 0x00, 0x04, 0x05, 'l',  'i',  'm',  'i',  't'};
  const uint8_t* end = request + length;
  const uint8_t* content = nullptr;
  uint32_t contentLength = 0;
  uint8_t tag = 0;
  if (readItem(request, end, &tag, &content, &contentLength) == nullptr || tag != 0x30) return 0;
  end = content + contentLength;
  const uint8_t* version = content;
  const uint8_t* cursor = readItem(content, end, &tag, &content, &contentLength);
  if (cursor == nullptr || tag != 0x02 || contentLength != 1) return 0;
  const uint8_t* community = cursor;
  cursor = readItem(cursor, end, &tag, &content, &contentLength);
  if (cursor == nullptr || tag != 0x04 || contentLength > 127) return 0;
  const size_t headSize = static_cast<size_t>(cursor - version);  // version and community items
  if (readItem(cursor, end, &tag, &content, &contentLength) == nullptr) return 0;
  const uint8_t* requestId = content;
  cursor = readItem(content, content + contentLength, &tag, &content, &contentLength);
  if (cursor == nullptr || tag != 0x02 || contentLength < 1 || contentLength > 4) return 0;
  const size_t idSize = static_cast<size_t>(cursor - requestId);
  const size_t pduSize = idSize + sizeof kTail;
  const size_t messageSize = headSize + 4 + pduSize;
  if (4 + messageSize > capacity) return 0;
  (void)community;
  uint8_t* at = out;
  *at++ = 0x30;
  *at++ = 0x82;
  *at++ = static_cast<uint8_t>(messageSize >> 8);
  *at++ = static_cast<uint8_t>(messageSize);
  std::memcpy(at, version, headSize);
  at += headSize;
  *at++ = 0xA2;
  *at++ = 0x82;
  *at++ = static_cast<uint8_t>(pduSize >> 8);
  *at++ = static_cast<uint8_t>(pduSize);
  std::memcpy(at, requestId, idSize);
  at += idSize;
  std::memcpy(at, kTail, sizeof kTail);
  at += sizeof kTail;
  return static_cast<size_t>(at - out);
}

bool parseArguments(int argc, char** argv, sockaddr_in* address, long* lifetime) {
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 1; i + 1 < argc; i += 2) {
    char* rest = nullptr;
    if (std::strcmp(argv[i], "--address") == 0) {
      if (inet_pton(AF_INET, argv[i + 1], &address->sin_addr) != 1) return false;
    } else if (std::strcmp(argv[i], "--port") == 0) {
      const long port = std::strtol(argv[i + 1], &rest, 10);
      if (*rest != '\0' || port < 0 || port > 65535) return false;
      address->sin_port = htons(static_cast<uint16_t>(port));
    } else if (std::strcmp(argv[i], "--lifetime") == 0) {
      *lifetime = std::strtol(argv[i + 1], &rest, 10);
      if (*rest != '\0' || *lifetime < 1) return false;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  sockaddr_in address{};
  long lifetime = 600;
  if (!parseArguments(argc, argv, &address, &lifetime)) {
    std::fputs("usage: udp_limit [--address A.B.C.D] [--port N] [--lifetime SECONDS]\n", stderr);
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("udp_limit: socket/bind");
    return 1;
  }
  socklen_t addressLength = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  std::printf("listening on %s:%u\n", text, ntohs(address.sin_port));
  std::fflush(stdout);
  std::signal(SIGTERM, requestStop);
  std::signal(SIGINT, requestStop);
  const timeval wait{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const time_t deadline = std::time(nullptr) + lifetime;
  unsigned long answered = 0;
  unsigned long dropped = 0;
  uint8_t request[1500];
  uint8_t response[1500];
  while (!stopRequested) {
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received = recvfrom(fd, request, sizeof request, 0,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) {
      if (std::time(nullptr) >= deadline) break;
      continue;
    }
    const size_t length =
        buildResponse(request, static_cast<size_t>(received), response, sizeof response);
    if (length == 0) {
      ++dropped;
      continue;
    }
    if (sendto(fd, response, length, 0, reinterpret_cast<sockaddr*>(&sender), senderLength) > 0) {
      ++answered;
    }
    if ((answered & 0xFFFF) == 0 && std::time(nullptr) >= deadline) break;
  }
  close(fd);
  std::printf("answered %lu dropped %lu\n", answered, dropped);
  return 0;
}
