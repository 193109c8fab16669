// The pacing rule and the budgets on a made-up clock: when a receiver paces nobody, what a
// sender's bucket pays, and the program's budget of waiting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/pacing.h"
#include "net/charges.h"

namespace {

const int64_t kStart = 100000;  // the clock's first reading (ms)

// Bytes of the sender thrown away now.
void Dropped(ChargeAccount& s, ChargeBudget& host, int64_t bytes, int64_t now) {
  Charge(s, host, bytes);
  ChargeSpent(s, now);
}

// The rule's figures, as the README states them: K, what the senders a receiver paces are
// read at together (96 KiB a second), and the promise, what a reader takes to lose nothing
// (a quarter more).
const int64_t K = 98304;
const int64_t kPromise = 122880;

// A reader with something waiting for it all the time: its system takes `firstBytes` at once
// when the burst begins, then it takes `bytes` every `everyMs` (randomly 1 to 2 x everyMs
// apart where `random`), pausing `pauseMs` every `pauseEveryMs`; from `slowFromMs` to
// `slowToMs` it takes `slowBytes` every everyMs instead.
struct Reader {
  const char* name;
  int64_t bytes, everyMs;
  bool random = false;
  int64_t pauseMs = 0, pauseEveryMs = 0, firstBytes = 0;
  int64_t slowBytes = 0, slowFromMs = 0, slowToMs = 0;
};

// Runs a reader for `ms` with the receiver looked at every pass (1 ms): how long until it
// first lagged (-1: never).
int64_t FirstLag(const Reader& p, int64_t ms, int tripMs = 0) {
  PaceReceiver r;
  PaceRoundTrip(r, tripMs);
  PaceWaiting(r, true, kStart);
  PaceTook(r, (uint64_t)p.firstBytes, kStart);
  uint64_t seed = 12345;
  int64_t next = kStart + p.everyMs, pausedUntil = 0;
  for (int64_t t = kStart; t < kStart + ms; t++) {
    if (p.pauseEveryMs && (t - kStart) % p.pauseEveryMs == p.pauseEveryMs - 1) pausedUntil = t + p.pauseMs;
    bool slow = t - kStart >= p.slowFromMs && t - kStart < p.slowToMs;
    if (t >= next && t >= pausedUntil) {
      PaceTook(r, (uint64_t)(slow ? p.slowBytes : p.bytes), t);
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      next = t + (p.random ? p.everyMs / 2 + (int64_t)((seed >> 33) % (uint64_t)(p.everyMs + 1)) : p.everyMs);
    }
    PaceUpdate(r, t);
    if (r.lagging) return t - kStart;
  }
  return -1;
}

// Reads one text of `text` bytes of a sender paced by receiver r (in `place`): paid by its
// bucket, or, held, by the receiver's spare in its turn. Whether it was read.
bool ReadOnePaced(PaceReceiver& r, TokenBucket& b, int place, int64_t text, int64_t t) {
  bool spare = false;
  if (!PacePays(b, text, t, PaceSharers(r, place, t))) {
    PaceHeld(r, place, t);
    if (!PaceSpareHolds(r, place, text, t)) return false;
    spare = true;
  }
  PaceSpareTake(r, place, text, t, spare);
  return true;
}

// Reads one pass of such a sender: its texts while `owed` (times 1000) covers one. What
// was read.
int64_t ReadPaced(PaceReceiver& r, TokenBucket& b, int place, int64_t text, int64_t& owed, int64_t t) {
  int64_t read = 0;
  for (; owed >= text * 1000 && ReadOnePaced(r, b, place, text, t); owed -= text * 1000) read += text;
  return read;
}

}  // namespace

