// How long the host may leave a sender unread for its receivers, which receivers keep up,
// and what reading only to throw away may cost. The receive thread asks; these records keep
// the clocks, on the caller's clock.
//
// A sender whose texts would pass its fair share at a receiver is left unread (held): TCP
// pushes back on it alone, and a receiver that keeps up loses nothing. But a held sender
// sends nothing else either (its broadcasts, its texts to others, its requests wait
// behind), so a hold has a bound:
// - one clock per sender: from when it is first held until it has been read up (all it
//   sent read), whichever and however many receivers hold it meanwhile;
// - once that clock passes a receiver's span (kHoldMs, or kHoldRoundTrips of the
//   receiver's own round trips where those are longer: TCP needs them to tell), the
//   receiver is judged (its span counted from its system's buffer's last filling where
//   that went on after the clock started, kFillSettleMs more at most), again at every
//   look after: one that had something waiting all its span and took less than
//   kKeepUpBytesPerSecond over the last kKeepUpLookMs (or its span where longer; its
//   system's buffer filling not counted) lags;
// - at a receiver that lags, nobody waits: a sender's texts there are kept up to its
//   limit, and past it the fattest flow loses its oldest (a flooder loses its own), until
//   the receiver drains under half its limit with nothing dropped for it for
//   kLagEndsAfterMs, or takes at the keep-up rate over a whole kLagEndsAfterMs.
// A receiver that keeps up by that rate may go on holding a sender: it takes what waits
// at a real reader's speed, and a burst to it arrives whole.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  // A sender is left unread this long at most for receivers that do not keep up (near
  // the host). A reader taking 20 KB every 100 ms must show one take in the span whatever
  // the jitter of its reads and its window's updates: a span of 100 ms saw none at times.
  kHoldMs = 150,
  // A far receiver's span is this many of its round trips (where longer than kHoldMs):
  // its window opens a round trip after it read, and over a few round trips as TCP grows
  // it (a player 300 ms away on a 2 Mbit/s link took 105 KB/s over its first three,
  // counting what filled its first window). Round trips past kHoldMaxRoundTripMs count as
  // that (a stalled link's estimate).
  kHoldRoundTrips = 4,
  kHoldMaxRoundTripMs = 1000,
  // What a receiver takes to keep up: a reader of a hundred KB a second and more. Two
  // readers taking turns at 70 KB a second, readers of 86 KiB a second, a reader of a few KB
  // a second, one taking a few bytes now and then, or one that never reads, do not.
  kKeepUpBytesPerSecond = 96 * 1024,
  // The rate is taken over this much of its taking at least: a reader's window opens in
  // steps of tens of KB, 100 to 300 ms apart on the loopback for a reader of 200 KB a
  // second (30 to 80 KB/s over some 300 ms), so only a look of a second sees its rate
  // whatever the phase. (A reader that stops reading is seen to as its takes leave the
  // look, a second at most.) What a receiver takes from when bytes begin to wait for it
  // until its system first takes less than it is given is its system's buffer filling, not
  // its reading: not counted (one that never reads shows nothing once its buffer is full).
  kKeepUpLookMs = 1000,
  // What a receiver's system takes within this long of first refusing bytes is its buffer
  // still filling (its window grows at its delayed acknowledgements, 40 ms apart): a
  // receiver whose buffer went on filling is judged that much later, this much at most.
  kFillSettleMs = 60,
  // A reader that took all that waited, a span's worth or more, keeps up twice its step
  // after (its span at least, this at most): its next step may come a little after its
  // span. After a drain its rate runs to its last take while the gap since is within its
  // span: its window opens in steps, and the gap it is in is no rate. So too, one whose
  // first step after its buffer filled came to a span's worth keeps up twice as long as
  // that step was in coming (its span at least, this at most). A drain's step bigger than
  // the step before (a span's worth at the keep-up rate or more) keeps it up twice as long
  // as it is worth at that step's pace (this at most): a window that opened by two of its
  // reads at once opens next after two more.
  kDrainedKeepsUpMs = 300,
  // A reader that takes all that waits in steps a little longer than kHoldMs apart (a
  // window that opens so, or a reader that reads so) is given a quarter more than its step
  // to show its next one, steps up to this long.
  kHoldMaxStepMs = 300,
  // A receiver that lags does so until its queues drain under half the limit with nothing
  // dropped for it this long (one that fills again at once would hold everybody up
  // kHoldMs again each time).
  kLagEndsAfterMs = 1000,
  // What a receiver took is marked every kHoldMarkMs at least (a sixteenth of its look), the
  // last kHoldMarks marks kept: enough to look its span and kKeepUpLookMs back.
  kHoldMarkMs = 10,
  kHoldMarks = 20,
};
static_assert(kHoldMarkMs * (kHoldMarks - 4) >= kHoldMs, "the marks reach kHoldMs back");
static_assert((kKeepUpLookMs + kHoldMarks - 5) / (kHoldMarks - 4) * (kHoldMarks - 2) >= kLagEndsAfterMs,
              "the marks reach kLagEndsAfterMs back");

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

