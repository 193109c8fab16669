#include "net/pacing.h"

// Its look from its round trip and its biggest step (kept in r.look: asked for every text a
// receiver is weighed for, where the console's ARM926 divides in a library call).
static void SetLook(PaceReceiver& r) {
  int64_t look = (int64_t)kKeepUpBytesPerSecond * r.lookMs / 1000;
  int64_t big = (int64_t)(r.bigStep > r.lastBigStep ? r.bigStep : r.lastBigStep);
  if ((int64_t)r.longStep > big) big = (int64_t)r.longStep;
  big += big / 4;
  int64_t longest = (int64_t)kKeepUpBytesPerSecond * kPaceLongestLookMs / 1000;
  if (big > longest) big = longest;
  r.look = big > look ? big : look;
}

// How far behind a receiver may fall, in its lag's unit, before it paces nobody.
static int64_t LookLag(const PaceReceiver& r) { return r.look * 1000; }

// Adds `gained` to a lag, 2 x `look` at most (one that catches up does so in a look's time
// of reading).
static void Grow(int64_t& lag, int64_t gained, int64_t look) { lag = gained > 2 * look - lag ? 2 * look : lag + gained; }

bool PaceUpdate(PaceReceiver& r, int64_t now) {
  int64_t look = LookLag(r);
  if (r.waiting && r.at != 0 && now > r.at) Grow(r.lag, (int64_t)kKeepUpBytesPerSecond * (now - r.at), look);
  if (r.at == 0 || now > r.at) r.at = now;
  bool was = r.lagging;
  if (r.lag >= look) r.lagging = true;
  else if (r.lag * 2 <= look) r.lagging = false;
  return r.lagging != was;
}

void PaceTook(PaceReceiver& r, uint64_t bytes, int64_t now) {
  if (bytes == 0) return;
  PaceUpdate(r, now);
  r.taken += bytes;
  // (A step: what a run of takes kStepGapMs apart at most took beyond what its lag would
  // have gained meanwhile: a window that opens is taken in a burst, over a few round trips
  // at most; a reader that takes all the time at its pace makes none.)
  // (A far reader's window opens over a few of its round trips, in slow start again after
  // an idle while: a run goes on across gaps of two of them.)
  int64_t gap = 2 * (int64_t)r.tripMs > kStepGapMs ? 2 * (int64_t)r.tripMs : (int64_t)kStepGapMs;
  if (r.stepAt == 0 || now - r.lastTakeAt > gap) {
    r.stepAt = now;
    r.step = 0;
  }
  r.lastTakeAt = now;
  r.step += bytes;
  uint64_t gained = (uint64_t)kKeepUpBytesPerSecond * (uint64_t)(now - r.stepAt) / 1000;
  uint64_t step = r.step > gained ? r.step - gained : 0;
  // (The biggest of this kBigStepKeepMs / 2 of the clock's and the one before.)
  int64_t half = now / (kBigStepKeepMs / 2);
  if (half != r.bigStepAt) {
    r.lastBigStep = half == r.bigStepAt + 1 ? r.bigStep : 0;
    r.bigStep = 0;
    r.bigStepAt = half;
  }
  if (step > r.bigStep) r.bigStep = step;
  // (Kept while the reader needs to read it at K: its system holds what it took, and opens
  // its window as slowly as it likes meanwhile. Worked out without a division.)
  if (r.longStep != 0 && (uint64_t)(now - r.longStepAt) * kKeepUpBytesPerSecond >= r.longStep * 1000) r.longStep = 0;
  if (step > r.longStep) {
    r.longStep = step;
    r.longStepAt = r.stepAt;
  }
  SetLook(r);
  int64_t less = (int64_t)bytes * 1000;
  r.lag = less < r.lag ? r.lag - less : 0;
  if (now - r.recentAt >= kPaceRecentMs) {
    r.before = now - r.recentAt < 2 * kPaceRecentMs ? r.recent : 0;
    r.recent = 0;
    r.recentAt = now;
  }
  r.recent += bytes;
}

void PaceWaiting(PaceReceiver& r, bool waiting, int64_t now) {
  PaceUpdate(r, now);
  r.waiting = waiting;
  if (!waiting) r.lag = 0;
}

void PaceRoundTrip(PaceReceiver& r, int ms) {
  int trip = ms < kPaceMaxRoundTripMs ? ms : kPaceMaxRoundTripMs;
  r.tripMs = trip > 0 ? trip : 0;
  r.lookMs = trip * kPaceRoundTrips > kPaceLookMs ? trip * kPaceRoundTrips : kPaceLookMs;
  SetLook(r);
}

uint64_t PaceTookLately(const PaceReceiver& r, int64_t now) {
  if (now - r.recentAt >= 2 * kPaceRecentMs) return 0;
  return now - r.recentAt >= kPaceRecentMs ? r.recent : r.recent + r.before;
}

bool PacePays(TokenBucket& pace, int64_t bytes, int64_t now) {
  if (pace.at == 0 || now > pace.at) BucketLevel(pace, now, kKeepUpBytesPerSecond, kPaceBurstBytes, 1000);
  if (pace.level < bytes * 1000) return false;
  BucketTake(pace, bytes, 1000);
  return true;
}

int64_t WaitBudgetLeft(WaitBudget& b, int64_t nowUs) {
  int64_t left = BucketLevel(b.bucket, nowUs, kWaitRefillUsPerSecond, kWaitBurstUs, 1000000);
  return left > 0 ? left : 0;
}

void WaitBudgetSpend(WaitBudget& b, int64_t us, int64_t nowUs) {
  BucketLevel(b.bucket, nowUs, kWaitRefillUsPerSecond, kWaitBurstUs, 1000000);
  BucketTake(b.bucket, us, 1000000);
}