// A reader taking the promise or more never lags, whatever its steps: small and often, a
// window's steps over a second apart, regular or random, with pauses, or a system that took
// 1.9 MB at once and then opened its window at 87 KB a second for 12 s while its program read
// 125 KB a second (a 1 MiB buffer 100 ms away). One under K lags within 4 s, sooner the less
// it takes, however close to K: a deaf one after 0.8 s (its look, a second of K, at the
// promise), one whose system took its first window (100 KB) at once no later.
TEST(Pacing, AReaderAtThePromiseNeverLagsOneUnderKWithinFourSeconds) {
  const Reader keeps[] = {
      {"2 KB every 10 ms", 2000, 10},
      {"16 KB every 100 ms", 16000, 100},
      {"12.5 KB every 100 ms (125 KB a second)", 12500, 100},
      {"100 KB every 800 ms (125 KB a second)", 100000, 800},
      {"the promise in steps 1.2 s apart, after a first window of two", kPromise * 12 / 10, 1200, false, 0, 0, 300000},
      {"120 KB steps 0.6 s apart (a 200 KB/s reader's window)", 120000, 600},
      {"a 1 MiB buffer: 320 KB steps 2.5 s apart, after 2 MB at once", 320000, 2500, false, 0, 0, 2000000},
      {"random steps 1 to 100 ms apart, 300 KB a second", 15000, 50, true},
      {"300 KB a second pausing 100 ms every second", 3000, 10, false, 100, 1000},
      {"200 KB a second pausing 0.5 s every 5", 2000, 10, false, 500, 5000},
      {"a megabyte a second", 1000, 1},
      {"1.9 MB at once, 87 KB a second for 12 s, then 160", 16000, 100, false, 0, 0, 1900000, 8700, 0, 12000},
  };
  for (const Reader& p : keeps) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(FirstLag(p, 30000), -1);
  }
  const struct {
    Reader reader;
    int64_t least, most;  // when it first lags
  } lags[] = {
      {{"never", 0, 1000}, 790, 810},
      {{"never, after a first window of 100 KB", 0, 1000, false, 0, 0, 100000}, 790, 810},
      {{"6 KB a second", 600, 100}, 800, 900},
      {{"two taking turns at 70 KB a second: one of them", 4200, 60}, 800, 2000},
      {{"90 KB a second after a first window", 9000, 100, false, 0, 0, 100000}, 800, 3200},
      {{"K less a twentieth", K * 95 / 10000, 10}, 800, 4000},
      {{"K less a hundredth, after a first window", K * 99 / 10000, 10, false, 0, 0, 100000}, 800, 4000},
      {{"half K in steps 1.2 s apart", K * 6 / 10, 1200}, 800, 4000},
  };
  for (const auto& l : lags) {
    SCOPED_TRACE(l.reader.name);
    int64_t at = FirstLag(l.reader, 30000);
    EXPECT_GE(at, l.least);
    EXPECT_LE(at, l.most);
  }
}

// What a reader's system took ahead is spent at the promise while nothing waits, as such a
// reader reads its buffer out: one that was 300 KB ahead and idle for 3 s lags as a deaf one
// does when a burst comes; right after, it is given its credit's time.
TEST(Pacing, CreditIsSpentWhileNothingWaits) {
  for (int64_t idleMs : {0, 3000}) {
    SCOPED_TRACE(idleMs);
    PaceReceiver r;
    PaceWaiting(r, true, kStart);
    PaceTook(r, 128 * 1024 + 300000, kStart);  // (its first window, then 300 KB ahead)
    PaceWaiting(r, false, kStart);
    int64_t t = kStart + idleMs;
    PaceWaiting(r, true, t);
    while (!r.lagging && t < kStart + 20000) PaceUpdate(r, ++t);
    int64_t at = t - kStart - idleMs;
    if (idleMs == 0) EXPECT_GE(at, (300000 + K) * 1000 / kPromise - 50);
    else EXPECT_LE(at, 810);
  }
}

