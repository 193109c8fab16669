#include "net/charges.h"

// A bucket with hysteresis: spent at 0 or below, and again of use at kChargeChunkBytes. (Its
// level is compared as kept, times the clock's ticks a second: asked for every text read,
// it divides nothing, and its rate is worked out only when the clock has moved; the
// console's ARM926 divides in a library call.)
static bool BucketOpen(TokenBucket& b, bool& shut, int64_t now, int64_t ratePerSecond, int share) {
  if (b.at == 0 || now > b.at) BucketLevel(b, now, ratePerSecond / (share > 1 ? share : 1), kChargeBurstBytes, 1000);
  if (b.level <= 0) shut = true;
  else if (b.level >= (int64_t)kChargeChunkBytes * 1000) shut = false;
  return !shut;
}

bool ChargeMayRead(ChargeAccount& s, ChargeBudget& host, int64_t now, int sharers) {
  if (!ChargeSharing(s, now)) return true;
  bool own = BucketOpen(s.bucket, s.shut, now, kChargeBytesPerSecond, sharers);
  bool all = BucketOpen(host.bucket, host.shut, now, kChargeBytesPerSecond, 1);
  if (own && !all) s.shut = true;  // (waits with the others: counted among them)
  return own && all;
}
