#include "agent/pollers.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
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

// A hash of a manager's address and port, to tell most others apart
// without reading their records: two multiplications of the address's
// halves, not a chain of one per byte, as it is taken at every request.
uint32_t tagOf(const IpAddress& address, uint16_t port) {
  uint64_t high = 0;
  uint64_t low = 0;
  std::memcpy(&high, address.bytes, sizeof high);
  std::memcpy(&low, address.bytes + sizeof high, sizeof low);
  const uint64_t mixed = (high ^ port) * 0xff51afd7ed558ccdULL ^ low * 0x9e3779b97f4a7c15ULL;
  return static_cast<uint32_t>((mixed ^ (mixed >> 29)) * 0xc4ceb9fe1a85ec53ULL >> 32);
}

// The manager `pollers` heard from least recently (it keeps at least one),
// found without a branch to mispredict on each.
size_t leastRecent(const ElementPollers& pollers) {
  size_t found = 0;
  int64_t oldestUs = pollers.lastUs[0];
  for (size_t k = 1; k < pollers.managers.size(); ++k) {
    const bool older = pollers.lastUs[k] < oldestUs;
    found = older ? k : found;
    oldestUs = older ? pollers.lastUs[k] : oldestUs;
  }
  return found;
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
  const uint32_t tag = tagOf(address, port);
  const size_t kept = pollers.managers.size();
  auto is = [&](size_t k) {
    return pollers.tags[k] == tag && pollers.managers[k].port == port &&
           pollers.managers[k].address == address;
  };
  size_t found = kept;
  // Most often the manager heard from last asks again.
  if (pollers.last < kept && is(pollers.last)) found = pollers.last;
  for (size_t k = 0; found == kept && k < kept; ++k) {
    if (is(k)) found = k;
  }
  if (found == kept) {
    const bool roomHere = kept < kMaxPollersPerElement;
    if (roomHere && pollerRecordsKept.fetch_add(1, std::memory_order_relaxed) < kMaxPollers) {
      pollers.managers.emplace_back();
      memoryBudget().charge(MemoryUse::kRecorder, sizeof(PollerRecord));
    } else {
      if (roomHere) pollerRecordsKept.fetch_sub(1, std::memory_order_relaxed);
      if (kept == 0) {
        ++pollers.untracked;
        return;
      }
      found = leastRecent(pollers);
      // Field by field: a zeroed temporary copied in is made with a string
      // store, which its copy then waits for.
      static_assert(sizeof(PollerRecord) == 96, "a new field is to be reset here too");
      PollerRecord& gone = pollers.managers[found];
      for (uint64_t& count : gone.requests) count = 0;
      gone.total = 0;
      gone.largestIntervalUs = 0;
      ++pollers.replaced;
    }
    pollers.tags[found] = tag;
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
  pollers.lastUs[found] = timeUs;
  pollers.last = static_cast<uint32_t>(found);
  ++record.total;
  ++record.requests[static_cast<size_t>(kind)];
}

void recordExchange(ElementState* element, const SocketAddress& sender, const uint8_t* request,
                    int32_t requestLength, const uint8_t* response, int32_t responseLength,
                    int32_t copies, int64_t delayNs) {
  const int64_t nowUs = recordingTimeUs();
  const IpAddress peer = sender.address();
  const uint16_t peerPort = portOf(sender);
  // A response held back by a fault is recorded at the time it is due.
  flightRecorder.recordExchange(nowUs, element->number, element->address, element->port, peer,
                                peerPort, request, requestLength, response, responseLength, copies,
                                nowUs + delayNs / 1000);
  notePoller(element, peer, peerPort, requestKindOf(request, requestLength), nowUs);
}

void prefetchPollers(const ElementState& element, const SocketAddress& sender) {
  const ElementPollers* pollers = element.pollers.get();
  if (pollers == nullptr) return;
  const auto* at = reinterpret_cast<const char*>(pollers);
  for (size_t offset = 0; offset < sizeof(ElementPollers); offset += 64) {
    __builtin_prefetch(at + offset, 1);
  }
  // The search waits for the hashes; the record then comes in while the
  // request is served.
  const size_t kept = pollers->managers.size();
  const uint32_t tag = tagOf(sender.address(), portOf(sender));
  size_t slot = 0;
  while (slot < kept && pollers->tags[slot] != tag) ++slot;
  if (slot == kept) {
    if (kept < kMaxPollersPerElement) return;
    slot = leastRecent(*pollers);
  }
  const auto* record = reinterpret_cast<const char*>(&pollers->managers[slot]);
  __builtin_prefetch(record, 1);
  __builtin_prefetch(record + sizeof(PollerRecord) - 1, 1);
}

void clearPollers(ElementState* element) {
  element->pollers.reset();
}

}  // namespace otnsim
