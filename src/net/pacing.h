// How fast the host reads a sender for its receivers. The receive thread asks; these records
// keep the counters, on the caller's clock.
//
// Pacing, one rule over a few counters:
// - where a receiver's room for a sender is used up (its share of the receiver's pace room,
//   out_queues.h), the sender is read no faster than that receiver takes, but never slower
//   than kKeepUpBytesPerSecond: each sender has a bucket filled at that rate that pays for
//   texts read past its share; the receiver's queues absorb the difference up to their limit;
// - a receiver paces nobody once its queues are at their limit, or once it has fallen its
//   look behind the keep-up rate (a lag that grows at that rate while something waits for
//   it, falls by what it takes, never below 0, and is 0 once nothing waits). Its look is
//   kPaceLookMs of the keep-up rate, or a quarter over its biggest window step lately where
//   bigger. It paces again once its lag is back under half its look (or it emptied). Past
//   its limit the fattest flow loses its oldest.
// So a receiver that takes the keep-up rate or more, in whatever steps its window opens,
// never lags, never reaches its limit and loses nothing; a deaf, stalled or slow one costs
// its senders 2 s at the keep-up rate (4 s after its system took a few hundred KB at once),
// one of 70 KB a second 7 s, never a stop; a sender of game traffic, far below that rate, is
// never slowed by anyone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/token_bucket.h"

enum {
  // What a receiver takes to keep up, and what a sender is read at however its receivers
  // take: a hundred KB a second.
  kKeepUpBytesPerSecond = 96 * 1024,
  // A sender's bucket holds this at most: a few texts past its share at once, no more.
  kPaceBurstBytes = 16 * 1024,
  // A receiver's look, at least, in time of the keep-up rate: long enough for a reader whose
  // window opens in steps of its system's buffer (113 KB 0.4 s apart on this machine's
  // loopback with the system's buffer) or one in its slow start; short enough that a deaf
  // one costs its senders little.
  kPaceLookMs = 2000,
  // A far receiver is given this many of its round trips where longer (round trips past
  // kPaceMaxRoundTripMs count as that: a stalled link's estimate).
  kPaceRoundTrips = 4,
  kPaceMaxRoundTripMs = 1000,
  // What a receiver took lately is counted over this (the by-hand mark's lead).
  kPaceRecentMs = 100,
  // A receiver whose system took a big step at once opens its window in big steps, seldom:
  // a reader of 123 KB a second with a 1 MiB receive buffer (its system holds 2) shows the
  // host steps of 320 KB 2.9 s apart. Its look is a quarter over its biggest step of the last
  // 5 to kBigStepKeepMs (what a run of takes kStepGapMs, or two round trips, apart at most
  // took beyond what its lag gained meanwhile): a reader that takes the keep-up rate falls
  // that far behind at most between two steps, but one step is not the next. A step is
  // also kept while the reader needs to read it at the keep-up rate: a reader's system that
  // took 1.9 MB at once, 100 ms away, then opened its window by 87 KB a second for 12 s
  // while its program read 125 KB a second out of it. Its look's time of the keep-up rate
  // at least, kPaceLongestLookMs of it at most (its limit follows: net_receive_state.h).
  kPaceLongestLookMs = 4000,
  kStepGapMs = 100,
  kBigStepKeepMs = 10000,
};

// A receiver: how far behind it is while something waits for it, and its steps.
struct PaceReceiver {
  uint64_t taken = 0;   // bytes its peer took, in all
  int64_t lag = 0;      // how far behind K, in bytes times 1000 (the ms clock's rate unit)
  int64_t at = 0;       // when lag was last brought up to now (0: never)
  bool waiting = false; // something has waited for it since `at`
  bool lagging = false; // its look behind: paces nobody
  int lookMs = kPaceLookMs;  // its look's time (its round trips')
  int tripMs = 0;            // its round trip (PaceRoundTrip)
  int64_t look = (int64_t)kKeepUpBytesPerSecond * kPaceLookMs / 1000;  // its look, bytes (PaceLookBytes)
  int64_t stepAt = 0;        // when its last run of takes began, and what it took in it
  uint64_t step = 0;
  int64_t lastTakeAt = 0;
  uint64_t bigStep = 0;      // its biggest step in the half of kBigStepKeepMs numbered
  uint64_t lastBigStep = 0;  // bigStepAt (the clock over that), and in the half before
  int64_t bigStepAt = 0;
  uint64_t longStep = 0;     // a step kept while it is read at K: from longStepAt on
  int64_t longStepAt = 0;
  int64_t recentAt = 0;      // what it took in the kPaceRecentMs from recentAt, and in the one before
  uint64_t recent = 0, before = 0;
};

// The receiver's peer took `bytes`.
void PaceTook(PaceReceiver& r, uint64_t bytes, int64_t now);
// Whether something waits for the receiver from now on (nothing: its lag is 0).
void PaceWaiting(PaceReceiver& r, bool waiting, int64_t now);
// Brings its lag up to now: true when it began or stopped lagging.
bool PaceUpdate(PaceReceiver& r, int64_t now);
// The receiver's round trip is `ms` (-1 or 0: unknown, near): its look follows.
void PaceRoundTrip(PaceReceiver& r, int ms);
// What it took over the last kPaceRecentMs or so (up to twice that).
uint64_t PaceTookLately(const PaceReceiver& r, int64_t now);
// How far behind the keep-up rate it may fall before it paces nobody, in bytes.
inline int64_t PaceLookBytes(const PaceReceiver& r) { return r.look; }

// A sender held by a receiver's room: whether its pace bucket pays for `bytes` read now
// (taken from it when so).
bool PacePays(TokenBucket& pace, int64_t bytes, int64_t now);
// What it paid for is not read after all.
inline void PaceUnpay(TokenBucket& pace, int64_t bytes) { BucketTake(pace, -bytes, 1000); }
// A sender's pace bucket, full.
inline TokenBucket PaceBucket() { return FullBucket(kPaceBurstBytes, 1000); }

// The host's program is held too: a text it sends waits for room at its receiver (its
// room there is full). Those waits come out of one budget for all its sends, so a game
// loop rarely feels them: a token bucket of kWaitBurstUs at most, refilled at
// kWaitRefillUsPerSecond. The two add up to 48 ms, so no second, however it falls, holds
// more than 50 ms of waiting with the sends' own work, and no frame more than kWaitBurstUs.
// Past the budget a send that finds no room fails at once until room frees.
enum {
  kWaitBurstUs = 20000,
  kWaitRefillUsPerSecond = 28000,
};
struct WaitBudget {
  TokenBucket bucket = FullBucket(kWaitBurstUs, 1000000);  // microseconds, on a clock of microseconds
};
// What may be waited now (refilled up to now), in microseconds.
int64_t WaitBudgetLeft(WaitBudget& b, int64_t nowUs);
// A wait of `us` was made.
void WaitBudgetSpend(WaitBudget& b, int64_t us, int64_t nowUs);