// Light traffic: a reader that takes each text within 40 ms of its coming, again and again
// for 100 s, never lags: the short waits do not add up.
TEST(Pacing, ShortWaitsOfLightTrafficNeverAddUpToALag) {
  PaceReceiver r;
  int64_t t = kStart;
  bool lagged = false;
  for (int i = 0; i < 2000 && !lagged; i++) {
    PaceWaiting(r, true, t);
    t += 40;
    PaceTook(r, 500, t);
    PaceUpdate(r, t);
    lagged = r.lagging;
    PaceWaiting(r, false, t);
    t += 10;
  }
  EXPECT_FALSE(lagged) << "lagged after " << t - kStart << " ms";
}

// A far receiver is given five of its round trips of K where longer than its look, round
// trips past 0.8 s counted as that: deaf, it lags after them at the promise.
TEST(Pacing, AFarReceiversLookFollowsItsRoundTrip) {
  const Reader never = {"never", 0, 1000};
  const struct {
    int tripMs;
    int64_t lagsAtMs;
  } cases[] = {{0, 800}, {150, 800}, {200, 800}, {300, 1200}, {600, 2400}, {800, 3200}, {1000, 3200}, {5000, 3200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tripMs);
    EXPECT_EQ(FirstLag(never, 10000, c.tripMs), c.lagsAtMs);
  }
}

// One that lags paces again once it has caught up half its look (49,152 bytes), or at once
// when nothing waits for it; one that had nothing waiting never lags however long it took
// nothing; one that emptied starts again from no lag.
TEST(Pacing, AReceiverThatLagsPacesAgainOnceItCatchesUpOrEmpties) {
  PaceReceiver r;
  PaceWaiting(r, true, kStart);
  EXPECT_FALSE(PaceUpdate(r, kStart + 799));
  EXPECT_TRUE(PaceUpdate(r, kStart + 800)) << "began to lag";
  EXPECT_TRUE(r.lagging);
  int64_t t = kStart + 800;
  PaceTook(r, 49152 - 1000, t);
  EXPECT_FALSE(PaceUpdate(r, t)) << "not yet half caught up";
  PaceTook(r, 2000, t);
  EXPECT_TRUE(PaceUpdate(r, t)) << "half caught up: paces again";
  EXPECT_FALSE(r.lagging);

  PaceReceiver e;
  PaceWaiting(e, true, kStart);
  PaceUpdate(e, kStart + 10000);
  EXPECT_TRUE(e.lagging);
  PaceWaiting(e, false, kStart + 10000);
  PaceUpdate(e, kStart + 10000);
  EXPECT_FALSE(e.lagging) << "emptied";
  PaceUpdate(e, kStart + 100000);
  EXPECT_FALSE(e.lagging) << "nothing waited";
  PaceWaiting(e, true, kStart + 100000);
  EXPECT_FALSE(PaceUpdate(e, kStart + 100000 + 799)) << "its lag ran from when something waited again";

  PaceReceiver w;
  PaceWaiting(w, true, kStart);
  PaceTook(w, 100000, kStart);  // (its first window)
  PaceUpdate(w, kStart + 400);  // (49 KB behind)
  PaceWaiting(w, false, kStart + 400);
  PaceWaiting(w, true, kStart + 400);
  EXPECT_FALSE(PaceUpdate(w, kStart + 400 + 799)) << "one that emptied is not behind";
  EXPECT_TRUE(PaceUpdate(w, kStart + 400 + 800));
}

// A sender held by receivers' room all the time is read at K (a burst's worth, 16 KiB, more
// at first), whatever the size of its texts and however often it is asked.
TEST(Pacing, AHeldSendersBucketPaysK) {
  for (int text : {7, 200, 1031}) {
    for (int everyMs : {1, 10, 37}) {
      SCOPED_TRACE(std::to_string(text) + " B texts, asked every " + std::to_string(everyMs) + " ms");
      TokenBucket s = PaceBucket();
      int64_t read = 0;
      for (int64_t t = kStart; t < kStart + 10000; t += everyMs)
        while (PacePays(s, text, t)) read += text;
      EXPECT_GE(read, K * 10 - text);
      EXPECT_LE(read, K * 10 + 16384);
    }
  }
}

