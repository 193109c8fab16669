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

// Judged after being held (the last span of its taking), at every pass of a long hold,
// whatever the phase of its reads: near (the span kHoldMs) and far (a 300 ms round trip,
// its window opening once a round trip).
TEST(HoldRules, AReceiverKeepsUpOnlyAtARealReadersRate) {
  const Pace paces[] = {
      {"a megabyte a second in 1000-byte reads", 1000, 1, 0, true},
      {"ten megabytes a second, 100 KB every 10 ms", 100000, 10, 0, true},
      {"200 KB a second, 20 KB every 100 ms", 20000, 100, 0, true},
      {"200 KB a second in steps of 60 KB, 300 ms apart (the loopback's windows)", 60000, 300, 0, true},
      {"160 KB a second, 16 KB every 100 ms", 16000, 100, 0, true},
      {"one of two taking turns: 4,200 B every 60 ms", 4200, 60, 30, false},
      {"86 KiB a second, 8.8 KB every 100 ms", 8800, 100, 0, false},
      {"6 KB a second", 600, 100, 0, false},
      {"64 bytes every 90 ms", 64, 90, 0, false},
      {"never", 0, 1000, 0, false},
  };
  const Pace far[] = {
      {"200 KB a second, 60 KB a round trip", 60000, 300, 0, true},
      {"400 KB a second, 120 KB a round trip", 120000, 300, 0, true},
      {"50 KB a second, 15 KB a round trip", 15000, 300, 0, false},
      {"never", 0, 5000, 0, false},
  };
  for (int trip : {0, 300}) {
    std::vector<Pace> list(trip ? std::begin(far) : std::begin(paces), trip ? std::end(far) : std::end(paces));
    for (const Pace& p : list) {
      SCOPED_TRACE(std::string(p.name) + (trip ? ", far" : ", near"));
      // (It is looked at every pass: one that lags fails a look within its span at least.)
      int64_t keptUpSince = kStart + 2000, longest = 0;
      for (int64_t at = kStart + 2000; at < kStart + 2600 + trip * 3; at += 7) {
        HoldReceiver r;
        HoldRoundTrip(r, trip);
        HoldEmptied(r, kStart);  // (bytes begin to wait, and its system's buffers fill)
        HoldTook(r, 100000, kStart);
        HoldBlocked(r, kStart);
        Read(r, p, at);
        bool keepsUp = HoldKeepsUp(r, at);
        if (p.keepsUp) {
          EXPECT_TRUE(keepsUp) << "judged at " << at - kStart << " ms";
        }
        if (!keepsUp) keptUpSince = at;
        longest = at - keptUpSince > longest ? at - keptUpSince : longest;
      }
      if (!p.keepsUp) {
        EXPECT_LT(longest, (int64_t)(trip ? kHoldRoundTrips * trip : kHoldMs)) << "seen to keep up that long";
      }
    }
  }
}