// Reading bytes only to throw them away costs the host all the same, whatever the reason:
// a text dropped at a receiver that lags or at a full one, a text to nobody, from a
// connection without a player or for a player not its own, a registration refused. Every
// such byte is charged to the connection it came from, against one budget of
// kDropBytesPerSecond for the whole host (DropBudget: kDropBurstBytes at once). The
// senders that spent of it in the last kDropSpenderMs, or wait for their part, share it
// fairly: each of n has its own bucket filled at a n-th of the rate. A sender past its
// part, or any spender while the host's budget is spent, is left unread until it has
// kDropChunkBytes again (its other texts wait behind, a few ms; a chunk at a time keeps the
// passes that read floods few). A text counts for its bytes, and a text to all besides for
// kDropCopyBytes a receiver that drops its copy (looking at a copy and dropping it costs
// about as much as reading that many bytes). So floods cost the host a bounded part of a
// core however many flood and whichever way, and a flooder's own stream behind its flood
// still moves fast.
enum {
  // (Reading and dropping 45 MiB a second took the receive thread 10 to 13% of a core on
  // an 8-core x86-64: 40 keeps it near a tenth, whatever the flood.)
  kDropBytesPerSecond = 40 * 1024 * 1024,
  kDropBurstBytes = 512 * 1024,
  kDropChunkBytes = 256 * 1024,
  kDropCopyBytes = 64,
  // A sender counts among those sharing the budget this long after it last spent of it:
  // longer than one waits for its chunk with 127 sharing (660 ms), so a paced one counts.
  kDropSpenderMs = 1000,
};

struct HoldSender {
  int64_t heldSince = 0;  // 0: not held since it was last read up
  TokenBucket drop = FullBucket(kDropBurstBytes, 1000);  // bytes it may still be read for, ms clock
  int64_t droppedAt = 0;  // when bytes of it were last thrown away (0: never)
  bool paced = false;     // its part is spent: not read until it has kDropChunkBytes again
};

// The host's budget for bytes read and thrown away, ms clock.
struct DropBudget {
  TokenBucket bucket = FullBucket(kDropBurstBytes, 1000);
  bool paced = false;  // spent: no spender is read until it holds kDropChunkBytes again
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
  int spanMs = kHoldMs;      // how long it is given to show it keeps up (HoldRoundTrip)
  int markMs = (kKeepUpLookMs + kHoldMarks - 5) / (kHoldMarks - 4);  // how far apart its marks are
  bool buffered = true;      // its peer's system buffers what it takes (not a test's fed peer)
  int64_t lastTakeAt = 0;    // when it last took something
  int64_t stepAt = 0;        // when the step of takes that holds it began
  uint64_t stepBytes = 0;    // and what it took in that step
  uint64_t prevStepBytes = 0;  // and in the step before
  uint64_t drainedBytes = 0; // what it took in the step that drained it last
  int64_t prevTakeAt = 0;    // and the step before
  int stepMs = 0;            // how far apart its last takes of all that waited were
  uint64_t takenAtEmpty = 0; // what it had taken in all when it last had nothing waiting
  int64_t drainedAt = 0;     // when it last took all that waited, a span's worth or more
  bool filling = false;      // its system's buffer is filling (bytes began to wait, and its
                             // system has taken all so far)
  int64_t refusedAt = 0;     // when its system first refused bytes after that
  int64_t filledAt = 0;      // when its system's buffer was last full after that
  uint64_t takenAtFill = 0;  // and what it had taken in all then
  int64_t lagSince = 0;      // (lagging) since when
};

