// How fast the host reads a sender for its receivers. The receive thread asks; these records
// keep the counters, on the caller's clock.
//
// Pacing, one rule over a few counters:
// - where a receiver's room for a sender is used up (its share of the receiver's pace room,
//   out_queues.h), the sender is read no faster than that receiver takes, but the senders a
//   receiver paces are read together no slower than kKeepUpBytesPerSecond: each of the n it
//   paced lately (held, or read on its bucket) gets a bucket's fill of that rate over n, a
//   sender paced by several receivers the least of its parts; what they all leave of that
//   rate while it holds some (their buckets did not pay: they would send more) is the
//   receiver's spare, shared among the held ones in turns (kPaceSpareTurnBytes each a turn,
//   a turn over once none owed its part is short of it, or once those leave the spare to
//   fill up to a part);
//   the receiver's queues absorb the difference up to their limit;
// - a receiver paces nobody once its queues are at their limit, or once it has fallen its
//   look behind kTakesBytesPerSecond (a lag that grows at that rate and falls by what it
//   takes, above 0 only while something waits for it). What its system takes ahead of that
//   rate, past its first window, is its credit (the lag below 0, kPaceCreditBytes at most):
//   a reader whose window opens in big steps, or whose system took megabytes at once and
//   then opens its window slowly while its program reads out of its buffer, spends it; it
//   is spent at the rate while nothing waits, as a reader at the rate reads its buffer
//   out. Its look is kPaceLookBytes, or what kPaceRoundTrips of its round trips bring at
//   the keep-up rate where more. It paces again once its lag is back under half its look
//   (or it emptied). Past its limit the fattest flow loses its oldest.
// So a receiver that takes kTakesBytesPerSecond or more never lags and loses nothing, however
// many senders burst to it; one under kKeepUpBytesPerSecond holds its senders for its look
// and what its system took ahead, over what it falls behind a second: a deaf one 0.8 s,
// one a hair under the keep-up rate 4 s; a sender of game traffic, far below that rate, is
// never slowed by anyone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/token_bucket.h"

enum {
  // What the senders a receiver paces are read at together, however it takes: a hundred KB
  // a second.
  kKeepUpBytesPerSecond = 96 * 1024,
  // What a receiver takes to keep up: a quarter over that, so one under the keep-up rate
  // falls behind a quarter of it a second at least.
  kTakesBytesPerSecond = kKeepUpBytesPerSecond * 5 / 4,
  // A sender's bucket holds this at most: a few texts past its share at once, no more.
  kPaceBurstBytes = 16 * 1024,
  // A receiver's look at least: a second of the keep-up rate, so a reader just under it
  // lags within 4 s of its credit running out.
  kPaceLookBytes = kKeepUpBytesPerSecond,
  // A far receiver's look is what this many of its round trips bring at the keep-up rate
  // where more (round trips past kPaceMaxRoundTripMs count as that: a stalled link's
  // estimate, and the longest look, kPaceLongestLookMs): its link's slow start takes a few
  // of them, and a short stall of its link in it one more.
  kPaceRoundTrips = 5,
  kPaceMaxRoundTripMs = 800,
  // The most a receiver may be ahead: the biggest window step of a reader that takes the
  // rate with a 1 MiB buffer, or what one whose system took megabytes at once falls behind
  // while its window opens slower than its program reads.
  kPaceCreditBytes = 352 * 1024,
  // What a receiver's system takes at once when something begins to wait is no credit: every
  // reader's does, a slow one's too (a system's default buffer takes about 100 KB at once).
  kPaceFirstWindowBytes = 128 * 1024,
  // What it took lately is counted over this (the by-hand mark's lead).
  kPaceRecentMs = 100,
  // A receiver's queues hold at most this much of the keep-up rate past its pace room: its
  // look and its credit (the queues' bound: 128 receivers of 448 KiB).
  kPaceLongestLookMs = 4000,
  // The senders a receiver held are counted over the last one or two of these.
  kPaceSendersMs = 500,
  // Senders are told apart by their place (out_queues.h): this many.
  kPaceSenderPlaces = 128,
  // What a held sender may take of a receiver's spare in a turn: a few texts.
  kPaceSpareTurnBytes = 4 * 1024,
};

