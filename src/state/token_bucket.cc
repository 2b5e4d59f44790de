#include "state/token_bucket.h"

namespace otnsim {

TokenBucket::TokenBucket(uint32_t rate, uint32_t burst)
    : rate_(rate), burst_(burst), credit_(uint64_t{burst} * kNanoTokens) {}

void TokenBucket::refill(int64_t nowNs) {
  if (!started_) {
    started_ = true;
    lastNs_ = nowNs;
    return;
  }
  if (nowNs <= lastNs_) return;
  const uint64_t elapsed = static_cast<uint64_t>(nowNs) - static_cast<uint64_t>(lastNs_);
  lastNs_ = nowNs;
  // burst * 10^9 < 2^63, and the product is formed only when it stays below
  // what is missing, so nothing overflows however long the pause.
  const uint64_t missing = uint64_t{burst_} * kNanoTokens - credit_;
  if (elapsed > missing / rate_) {
    credit_ += missing;
  } else {
    credit_ += elapsed * rate_;
  }
}

bool TokenBucket::take(int64_t nowNs, uint32_t count) {
  if (unlimited()) return true;
  refill(nowNs);
  const uint64_t wanted = uint64_t{count} * kNanoTokens;
  if (wanted > credit_) return false;
  credit_ -= wanted;
  return true;
}

uint32_t TokenBucket::available(int64_t nowNs) {
  if (unlimited()) return UINT32_MAX;
  refill(nowNs);
  return static_cast<uint32_t>(credit_ / kNanoTokens);
}

int64_t TokenBucket::waitFor(int64_t nowNs, uint32_t count) {
  if (unlimited()) return 0;
  if (count > burst_) return INT64_MAX;
  refill(nowNs);
  const uint64_t wanted = uint64_t{count} * kNanoTokens;
  if (wanted <= credit_) return 0;
  // Round up: after that many nanoseconds the tokens are there.
  return static_cast<int64_t>((wanted - credit_ + rate_ - 1) / rate_);
}

}  // namespace otnsim
