#include "net/hold_rules.h"

// Whether its last empty was a drain (all that waited taken, a span's worth or more).
static bool DrainedLast(const HoldReceiver& r) { return r.drainedAt != 0 && r.drainedAt == r.emptiedAt; }

// Whether `bytes` taken over `ms` come to the keep-up rate.
static bool AtKeepUpRate(uint64_t bytes, int64_t ms) { return bytes * 1000 >= (uint64_t)kKeepUpBytesPerSecond * (uint64_t)ms; }

// How long a reader whose steps come `stepMs` apart is given to show its next: twice that,
// its span at least and kDrainedKeepsUpMs at most.
static int64_t NextStepWithin(int64_t stepMs, int span) {
  int64_t wait = 2 * stepMs < kDrainedKeepsUpMs ? 2 * stepMs : (int64_t)kDrainedKeepsUpMs;
  return wait > span ? wait : span;
}

void HoldTook(HoldReceiver& r, uint64_t bytes, int64_t now) {
  if (bytes == 0) return;
  r.taken += bytes;
  // (The first take of a backlog fills its system's buffer; not so a step of its own after a
  // drain lately, where the drain came past its buffer's filling: its window shut in that
  // backlog and it read all after, so it takes what it reads. A take in the drain's step is
  // that step's; a drain by its window's growth is none.)
  bool stepAfterDrain = DrainedLast(r) && r.drainedAt - r.refusedAt > kFillSettleMs &&
                        now - r.drainedAt <= kDrainedKeepsUpMs && now - r.stepAt > kHoldMarkMs;
  if (r.buffered && r.taken - bytes == r.takenAtEmpty && !stepAfterDrain) r.filling = true;
  // (Takes within a pass's time of a step's first are that step: its window opened once.)
  if (now - r.stepAt > kHoldMarkMs) {
    r.prevTakeAt = r.stepAt;
    r.stepAt = now;
    r.prevStepBytes = r.stepBytes;
    r.stepBytes = 0;
  }
  r.stepBytes += bytes;
  r.lastTakeAt = now;
  if (r.newest < 0 || now - r.marks[r.newest].from >= r.markMs) {
    r.newest = (r.newest + 1) % kHoldMarks;
    if (r.used < kHoldMarks) r.used++;
    r.marks[r.newest].from = now;
  }
  r.marks[r.newest].at = now;
  r.marks[r.newest].taken = r.taken;
}

void HoldEmptied(HoldReceiver& r, int64_t now) {
  // (Took all that waited, at least what the keep-up rate takes in kHoldMs, and not its
  // system's buffer filling: a reader whose steps come a little apart keeps up meanwhile.)
  // (An empty within a pass of a drain goes on with it: what came meanwhile was taken too.)
  bool drained = !r.filling && AtKeepUpRate(r.taken - r.takenAtEmpty, kHoldMs);
  if (drained || (DrainedLast(r) && now - r.drainedAt <= kHoldMarkMs)) {
    r.drainedAt = now;
    r.drainedBytes = r.stepBytes;
  }
  // (A take that emptied it now: the step from the take before, where what it took in it
  // came to half the keep-up rate at least; a slow reader's small queue is no step.)
  if (!r.filling && r.lastTakeAt == now && r.taken > r.takenAtEmpty && r.prevTakeAt != 0) {
    int64_t step = now - r.prevTakeAt;
    if (AtKeepUpRate(2 * (r.taken - r.takenAtEmpty), step))
      r.stepMs = step < kHoldMaxStepMs ? (int)step : kHoldMaxStepMs;
  }
  r.takenAtEmpty = r.taken;
  r.emptiedAt = now;
}

void HoldBlocked(HoldReceiver& r, int64_t now) {
  if (r.filling) {
    r.filling = false;
    r.refusedAt = now;
  } else if (!r.buffered || r.taken == r.takenAtFill || now - r.refusedAt > kFillSettleMs || DrainedLast(r)) {
    return;  // (what it took since was read; so too all after a drain: it reads)
  }
  r.filledAt = now;
  r.takenAtFill = r.taken;
}