// A receiver: how far behind it is while something waits for it, and the senders it paced.
struct PaceReceiver {
  int64_t lag = 0;      // how far behind kTakesBytesPerSecond, in bytes times 1000 (below 0: ahead)
  int64_t at = 0;       // when lag was last brought up to now (0: never)
  bool waiting = false; // something has waited for it since `at`
  bool lagging = false; // its look behind: paces nobody
  int64_t look = kPaceLookBytes;  // its look, bytes (PaceLookBytes)
  int64_t first = 0;    // what it took ahead of its first window (times 1000): no credit, its lag counts it
  int64_t ahead = 0;         // the most credit it had since it was last idle (bytes)
  int64_t recentAt = 0;      // what it took in the kPaceRecentMs from recentAt, and in the one before
  uint64_t recent = 0, before = 0;
  // The places of the senders it paced in the kPaceSendersMs from sendersAt (a multiple of
  // it), and in the one before; how many in the two.
  uint32_t pacedNow[kPaceSenderPlaces / 32] = {}, pacedBefore[kPaceSenderPlaces / 32] = {};
  int64_t sendersAt = 0;
  int senders = 0;
  // Those of them it held (their buckets did not pay), in the same two spans.
  uint32_t heldNow[kPaceSenderPlaces / 32] = {}, heldBefore[kPaceSenderPlaces / 32] = {};
  // What the senders it paces left of the keep-up rate while it held some (each paced read
  // is taken from it, whichever bucket paid; empty as it holds its first sender after none;
  // what they read past the rate owed for a turn's bytes at most): one under its part leaves
  // the rest to the held ones.
  TokenBucket spare = FullBucket(kPaceBurstBytes, 1000);
  // The spare's turns: what each place took of it, counted on from `turn` (the turn's start:
  // a place at turn + kPaceSpareTurnBytes or past has had its part, one below it what it
  // takes from the turn on); the places short of their part that are owed it in the turn
  // (they asked in the last, or in this one and found the spare empty), and those that
  // asked in the turn.
  uint32_t spareTaken[kPaceSenderPlaces] = {};
  uint32_t turn = 0;
  uint32_t spareWanted[kPaceSenderPlaces / 32] = {}, spareAsked[kPaceSenderPlaces / 32] = {};
};

// The receiver's peer took `bytes`.
void PaceTook(PaceReceiver& r, uint64_t bytes, int64_t now);
// Whether something waits for the receiver from now on (nothing: its lag is 0 or below).
void PaceWaiting(PaceReceiver& r, bool waiting, int64_t now);
// Brings its lag up to now: true when it began or stopped lagging.
bool PaceUpdate(PaceReceiver& r, int64_t now);
// The receiver's round trip is `ms` (-1 or 0: unknown, near): its look follows.
void PaceRoundTrip(PaceReceiver& r, int ms);
// What it took over the last kPaceRecentMs or so (up to twice that).
uint64_t PaceTookLately(const PaceReceiver& r, int64_t now);
// How far behind it may fall before it paces nobody, in bytes.
inline int64_t PaceLookBytes(const PaceReceiver& r) { return r.look; }
// What its queues may hold past its pace room: its look and the most credit it had since
// it was last idle (the keep-up rate brings less while it spends it), kPaceLongestLookMs
// of the keep-up rate at most.
int64_t PaceRoomPastShare(const PaceReceiver& r);
// The receiver paces the sender in `place` now: how many senders it paced lately, this one
// counted.
int PaceSharers(PaceReceiver& r, int place, int64_t now);
// The sender in `place` is held for the receiver now (its bucket did not pay).
void PaceHeld(PaceReceiver& r, int place, int64_t now);

// A sender held by a receiver's room: whether its pace bucket pays for `bytes` read now
// (taken from it when so), filled at the keep-up rate over `sharers` (the most senders any
// of its pacing receivers paced lately), and holding kPaceBurstBytes over them (one text at
// least).
bool PacePays(TokenBucket& pace, int64_t bytes, int64_t now, int sharers = 1);
// Whether what the receiver's paced senders left of the keep-up rate pays for `bytes` more
// of the held sender in `place` now, in its turn; PaceSpareTake takes a paced read from it
// while the receiver holds some, whichever bucket paid (`spare`: the spare paid, in the
// sender's turn). (A sender it never held, game traffic its bucket pays for, takes its part
// of it too: it is one of the senders read together at K, so they never pass K together.)
bool PaceSpareHolds(PaceReceiver& r, int place, int64_t bytes, int64_t now);
void PaceSpareTake(PaceReceiver& r, int place, int64_t bytes, int64_t now, bool spare = false);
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
