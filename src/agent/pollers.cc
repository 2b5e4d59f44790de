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
  PollerRecord* record = nullptr;
  // Most often the manager heard from last asks again.
  if (pollers.last < pollers.managers.size()) {
    PollerRecord& last = pollers.managers[pollers.last];
    if (last.port == port && last.address == address) record = &last;
  }
  for (size_t k = 0; record == nullptr && k < pollers.managers.size(); ++k) {
    PollerRecord& candidate = pollers.managers[k];
    if (candidate.port == port && candidate.address == address) record = &candidate;
  }
  if (record == nullptr) {
    const bool roomHere = pollers.managers.size() < kMaxPollersPerElement;
    if (roomHere && pollerRecordsKept.fetch_add(1, std::memory_order_relaxed) < kMaxPollers) {
      record = &pollers.managers.emplace_back();
    } else {
      if (roomHere) pollerRecordsKept.fetch_sub(1, std::memory_order_relaxed);
      if (pollers.managers.empty()) {
        ++pollers.untracked;
        return;
      }
      record = &*std::min_element(
          pollers.managers.begin(), pollers.managers.end(),
          [](const PollerRecord& a, const PollerRecord& b) { return a.lastUs < b.lastUs; });
      *record = PollerRecord();
      ++pollers.replaced;
    }
    record->address = address;
    record->port = port;
    record->firstUs = timeUs;
  } else {
    record->largestIntervalUs = std::max(record->largestIntervalUs, timeUs - record->lastUs);
  }
  record->lastUs = timeUs;
  pollers.last = static_cast<uint32_t>(record - pollers.managers.data());
  ++record->total;
  ++record->requests[static_cast<size_t>(kind)];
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
