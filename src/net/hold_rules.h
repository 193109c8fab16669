// How long the host may leave a sender unread for its receivers, and which receivers keep
// up. The receive thread asks; these records keep the clocks, on the caller's clock.
//
// A sender whose texts would pass its fair share at a receiver is left unread (held): TCP
// pushes back on it alone, and a receiver that keeps up loses nothing. But a held sender
// sends nothing else either (its broadcasts, its texts to others, its requests wait
// behind), so a hold has a bound:
// - one clock per sender: from when it is first held until it has been read up (all it
//   sent read), whichever and however many receivers hold it meanwhile;
// - past kHoldMs on that clock, every receiver holding it is judged at once: one that
//   took less than kKeepUpBytesPerSecond over the last kHoldMs (and had nothing waiting
//   at no time in it) lags;
// - at a receiver that lags, nobody waits: a sender's texts there past its share are
//   dropped (the slow reader loses its own texts), until the receiver has drained under
//   half its limit with nothing dropped for it for kLagEndsAfterMs.
// A receiver that keeps up by that rate may go on holding a sender: it takes what waits
// at a real reader's speed, and a burst to it arrives whole.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  // A sender is left unread this long at most for receivers that do not keep up.
  kHoldMs = 100,
  // What a receiver takes to keep up: a reader of a few hundred KiB a second and more.
  // Two readers taking turns at 70 KB a second, a reader of a few KB a second, one taking
  // a few bytes now and then, or one that never reads, do not.
  kKeepUpBytesPerSecond = 128 * 1024,
  // A receiver that lags does so until its queues drain under half the limit with nothing
  // dropped for it this long (one that fills again at once would hold everybody up
  // kHoldMs again each time).
  kLagEndsAfterMs = 1000,
  // What a receiver took is marked every kHoldMarkMs, the last kHoldMarks marks kept:
  // enough to look kHoldMs back.
  kHoldMarkMs = 10,
  kHoldMarks = 16,
};
static_assert(kHoldMarkMs * (kHoldMarks - 2) > kHoldMs, "the marks reach kHoldMs back");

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

// Reading a sender only to drop its texts at receivers that lag costs the host all the
// same. Senders whose texts were dropped in the last kHoldMs share kDropBytesPerSecond of
// such reading fairly (one alone may take it all, each of n a n-th), kDropBurstBytes at once;
// past its part a sender is left unread until it has kDropChunkBytes again (its other texts
// wait behind, a few ms; a chunk at a time keeps the passes that read floods few). A text
// counts for its bytes, and a text to all besides for kDropCopyBytes a receiver that drops
// its copy (looking at a copy and dropping it costs about as much as reading that many
// bytes). So floods cost the host a bounded part of a core however many flood, and a
// flooder's own stream behind its flood still moves fast.
enum {
  kDropBytesPerSecond = 48 * 1024 * 1024,
  kDropBurstBytes = 512 * 1024,
  kDropChunkBytes = 256 * 1024,
  kDropCopyBytes = 64,
};

struct HoldSender {
  int64_t heldSince = 0;  // 0: not held since it was last read up
  TokenBucket drop = FullBucket(kDropBurstBytes, 1000);  // bytes it may still be read for, ms clock
  int64_t droppedAt = 0;  // when a text of it was last dropped (0: never)
  bool paced = false;     // its part is spent: not read until it has kDropChunkBytes again
};

struct HoldMark {
  int64_t from, at;  // the first and the last take it counts
  uint64_t taken;    // bytes taken in all by `at`
};

struct HoldReceiver {
  uint64_t taken = 0;      // bytes its peer took, in all
  HoldMark marks[kHoldMarks] = {};
  int newest = -1;         // the newest mark (-1: nothing taken yet)
  int used = 0;            // marks in use
  int64_t emptiedAt = 0;   // when it last had nothing waiting
  int64_t droppedAt = 0;   // when a text for it was last dropped
  bool lagging = false;
};

// The receiver's peer took `bytes`.
void HoldTook(HoldReceiver& r, uint64_t bytes, int64_t now);
// Nothing waits for the receiver now.
inline void HoldEmptied(HoldReceiver& r, int64_t now) { r.emptiedAt = now; }
// A text for the receiver was dropped.
inline void HoldDropped(HoldReceiver& r, int64_t now) { r.droppedAt = now; }
// Bytes the receiver took since `since` (at most kHoldMarkMs * (kHoldMarks - 2) ago).
uint64_t HoldTakenSince(const HoldReceiver& r, int64_t since);
// Whether it took at least kKeepUpBytesPerSecond over the last kHoldMs, or had nothing
// waiting in that time.
bool HoldKeepsUp(const HoldReceiver& r, int64_t now);

// Whether the sender may be read now: its budget for dropped texts, refilled up to now at
// its part of kDropBytesPerSecond among `droppers` senders (HoldDropping).
bool HoldMayRead(HoldSender& s, int64_t now, int droppers);
// A text of `bytes` read from it was dropped somewhere.
inline void HoldSenderDropped(HoldSender& s, int64_t bytes, int64_t now) {
  BucketTake(s.drop, bytes, 1000);
  s.droppedAt = now;
}
// Whether it counts among the senders sharing the budget for dropped texts.
inline bool HoldDropping(const HoldSender& s, int64_t now) { return s.droppedAt != 0 && now - s.droppedAt <= kHoldMs; }
// The sender was found held now: its clock starts unless it runs. True when it has run
// past kHoldMs, so that its receivers are to be judged (HoldJudge).
bool HoldSenderHeld(HoldSender& s, int64_t now);
// All the sender sent was read: its clock stops.
inline void HoldSenderReadUp(HoldSender& s) { s.heldSince = 0; }
// A receiver holding a sender held past kHoldMs: lags from now on unless it keeps up.
// True when it lags (and did not before).
bool HoldJudge(HoldReceiver& r, int64_t now);
// A receiver that lags with `waiting` of `limit` in its queues: true when it stops lagging
// now (under half the limit, nothing dropped for kLagEndsAfterMs).
bool HoldCaughtUp(HoldReceiver& r, size_t waiting, size_t limit, int64_t now);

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