// A receiver's span: kHoldMs near, a few round trips far, and no longer than a few of the
// longest round trips counted, however stalled the link's estimate.
TEST(HoldRules, AReceiversSpanFollowsItsRoundTrip) {
  const struct {
    int trip, span;
  } cases[] = {{-1, kHoldMs}, {0, kHoldMs}, {20, kHoldMs}, {300, kHoldRoundTrips * 300}, {600, kHoldRoundTrips * 600},
               {60000, kHoldRoundTrips * kHoldMaxRoundTripMs}};
  for (const auto& c : cases) {
    HoldReceiver r;
    HoldRoundTrip(r, c.trip);
    EXPECT_EQ(r.spanMs, c.span) << c.trip;
    EXPECT_GE(r.markMs * (kHoldMarks - 2), r.spanMs) << "its marks reach its span back";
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
  EXPECT_NEAR((double)HoldTakenSince(r, kStart + 999 - 100), 1000.0, 10.0 * r.markMs) << "within a mark";
  HoldTook(r, 5000, kStart + 5000);  // after 4 s of nothing
  EXPECT_EQ(HoldTakenSince(r, kStart + 5000 - 100), 5000u);
  EXPECT_EQ(HoldTakenSince(r, kStart + 5000), 0u);
}

// One clock per sender: it runs from the first hold until the sender is read up, however
// many receivers hold it meanwhile; then every receiver holding it is judged at once.
TEST(HoldRules, ASendersClockRunsFromItsFirstHoldUntilItIsReadUp) {
  HoldSender s;
  EXPECT_EQ(HoldSenderHeld(s, kStart), 0);
  EXPECT_EQ(HoldSenderHeld(s, kStart + 60), 60);  // another receiver: the same clock
  EXPECT_EQ(HoldSenderHeld(s, kStart + kHoldMs + 1), kHoldMs + 1);
  HoldSenderReadUp(s);
  EXPECT_EQ(HoldSenderHeld(s, kStart + 500), 0);
  int64_t held = HoldSenderHeld(s, kStart + 500 + kHoldMs + 1);

  std::vector<HoldReceiver> deaf(100);
  for (HoldReceiver& r : deaf) {
    HoldEmptied(r, kStart);  // (bytes begin to wait, and its system's buffer fills)
    HoldTook(r, 100000, kStart);
    HoldBlocked(r, kStart);
  }
  EXPECT_FALSE(HoldJudge(deaf[0], kHoldMs, kStart + 500 + kHoldMs)) << "not before its span";
  int lagging = 0;
  for (HoldReceiver& r : deaf) lagging += HoldJudge(r, held, kStart + 500 + kHoldMs + 1);
  EXPECT_EQ(lagging, 100) << "deaf readers are judged together, not one after the other";
  EXPECT_FALSE(HoldJudge(deaf[0], 2000, kStart + 2000)) << "judged once";

  HoldReceiver far;  // a round trip of 300 ms: judged after a few
  HoldRoundTrip(far, 300);
  HoldEmptied(far, kStart);
  HoldTook(far, 100000, kStart);
  HoldBlocked(far, kStart);
  EXPECT_FALSE(HoldJudge(far, kHoldRoundTrips * 300, kStart + 2000));
  EXPECT_TRUE(HoldJudge(far, kHoldRoundTrips * 300 + 1, kStart + 2001));
}

// What a receiver's system takes without its reading (its buffer filling as bytes begin to
// wait, its window growing at its delayed acknowledgements a little after) is not its
// reading, and is not waited for past kFillSettleMs; after a drain, a reader is judged on
// its steps. Each case as a loopback reader showed it, judged every millisecond of a hold.
TEST(HoldRules, ABuffersFillingIsToldFromItsReading) {
  struct Event {
    int at;
    char what;  // 'e' nothing waits, 't' took bytes, 'b' its system refused more
    int bytes;
  };
  const struct {
    const char* name;
    std::vector<Event> events;
    int heldFrom;              // the sender's clock started then
    int lagFrom, lagBy;        // judged to lag within these (-1: never)
  } cases[] = {
      {"never reads", {{0, 'e', 0}, {0, 't', 100000}, {0, 'b', 0}}, 0, kHoldMs + 1, kHoldMs + 1},
      {"never reads, its window grows 43 ms on",
       {{0, 'e', 0}, {0, 't', 74000}, {0, 'b', 0}, {43, 't', 24000}, {43, 'b', 0}},
       0,
       43 + kHoldMs + 1,
       kHoldMs + kFillSettleMs + 1},
      {"never reads, its window's growth takes all that waited 43 ms on, and grows again 43 ms after",
       {{0, 'e', 0}, {0, 't', 74000}, {0, 'b', 0}, {43, 't', 24000}, {43, 'e', 0}, {43, 'e', 0}, {86, 't', 24000},
        {86, 'b', 0}},
       0,
       kHoldMs + 1,
       kHoldMs + kFillSettleMs + 1},
      {"never reads, its buffer fills long into a sender's hold",
       {{0, 'e', 0}, {0, 't', 30000}, {0, 'b', 0}, {40, 't', 4000}, {40, 'b', 0}},
       -1000,
       kHoldMs + 1,
       kHoldMs + 1},
      {"a small buffer, its window growing 48 ms on, its first step 175 ms after it filled, then 30 KB every 100 ms",
       {{0, 'e', 0}, {0, 't', 30000}, {0, 'b', 0}, {48, 't', 4000}, {48, 'b', 0}, {175, 't', 28000}, {175, 'b', 0},
        {275, 't', 30000}, {275, 'b', 0}, {375, 't', 30000}, {375, 'b', 0}, {475, 't', 30000}, {475, 'b', 0},
        {575, 't', 30000}, {575, 'b', 0}, {675, 't', 30000}, {675, 'b', 0}, {775, 't', 30000}, {775, 'b', 0}},
       0,
       -1,
       -1},
      {"200 KB a second, its window opening 200 ms apart from 126 ms after its buffer filled",
       {{0, 'e', 0}, {0, 't', 74000}, {0, 'b', 0}, {6, 't', 10000}, {6, 'b', 0}, {42, 't', 18000}, {42, 'b', 0},
        {168, 't', 31800}, {168, 'b', 0}, {370, 't', 40000}, {370, 'b', 0}, {570, 't', 45000}, {570, 'b', 0},
        {770, 't', 45000}, {770, 'b', 0}},
       0,
       -1,
       -1},
      {"30 KB every 400 ms, its first step 150 ms after its buffer filled: twice that to show its next",
       {{0, 'e', 0}, {0, 't', 100000}, {0, 'b', 0}, {150, 't', 30000}, {150, 'b', 0}, {550, 't', 30000}, {550, 'b', 0}},
       0,
       kHoldMs + 1,
       150 + kDrainedKeepsUpMs + 1},
      {"200 KB a second in steps 200 to 300 ms apart, on after a drain: judged on its steps, not the gap it is in",
       {{0, 'e', 0}, {0, 't', 100000}, {0, 'b', 0}, {200, 't', 45000}, {200, 'b', 0}, {400, 't', 45000}, {400, 'b', 0},
        {600, 't', 45000}, {600, 'b', 0}, {800, 't', 45000}, {800, 'b', 0}, {1000, 't', 49000}, {1000, 'e', 0},
        {1001, 'e', 0}, {1001, 't', 2000}, {1001, 'b', 0}, {1300, 't', 44000}, {1300, 'b', 0}, {1500, 't', 45000},
        {1500, 'b', 0}},
       1000,
       -1,
       -1},
      {"400 KB a second in steps 100 ms apart, on after a drain: its next step 55 ms after its window shut again",
       {{0, 'e', 0}, {0, 't', 100000}, {0, 'b', 0}, {100, 't', 50000}, {100, 'b', 0}, {205, 't', 27000}, {205, 'b', 0},
        {301, 't', 53000}, {302, 'e', 0}, {346, 't', 2900}, {346, 'b', 0}, {401, 't', 25000}, {401, 'b', 0},
        {508, 't', 47000}, {508, 'b', 0}, {610, 't', 45000}, {610, 'b', 0}},
       0,
       -1,
       -1},
      {"400 KB a second in steps 95 to 105 ms apart, its window shut as it drained: its next step is its reading",
       {{0, 'e', 0}, {0, 't', 100000}, {0, 'b', 0}, {95, 't', 50000}, {95, 'b', 0}, {190, 't', 50000}, {190, 'b', 0},
        {285, 't', 50000}, {285, 'e', 0}, {285, 'e', 0}, {285, 'b', 0}, {390, 't', 29000}, {390, 'b', 0},
        {487, 't', 48000}, {487, 'b', 0}, {585, 't', 48000}, {585, 'b', 0}, {680, 't', 48000}, {680, 'b', 0}},
       -2000,
       -1,
       -1},
      {"400 KB a second in steps of 40 KB 100 ms apart, two at once as it drained, its next 196 ms after",
       {{0, 'e', 0}, {0, 't', 100000}, {0, 'b', 0}, {100, 't', 40000}, {100, 'b', 0}, {200, 't', 40000},
        {200, 'b', 0}, {300, 't', 40000}, {300, 'b', 0}, {396, 't', 40000}, {396, 'b', 0}, {492, 't', 83000},
        {493, 't', 1000}, {493, 'e', 0}, {493, 'e', 0}, {493, 't', 3000}, {493, 'b', 0}, {689, 't', 80000},
        {689, 'b', 0}, {889, 't', 80000}, {889, 'b', 0}},
       -2000,
       -1,
       -1},
      {"86 KiB a second, on after a drain",
       {{0, 'e', 0}, {0, 't', 100000}, {0, 'b', 0}, {100, 't', 8800}, {200, 't', 8800}, {300, 't', 8800},
        {400, 't', 8800}, {500, 't', 8800}, {600, 't', 8800}, {700, 't', 8800}, {800, 't', 8800}, {900, 't', 8800},
        {1000, 't', 8800}, {1000, 'e', 0}, {1001, 't', 8800}, {1001, 'b', 0}, {1101, 't', 8800}, {1101, 'b', 0},
        {1201, 't', 8800}, {1201, 'b', 0}, {1301, 't', 8800}, {1301, 'b', 0}, {1401, 't', 8800}, {1401, 'b', 0}},
       1000,
       1000 + kHoldMs + 1,
       1000 + kDrainedKeepsUpMs + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HoldReceiver r;
    size_t next = 0;
    int lagAt = -1;
    // (Judged at every look: to its last event and a step on, or its latest judgement.)
    int until = c.lagFrom < 0 ? c.events.back().at + 100 : c.lagBy + 1;
    for (int at = 0; at <= until && lagAt < 0; at++) {
      for (; next < c.events.size() && c.events[next].at == at; next++) {
        const Event& e = c.events[next];
        if (e.what == 'e') HoldEmptied(r, kStart + at);
        if (e.what == 't') HoldTook(r, (uint64_t)e.bytes, kStart + at);
        if (e.what == 'b') HoldBlocked(r, kStart + at);
      }
      if (at >= c.heldFrom && HoldJudge(r, at - c.heldFrom, kStart + at)) lagAt = at;
    }
    if (c.lagFrom < 0) {
      EXPECT_EQ(lagAt, -1) << "judged to lag at " << lagAt << " ms";
    } else {
      EXPECT_GE(lagAt, c.lagFrom);
      EXPECT_LE(lagAt, c.lagBy);
    }
  }
}

// A reader that took all that waited and then stops (a link handed over) keeps up for twice
// its step, its span at least and 300 ms at most: a fast one holds a sender no longer than
// its span, one whose window opens 200 ms apart up to 300 ms.
TEST(HoldRules, AReaderThatDrainedAndStoppedIsJudgedAfterItsSteps) {
  const struct {
    const char* name;
    int bytes, everyMs;  // its steps before it drains (at 1000 ms) and stops
    int lastBytes;       // the step that drains it
    int lagFrom, lagBy;  // judged to lag within these, after the drain
  } cases[] = {
      {"20 KB every 20 ms", 20000, 20, 20000, kHoldMs + 1, kHoldMs + 1},
      {"2 KB every 3 ms, as several takes of a pass", 2000, 3, 2000, kHoldMs + 1, kHoldMs + 1},
      {"45 KB every 200 ms", 45000, 200, 45000, kDrainedKeepsUpMs + 1, kDrainedKeepsUpMs + 1},
      {"40 KB every 100 ms", 40000, 100, 40000, 2 * 100 + 1, 2 * 100 + 1},
      {"40 KB every 100 ms, its window opening by two of its reads as it drains", 40000, 100, 84000,
       kDrainedKeepsUpMs + 1, kDrainedKeepsUpMs + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HoldReceiver r;
    HoldEmptied(r, kStart);
    HoldTook(r, 100000, kStart);  // (its system's buffer fills)
    HoldBlocked(r, kStart);
    for (int at = c.everyMs; at < 1000; at += c.everyMs) HoldTook(r, (uint64_t)c.bytes, kStart + at);
    HoldTook(r, (uint64_t)c.lastBytes, kStart + 1000);
    HoldEmptied(r, kStart + 1000);  // (took all that waited)
    int lagAt = -1;
    for (int at = 1000; at <= 1000 + c.lagBy + 1 && lagAt < 0; at++)  // (the sender held from the drain on)
      if (HoldJudge(r, at - 1000, kStart + at)) lagAt = at - 1000;
    EXPECT_GE(lagAt, c.lagFrom);
    EXPECT_LE(lagAt, c.lagBy);
  }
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
    r.lagSince = kStart;
    HoldDropped(r, kStart);
    EXPECT_EQ(HoldCaughtUp(r, c.waiting, kLimit, kStart + c.droppedAgo), c.caughtUp);
    EXPECT_EQ(r.lagging, !c.caughtUp);
  }
}

// One judged to lag that then takes at a reader's rate for a whole second keeps up again,
// full and dropped at or not (a burst to it is held for it again, not lost); one that
// takes a big piece now and then does not.
TEST(HoldRules, AReceiverThatLagsButTakesAtAReadersRateForASecondKeepsUpAgain) {
  const size_t kLimit = 64 * 1024;
  const struct {
    const char* name;
    int bytes, everyMs;
    bool caughtUp;
  } cases[] = {{"200 KB a second", 20000, 100, true}, {"64 KB at once every second", 64000, 1000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HoldReceiver r;
    HoldEmptied(r, kStart);  // (bytes begin to wait, and its system's buffer fills)
    HoldTook(r, 100000, kStart);
    HoldBlocked(r, kStart);
    ASSERT_TRUE(HoldJudge(r, kHoldMs + 1, kStart + 300));
    bool caughtUp = false;
    for (int64_t t = kStart + 300; t <= kStart + 2400 && !caughtUp; t += 10) {
      if ((t - kStart) % c.everyMs == 0) HoldTook(r, (uint64_t)c.bytes, t);
      HoldDropped(r, t);
      caughtUp = HoldCaughtUp(r, kLimit, kLimit, t);
    }
    EXPECT_EQ(caughtUp, c.caughtUp);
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

// Reading senders only to throw their bytes away: one flooder alone may be read at the
// whole rate, n of them share it; past its part a sender waits for the clock to give it a
// chunk again, a few ms.
TEST(HoldRules, FloodersShareTheReadingOfTextsThatAreDropped) {
  for (int droppers : {1, 4}) {
    SCOPED_TRACE(droppers);
    HoldSender s;
    DropBudget host;
    int64_t read = 0, longestWait = 0, waitFrom = -1;
    HoldSenderDropped(s, host, 0, kStart);
    for (int64_t t = kStart; t < kStart + 2000; t++) {  // a pass every ms, a second of warm-up
      if (!HoldMayRead(s, host, t, droppers)) {
        if (waitFrom < 0) waitFrom = t;
        continue;
      }
      if (waitFrom >= 0 && t - waitFrom > longestWait) longestWait = t - waitFrom;
      waitFrom = -1;
      while (HoldMayRead(s, host, t, droppers)) {  // texts of 1000 bytes, all thrown away
        HoldSenderDropped(s, host, 1000, t);
        if (t >= kStart + 1000) read += 1000;
      }
    }
    EXPECT_NEAR((double)read, (double)kDropBytesPerSecond / droppers, kDropBytesPerSecond / 50.0);
    int64_t chunkMs = (int64_t)kDropChunkBytes * 1000 * droppers / kDropBytesPerSecond;
    EXPECT_LE(longestWait, chunkMs + 2) << "a sender past its part is read on once it has a chunk again";
    EXPECT_TRUE(HoldDropping(s, kStart + 1999));
    EXPECT_FALSE(HoldDropping(s, kStart + 1999 + kDropSpenderMs + 1));
  }
}

// However many flood, and however they fall in and out of the count of those sharing the
// budget (each waits longer for its part the more they are), all the reading thrown away
// stays within a quarter over the host's budget, and each gets about its part.
TEST(HoldRules, ManyFloodersTogetherStayWithinTheHostsBudget) {
  for (int n : {1, 20, 64, 127}) {
    SCOPED_TRACE(n);
    std::vector<HoldSender> senders((size_t)n);
    std::vector<int64_t> got((size_t)n, 0);
    DropBudget host;
    int64_t read = 0;
    for (int64_t t = kStart; t < kStart + 4000; t++) {  // a pass every ms, a second of warm-up
      int droppers = 0;
      for (const HoldSender& s : senders) droppers += HoldDropping(s, t);
      for (int k = 0; k < n; k++) {
        HoldSender& s = senders[(size_t)((k + t) % n)];  // (each pass begins one further)
        for (int texts = 0; texts < 256 && HoldMayRead(s, host, t, droppers); texts++) {
          HoldSenderDropped(s, host, 1000, t);
          if (t >= kStart + 1000) {
            read += 1000;
            got[(size_t)((k + t) % n)] += 1000;
          }
        }
      }
    }
    EXPECT_LE((double)read, 3 * 1.25 * kDropBytesPerSecond);
    EXPECT_GE((double)read, 3 * 0.75 * kDropBytesPerSecond) << "the budget is there to be used";
    for (int64_t g : got) EXPECT_GE((double)g, 0.5 * read / n) << "each gets about its part";
  }
}
