// What the whole process has done, for the metrics: datagrams, requests by
// PDU type, responses sent by error-status, answers a muted element made and
// did not send, drops by cause, notification datagrams and the time the
// pipeline takes per request answered.
//
// Counting costs a few plain stores: every thread counts into a block of its
// own (made at its first count and kept for the life of the process), whose
// counters only that thread writes, and a reader sums the blocks.
#pragma once

#include <cstdint>

namespace otnsim {

// The PDU types counted apart; any other is kOther.
enum class RequestKind : uint8_t { kGet, kGetNext, kGetBulk, kSet, kOther };
inline constexpr int kRequestKinds = 5;

// Why a datagram got no response.
enum class DropCause : uint8_t {
  kBadVersion,      // an SNMP version other than 1 and 2c
  kParseError,      // not a message the decoder accepts
  kBadCommunity,    // no row carries the community
  kSenderRefused,   // the row's address filter refused the sender
  kUnservedPdu,     // a PDU type the agent does not answer
  kResponseTooBig,  // not even a bare tooBig response could be encoded
};
inline constexpr int kDropCauses = 6;

// Error-status values 0 to 18 (RFC 3416) are counted apart, others together.
inline constexpr int kCountedStatuses = 20;

// Upper bounds of the latency histogram's buckets, in nanoseconds; a last
// bucket takes everything above.
inline constexpr int64_t kLatencyBoundsNs[] = {
    1'000,   2'500,   5'000,     10'000,    25'000,     50'000,      100'000,
    250'000, 500'000, 1'000'000, 2'500'000, 10'000'000, 100'000'000, 1'000'000'000,
};
inline constexpr int kLatencyBuckets = sizeof kLatencyBoundsNs / sizeof kLatencyBoundsNs[0] + 1;

void countDatagram();
void countRequest(RequestKind kind);
// A response made to be sent (not one a muted element keeps to itself).
void countResponse(int32_t errorStatus);
// An answer made and then kept back by the element's mute fault.
void countMutedAnswer();
void countDrop(DropCause cause);
// One request that took `nanoseconds` (negative counts as 0).
void countLatency(int64_t nanoseconds);
void countNotificationSent();
void countNotificationDropped();

// The sums over every thread's block. Each counter only grows (a reader may
// see one block a count later than another, never a count undone).
struct ProcessStats {
  uint64_t datagrams = 0;
  uint64_t requests[kRequestKinds] = {};
  uint64_t responses[kCountedStatuses] = {};  // the last slot: any other status
  uint64_t mutedAnswers = 0;
  uint64_t drops[kDropCauses] = {};
  uint64_t latencyBuckets[kLatencyBuckets] = {};  // not cumulative
  uint64_t latencyCount = 0;
  uint64_t latencySumNs = 0;
  uint64_t notificationsSent = 0;
  uint64_t notificationsDropped = 0;
};
ProcessStats processStats();

}  // namespace otnsim
