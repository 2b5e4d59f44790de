#include "agent/pollers.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>

#include "codec/ber.h"
#include "codec/tags.h"

namespace otnsim {
namespace {

// Skips one item of [cursor, end); nullptr when it does not parse.
const uint8_t* skipItem(const uint8_t* cursor, const uint8_t* end, uint8_t* tag) {
  auto remaining = static_cast<int32_t>(end - cursor);
  const uint8_t* content = parseHeader(cursor, &remaining, tag);
  return content == nullptr ? nullptr : content + remaining;
}

uint16_t portOf(const SocketAddress& address) {
  return ntohs(address.isV6() ? address.v6.sin6_port : address.v4.sin_port);
}

}  // namespace

RequestKind requestKindOf(const uint8_t* datagram, int32_t length) {
  // SEQUENCE { version INTEGER, community OCTET STRING, PDU }
  uint8_t tag = 0;
  int32_t remaining = length;
  const uint8_t* cursor = parseHeader(datagram, &remaining, &tag);
  if (cursor == nullptr || tag != tag::kSequence) return RequestKind::kOther;
  const uint8_t* end = cursor + remaining;
  cursor = skipItem(cursor, end, &tag);
  if (cursor != nullptr) cursor = skipItem(cursor, end, &tag);
  if (cursor == nullptr || cursor == end) return RequestKind::kOther;
  switch (*cursor) {
    case pduType::kGetRequest:
      return RequestKind::kGet;
    case pduType::kGetNextRequest:
      return RequestKind::kGetNext;
    case pduType::kGetBulkRequest:
      return RequestKind::kGetBulk;
    case pduType::kSetRequest:
      return RequestKind::kSet;
    default:
      return RequestKind::kOther;
  }
}

void notePoller(ElementState* element, const IpAddress& address, uint16_t port, RequestKind kind,
                int64_t timeUs) {
  if (element->pollers == nullptr) element->pollers = std::make_unique<ElementPollers>();
  ElementPollers& pollers = *element->pollers;
  const size_t kept = pollers.keys.size();
  size_t found = kept;
  // Most often the manager heard from last asks again.
  if (pollers.last < kept && pollers.keys[pollers.last].port == port &&
      pollers.keys[pollers.last].address == address) {
    found = pollers.last;
  }
  for (size_t k = 0; found == kept && k < kept; ++k) {
    if (pollers.keys[k].port == port && pollers.keys[k].address == address) found = k;
  }
  if (found == kept) {
    const bool roomHere = kept < kMaxPollersPerElement;
    if (roomHere && pollerRecordsKept.fetch_add(1, std::memory_order_relaxed) < kMaxPollers) {
      pollers.keys.emplace_back();
      pollers.managers.emplace_back();
    } else {
      if (roomHere) pollerRecordsKept.fetch_sub(1, std::memory_order_relaxed);
      if (kept == 0) {
        ++pollers.untracked;
        return;
      }
      // The keys alone, a few cache lines, tell which was heard from least recently.
      found = 0;
      for (size_t k = 1; k < kept; ++k) {
        if (pollers.keys[k].lastUs < pollers.keys[found].lastUs) found = k;
      }
      pollers.managers[found] = PollerRecord();
      ++pollers.replaced;
    }
    pollers.keys[found].address = address;
    pollers.keys[found].port = port;
    PollerRecord& fresh = pollers.managers[found];
    fresh.address = address;
    fresh.port = port;
    fresh.firstUs = timeUs;
  } else {
    PollerRecord& record = pollers.managers[found];
    record.largestIntervalUs = std::max(record.largestIntervalUs, timeUs - record.lastUs);
  }
  PollerRecord& record = pollers.managers[found];
  record.lastUs = timeUs;
  pollers.keys[found].lastUs = timeUs;
  pollers.last = static_cast<uint32_t>(found);
  ++record.total;
  ++record.requests[static_cast<size_t>(kind)];
}

void recordExchange(ElementState* element, const SocketAddress& sender, const uint8_t* request,
                    int32_t requestLength, const uint8_t* response, int32_t responseLength,
                    int32_t copies, int64_t delayNs) {
  const int64_t nowUs = wallClockMicroseconds();
  const IpAddress peer = sender.address();
  const uint16_t peerPort = portOf(sender);
  // A response held back by a fault is recorded at the time it is due.
  flightRecorder.recordExchange(nowUs, element->number, element->address, element->port, peer,
                                peerPort, request, requestLength, response, responseLength, copies,
                                nowUs + delayNs / 1000);
  notePoller(element, peer, peerPort, requestKindOf(request, requestLength), nowUs);
}

void clearPollers(ElementState* element) {
  element->pollers.reset();
}

}  // namespace otnsim
