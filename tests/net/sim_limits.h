// The simulation's own numbers: the README's promises as it states them (never read from
// the host's headers: a host constant that breaks a promise fails the simulation), the
// limits of its checks, each with its reason, and the space its scenarios are drawn from.
#pragma once
#include <cstdint>

#include "net/net_session.h"

namespace sessionsim {

// --- The README's promises ---
// K, the keep-up rate: 96 KiB a second.
const int64_t kSimK = 96 * 1024;
// A sender's pace bucket: 16 KiB at once.
const int64_t kSimPaceBucketBytes = 16 * 1024;
// A receiver's look: a second of K, or 4 of its round trips where longer; 4 s of K at most.
const int64_t kSimLookMs = 1000;
const int64_t kSimLookRoundTrips = 4;
const int64_t kSimLongestLookMs = 4000;
// What its system takes ahead of 1.25 K past its first 128 KiB is its credit, 352 KiB at
// most. A reader whose window stays shut (it takes nothing) longer than its look and its
// credit carry at 1.25 K is, to the host, a deaf one (0.8 s with no credit).
const int64_t kSimFirstWindowBytes = 128 * 1024;
const int64_t kSimMostCreditBytes = 352 * 1024;
// What others' texts may hold at one receiver: 256 KiB; the host's program's: 32 KiB.
const int64_t kSimLimitBytes = 256 * 1024;
const int64_t kSimProgramRoomBytes = 32 * 1024;
// What a text counts for in the queues: its packet and this at most (its block and its
// entry's keeping).
const int64_t kSimTextKeepBytes = 48;
// Reading that ends in no delivery: 32 MiB a second for the host, 512 KiB at once.
const int64_t kSimDropBytesPerSecond = 32 * 1024 * 1024;
const int64_t kSimDropBurstBytes = 512 * 1024;
// What a packet read costs of that budget at least, and what answering a request costs
// besides (its answer's bytes too).
const int64_t kSimPacketLeastBytes = 128;
const int64_t kSimAnswerBytes = 512;
// What the host may have read of a peer and not yet handled (its read buffer): a request
// is surely handled once this much more came after it.
const int64_t kSimReadAheadBytes = 8192;
// The host keeps this many connections.
const int kSimPlaces = 128;
// A connection the host closed, and each connection at the host's stop, is read out for
// this long at most (its last words); a closed one is paced but for its last
// kSimReadOutAtOnceMs, where it is read to its end at once and what its receivers cannot
// keep is dropped, counted.
const int64_t kSimLastWordsMs = 2000;
const int64_t kSimReadOutAtOnceMs = 250;
// At the host's stop its last texts go out first: each connection gets a second at least,
// and a far one that keeps taking them up to 4 of its round trips, 3 s at most; one that
// takes nothing is not waited for (after 100 ms, or two of its round trips).
const int64_t kSimStopLeastMs = 1000;
const int64_t kSimStopRoundTrips = 4;
const int64_t kSimStopLongestMs = 3000;
const int64_t kSimStopIdleMs = 100;
const int64_t kSimStopIdleRoundTrips = 2;
// A peer that acknowledges less than this over its idle window takes nothing (its system
// takes a segment now and then as it packs its buffer).
const int64_t kSimStopTakesBytes = 8 * 1024;
// A sender that threw bytes away spends of the budget, and may be held by it, for this
// long after (a window of reading that begins within it is not held to K).
const int64_t kSimSharerMs = 1000;

// What a text of `length` payload bytes counts for in the queues, at most.
inline int64_t SimTextCost(int length) { return kNetHeaderSize + length + kSimTextKeepBytes; }

// --- Limits of the checks, with their reasons ---
// At the host's stop: the simulation waits this long past it for the thread's end (its
// last texts' longest, its read-out and a second to spare).
const int64_t kSimStopMostMs = kSimStopLongestMs + kSimLastWordsMs + 1000;
// Its peers write on this long past the stop (until each sees the host's end).
const int64_t kSimStopWritesOnMs = 6000;
// The host's own last texts reach a player that takes them: one that reads all it gets,
// on a link this near at most (round trip and jitter), without pauses, stalls or spikes.
const int kSimStopNearMs = 50;
// A receiver keeps up when its reads take at least this over every second from when
// something first waits for it, beside its background traffic (below): a quarter over the
// keep-up rate, which its one bulk sender is read at however it takes.
const int64_t kSimKeepUpBytesPerSecond = kSimK * 5 / 4;
const int64_t kSimKeepUpLookMs = 1000;
// A sender is read at the keep-up rate at least, over any window this long or longer in
// which it had bytes unread all the time, beside a burst's slack: its bucket's burst, two
// whole texts (one read and not yet paid for, one in a pass) and a step of the feed.
const int64_t kSimReadLookMs = 1000;
const int64_t kSimReadSlackBytes = kSimPaceBucketBytes + 2 * kNetRecordSize + kSimK * 10 / 1000;
// A reader that keeps reading at least this fast is never dropped (the host drops one
// that takes nothing for 10 s while bytes wait, or under 4 KiB a second for 16 s while its
// queues are half full): and its system shows the host a step at least every kSimShowsAStepMs
// (its window's step at its pace: a reader of 6 KB a second behind a 128 KB step shows
// nothing for 21 s).
const int64_t kSimKeepsReadingBytesPerSecond = 6 * 1024;
const int64_t kSimShowsAStepMs = 8000;
// ... all of the host's longest look at a slow reader (its queues over half full for this
// long while it takes under 4 KiB a second): no pause or stall of its in it. What the host
// sees it take over the look is what it read less what its system's buffer gave back of
// what it held when the look began: a window's step and the host's unsent at most (a
// reader of 7 KB a second behind a 55 KB step was seen to take 3.8).
const int64_t kSimSlowLookMs = 16000;
const int64_t kSimSlowReadRate = 4 * 1024;
// What a sender's socket takes before it blocks: the peer's send buffer and the host's
// receive buffer on a loopback with large buffers.
const int kSimSocketBytes = 1 << 20;
// Reading that ends in no delivery: the host's budget for all senders together, a quarter
// over allowed, beside one burst (kSimDropBurstBytes) for all of them.
const int64_t kSimDiscardBytesPerSecond = kSimDropBytesPerSecond * 5 / 4;
// Windows the budget is checked over, 100 ms to 1 s (sampled every kSimSampleMs).
const int64_t kSimSampleMs = 25;
const int64_t kSimBudgetShortestMs = 100, kSimBudgetLongestMs = 1000;
// After the scenario's time the senders stop and the readers read on until all in transit
// has arrived, at most this long.
const int64_t kSimTailMs = 60000;  // (a sender paced at K with 1 MiB in its socket, and
                                   // megabytes more in its peer's, is read 30 s on)
// The feed's steps.
const int kSimStepMinMs = 1, kSimStepMaxMs = 10;
// Passes the thread makes at once after one that found more to do (what it would make until
// its clock moves on), and how many of them one after another may read nothing.
// (A real thread makes a pass in microseconds: hundreds in a step of the feed's while each
// reads something; fewer here would read a closed connection out slower than the host does.)
const int kSimPassesAtOnce = 64, kSimPassesInVain = 3;
// A connection without a player is closed this long after it came where one floods (the
// host's own bound is 5 s: far too many bytes to simulate), so that it is read out while
// its flood is paced.
const int64_t kSimNoPlayerWithinMs = 300;
// A crowd of flooders has at least this many (the sharers of the budget were miscounted
// past about twenty).
const int kSimCrowdLeast = 20, kSimCrowdMost = 80;
// The first of them floods this long before the others.
const int64_t kSimCrowdLagFirstMs = 300;
// How often the fillers of a full host take all that waits for them.
const int64_t kSimFillerEveryMs = 20;
// A sender that sends a receiver more than this a second is a bulk sender there; a
// receiver's background traffic is what all others send it.
const int64_t kSimBulkBytesPerSecond = kSimK / 8;
// Readers at a pace: 1 KB to 2 MB a second, in steps of 500 B to 128 KB, 1 to 300 ms apart.
const int64_t kSimLeastRate = 1000, kSimMostRate = 2000000;
const int kSimLeastChunk = 500, kSimMostChunk = 128 * 1024, kSimMostEveryMs = 300;
// Round trips up to this (a far mobile link), and what else a link may do.
const int kSimMostRttMs = 600;
// A link's stall this long at most, with two of its round trips and a delay spike
// (StallsHeld), begun after its reader caught up, costs it nothing: the host's look at a
// deaf reader is 0.8 s, and what comes before the stall counts in it too (a wait begun just
// before it, whose first window earns no credit).
const int64_t kSimStallHeldMs = 650;
// A deaf receiver holds its senders this long at most in all from when something began to
// wait for it, or, this far away or more, this many of its round trips; longer by what its
// system took meanwhile at kSimKeepUpBytesPerSecond. A sender is held in a span of
// kSimHeldSpanMs in which it has bytes unread and is read under twice K.
// Then a sender to it alone is read, its texts dropped, at twice K at least over any
// kSimHoldLookMs it has bytes unread (checked from kSimHoldSlackMs later: the passes, the
// samples).
const int64_t kSimDeafHoldMs = 800, kSimFarHoldMs = 200, kSimFarHoldRoundTrips = 20;
const int64_t kSimHoldLookMs = 300, kSimHoldSlackMs = 200, kSimHeldSpanMs = 100;
// A link's delay spikes at most this long count for a receiver that keeps up (a spike
// holds what follows it too: a longer one is a stall).
const int kSimKeeperSpikeMs = 300;
// The host's program's own player empties its queue every 1 to this many ms.
const int kSimOwnPlayerMostEveryMs = 16;
// A text of 1 to 3 bytes has no room for its label: its bytes are kSimShortMark plus its
// sender's connection (under kSimShortSenders), and a receiver counts them in order.
const int kSimShortMark = 0x80, kSimShortSenders = 120;
// Ids: none of a scenario's reaches this one.
const uint16_t kSimNobodysId = 65000;

}  // namespace sessionsim
