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

// A reader with something waiting for it all the time: it takes `bytes` every `everyMs`
// (randomly 1 to 2 x everyMs apart where `random`), pausing `pauseMs` every `pauseEveryMs`.
struct Reader {
  const char* name;
  int bytes, everyMs;
  bool random;
  int pauseMs, pauseEveryMs;
};

// Runs a reader for `ms` with the receiver looked at every pass (1 ms): how long until it
// first lagged (-1: never).
int64_t FirstLag(const Reader& p, int64_t ms, int tripMs = 0) {
  PaceReceiver r;
  PaceRoundTrip(r, tripMs);
  PaceWaiting(r, true, kStart);
  uint64_t seed = 12345;
  int64_t next = kStart + p.everyMs, pausedUntil = 0;
  for (int64_t t = kStart; t < kStart + ms; t++) {
    if (p.pauseEveryMs && (t - kStart) % p.pauseEveryMs == p.pauseEveryMs - 1) pausedUntil = t + p.pauseMs;
    if (p.bytes && t >= next && t >= pausedUntil) {
      PaceTook(r, (uint64_t)p.bytes, t);
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      next = t + (p.random ? p.everyMs / 2 + (int64_t)((seed >> 33) % (uint64_t)(p.everyMs + 1)) : p.everyMs);
    }
    PaceUpdate(r, t);
    if (r.lagging) return t - kStart;
  }
  return -1;
}

}  // namespace

// A reader taking the keep-up rate or more never lags, whatever its steps: small and often,
// or a window's steps over a second apart, regular or random, with pauses. One below the
// rate lags within a few looks, sooner the less it takes: a deaf one after its look
// (kPaceLookMs), one of 70 KB a second within 8 s, one a tenth under the rate within 21.
TEST(Pacing, AReaderAtTheKeepUpRateNeverLagsInWhateverSteps) {
  const int K = kKeepUpBytesPerSecond;
  const Reader keeps[] = {
      {"2 KB every 10 ms", 2000, 10, false, 0, 0},
      {"16 KB every 100 ms", 16000, 100, false, 0, 0},
      {"10 KB every 50 ms", 10000, 50, false, 0, 0},
      {"30 KB every 200 ms", 30000, 200, false, 0, 0},
      {"a quarter over the rate in steps 1.2 s apart", K * 3 / 2, 1200, false, 0, 0},
      {"120 KB steps 0.6 s apart (a 200 KB/s reader's window)", 120000, 600, false, 0, 0},
      {"random steps 1 to 100 ms apart, 300 KB a second", 15000, 50, true, 0, 0},
      {"300 KB a second pausing 100 ms every second", 3000, 10, false, 100, 1000},
      {"1.6 x the rate pausing 1 s every 5", K * 16 / 1000, 10, false, 1000, 5000},
      {"a megabyte a second", 1000, 1, false, 0, 0},
      {"a tenth over the rate, 2 KB every 18 ms", 2000, 18, false, 0, 0},
      {"a tenth over the rate, 11 KB every 100 ms", K * 11 / 100, 100, false, 0, 0},
  };
  for (const Reader& p : keeps) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(FirstLag(p, 30000), -1);
  }
  const int64_t deaf = kPaceLookMs;
  const struct {
    Reader reader;
    int64_t least, most;  // when it first lags
  } lags[] = {
      {{"never", 0, 1000, false, 0, 0}, deaf, deaf + 1},
      {{"6 KB a second", 600, 100, false, 0, 0}, deaf, deaf * 11 / 10},
      {{"two taking turns at 70 KB a second: one of them", 4200, 60, false, 0, 0}, deaf, 8000},
      {{"half the rate in steps 1.2 s apart", K * 6 / 10, 1200, false, 0, 0}, deaf, 5000},
      {{"the keep-up rate less a tenth", K * 9 / 1000, 10, false, 0, 0}, deaf, 21000},
  };
  for (const auto& l : lags) {
    SCOPED_TRACE(l.reader.name);
    int64_t at = FirstLag(l.reader, 30000);
    EXPECT_GE(at, l.least);
    EXPECT_LE(at, l.most);
  }
}

// A far receiver is given four of its round trips where longer than the look, round
// trips past kPaceMaxRoundTripMs counted as that.
TEST(Pacing, AFarReceiversLookFollowsItsRoundTrip) {
  const Reader never = {"never", 0, 1000, false, 0, 0};
  for (int trip : {0, 300, 600, 1000, 5000}) {
    SCOPED_TRACE(trip);
    int capped = trip < kPaceMaxRoundTripMs ? trip : kPaceMaxRoundTripMs;
    int64_t look = capped * kPaceRoundTrips > kPaceLookMs ? capped * kPaceRoundTrips : kPaceLookMs;
    EXPECT_EQ(FirstLag(never, 10000, trip), look);
  }
}

// One that lags paces again once it has caught up half its look, or at once when nothing
// waits for it; one that had nothing waiting never lags however long it took nothing.
TEST(Pacing, AReceiverThatLagsPacesAgainOnceItCatchesUpOrEmpties) {
  PaceReceiver r;
  PaceWaiting(r, true, kStart);
  const int64_t deaf = kPaceLookMs;
  EXPECT_FALSE(PaceUpdate(r, kStart + deaf - 1));
  EXPECT_TRUE(PaceUpdate(r, kStart + deaf)) << "began to lag";
  EXPECT_TRUE(r.lagging);
  int64_t t = kStart + deaf;
  PaceTook(r, (uint64_t)kKeepUpBytesPerSecond * kPaceLookMs / 1000 / 2 - 1000, t);
  EXPECT_FALSE(PaceUpdate(r, t)) << "not yet half caught up";
  PaceTook(r, 2000, t);
  EXPECT_TRUE(PaceUpdate(r, t)) << "half caught up: paces again";
  EXPECT_FALSE(r.lagging);

  PaceReceiver e;
  PaceWaiting(e, true, kStart);
  PaceUpdate(e, kStart + 10 * kPaceLookMs);
  EXPECT_TRUE(e.lagging);
  PaceWaiting(e, false, kStart + 10 * kPaceLookMs);
  PaceUpdate(e, kStart + 10 * kPaceLookMs);
  EXPECT_FALSE(e.lagging) << "emptied";
  PaceUpdate(e, kStart + 100 * kPaceLookMs);
  EXPECT_FALSE(e.lagging) << "nothing waited";
  PaceWaiting(e, true, kStart + 100 * kPaceLookMs);
  EXPECT_FALSE(PaceUpdate(e, kStart + 100 * kPaceLookMs + deaf - 1)) << "its lag ran from when something waited again";
}

// A sender held by receivers' room all the time is read at the keep-up rate (a burst's
// worth more at first), whatever the size of its texts and however often it is asked.
TEST(Pacing, AHeldSendersBucketPaysTheKeepUpRate) {
  for (int text : {7, 200, 1031}) {
    for (int everyMs : {1, 10, 37}) {
      SCOPED_TRACE(std::to_string(text) + " B texts, asked every " + std::to_string(everyMs) + " ms");
      TokenBucket s = PaceBucket();
      int64_t read = 0;
      for (int64_t t = kStart; t < kStart + 10000; t += everyMs)
        while (PacePays(s, text, t)) read += text;
      EXPECT_GE(read, (int64_t)kKeepUpBytesPerSecond * 10 - text);
      EXPECT_LE(read, (int64_t)kKeepUpBytesPerSecond * 10 + kPaceBurstBytes);
    }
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
