// How fast the host reads a sender for its receivers, and what reading only to throw away
// may cost. The receive thread asks; these records keep the counters, on the caller's clock.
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

// A token bucket on a clock of `perSecond` ticks a second: it holds `cap` at most and fills
// at `rate` a second. Its level is kept times perSecond, so that refills tick by tick are
// exact. The two budgets below are such buckets.
struct TokenBucket {
  int64_t level;   // what it holds, times perSecond
  int64_t at = 0;  // the tick it was last refilled at (0: never)
};
// A full bucket.
inline TokenBucket FullBucket(int64_t cap, int64_t perSecond) { return TokenBucket{cap * perSecond}; }
// Refills the bucket up to `now`; what it holds (below 0 once more was taken than it held).
int64_t BucketLevel(TokenBucket& b, int64_t now, int64_t rate, int64_t cap, int64_t perSecond);
inline void BucketTake(TokenBucket& b, int64_t amount, int64_t perSecond) { b.level -= amount * perSecond; }

// Reading bytes only to throw them away costs the host all the same, whatever the reason.
// So every byte read from a connection is charged to it as it is read, and given back only
// where what it carries is delivered, queued for a receiver or answered: a text dropped at
// a full receiver, a text to nobody, from a connection without a player or for a player
// not its own, a registration refused, a packet of a type nobody handles, a path written
// tomorrow, all stay charged. A request answered is work done for its peer: it stays
// charged, with kAnswerCostBytes besides. The charges go against one budget of
// kDropBytesPerSecond for the whole host (DropBudget: kDropBurstBytes at once). The
// senders that spent of it in the last kDropSpenderMs, or wait for their part, share it
// fairly: each of n has its own bucket filled at a n-th of the rate. A sender past its
// part, or any spender while the host's budget is spent, is left unread until it has
// kDropChunkBytes again (its other texts wait behind, a few ms; a chunk at a time keeps the
// passes that read floods few). A text counts for its bytes, and a text to all besides for
// kDropCopyBytes a receiver that drops its copy (looking at a copy and dropping it costs
// about as much as reading that many bytes). So floods and questions cost the host a
// bounded part of a core however many send them and whichever way, and a flooder's own
// stream behind its flood still moves fast.
enum {
  // (Reading and dropping 45 MiB a second took the receive thread 10 to 13% of a core on
  // an 8-core x86-64: 40 keeps it near a tenth, whatever the flood.)
  kDropBytesPerSecond = 40 * 1024 * 1024,
  kDropBurstBytes = 512 * 1024,
  kDropChunkBytes = 256 * 1024,
  kDropCopyBytes = 64,
  // What answering a request costs, as bytes read and thrown away: reading a request and
  // writing its answer took the receive thread about a microsecond (a million answers a
  // second took a core), dropping a KB about as much.
  kAnswerCostBytes = 512,
  // What reading and handling a packet costs at least, as bytes read and thrown away: a
  // flood of headers alone (removes of others' players, 7 bytes each) was read 1.3 million
  // a second within the budget, a fifth of a core.
  kPacketCostBytes = 128,
  // A sender counts among those sharing the budget this long after it last spent of it:
  // longer than one waits for its chunk with 127 sharing (660 ms), so a paced one counts.
  kDropSpenderMs = 1000,
};

// A sender: its bucket for texts read past its receivers' room, and its part of the budget
// for bytes thrown away.
struct HoldSender {
  TokenBucket pace = FullBucket(kPaceBurstBytes, 1000);  // bytes it may be read for past its room, ms clock
  TokenBucket drop = FullBucket(kDropBurstBytes, 1000);  // bytes it may still be read for, ms clock
  int64_t droppedAt = 0;  // when bytes of it were last thrown away (0: never)
  bool paced = false;     // its part is spent: not read until it has kDropChunkBytes again
};

// The host's budget for bytes read and thrown away, ms clock.
struct DropBudget {
  TokenBucket bucket = FullBucket(kDropBurstBytes, 1000);
  bool paced = false;  // spent: no spender is read until it holds kDropChunkBytes again
};

// A receiver: how far behind it is while something waits for it, and its steps.
struct HoldReceiver {
  uint64_t taken = 0;   // bytes its peer took, in all
  int64_t lag = 0;      // how far behind K, in bytes times 1000 (the ms clock's rate unit)
  int64_t at = 0;       // when lag was last brought up to now (0: never)
  bool waiting = false; // something has waited for it since `at`
  bool lagging = false; // its look behind: paces nobody
  int lookMs = kPaceLookMs;  // its look's time (its round trips')
  int tripMs = 0;            // its round trip (HoldRoundTrip)
  int64_t look = (int64_t)kKeepUpBytesPerSecond * kPaceLookMs / 1000;  // its look, bytes (HoldLookBytes)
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
void HoldTook(HoldReceiver& r, uint64_t bytes, int64_t now);
// Whether something waits for the receiver from now on (nothing: its lag is 0).
void HoldWaiting(HoldReceiver& r, bool waiting, int64_t now);
// Brings its lag up to now: true when it began or stopped lagging.
bool HoldUpdate(HoldReceiver& r, int64_t now);
// The receiver's round trip is `ms` (-1 or 0: unknown, near): its look follows.
void HoldRoundTrip(HoldReceiver& r, int ms);
// What it took over the last kPaceRecentMs or so (up to twice that).
uint64_t HoldTookLately(const HoldReceiver& r, int64_t now);
// How far behind the keep-up rate it may fall before it paces nobody, in bytes.
inline int64_t HoldLookBytes(const HoldReceiver& r) { return r.look; }

// A sender held by a receiver's room: whether its bucket pays for `bytes` read now (taken
// from it when so).
bool HoldPays(HoldSender& s, int64_t bytes, int64_t now);
// What it paid for is not read after all.
inline void HoldUnpay(HoldSender& s, int64_t bytes) { BucketTake(s.pace, -bytes, 1000); }

// Whether the sender may be read now. A sender that spends of the budget for bytes thrown
// away (HoldDropping) is read only while its bucket, refilled up to now at its part of
// kDropBytesPerSecond among `droppers` senders, and the host's budget both hold some.
bool HoldMayRead(HoldSender& s, DropBudget& host, int64_t now, int droppers);
// `bytes` read from the sender are charged to it and to the host's budget (every byte is,
// as it is read); given back where what they carry is delivered, queued or answered.
inline void HoldCharge(HoldSender& s, DropBudget& host, int64_t bytes) {
  BucketTake(s.drop, bytes, 1000);
  BucketTake(host.bucket, bytes, 1000);
}
inline void HoldGiveBack(HoldSender& s, DropBudget& host, int64_t bytes) { HoldCharge(s, host, -bytes); }
// Bytes of the sender stayed charged (thrown away, or a request's cost): it spends of the
// budget from now on.
inline void HoldSpent(HoldSender& s, int64_t now) { s.droppedAt = now; }
// Whether it counts among the senders sharing the budget for bytes thrown away.
inline bool HoldDropping(const HoldSender& s, int64_t now) {
  return s.droppedAt != 0 && now - s.droppedAt <= kDropSpenderMs;
}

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
