// What reading only to throw away may cost the host, and who pays. The receive thread asks;
// these records keep the counters, on the caller's clock.
#pragma once
#include <cstdint>

#include "net/token_bucket.h"

// Reading bytes only to throw them away costs the host all the same, whatever the reason.
// So every byte read from a connection is charged to it as it is read, and given back only
// where what it carries is delivered, queued for a receiver or answered: a text dropped at
// a full receiver, a text to nobody, from a connection without a player or for a player
// not its own, a registration refused, a packet of a type nobody handles, a path written
// tomorrow, all stay charged; so do texts dropped later from a local player's full queue
// to make room, and whole packets left unread when a connection goes. A request answered,
// a player registered and one's own player removed are work done for the peer: each stays
// charged, with kAnswerCostBytes and what it sends besides. The charges go against one budget of
// kChargeBytesPerSecond for the whole host (ChargeBudget: kChargeBurstBytes at once). The
// senders that spent of it in the last kChargeSharerMs, or wait for their part, share it
// fairly: each of n has its own bucket filled at a n-th of the rate. A sender past its
// part, or any spender while the host's budget is spent, is left unread until it has
// kChargeChunkBytes again (its other texts wait behind, a few ms; a chunk at a time keeps the
// passes that read floods few). A text counts for its bytes, and a text to all besides for
// kChargeCopyBytes a receiver that drops its copy (looking at a copy and dropping it costs
// about as much as reading that many bytes). What a byte costs the thread on a CPU is not
// fixed, though: on a machine busy with other work (its caches shared, its core taken in
// turns) the same bytes cost it twice as long. So the host's budget is spent in the
// receive thread's own time on a CPU as well: all its time from one look to the next where
// bytes stayed charged, or a connection was accepted or went, in between (ChargeThreadTime:
// kChargeCpuPerMille of a core, kChargeCpuBurstUs at once). While that is spent no spender
// is read and no connection accepted, until the thread has kChargeCpuChunkUs again. Work
// no spender asked for (texts delivered, the host's own link) is never held up by it, nor
// charged where nothing else was done; a spender's wait after it is kChargeCpuBurstUs of
// debt at most. So floods and questions cost the host a bounded part of a core however
// many send them, whichever way and however busy the machine, and a flooder's own stream
// behind its flood still moves fast.
enum {
  // (Keeps the busiest host thread near a tenth of a core, whatever the kind of flood:
  // docs/network.md has the figures.)
  kChargeBytesPerSecond = 32 * 1024 * 1024,
  kChargeBurstBytes = 512 * 1024,
  kChargeChunkBytes = 256 * 1024,
  kChargeCopyBytes = 64,
  // What answering a request costs, as bytes read and thrown away: reading a request and
  // writing its answer costs the receive thread about as much as dropping that many bytes
  // (docs/network.md has the figures).
  kAnswerCostBytes = 512,
  // What reading and handling a packet costs at least, as bytes read and thrown away, so a
  // flood of headers alone (7 bytes each) costs the thread no more than a flood of texts.
  kPacketCostBytes = 128,
  // A sender counts among those sharing the budget this long after it last spent of it:
  // longer than one waits for its chunk with 127 sharing (660 ms), so a paced one counts.
  kChargeSharerMs = 1000,
  // The receive thread's time on a CPU the host's budget holds: a tenth of a core less a
  // margin (a pass's work is charged after it is done, passes where nothing stayed charged
  // not at all), at once a hundredth of a quarter second; while spent, spenders wait until
  // the thread has 1 ms again.
  kChargeCpuPerMille = 80,
  kChargeCpuBurstUs = 2500,
  kChargeCpuChunkUs = 1000,
};

// A sender's part of the budget for bytes thrown away.
struct ChargeAccount {
  TokenBucket bucket = FullBucket(kChargeBurstBytes, 1000);  // bytes it may still be read for, ms clock
  int64_t spentAt = 0;  // when bytes of it last stayed charged (0: never)
  bool shut = false;    // its part is spent: not read until it has kChargeChunkBytes again
};

