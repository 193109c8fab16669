#include "net/hold_rules.h"

void HoldTook(HoldReceiver& r, uint64_t bytes, int64_t now) {
  if (bytes == 0) return;
  r.taken += bytes;
  if (r.newest < 0 || now - r.marks[r.newest].from >= kHoldMarkMs) {
    r.newest = (r.newest + 1) % kHoldMarks;
    if (r.used < kHoldMarks) r.used++;
    r.marks[r.newest].from = now;
  }
  r.marks[r.newest].at = now;
  r.marks[r.newest].taken = r.taken;
}

uint64_t HoldTakenSince(const HoldReceiver& r, int64_t since) {
  // What was taken by `since`: the newest mark whose last take was no later. (A mark that
  // began before `since` and ended after counts as taken after it: the rate errs high by
  // a mark's takes at most.)
  // None so old: nothing was taken before the first mark, or (the marks all in use)
  // what the oldest counts was taken before.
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

bool HoldKeepsUp(const HoldReceiver& r, int64_t now) {
  int64_t since = now - kHoldMs;
  if (r.emptiedAt >= since) return true;
  return HoldTakenSince(r, since) * 1000 >= (uint64_t)kKeepUpBytesPerSecond * kHoldMs;
}

bool HoldMayRead(HoldSender& s, int64_t now, int droppers) {
  if (s.dropBytes < kDropBurstBytes && now > s.dropAt) {
    int64_t since = now - s.dropAt < 1000 ? now - s.dropAt : 1000;
    s.dropBytes += since * kDropBytesPerSecond / 1000 / (droppers > 1 ? droppers : 1);
    if (s.dropBytes > kDropBurstBytes) s.dropBytes = kDropBurstBytes;
  }
  if (now > s.dropAt) s.dropAt = now;
  if (s.dropBytes <= 0) s.paced = true;
  else if (s.dropBytes >= kDropChunkBytes) s.paced = false;
  return !s.paced;
}

bool HoldSenderHeld(HoldSender& s, int64_t now) {
  if (s.heldSince == 0) s.heldSince = now;
  return now - s.heldSince > kHoldMs;
}

bool HoldJudge(HoldReceiver& r, int64_t now) {
  if (r.lagging || HoldKeepsUp(r, now)) return false;
  r.lagging = true;
  return true;
}

bool HoldCaughtUp(HoldReceiver& r, size_t waiting, size_t limit, int64_t now) {
  if (!r.lagging || waiting * 2 > limit || now - r.droppedAt < kLagEndsAfterMs) return false;
  r.lagging = false;
  return true;
}

int64_t WaitBudgetLeft(WaitBudget& b, int64_t nowUs) {
  const int64_t full = (int64_t)kWaitBurstUs * 1000000;
  if (b.atUs != 0 && nowUs > b.atUs) {
    int64_t since = nowUs - b.atUs < 10000000 ? nowUs - b.atUs : 10000000;  // (a full refill takes under 1 s)
    int64_t gained = since * kWaitRefillUsPerSecond;
    b.level = gained > full - b.level ? full : b.level + gained;
  }
  if (b.atUs == 0 || nowUs > b.atUs) b.atUs = nowUs;
  return b.level > 0 ? b.level / 1000000 : 0;
}

void WaitBudgetSpend(WaitBudget& b, int64_t us, int64_t nowUs) {
  WaitBudgetLeft(b, nowUs);
  b.level -= us * 1000000;
}