// The senders one receiver paces are read together at K, however many: n senders each asked
// every ms read K over n each, and their bursts at once add up to 48 KiB at most for 8 (so
// they cannot fill a receiver's queue at once). A sender paced by two receivers
// is read at the least of its parts: beside three others at one, alone at the other, a
// quarter of K.
TEST(Pacing, TheSendersAReceiverPacesAreReadTogetherAtK) {
  for (int n : {1, 2, 3, 8, 127}) {
    SCOPED_TRACE(std::to_string(n) + " senders");
    PaceReceiver r;
    std::vector<TokenBucket> senders(n, PaceBucket());
    int64_t read = 0, first = 0;
    for (int64_t t = kStart; t < kStart + 10000; t++) {
      for (int k = 0; k < n; k++) {
        int sharers = PaceSharers(r, k, t);
        while (PacePays(senders[k], 1007, t, sharers)) read += 1007;
        PaceHeld(r, k, t);
      }
      if (t == kStart) first = read;
    }
    if (n <= 8) {
      EXPECT_LE(first, 48 * 1024) << "their bursts at once";
    }
    EXPECT_GE(read, K * 10 - 1007 * n - 16384);
    EXPECT_LE(read, K * 10 + first + 1007 * n);
  }
  PaceReceiver busy, quiet;
  TokenBucket shared = PaceBucket();
  int64_t read = 0;
  for (int64_t t = kStart; t < kStart + 10000; t++) {
    for (int k = 1; k < 4; k++) PaceHeld(busy, k, t);
    int a = PaceSharers(busy, 0, t), b = PaceSharers(quiet, 0, t);
    while (PacePays(shared, 1007, t, a > b ? a : b)) read += 1007;
    PaceHeld(busy, 0, t);
    PaceHeld(quiet, 0, t);
  }
  EXPECT_GE(read, K * 10 / 4 - 1007);
  EXPECT_LE(read, K * 10 / 4 + 16384 + 1007);
}

// What one held sender leaves of K goes to the others: two senders held by one receiver, one
// sending 25 KB a second (under its half), the other as much as it may: the other is read at
// K less the first's, not at its half (each read taken from the receiver's spare, a sender
// past its part read on what is spare).
TEST(Pacing, WhatOneHeldSenderLeavesOfKGoesToTheOthers) {
  const int64_t kK = 96 * 1024, kLight = 25000, kText = 1007;
  PaceReceiver r;
  TokenBucket light = PaceBucket(), greedy = PaceBucket();
  int64_t lightRead = 0, greedyRead = 0, owed = 0;
  for (int64_t t = kStart; t < kStart + 10000; t++) {
    owed += kLight;  // (times 1000: the light one's texts come at 25 KB a second)
    while (owed >= kText * 1000 && ReadOnePaced(r, light, 0, kText, t)) {
      owed -= kText * 1000;
      lightRead += kText;
    }
    PaceHeld(r, 0, t);  // (held now and then: counted among the receiver's senders)
    while (ReadOnePaced(r, greedy, 1, kText, t)) greedyRead += kText;
  }
  EXPECT_NEAR((double)lightRead, 10.0 * kLight, 3 * kText) << "the light one gets what it sends";
  EXPECT_GE(greedyRead, 10 * (kK - kLight) - 32 * 1024) << "the other gets the rest of K, not its half";
  EXPECT_LE(lightRead + greedyRead, 10 * kK + 48 * 1024) << "together no more than K";
}

