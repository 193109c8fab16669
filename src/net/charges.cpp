#include "net/charges.h"

// A bucket with hysteresis: spent at 0 or below, and again of use at `chunk`. (Its level is
// compared as kept, times the clock's ticks a second: asked for every text read, it divides
// nothing, and its rate is worked out only when the clock has moved; the console's ARM926
// divides in a library call.)
static bool BucketOpen(TokenBucket& b, bool& shut, int64_t now, int64_t ratePerSecond, int share, int64_t cap,
                       int64_t chunk) {
  if (b.at == 0 || now > b.at) BucketRefill(b, now, ratePerSecond / (share > 1 ? share : 1), cap, 1000);
  if (b.level <= 0) shut = true;
  else if (b.level >= chunk * 1000) shut = false;
  return !shut;
}

bool ChargeTimeOpen(ChargeBudget& host, int64_t now) {
  return BucketOpen(host.cpu, host.cpuShut, now, kChargeCpuPerMille * 1000, 1, kChargeCpuBurstUs, kChargeCpuChunkUs);
}

void ChargeThreadTime(ChargeBudget& host, int64_t now, int64_t threadUs) {
  if (threadUs < 0) return;
  int64_t spent = host.worked && host.threadUs >= 0 && threadUs > host.threadUs ? threadUs - host.threadUs : 0;
  host.threadUs = threadUs;
  host.worked = false;
  if (spent == 0) return;
  ChargeTimeOpen(host, now);  // (refilled up to now first)
  BucketTake(host.cpu, spent, 1000);
  const int64_t floor = -(int64_t)kChargeCpuBurstUs * 1000;
  if (host.cpu.level < floor) host.cpu.level = floor;
  if (host.cpu.level <= 0) host.cpuShut = true;
}

bool ChargeMayRead(ChargeAccount& s, ChargeBudget& host, int64_t now, int sharers) {
  if (!ChargeSharing(s, now)) return true;
  bool own = BucketOpen(s.bucket, s.shut, now, kChargeBytesPerSecond, sharers, kChargeBurstBytes, kChargeChunkBytes);
  bool all = BucketOpen(host.bucket, host.shut, now, kChargeBytesPerSecond, 1, kChargeBurstBytes, kChargeChunkBytes) &&
             ChargeTimeOpen(host, now);
  if (own && !all) s.shut = true;  // (waits with the others: counted among them)
  return own && all;
}