void HoldRoundTrip(HoldReceiver& r, int ms) {
  int trip = ms < kHoldMaxRoundTripMs ? ms : kHoldMaxRoundTripMs;
  int span = trip * kHoldRoundTrips > kHoldMs ? trip * kHoldRoundTrips : kHoldMs;
  r.spanMs = span;
  int look = span > kKeepUpLookMs ? span : kKeepUpLookMs;
  int mark = (look + kHoldMarks - 5) / (kHoldMarks - 4);
  r.markMs = mark > kHoldMarkMs ? mark : kHoldMarkMs;
}

uint64_t HoldTakenSince(const HoldReceiver& r, int64_t since) {
  // What was taken by `since`: the newest mark whose last take was no later (a mark that
  // began before `since` and ended after counts as taken after it: the rate errs high by a
  // mark's takes at most). With none so old, nothing was taken before the first mark, or,
  // the marks all in use, what the oldest counts was taken before.
  uint64_t before = r.used == kHoldMarks ? r.marks[(r.newest + 1) % kHoldMarks].taken : 0;
  for (int k = 0; k < r.used; k++) {
    const HoldMark& m = r.marks[(r.newest - k + kHoldMarks) % kHoldMarks];
    if (m.at <= since) {
      before = m.taken;
      break;
    }
  }
  return r.taken - before;
}

int HoldSpan(const HoldReceiver& r) {
  int step = r.stepMs + r.stepMs / 4;
  return step > r.spanMs ? step : r.spanMs;
}

bool HoldKeepsUp(const HoldReceiver& r, int64_t now) {
  int span = HoldSpan(r);
  if (r.emptiedAt >= now - span) return true;
  // (A reader that took all that waited, a span's worth or more, keeps up twice its step: a
  // step of its window may come a little later than its span. Or twice as long as its
  // drain's step was worth at the pace of its step before, where longer, that one a span's
  // worth or more: a window that opened by two of its reads at once opens next after two.)
  if (r.drainedAt != 0) {
    uint64_t gap = (uint64_t)(now - r.drainedAt);
    if (gap <= (uint64_t)NextStepWithin(r.stepMs, span)) return true;
    if (gap <= kDrainedKeepsUpMs && AtKeepUpRate(r.prevStepBytes, kHoldMs) &&
        gap * r.prevStepBytes <= 2 * (uint64_t)r.stepMs * r.drainedBytes)
      return true;
  }
  if (r.filling) return true;  // (its system takes all it is given)
  // (Its first step since its buffer filled, a span's worth or more: its next may come twice
  // as long after as that one did.)
  uint64_t sinceFill = r.taken - r.takenAtFill;
  if (r.filledAt != 0 && AtKeepUpRate(sinceFill, kHoldMs) && r.prevTakeAt <= r.filledAt &&
      now - r.stepAt <= NextStepWithin(r.stepAt - r.filledAt, span))
    return true;
  // (Over the look, or since bytes began to wait for it, its span at least: a reader that
  // had nothing to take took nothing; or, where later, since its system's buffer filled.)
  int64_t since = now - (span > kKeepUpLookMs ? span : kKeepUpLookMs);
  if (r.emptiedAt > since) since = r.emptiedAt;
  uint64_t taken;
  if (r.filledAt >= since) {
    since = r.filledAt;
    taken = r.taken - r.takenAtFill;
  } else {
    if (now - since < span) since = now - span;
    taken = HoldTakenSince(r, since);
  }
  // (Since a drain, up to its last take while the gap after is within its span: a reader
  // whose window opens in steps is judged on its steps, not on the gap it is in.)
  int64_t end = now;
  bool fromDrain = DrainedLast(r) && since >= r.drainedAt && since - r.drainedAt <= kHoldMarkMs;
  if (fromDrain && r.lastTakeAt > since && now - r.lastTakeAt <= span) end = r.lastTakeAt;
  int64_t look = end - since > span ? end - since : span;
  return AtKeepUpRate(taken, look);
}

