// udp_limit: the fastest SNMP "agent" a thread can be, for comparison. It
// answers every datagram that starts like an SNMP request with one fixed
// Response-PDU (one binding, sysName.0 = "limit"), carrying the request's
// version, community and request-id. It does no other work, so it shows what
// the system calls and the loopback path cost in each of the agent's modes:
//
//   udp_limit [--address A.B.C.D] [--port N] [--lifetime SECONDS]
//             [--batch] [--threads T] [--pktinfo] [--spread]
//
//   (default)    one recvfrom and one sendto per datagram, as the agent's
//                loop had before it took datagrams in batches
//   --batch      recvmmsg and sendmmsg, up to 64 datagrams a call, never
//                waiting for more than are queued, as the agent's loops
//   --threads T  T threads, each with a socket of its own on the same port
//                (SO_REUSEPORT; the system spreads the senders over them)
//   --spread     with --threads: the agent's address-mode program picks each
//                datagram's socket by sender and destination together
//                (spreadBySenderAndElement), so that one sender to many
//                addresses reaches every thread, as it does the agent's
//   --pktinfo    IP_PKTINFO: each answer leaves from the address its request
//                was sent to, as the agent's address mode does (bind
//                0.0.0.0 to answer on every loopback address)
//
// Port 0 (the default) takes a free port; the port in use is printed as
// "listening on A.B.C.D:PORT". The server ends by itself after --lifetime
// seconds (default 600), or on SIGTERM/SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "agent/reuseport_spread.h"

namespace {

// Lock-free, so the handler may set it while the threads read it.
std::atomic<bool> stopRequested{false};
void requestStop(int) {
  stopRequested.store(true);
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

struct Options {
  sockaddr_in address = {};
  long lifetime = 600;
  bool batch = false;
  bool packetInfo = false;
  bool spread = false;
  long threads = 1;
};

bool parseArguments(int argc, char** argv, Options* options) {
  options->address.sin_family = AF_INET;
  options->address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--batch") == 0) {
      options->batch = true;
      continue;
    }
    if (std::strcmp(argv[i], "--spread") == 0) {
      options->spread = true;
      continue;
    }
    if (std::strcmp(argv[i], "--pktinfo") == 0) {
      options->packetInfo = true;
      continue;
    }
    if (i + 1 == argc) return false;
    char* rest = nullptr;
    const char* value = argv[++i];
    if (std::strcmp(argv[i - 1], "--address") == 0) {
      if (inet_pton(AF_INET, value, &options->address.sin_addr) != 1) return false;
    } else if (std::strcmp(argv[i - 1], "--port") == 0) {
      const long port = std::strtol(value, &rest, 10);
      if (*rest != '\0' || port < 0 || port > 65535) return false;
      options->address.sin_port = htons(static_cast<uint16_t>(port));
    } else if (std::strcmp(argv[i - 1], "--lifetime") == 0) {
      options->lifetime = std::strtol(value, &rest, 10);
      if (*rest != '\0' || options->lifetime < 1) return false;
    } else if (std::strcmp(argv[i - 1], "--threads") == 0) {
      options->threads = std::strtol(value, &rest, 10);
      if (*rest != '\0' || options->threads < 1 || options->threads > 256) return false;
    } else {
      return false;
    }
  }
  return true;
}

constexpr int kBatch = 64;
constexpr size_t kBufferSize = 1500;

struct Tally {
  std::atomic<unsigned long> answered{0};
  std::atomic<unsigned long> dropped{0};
};

// The source address of an answer: the request's destination.
void copyPacketInfo(msghdr* request, uint8_t* control, size_t controlSize, msghdr* reply) {
  in_pktinfo info = {};
  for (cmsghdr* item = CMSG_FIRSTHDR(request); item != nullptr; item = CMSG_NXTHDR(request, item)) {
    if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
      std::memcpy(&info, CMSG_DATA(item), sizeof info);
    }
  }
  std::memset(control, 0, controlSize);
  reply->msg_control = control;
  reply->msg_controllen = controlSize;
  cmsghdr* item = CMSG_FIRSTHDR(reply);
  item->cmsg_level = IPPROTO_IP;
  item->cmsg_type = IP_PKTINFO;
  item->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo source = {};
  source.ipi_spec_dst = info.ipi_addr;
  std::memcpy(CMSG_DATA(item), &source, sizeof source);
}

// One datagram a call each way.
void serveSingly(int fd, const Options& options, time_t deadline, Tally* tally) {
  uint8_t request[kBufferSize];
  uint8_t response[kBufferSize];
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
  alignas(cmsghdr) uint8_t replyControl[CMSG_SPACE(sizeof(in_pktinfo))];
  unsigned long answered = 0;
  while (!stopRequested) {
    sockaddr_in sender{};
    iovec part = {request, sizeof request};
    msghdr message = {};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t received = 0;
    if (options.packetInfo) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      received = recvmsg(fd, &message, 0);
    } else {
      received = recvfrom(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&sender),
                          &message.msg_namelen);
    }
    if (received < 0) {
      if (std::time(nullptr) >= deadline) break;
      continue;
    }
    const size_t length =
        buildResponse(request, static_cast<size_t>(received), response, sizeof response);
    if (length == 0) {
      tally->dropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    ssize_t sent = 0;
    if (options.packetInfo) {
      iovec replyPart = {response, length};
      msghdr reply = {};
      reply.msg_name = &sender;
      reply.msg_namelen = message.msg_namelen;
      reply.msg_iov = &replyPart;
      reply.msg_iovlen = 1;
      copyPacketInfo(&message, replyControl, sizeof replyControl, &reply);
      sent = sendmsg(fd, &reply, 0);
    } else {
      sent = sendto(fd, response, length, 0, reinterpret_cast<sockaddr*>(&sender),
                    message.msg_namelen);
    }
    if (sent > 0) ++answered;
    if ((answered & 0xFFFF) == 0 && std::time(nullptr) >= deadline) break;
  }
  tally->answered.fetch_add(answered, std::memory_order_relaxed);
}