// The host's budget for bytes read and thrown away, and for the receive thread's time on
// a CPU, ms clock.
struct ChargeBudget {
  TokenBucket bucket = FullBucket(kChargeBurstBytes, 1000);
  bool shut = false;  // spent: no spender is read until it holds kChargeChunkBytes again
  TokenBucket cpu = FullBucket(kChargeCpuBurstUs, 1000);  // microseconds of the thread's time
  bool cpuShut = false;  // spent: no spender is read until it holds kChargeCpuChunkUs again
  int64_t threadUs = -1;  // the thread's time on a CPU when last looked at (-1: not yet)
  bool worked = false;    // bytes stayed charged, or a connection came or went, since then
};
// Bytes stayed charged, or a connection came or went: the thread's time since its last look
// is charged at the next.
inline void ChargeWorked(ChargeBudget& host) { host.worked = true; }
// Whether the thread's time the host's budget holds lets spenders be read (and connections
// be accepted) now.
bool ChargeTimeOpen(ChargeBudget& host, int64_t now);

// The receive thread's time on a CPU so far (`threadUs`, microseconds, of any start; below
// 0: not known), looked at `now`: what passed since the last look is charged to the host's
// budget where it worked for spenders in between (ChargeWorked). Its debt is kept to
// kChargeCpuBurstUs at most.
void ChargeThreadTime(ChargeBudget& host, int64_t now, int64_t threadUs);

// Whether the sender may be read now. A sender that spends of the budget (ChargeSharing)
// is read only while its bucket, refilled up to now at its part of kChargeBytesPerSecond
// among `sharers` senders, and the host's budget (its bytes and its thread's time) all hold
// some.
bool ChargeMayRead(ChargeAccount& s, ChargeBudget& host, int64_t now, int sharers);
// `bytes` read from the sender are charged to it and to the host's budget (every byte is,
// as it is read); given back where what they carry is delivered, queued or answered.
inline void Charge(ChargeAccount& s, ChargeBudget& host, int64_t bytes) {
  BucketTake(s.bucket, bytes, 1000);
  BucketTake(host.bucket, bytes, 1000);
}
inline void ChargeGiveBack(ChargeAccount& s, ChargeBudget& host, int64_t bytes) { Charge(s, host, -bytes); }
// Bytes of the sender stayed charged (thrown away, or work done for it): it spends of the
// budget from now on.
inline void ChargeSpent(ChargeAccount& s, int64_t now) { s.spentAt = now; }
// Whether it counts among the senders sharing the budget.
inline bool ChargeSharing(const ChargeAccount& s, int64_t now) {
  return s.spentAt != 0 && now - s.spentAt <= kChargeSharerMs;
}

// Accepting a connection is work too, whoever pays: a connection that registers a player
// and closes costs the receive thread its accept, its registration, its going and the
// passes that handle them. Connections are accepted at kAcceptsPerSecond at most
// (kAcceptBurst at once), so a churn of joins costs a bounded part of a core. The listening
// queue keeps the order they came in: a newcomer waits behind those that came before it
// only, n of them n over kAcceptsPerSecond.
enum {
  // (A churn of joins at this rate keeps the busiest host thread under a tenth of a core,
  // and a newcomer behind a few waits a few ms: docs/network.md.)
  kAcceptsPerSecond = 1000,
  kAcceptBurst = 128,
};

// The host's budget for accepting connections, ms clock; and the thread's time, where
// `host` is given (its charge budget: an accept is work for spenders).
struct AcceptBudget {
  TokenBucket bucket = FullBucket(kAcceptBurst, 1000);
  ChargeBudget* host = nullptr;
};
// Whether one more connection may be accepted now.
inline bool AcceptMay(AcceptBudget& b, int64_t now) {
  return BucketLevel(b.bucket, now, kAcceptsPerSecond, kAcceptBurst, 1000) >= 1 &&
         (!b.host || ChargeTimeOpen(*b.host, now));
}
inline void Accepted(AcceptBudget& b) {
  BucketTake(b.bucket, 1, 1000);
  if (b.host) ChargeWorked(*b.host);
}
