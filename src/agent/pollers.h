// The flight recorder's hooks on the request path, and the pollers: what
// each element has seen of the managers that ask it. Pollers are tracked
// while the recorder records (a `recorder` size above 0).
#pragma once

#include <cstdint>

#include "state/element.h"
#include "state/flight_recorder.h"
#include "state/ip_address.h"

namespace otnsim {

// An element keeps at most this many managers (address and port): a new
// one then takes the place of the one it has heard from least recently.
inline constexpr uint32_t kMaxPollersPerElement = ElementPollers::kSlots;
// The process keeps at most this many manager records over all elements: a
// new manager of an element with none to give way is then not kept, and
// its requests are counted in ElementPollers::untracked.
inline constexpr uint64_t kMaxPollers = 262'144;

// The kind of request `datagram` carries (its PDU's tag); kOther when it
// does not parse as far as the PDU.
RequestKind requestKindOf(const uint8_t* datagram, int32_t length);

// Notes a request of `kind` from `address`:`port` to `element` at `timeUs`
// (microseconds since 1970), making the element's pollers at its first.
// Call with the element's lock held.
void notePoller(ElementState* element, const IpAddress& address, uint16_t port, RequestKind kind,
                int64_t timeUs);

// Records request `request` from `sender` to `element` at recordingTimeUs()
// and notes its poller; with a `response` (nullptr: none goes) records it as
// well, `copies` times, `delayNs` later. Call while recording(), with the element's lock held.
void recordExchange(ElementState* element, const SocketAddress& sender, const uint8_t* request,
                    int32_t requestLength, const uint8_t* response, int32_t responseLength,
                    int32_t copies, int64_t delayNs);

// Asks for the lines of `element`'s pollers that notePoller will read and
// write for `sender` (the managers' hashes and times, then the record it
// finds or replaces) so that they come in while the request is served:
// another worker may have served the element last. Call with the element's
// lock held, before processRequest.
void prefetchPollers(const ElementState& element, const SocketAddress& sender);

// Forgets what `element` has seen of its managers.
void clearPollers(ElementState* element);

}  // namespace otnsim
