// The hold rules on a made-up clock: which receivers keep up, when a held sender's
// receivers are judged, when a receiver that lags has caught up, and the program's budget
// of waiting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/hold_rules.h"

namespace {

const int64_t kStart = 100000;  // the clock's first reading (ms)

// A reader that takes `bytes` every `everyMs` from kStart + firstMs until `until`.
struct Pace {
  const char* name;
  int bytes, everyMs, firstMs;
  bool keepsUp;
};

void Read(HoldReceiver& r, const Pace& p, int64_t until) {
  for (int64_t t = kStart + p.firstMs; t <= until; t += p.everyMs) HoldTook(r, (uint64_t)p.bytes, t);
}

}  // namespace

// Judged after being held (the last kHoldMs of its taking), at every pass of a long hold.
TEST(HoldRules, AReceiverKeepsUpOnlyAtARealReadersRate) {
  const Pace paces[] = {
      {"a megabyte a second in 1000-byte reads", 1000, 1, 0, true},
      {"ten megabytes a second, 100 KB every 10 ms", 100000, 10, 0, true},
      {"160 KB a second, 16 KB every 100 ms", 16000, 100, 0, true},
      {"one of two taking turns: 4,200 B every 60 ms", 4200, 60, 30, false},
      {"6 KB a second", 600, 100, 0, false},
      {"64 bytes every 90 ms", 64, 90, 0, false},
      {"never", 0, 1000, 0, false},
  };
  for (const Pace& p : paces) {
    SCOPED_TRACE(p.name);
    for (int64_t at = kStart + 1000; at < kStart + 1400; at += 7) {
      HoldReceiver r;
      HoldTook(r, 100000, kStart);  // (its system's buffers filled at the start)
      Read(r, p, at);
      EXPECT_EQ(HoldKeepsUp(r, at), p.keepsUp) << "judged at " << at - kStart << " ms";
    }
  }
}

TEST(HoldRules, AReceiverThatHadNothingWaitingKeepsUp) {
  HoldReceiver r;
  HoldEmptied(r, kStart);
  EXPECT_TRUE(HoldKeepsUp(r, kStart + kHoldMs));
  EXPECT_FALSE(HoldKeepsUp(r, kStart + kHoldMs + 1));
}

// Marks are kept every kHoldMarkMs: many small takes between them, and long gaps, measure
// the same bytes over the last kHoldMs.
TEST(HoldRules, TakenSinceCountsEveryTakeOfTheWindow) {
  HoldReceiver r;
  for (int64_t t = kStart; t < kStart + 1000; t++) HoldTook(r, 10, t);  // 10 KB a second
  EXPECT_NEAR((double)HoldTakenSince(r, kStart + 999 - 100), 1000.0, 100.0);
  HoldTook(r, 5000, kStart + 5000);  // after 4 s of nothing
  EXPECT_EQ(HoldTakenSince(r, kStart + 5000 - 100), 5000u);
  EXPECT_EQ(HoldTakenSince(r, kStart + 5000), 0u);
}

// One clock per sender: it runs from the first hold until the sender is read up, however
// many receivers hold it meanwhile; then every receiver holding it is judged at once.
TEST(HoldRules, ASendersClockRunsFromItsFirstHoldUntilItIsReadUp) {
  HoldSender s;
  EXPECT_FALSE(HoldSenderHeld(s, kStart));
  EXPECT_FALSE(HoldSenderHeld(s, kStart + 60));  // another receiver: the same clock
  EXPECT_FALSE(HoldSenderHeld(s, kStart + kHoldMs));
  EXPECT_TRUE(HoldSenderHeld(s, kStart + kHoldMs + 1));
  HoldSenderReadUp(s);
  EXPECT_FALSE(HoldSenderHeld(s, kStart + 500));
  EXPECT_FALSE(HoldSenderHeld(s, kStart + 500 + kHoldMs));

  std::vector<HoldReceiver> deaf(100);
  for (HoldReceiver& r : deaf) HoldTook(r, 100000, kStart);
  int lagging = 0;
  for (HoldReceiver& r : deaf) lagging += HoldJudge(r, kStart + 500 + kHoldMs + 1);
  EXPECT_EQ(lagging, 100) << "deaf readers are judged together, not one after the other";
  EXPECT_FALSE(HoldJudge(deaf[0], kStart + 2000)) << "judged once";
}