// The receiver's peer took `bytes`.
void HoldTook(HoldReceiver& r, uint64_t bytes, int64_t now);
// The receiver's round trip is `ms` (-1 or 0: unknown, near): its span follows.
void HoldRoundTrip(HoldReceiver& r, int ms);
// Nothing waits for the receiver now.
void HoldEmptied(HoldReceiver& r, int64_t now);
// The receiver's system took less than it was given: its buffer is full.
void HoldBlocked(HoldReceiver& r, int64_t now);
// A text for the receiver was dropped.
inline void HoldDropped(HoldReceiver& r, int64_t now) { r.droppedAt = now; }
// Bytes the receiver took since `since` (at most markMs * (kHoldMarks - 2) ago).
uint64_t HoldTakenSince(const HoldReceiver& r, int64_t since);
// Whether it had nothing waiting in its span, or took all that waited lately, or its first
// step since its buffer filled was a span's worth and its next may still come, or it took
// at least kKeepUpBytesPerSecond over the last kKeepUpLookMs (its span where longer), or
// since bytes began to wait for it, or since its system's buffer filled, whichever is
// shortest (its span at least; after a drain, up to its last take while the gap since is
// within its span).
bool HoldKeepsUp(const HoldReceiver& r, int64_t now);

// Whether the sender may be read now. A sender that spends of the budget for bytes thrown
// away (HoldDropping) is read only while its bucket, refilled up to now at its part of
// kDropBytesPerSecond among `droppers` senders, and the host's budget both hold some.
bool HoldMayRead(HoldSender& s, DropBudget& host, int64_t now, int droppers);
// `bytes` read from the sender were thrown away: charged to it and to the host's budget.
inline void HoldSenderDropped(HoldSender& s, DropBudget& host, int64_t bytes, int64_t now) {
  BucketTake(s.drop, bytes, 1000);
  BucketTake(host.bucket, bytes, 1000);
  s.droppedAt = now;
}
// Whether it counts among the senders sharing the budget for bytes thrown away.
inline bool HoldDropping(const HoldSender& s, int64_t now) {
  return s.droppedAt != 0 && now - s.droppedAt <= kDropSpenderMs;
}
// The sender was found held now: its clock starts unless it runs. How long it has run.
int64_t HoldSenderHeld(HoldSender& s, int64_t now);
// All the sender sent was read: its clock stops.
inline void HoldSenderReadUp(HoldSender& s) { s.heldSince = 0; }
// A receiver's span: how long it is given to show it keeps up (HoldRoundTrip, or its
// steps where longer).
int HoldSpan(const HoldReceiver& r);
// A receiver holding a sender held `heldMs`: once past its span, it lags from now on
// unless it keeps up. True when it lags (and did not before).
bool HoldJudge(HoldReceiver& r, int64_t heldMs, int64_t now);
// Whether HoldJudge would find it lags now (the caller may count what it takes now first).
bool HoldLagsNow(const HoldReceiver& r, int64_t heldMs, int64_t now);
// A receiver that lags with `waiting` of `limit` in its queues: true when it stops lagging
// now (under half the limit with nothing dropped for kLagEndsAfterMs, or it took at the
// keep-up rate over the last kLagEndsAfterMs, or since it began to lag, half that at least).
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
