// A token bucket, the counter under the host's pacing and charging (pacing.h, charges.h).
#pragma once
#include <cstdint>

// A token bucket on a clock of `perSecond` ticks a second: it holds `cap` at most and fills
// at `rate` a second. Its level is kept times perSecond, so that refills tick by tick are
// exact.
struct TokenBucket {
  int64_t level;   // what it holds, times perSecond
  int64_t at = 0;  // the tick it was last refilled at (0: never)
};
// A full bucket.
inline TokenBucket FullBucket(int64_t cap, int64_t perSecond) { return TokenBucket{cap * perSecond}; }
// Refills the bucket up to `now`.
void BucketRefill(TokenBucket& b, int64_t now, int64_t rate, int64_t cap, int64_t perSecond);
// Refills the bucket up to `now`; what it holds (below 0 once more was taken than it held).
inline int64_t BucketLevel(TokenBucket& b, int64_t now, int64_t rate, int64_t cap, int64_t perSecond) {
  BucketRefill(b, now, rate, cap, perSecond);
  return b.level / perSecond;
}
inline void BucketTake(TokenBucket& b, int64_t amount, int64_t perSecond) { b.level -= amount * perSecond; }