TEST(HoldRules, AReceiverThatLagsCatchesUpUnderHalfItsLimitWithNothingDropped) {
  const size_t kLimit = 64 * 1024;
  struct Case {
    const char* name;
    size_t waiting;
    int64_t droppedAgo;
    bool caughtUp;
  } cases[] = {
      {"drained, nothing dropped for a second", kLimit / 2, kLagEndsAfterMs, true},
      {"over half its limit", kLimit / 2 + 1, kLagEndsAfterMs, false},
      {"a text dropped just now", 0, kLagEndsAfterMs - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoldReceiver r;
    r.lagging = true;
    HoldDropped(r, kStart);
    EXPECT_EQ(HoldCaughtUp(r, c.waiting, kLimit, kStart + c.droppedAgo), c.caughtUp);
    EXPECT_EQ(r.lagging, !c.caughtUp);
  }
}

// The program's waits: kWaitBurstUs at once, and no second holds more than 48 ms of them,
// whichever way they fall.
TEST(HoldRules, TheProgramsWaitsStayWithinFiftyMillisecondsInAnySecond) {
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

TEST(HoldRules, TheBudgetRefillsExactlyInSmallSteps) {
  WaitBudget b;
  const int64_t t0 = 1000000;
  WaitBudgetSpend(b, kWaitBurstUs, t0);
  EXPECT_EQ(WaitBudgetLeft(b, t0), 0);
  for (int64_t t = t0; t <= t0 + 100000; t += 10) WaitBudgetLeft(b, t);  // asked every 10 us
  EXPECT_EQ(WaitBudgetLeft(b, t0 + 100000), kWaitRefillUsPerSecond / 10);
  EXPECT_EQ(WaitBudgetLeft(b, t0 + 3600LL * 1000000 * 24 * 365), kWaitBurstUs) << "a year later: full, no overflow";
}

// Reading senders only to drop their texts: one flooder alone may be read at the whole
// rate, n of them share it; past its part a sender waits for the clock to give it a chunk
// again, a few ms.
TEST(HoldRules, FloodersShareTheReadingOfTextsThatAreDropped) {
  for (int droppers : {1, 4}) {
    SCOPED_TRACE(droppers);
    HoldSender s;
    int64_t read = 0, longestWait = 0, waitFrom = -1;
    for (int64_t t = kStart; t < kStart + 2000; t++) {  // a pass every ms, a second of warm-up
      if (!HoldMayRead(s, t, droppers)) {
        if (waitFrom < 0) waitFrom = t;
        continue;
      }
      if (waitFrom >= 0 && t - waitFrom > longestWait) longestWait = t - waitFrom;
      waitFrom = -1;
      while (HoldMayRead(s, t, droppers)) {  // texts of 1000 bytes, all dropped
        HoldSenderDropped(s, 1000, t);
        if (t >= kStart + 1000) read += 1000;
      }
    }
    EXPECT_NEAR((double)read, (double)kDropBytesPerSecond / droppers, kDropBytesPerSecond / 50.0);
    int64_t chunkMs = (int64_t)kDropChunkBytes * 1000 * droppers / kDropBytesPerSecond;
    EXPECT_LE(longestWait, chunkMs + 2) << "a sender past its part is read on once it has a chunk again";
    EXPECT_TRUE(HoldDropping(s, kStart + 1999));
    EXPECT_FALSE(HoldDropping(s, kStart + 1999 + kHoldMs + 1));
  }
}