// A bucket with hysteresis: spent at 0 or below, and again of use at kDropChunkBytes. (Its
// level is compared as kept, times the clock's ticks a second: asked for every text read,
// it divides nothing, and its rate is worked out only when the clock has moved; the
// console's ARM926 divides in a library call.)
static bool BucketOpen(TokenBucket& b, bool& paced, int64_t now, int64_t ratePerSecond, int share) {
  if (b.at == 0 || now > b.at) BucketLevel(b, now, ratePerSecond / (share > 1 ? share : 1), kDropBurstBytes, 1000);
  if (b.level <= 0) paced = true;
  else if (b.level >= (int64_t)kDropChunkBytes * 1000) paced = false;
  return !paced;
}

bool HoldMayRead(HoldSender& s, DropBudget& host, int64_t now, int droppers) {
  if (!HoldDropping(s, now)) return true;
  bool own = BucketOpen(s.drop, s.paced, now, kDropBytesPerSecond, droppers);
  bool all = BucketOpen(host.bucket, host.paced, now, kDropBytesPerSecond, 1);
  if (own && !all) s.paced = true;  // (waits with the others: counted among them)
  return own && all;
}

int64_t HoldSenderHeld(HoldSender& s, int64_t now) {
  if (s.heldSince == 0) s.heldSince = now;
  return now - s.heldSince;
}

bool HoldLagsNow(const HoldReceiver& r, int64_t heldMs, int64_t now) {
  // (Its span runs from its buffer's last filling where that went on after the clock
  // started, kFillSettleMs more at most.)
  int span = HoldSpan(r);
  if (r.lagging || heldMs <= span || (now - r.filledAt <= span && heldMs <= span + kFillSettleMs)) return false;
  return !HoldKeepsUp(r, now);
}

bool HoldJudge(HoldReceiver& r, int64_t heldMs, int64_t now) {
  if (!HoldLagsNow(r, heldMs, now)) return false;
  r.lagging = true;
  r.lagSince = now;
  return true;
}

bool HoldCaughtUp(HoldReceiver& r, size_t waiting, size_t limit, int64_t now) {
  if (!r.lagging) return false;
  bool drained = waiting * 2 <= limit && now - r.droppedAt >= kLagEndsAfterMs;
  // (Over the last kLagEndsAfterMs, or since it began to lag, half of that at least: one
  // step of a slow reader's window is no rate.)
  int64_t since = now - kLagEndsAfterMs > r.lagSince ? now - kLagEndsAfterMs : r.lagSince;
  bool fast = now - since >= kLagEndsAfterMs / 2 && AtKeepUpRate(HoldTakenSince(r, since), now - since);
  if (!drained && !fast) return false;
  r.lagging = false;
  return true;
}

int64_t BucketLevel(TokenBucket& b, int64_t now, int64_t rate, int64_t cap, int64_t perSecond) {
  if (b.at != 0 && now > b.at) {
    // (Ten seconds fill any bucket here; longer gaps would only overflow.)
    int64_t since = now - b.at < 10 * perSecond ? now - b.at : 10 * perSecond;
    int64_t gained = since * rate, full = cap * perSecond;
    b.level = gained > full - b.level ? full : b.level + gained;
  }
  if (b.at == 0 || now > b.at) b.at = now;
  return b.level / perSecond;
}

int64_t WaitBudgetLeft(WaitBudget& b, int64_t nowUs) {
  int64_t left = BucketLevel(b.bucket, nowUs, kWaitRefillUsPerSecond, kWaitBurstUs, 1000000);
  return left > 0 ? left : 0;
}

void WaitBudgetSpend(WaitBudget& b, int64_t us, int64_t nowUs) {
  BucketLevel(b.bucket, nowUs, kWaitRefillUsPerSecond, kWaitBurstUs, 1000000);
  BucketTake(b.bucket, us, 1000000);
}
