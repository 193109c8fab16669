#include "net/pacing.h"

// Nothing waits for the receiver and what its system took ahead is read out at the rate:
// its lag is 0, and its next first window no credit.
static void Idle(PaceReceiver& r) {
  r.lag = 0;
  r.first = 0;
  r.ahead = 0;
}

// Nothing waits for it: it is not behind (what it took of its first window no longer counts),
// and once its credit is spent it starts again from nothing.
static void NotBehind(PaceReceiver& r) {
  if (r.lag >= 0) Idle(r);
  else if (r.lag + r.first > 0) r.first = -r.lag;
}

bool PaceUpdate(PaceReceiver& r, int64_t now) {
  int64_t look = r.look * 1000;
  if (r.at != 0 && now > r.at) {
    // (At most twice its look while something waits: one that catches up does so in a
    // look's time of reading.)
    int64_t gained = (int64_t)kTakesBytesPerSecond * (now - r.at), most = r.waiting ? 2 * look - r.first : 0;
    r.lag = gained > most - r.lag ? most : r.lag + gained;
    if (!r.waiting) NotBehind(r);  // (spending its credit)
  }
  if (r.at == 0 || now > r.at) r.at = now;
  bool was = r.lagging;
  int64_t lag = r.lag + r.first;
  if (r.waiting && lag >= look) r.lagging = true;
  else if (!r.waiting || lag * 2 <= look) r.lagging = false;
  return r.lagging != was;
}

void PaceTook(PaceReceiver& r, uint64_t bytes, int64_t now) {
  if (bytes == 0) return;
  PaceUpdate(r, now);
  r.lag -= (int64_t)bytes * 1000;
  if (r.lag < -r.first) {  // (ahead: its first window, then credit)
    const int64_t first = (int64_t)kPaceFirstWindowBytes * 1000, most = (int64_t)kPaceCreditBytes * 1000;
    r.first = -r.lag < first ? -r.lag : first;
    if (r.lag + r.first < -most) r.lag = -most - r.first;
    int64_t credit = -(r.lag + r.first) / 1000;
    if (credit > r.ahead) r.ahead = credit;
  }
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
  if (!waiting) NotBehind(r);
}

void PaceRoundTrip(PaceReceiver& r, int ms) {
  int64_t trip = ms < kPaceMaxRoundTripMs ? (ms > 0 ? ms : 0) : (int64_t)kPaceMaxRoundTripMs;
  int64_t far = (int64_t)kKeepUpBytesPerSecond * kPaceRoundTrips * trip / 1000;
  r.look = far > (int64_t)kPaceLookBytes ? far : (int64_t)kPaceLookBytes;
}

int64_t PaceRoomPastShare(const PaceReceiver& r) {
  const int64_t most = (int64_t)kKeepUpBytesPerSecond * kPaceLongestLookMs / 1000;
  return r.look + r.ahead < most ? r.look + r.ahead : most;
}

// Brings the receiver's spans of senders paced and held up to now.
static void SendersNow(PaceReceiver& r, int64_t now) {
  if (now >= r.sendersAt && now - r.sendersAt < kPaceSendersMs) return;  // (no division a text)
  int64_t span = now - now % kPaceSendersMs;
  bool next = span == r.sendersAt + kPaceSendersMs;
  r.senders = 0;
  for (int i = 0; i < kPaceSenderPlaces / 32; i++) {
    r.pacedBefore[i] = next ? r.pacedNow[i] : 0;
    r.heldBefore[i] = next ? r.heldNow[i] : 0;
    r.pacedNow[i] = r.heldNow[i] = 0;
    r.spareWanted[i] &= r.heldBefore[i];  // (one not held a span is owed no turn)
    r.spareAsked[i] &= r.heldBefore[i];
    r.senders += __builtin_popcount(r.pacedBefore[i]);
  }
  r.sendersAt = span;
}

static_assert((kPaceSenderPlaces & (kPaceSenderPlaces - 1)) == 0, "places are counted in words of 32 bits");

// A place's word in the bitsets, and its bit there.
static int PlaceWord(int place, uint32_t* bit) {
  *bit = 1u << (place & 31);
  return (place >> 5) % (kPaceSenderPlaces / 32);
}

// Whether any place is set in the bitset, or in either of two.
static bool AnyPlace(const uint32_t* a, const uint32_t* b = nullptr) {
  uint32_t any = 0;
  for (int i = 0; i < kPaceSenderPlaces / 32; i++) any |= a[i] | (b ? b[i] : 0);
  return any != 0;
}

// What the place took of the spare, counted on from the turn's start (what it did not take
// of past turns is gone).
static uint32_t& SpareTaken(PaceReceiver& r, int place) {
  uint32_t& taken = r.spareTaken[place & (kPaceSenderPlaces - 1)];
  if ((int32_t)(taken - r.turn) < 0) taken = r.turn;
  return taken;
}