// Up to kBatch datagrams a call each way.
void serveInBatches(int fd, const Options& options, time_t deadline, Tally* tally) {
  struct Slot {
    uint8_t request[kBufferSize];
    uint8_t response[kBufferSize];
    sockaddr_in sender;
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
    alignas(cmsghdr) uint8_t replyControl[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec requestPart;
    iovec responsePart;
  };
  std::unique_ptr<Slot[]> slots(new Slot[kBatch]);
  mmsghdr headers[kBatch] = {};
  mmsghdr replies[kBatch] = {};
  unsigned long answered = 0;
  unsigned long batches = 0;
  while (!stopRequested) {
    for (int i = 0; i < kBatch; ++i) {
      Slot& slot = slots[i];
      slot.requestPart = {slot.request, sizeof slot.request};
      headers[i].msg_hdr = {};
      headers[i].msg_hdr.msg_name = &slot.sender;
      headers[i].msg_hdr.msg_namelen = sizeof slot.sender;
      headers[i].msg_hdr.msg_iov = &slot.requestPart;
      headers[i].msg_hdr.msg_iovlen = 1;
      if (options.packetInfo) {
        headers[i].msg_hdr.msg_control = slot.control;
        headers[i].msg_hdr.msg_controllen = sizeof slot.control;
      }
    }
    const int received = recvmmsg(fd, headers, kBatch, MSG_WAITFORONE, nullptr);
    if (received < 0) {
      if (std::time(nullptr) >= deadline) break;
      continue;
    }
    int queued = 0;
    for (int i = 0; i < received; ++i) {
      Slot& slot = slots[i];
      const size_t length =
          buildResponse(slot.request, headers[i].msg_len, slot.response, sizeof slot.response);
      if (length == 0) {
        tally->dropped.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      slot.responsePart = {slot.response, length};
      msghdr& reply = replies[queued++].msg_hdr;
      reply = {};
      reply.msg_name = &slot.sender;
      reply.msg_namelen = headers[i].msg_hdr.msg_namelen;
      reply.msg_iov = &slot.responsePart;
      reply.msg_iovlen = 1;
      if (options.packetInfo) {
        copyPacketInfo(&headers[i].msg_hdr, slot.replyControl, sizeof slot.replyControl, &reply);
      }
    }
    for (int next = 0; next < queued;) {
      const int sent = sendmmsg(fd, replies + next, static_cast<unsigned>(queued - next), 0);
      if (sent <= 0) {
        ++next;
        continue;
      }
      next += sent;
      answered += static_cast<unsigned long>(sent);
    }
    if ((++batches & 0xFFF) == 0 && std::time(nullptr) >= deadline) break;
  }
  tally->answered.fetch_add(answered, std::memory_order_relaxed);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, &options)) {
    std::fputs(
        "usage: udp_limit [--address A.B.C.D] [--port N] [--lifetime SECONDS] [--batch]\n"
        "                 [--threads T] [--pktinfo] [--spread]\n",
        stderr);
    return 2;
  }
  std::vector<int> sockets;
  sockaddr_in address = options.address;
  for (long t = 0; t < options.threads; ++t) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int enable = 1;
    if (fd >= 0 && options.threads > 1) {
      setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &enable, sizeof enable);
    }
    if (fd >= 0 && options.packetInfo) {
      setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &enable, sizeof enable);
    }
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("udp_limit: socket/bind");
      return 1;
    }
    // The first socket's port (a free one for port 0) is every socket's.
    socklen_t addressLength = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength);
    const timeval wait{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockets.push_back(fd);
  }
  if (options.spread && options.threads > 1 &&
      !otnsim::spreadBySenderAndElement(sockets[0], static_cast<uint32_t>(options.threads))) {
    std::perror("udp_limit: spread");
    return 1;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  std::printf("listening on %s:%u\n", text, ntohs(address.sin_port));
  std::fflush(stdout);
  std::signal(SIGTERM, requestStop);
  std::signal(SIGINT, requestStop);
  const time_t deadline = std::time(nullptr) + options.lifetime;
  Tally tally;
  std::vector<std::thread> threads;
  for (int fd : sockets) {
    threads.emplace_back([fd, &options, deadline, &tally] {
      if (options.batch) {
        serveInBatches(fd, options, deadline, &tally);
      } else {
        serveSingly(fd, options, deadline, &tally);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int fd : sockets) close(fd);
  std::printf("answered %lu dropped %lu\n", tally.answered.load(), tally.dropped.load());
  return 0;
}