// Senders a receiver paces but never holds (under their parts, their buckets always pay) are
// of its K too: two of them at 22 KB a second each (under K over 4) beside two flooders held
// there: the four are read together at K, not K and the light ones' on top (45% over K: a
// reader taking a quarter over K would fall behind); the light ones are never held; the
// flooders get the rest, and in the second after one of them stops (still counted among the
// receiver's senders) the other alone gets it.
TEST(Pacing, SendersNeverHeldAreReadWithinTheKOfTheHeldOnes) {
  const int64_t kK = 96 * 1024, kLight = 22000, kText = 1007, kLightText = 100;
  PaceReceiver r;
  TokenBucket light[2] = {PaceBucket(), PaceBucket()}, flood[2] = {PaceBucket(), PaceBucket()};
  int64_t lightRead = 0, floodRead[2] = {}, owed[2] = {}, afterStop = 0, lightAfterStop = 0;
  const int64_t stopAt = kStart + 5000;  // (the second flooder stops)
  for (int64_t t = kStart; t < kStart + 10000; t++) {
    for (int k = 0; k < 2; k++) {
      owed[k] += kLight;  // (times 1000)
      while (owed[k] >= kLightText * 1000 && ReadOnePaced(r, light[k], k, kLightText, t)) {
        owed[k] -= kLightText * 1000;
        lightRead += kLightText;
        if (t >= stopAt && t < stopAt + 1000) lightAfterStop += kLightText;
      }
    }
    for (int k = 0; k < 2; k++) {
      if (k == 1 && t >= stopAt) break;
      while (ReadOnePaced(r, flood[k], 2 + k, kText, t)) {
        floodRead[k] += kText;
        if (k == 0 && t >= stopAt && t < stopAt + 1000) afterStop += kText;
      }
    }
  }
  EXPECT_NEAR((double)lightRead, 2 * 10.0 * kLight, 2 * kLightText) << "the light ones are never held";
  const int64_t all = lightRead + floodRead[0] + floodRead[1];
  EXPECT_GE(all, 10 * kK - 2 * kText) << "the four together at K";
  EXPECT_LE(all, 10 * kK + 48 * 1024) << "and no more than K with their bursts and the spare's";
  EXPECT_GE(afterStop, kK - lightAfterStop - 2 * kText) << "the one left, beside one that stopped";
}

// Senders that each send under K are paced together too: eight senders each at 95% of K to
// one reader that takes a quarter over K, held by it once its queue passes 32 KiB: they are
// read together at K, so its queue stays within a limit of 160 KiB (nothing lost) and it
// never lags; each is read at K over 8 at least. (Counted only once held, each would be
// read at K at once: 8 K into that reader.)
TEST(Pacing, SendersEachUnderKArePacedTogetherForAReaderAtThePromise) {
  const int kSenders = 8;
  const int64_t kText = 1007, kEach = K * 95 / 100, kRoom = 32 * 1024, kLimit = 160 * 1024;
  PaceReceiver r;
  std::vector<TokenBucket> buckets(kSenders, PaceBucket());
  std::vector<int64_t> owed(kSenders, 0), read(kSenders, 0);
  int64_t queue = 0, most = 0, takes = 0, first = 0;
  bool lagged = false;
  for (int64_t t = kStart; t < kStart + 10000; t++) {
    for (int i = 0; i < kSenders; i++) {
      int k = (i + (int)(t % kSenders)) % kSenders;  // (each pass beginning one further)
      owed[k] += kEach;
      int64_t got = 0;
      if (queue < kRoom) {  // (room left: read as it comes)
        for (; owed[k] >= kText * 1000 && queue + got < kRoom; owed[k] -= kText * 1000) got += kText;
      }
      got += ReadPaced(r, buckets[k], k, kText, owed[k], t);
      read[k] += got;
      queue += got;
    }
    most = queue > most ? queue : most;
    takes += kPromise;  // (times 1000)
    int64_t took = takes / 1000 < queue ? takes / 1000 : queue;
    takes -= took * 1000;
    if (queue == 0) takes = 0;  // (an idle reader banks nothing)
    queue -= took;
    PaceTook(r, (uint64_t)took, t);
    PaceWaiting(r, queue > 0, t);
    PaceUpdate(r, t);
    lagged = lagged || r.lagging;
    if (t == kStart + 999) first = queue;
  }
  EXPECT_LT(most, kLimit) << "its queue, at most";
  EXPECT_FALSE(lagged);
  EXPECT_GT(first, kRoom) << "(it paced them: its queue passed its room)";
  for (int k = 0; k < kSenders; k++) EXPECT_GE(read[k], K * 10 / kSenders - 16384) << "sender " << k;
}