int PaceSharers(PaceReceiver& r, int place, int64_t now) {
  SendersNow(r, now);
  uint32_t bit;
  int word = PlaceWord(place, &bit);
  SpareTaken(r, place);  // (kept within reach of the turn)
  if (r.pacedNow[word] & bit) return r.senders;
  if (!(r.pacedBefore[word] & bit)) r.senders++;
  r.pacedNow[word] |= bit;
  return r.senders;
}

void PaceHeld(PaceReceiver& r, int place, int64_t now) {
  PaceSharers(r, place, now);
  uint32_t bit;
  int word = PlaceWord(place, &bit);
  if (r.heldNow[word] & bit) return;
  if (!AnyPlace(r.heldNow, r.heldBefore)) r.spare = TokenBucket{0, now};  // (its first held sender: nothing was left over yet)
  r.heldNow[word] |= bit;
}

void PaceSpareTake(PaceReceiver& r, int place, int64_t bytes, int64_t now, bool spare) {
  SendersNow(r, now);
  uint32_t bit;
  int word = PlaceWord(place, &bit);
  if (AnyPlace(r.heldNow, r.heldBefore)) {
    // (What buckets paid past the rate is owed a turn at most: more would keep the held ones
    // under their parts long after the others stop.)
    const int64_t owed = -(int64_t)kPaceSpareTurnBytes * 1000;
    BucketTake(r.spare, bytes, 1000);
    if (r.spare.level < owed) r.spare.level = owed;
  }
  if (!spare) return;
  uint32_t& taken = SpareTaken(r, place);
  taken += (uint32_t)bytes;
  if ((int32_t)(taken - r.turn) >= kPaceSpareTurnBytes) r.spareWanted[word] &= ~bit;
}

uint64_t PaceTookLately(const PaceReceiver& r, int64_t now) {
  if (now - r.recentAt >= 2 * kPaceRecentMs) return 0;
  return now - r.recentAt >= kPaceRecentMs ? r.recent : r.recent + r.before;
}

bool PacePays(TokenBucket& pace, int64_t bytes, int64_t now, int sharers) {
  int64_t rate = kKeepUpBytesPerSecond, cap = kPaceBurstBytes;
  if (sharers > 1) {  // (in 32 bits: the console has no divide instruction)
    rate = (int32_t)kKeepUpBytesPerSecond / sharers;
    cap = (int32_t)kPaceBurstBytes / sharers;
  }
  if (cap < bytes) cap = bytes;  // (one text at least)
  if (pace.at == 0 || now > pace.at) BucketRefill(pace, now, rate, cap, 1000);
  if (pace.level > cap * 1000) pace.level = cap * 1000;
  if (pace.level < bytes * 1000) return false;
  BucketTake(pace, bytes, 1000);
  return true;
}

bool PaceSpareHolds(PaceReceiver& r, int place, int64_t bytes, int64_t now) {
  if (r.spare.at == 0 || now > r.spare.at) BucketRefill(r.spare, now, kKeepUpBytesPerSecond, kPaceBurstBytes, 1000);
  uint32_t bit;
  int word = PlaceWord(place, &bit);
  if ((int32_t)(SpareTaken(r, place) - r.turn) >= kPaceSpareTurnBytes) {
    // (It had its part of the turn: the next begins once none that asked in this turn or the
    // last is short of its part, or once those left the spare to fill up to a part. Those
    // that asked in this one are owed their part of the next.)
    if (AnyPlace(r.spareWanted) && r.spare.level < (int64_t)kPaceSpareTurnBytes * 1000) return false;
    r.turn += kPaceSpareTurnBytes;
    for (int i = 0; i < kPaceSenderPlaces / 32; i++) {
      r.spareWanted[i] = r.spareAsked[i];
      r.spareAsked[i] = 0;
    }
    r.spareWanted[word] &= ~bit;
  }
  r.spareAsked[word] |= bit;
  if (r.spare.level >= bytes * 1000) return true;
  r.spareWanted[word] |= bit;
  return false;
}

int64_t WaitBudgetLeft(WaitBudget& b, int64_t nowUs) {
  int64_t left = BucketLevel(b.bucket, nowUs, kWaitRefillUsPerSecond, kWaitBurstUs, 1000000);
  return left > 0 ? left : 0;
}

void WaitBudgetSpend(WaitBudget& b, int64_t us, int64_t nowUs) {
  BucketRefill(b.bucket, nowUs, kWaitRefillUsPerSecond, kWaitBurstUs, 1000000);
  BucketTake(b.bucket, us, 1000000);
}
