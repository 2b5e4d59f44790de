/*
 * Applies an element's configured faults to its SNMP traffic: a message may be dropped, answered
 * with an error, given a wrong request id or names that stop increasing, or have its answer cut,
 * doubled or delayed. Apart from faultDraw, which needs a real one, the functions take a null
 * ElementFaults as no fault. Dropping and jitter draw from the same random state in ElementFaults,
 * so the order of the calls decides which draw each one gets.
 */
#include "agent/fault_hooks.h"

#include <algorithm>
#include <vector>

#include "engine/registry.h"

namespace otnsim {
namespace {

// A type outside these four gives 0, which matches no mask, so answerWithFaultError leaves such a
// request alone.
uint8_t faultBitOf(uint32_t type) {
  switch (type) {
    case pduType::kGetRequest:
      return kFaultOnGet;
    case pduType::kGetNextRequest:
      return kFaultOnGetNext;
    case pduType::kGetBulkRequest:
      return kFaultOnGetBulk;
    case pduType::kSetRequest:
      return kFaultOnSet;
    default:
      return 0;
  }
}

}  // namespace

// Depends on nothing but the pair, so the same seed and number give the same draws in another run.
// The result can be 0, as for the pair 0 and 0; faultDraw copes with that.
uint64_t faultRandomSeed(uint64_t faultSeed, uint32_t number) {
  // splitmix64 of the pair, so that neighbouring elements draw apart.
  uint64_t z = faultSeed * 0x9E3779B97F4A7C15ULL + number;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

uint32_t faultDraw(ElementFaults* faults) {
  // xorshift64*; a zero state would stay zero.
  uint64_t x = faults->random != 0 ? faults->random : 0x853C49E6748FEA9BULL;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  // The state is kept before the multiplication, which shapes only the result; the upper half is
  // returned because its bits are the better mixed.
  faults->random = x;
  return static_cast<uint32_t>((x * 0x2545F4914F6CDD1DULL) >> 32);
}

bool dropByFault(ElementFaults* faults) {
  // Returns before drawing when no drops are set, so it takes nothing from the sequence that
  // jitter uses.
  if (faults == nullptr || faults->dropPercent == 0) return false;
  // The remainder runs from 0 to 99: at 25 percent, 0 to 24 drop and 25 to 99 pass, and at 100
  // every message drops.
  if (faultDraw(faults) % 100 >= faults->dropPercent) return false;
  ++faults->dropped;
  return true;
}

bool answerWithFaultError(const ElementFaults* faults, const Pdu& request, Pdu* answer) {
  if (faults == nullptr || faults->errorStatus == 0) return false;
  if ((faults->errorOn & faultBitOf(request.type)) == 0) return false;
  // The copy brings the request's id and bindings into the answer. It has to come first, as the
  // fields set below would otherwise be overwritten; in a GetBulk request the two error fields
  // hold its repetition counts.
  copyPdu(request, answer);
  answer->type = pduType::kResponse;
  answer->errorStatus = faults->errorStatus;
  answer->errorIndex = faults->errorIndex;
  return true;
}

void misshapeAnswer(const ElementFaults* faults, const Pdu& request, Pdu* answer) {
  if (faults == nullptr) return;
  // Added as unsigned, so the largest id wraps to the smallest instead of overflowing a signed
  // integer.
  if (faults->wrongRequestId)
    answer->requestId = static_cast<int32_t>(static_cast<uint32_t>(request.requestId) + 1);
  const Oid& limit = faults->nonIncreasing;
  if (limit.count == 0) return;
  // Only these two requests walk forward through names, so only their answers can break the
  // increasing order.
  if (request.type != pduType::kGetNextRequest && request.type != pduType::kGetBulkRequest) return;
  // The names asked for, in the order the answer's columns repeat them.
  std::vector<const VarBind*> asked;
  for (const VarBind* b = request.bindings.get(); b != nullptr; b = b->next.get())
    asked.push_back(b);
  if (asked.empty()) return;
  // A GetBulk request carries its non-repeaters in the errorStatus field. The clamp takes a
  // negative count as 0 and one beyond the names asked for as all of them; in a GetNext every name
  // counts as a non-repeater.
  const size_t nonRepeaters = request.type == pduType::kGetBulkRequest
                                  ? static_cast<size_t>(std::clamp<int32_t>(
                                        request.errorStatus, 0, static_cast<int32_t>(asked.size())))
                                  : asked.size();
  const size_t repeaters = asked.size() - nonRepeaters;
  // A binding whose name has reached the limit answers the name before it in
  // its column (the name asked for, at the first repetition) again.
  std::vector<BindingName> previous(asked.size());
  std::vector<int32_t> previousLength(asked.size());
  for (size_t i = 0; i < asked.size(); ++i) {
    previous[i] = asked[i]->name;
    previousLength[i] = asked[i]->nameLength;
  }
  size_t position = 0;
  for (VarBind* b = answer->bindings.get(); b != nullptr; b = b->next.get(), ++position) {
    // With three names asked for and one non-repeater, answer positions 0 to 4 belong to columns
    // 0, 1, 2, 1, 2. The minimum keeps the index in range if the answer has more bindings than
    // were asked for.
    const size_t column = position < nonRepeaters || repeaters == 0
                              ? std::min(position, asked.size() - 1)
                              : nonRepeaters + (position - nonRepeaters) % repeaters;
    if (compareOid(b->name.get(), b->nameLength, limit.subIds, limit.count) >= 0) {
      b->name = previous[column];
      b->nameLength = previousLength[column];
    }
    // Records the name as answered, after any replacement, so a column that has reached the limit
    // repeats the same name in later repetitions too.
    previous[column] = b->name;
    previousLength[column] = b->nameLength;
  }
}

ResponsePlan planResponse(ElementFaults* faults, int32_t* length) {
  ResponsePlan plan;
  if (faults == nullptr) return plan;
  // Only ever shortens: 0 turns the cut off, and an answer already within the limit keeps its
  // length.
  if (faults->truncateBytes != 0 && *length > static_cast<int32_t>(faults->truncateBytes)) {
    *length = static_cast<int32_t>(faults->truncateBytes);
  }
  if (faults->duplicate) plan.copies = 2;
  if (faults->delayMs != 0 || faults->jitterMs != 0) {
    int64_t delayMs = faults->delayMs;
    if (faults->jitterMs != 0) {
      // A jitter of 20 gives a span of 41, so the draw adds -20 to 20, and a delay of 50 ms
      // becomes 30 to 70.
      const int64_t span = 2 * int64_t{faults->jitterMs} + 1;
      delayMs += static_cast<int64_t>(faultDraw(faults) % span) - faults->jitterMs;
    }
    // Jitter larger than the delay can make the sum negative, as 10 - 20 does; it then counts as
    // no delay.
    plan.delayNs = std::max<int64_t>(delayMs, 0) * 1'000'000;
  }
  return plan;
}

}  // namespace otnsim