// What held senders leave of K is shared among them in turns, not first come: six senders a
// receiver held stop, two go on held, the first always asked before the second; in the half
// second after the six stop (still counted: each of the two's buckets at K over 8) the two
// are read alike at K over 2 a second each, a quarter of K, within 8 KiB.
TEST(Pacing, WhatHeldSendersLeaveIsSharedInTurns) {
  const int64_t kText = 1007;
  PaceReceiver r;
  std::vector<TokenBucket> buckets(8, PaceBucket());
  const int64_t stopAt = kStart + 2000 - kStart % 1000;  // (the start of a second)
  int64_t after[2] = {};
  for (int64_t t = kStart; t < stopAt + 500; t++) {
    for (int k = 0; k < 8; k++) {
      if (k >= 2 && t >= stopAt) break;
      int64_t owed = 1 << 30;  // (it sends all it may)
      int64_t got = ReadPaced(r, buckets[k], k, kText, owed, t);
      if (k < 2 && t >= stopAt) after[k] += got;
    }
  }
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE("sender " + std::to_string(k));
    EXPECT_GE(after[k], K / 4 - 8192);
    EXPECT_LE(after[k], K / 4 + 8192);
  }
}

// The program's waits: kWaitBurstUs at once, and no second holds more than 48 ms of them,
// whichever way they fall.
TEST(Pacing, TheProgramsWaitsStayWithinFiftyMillisecondsInAnySecond) {
  struct Pattern {
    const char* name;
    int64_t everyUs;  // a send that waits all it may, this often
  } patterns[] = {{"every frame", 16667}, {"every millisecond", 1000}, {"ten times a second", 100000}};
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    WaitBudget b;
    std::vector<std::pair<int64_t, int64_t>> waits;  // (when it began, how long)
    const int64_t t0 = 5000000;
    for (int64_t t = t0; t < t0 + 5000000; t += p.everyUs) {
      int64_t w = WaitBudgetLeft(b, t);
      EXPECT_LE(w, kWaitBurstUs);
      if (w > p.everyUs) w = p.everyUs;
      WaitBudgetSpend(b, w, t + w);
      waits.push_back({t, w});
    }
    int64_t worst = 0;
    for (size_t i = 0; i < waits.size(); i++) {
      int64_t sum = 0;
      for (size_t j = i; j < waits.size() && waits[j].first < waits[i].first + 1000000; j++) sum += waits[j].second;
      worst = sum > worst ? sum : worst;
    }
    EXPECT_LE(worst, kWaitBurstUs + kWaitRefillUsPerSecond + 1000);
    EXPECT_LE(kWaitBurstUs + kWaitRefillUsPerSecond, 48000);
    EXPECT_GE(worst, 30000) << "the budget is there to be used";
  }
}

TEST(Pacing, TheProgramsBudgetRefillsExactlyInSmallSteps) {
  WaitBudget b;
  const int64_t t0 = 1000000;
  WaitBudgetSpend(b, kWaitBurstUs, t0);
  EXPECT_EQ(WaitBudgetLeft(b, t0), 0);
  for (int64_t t = t0; t <= t0 + 100000; t += 10) WaitBudgetLeft(b, t);  // asked every 10 us
  EXPECT_EQ(WaitBudgetLeft(b, t0 + 100000), kWaitRefillUsPerSecond / 10);
  EXPECT_EQ(WaitBudgetLeft(b, t0 + 3600LL * 1000000 * 24 * 365), kWaitBurstUs) << "a year later: full, no overflow";
}

// Reading senders only to throw their bytes away: one flooder alone may be read at the
// whole rate, n of them share it; past its part a sender waits for the clock to give it a
// chunk again, a few ms.
TEST(Charges, FloodersShareTheReadingOfTextsThatAreDropped) {
  for (int sharers : {1, 4}) {
    SCOPED_TRACE(sharers);
    ChargeAccount s;
    ChargeBudget host;
    int64_t read = 0, longestWait = 0, waitFrom = -1;
    Dropped(s, host, 0, kStart);
    for (int64_t t = kStart; t < kStart + 2000; t++) {  // a pass every ms, a second of warm-up
      if (!ChargeMayRead(s, host, t, sharers)) {
        if (waitFrom < 0) waitFrom = t;
        continue;
      }
      if (waitFrom >= 0 && t - waitFrom > longestWait) longestWait = t - waitFrom;
      waitFrom = -1;
      while (ChargeMayRead(s, host, t, sharers)) {  // texts of 1000 bytes, all thrown away
        Dropped(s, host, 1000, t);
        if (t >= kStart + 1000) read += 1000;
      }
    }
    EXPECT_NEAR((double)read, (double)kChargeBytesPerSecond / sharers, kChargeBytesPerSecond / 50.0);
    int64_t chunkMs = (int64_t)kChargeChunkBytes * 1000 * sharers / kChargeBytesPerSecond;
    EXPECT_LE(longestWait, chunkMs + 2) << "a sender past its part is read on once it has a chunk again";
    EXPECT_TRUE(ChargeSharing(s, kStart + 1999));
    EXPECT_FALSE(ChargeSharing(s, kStart + 1999 + kChargeSharerMs + 1));
  }
}

// However many flood, and however they fall in and out of the count of those sharing the
// budget (each waits longer for its part the more they are), all the reading thrown away
// stays within a quarter over the host's budget, and each gets about its part.
TEST(Charges, ManyFloodersTogetherStayWithinTheHostsBudget) {
  for (int n : {1, 20, 64, 127}) {
    SCOPED_TRACE(n);
    std::vector<ChargeAccount> senders((size_t)n);
    std::vector<int64_t> got((size_t)n, 0);
    ChargeBudget host;
    int64_t read = 0;
    for (int64_t t = kStart; t < kStart + 4000; t++) {  // a pass every ms, a second of warm-up
      int sharers = 0;
      for (const ChargeAccount& s : senders) sharers += ChargeSharing(s, t);
      for (int k = 0; k < n; k++) {
        ChargeAccount& s = senders[(size_t)((k + t) % n)];  // (each pass begins one further)
        for (int texts = 0; texts < 256 && ChargeMayRead(s, host, t, sharers); texts++) {
          Dropped(s, host, 1000, t);
          if (t >= kStart + 1000) {
            read += 1000;
            got[(size_t)((k + t) % n)] += 1000;
          }
        }
      }
    }
    EXPECT_LE((double)read, 3 * 1.25 * kChargeBytesPerSecond);
    EXPECT_GE((double)read, 3 * 0.75 * kChargeBytesPerSecond) << "the budget is there to be used";
    for (int64_t g : got) EXPECT_GE((double)g, 0.5 * read / n) << "each gets about its part";
  }
}

// Accepting connections: at most 1,000 a second however many wait, 128 at once after a
// quiet spell; a newcomer behind n others waits about n ms, not longer.
TEST(Charges, ConnectionsAreAcceptedAThousandASecondInTheOrderTheyCame) {
  AcceptBudget b;
  int64_t accepted = 0, burst = 0;
  for (; AcceptMay(b, kStart); burst++) Accepted(b);
  EXPECT_EQ(burst, 128) << "at once";
  int64_t newcomerAt = -1;
  const int64_t ahead = 200;  // waiting before the newcomer
  for (int64_t t = kStart + 1; t <= kStart + 2000; t++)
    while (AcceptMay(b, t)) {
      Accepted(b);
      if (++accepted == ahead + 1) newcomerAt = t - kStart;
    }
  EXPECT_NEAR((double)accepted, 2000, 2) << "in 2 s, however many wait";
  EXPECT_NEAR((double)newcomerAt, ahead + 1, 2) << "the newcomer's wait (ms) behind " << ahead;
}
