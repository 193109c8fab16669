// A seeded simulation of the host's receive thread through the stream feed: a scenario of
// peers made from a seed (readers at their paces behind their own system's TCP, senders of
// every kind and packet, connections that close, half-close, leave or are pushed out, the
// host's program and its own player, the host's stop while its peers write), run on the
// feed's own clock, and the README's promises checked against what each peer got.
//
// Every text a peer writes is numbered per sender ("<connection>:<number>:" padded), so a
// receiver tells loss and order apart. A sender writes as a socket takes it: only while
// what the host has not read of it yet is under its socket's size (NetStreamUnread), so a
// host that leaves it unread pushes back on it as TCP would; a text counts as sent once its
// last byte is written. What the host sends a peer goes through a model of that peer's
// TCP (tcp_model.h): the host's system takes it under its unsent mark, sends it as the
// peer's window and slow start allow over the peer's round trip, and the peer's reader
// takes it from its system's buffer at its own pace.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/pacing.h"
#include "net/charges.h"
#include "net/net_session.h"
#include "net/out_queues.h"
#include "net_test_peer.h"
#include "stream_feed_peer.h"
#include "tcp_model.h"
#include "test_support.h"

namespace sessionsim {

using tcpmodel::Rng;

// --- Limits of the checks, with their reasons ---
// A connection the host closed, and each connection at the host's stop, is read out for
// this long at most (its last words); a closed one is paced but for its last
// kSimReadOutAtOnceMs, where it is read to its end at once and what its receivers cannot
// keep is dropped, counted (the README's rule: the simulation keeps its copy).
const int64_t kSimLastWordsMs = 2000;
const int64_t kSimReadOutAtOnceMs = 250;
// At the host's stop: its last texts go out for kStopLongestMs at most, then its read-out
// (kSimLastWordsMs); the simulation waits this long past the stop for the thread's end.
const int64_t kSimStopMostMs = 3000 + kSimLastWordsMs + 1000;
// Its peers write on this long past the stop (until each sees the host's end).
const int64_t kSimStopWritesOnMs = 6000;
// A peer whose system took nothing for this long while texts waited for it is let go at
// once by the read-out (kStopIdleMs: the host's idle window at a stop where it knows no
// round trip).
const int64_t kSimStopIdleMs = 100;
// The host's own last texts reach a player that takes them: one that reads all it gets,
// on a link this near at most (round trip and jitter), without pauses, stalls or spikes.
const int kSimStopNearMs = 50;
// A receiver keeps up when its reads take at least this over every second from when
// something first waits for it, beside its background traffic (below): a quarter over the
// keep-up rate, which its one bulk sender is read at however it takes.
const int64_t kSimKeepUpBytesPerSecond = (int64_t)kKeepUpBytesPerSecond * 5 / 4;
const int64_t kSimKeepUpLookMs = 1000;
// How far behind the keep-up rate a receiver falls before it paces nobody (the hold
// rules' own look, kPaceLookMs: the simulation keeps its copy, as the README states it).
const int64_t kSimPaceLookMs = 2000;
// A sender is read at the keep-up rate at least, over any window this long or longer in
// which it had bytes unread all the time, beside a burst's slack: its bucket's burst, two
// whole texts (one read and not yet paid for, one in a pass) and a step of the feed.
const int64_t kSimReadLookMs = 1000;
const int64_t kSimReadSlackBytes = kPaceBurstBytes + 2 * kNetRecordSize + kKeepUpBytesPerSecond * 10 / 1000;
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
// over allowed, beside one burst (kChargeBurstBytes) for all of them.
const int64_t kSimDiscardBytesPerSecond = (int64_t)kChargeBytesPerSecond * 5 / 4;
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
const int64_t kSimBulkBytesPerSecond = kKeepUpBytesPerSecond / 8;
// Readers at a pace: 1 KB to 2 MB a second, in steps of 500 B to 128 KB, 1 to 300 ms apart.
const int64_t kSimLeastRate = 1000, kSimMostRate = 2000000;
const int kSimLeastChunk = 500, kSimMostChunk = 128 * 1024, kSimMostEveryMs = 300;
// Round trips up to this (a far mobile link), and what else a link may do.
const int kSimMostRttMs = 600;
// A link's delay spikes at most this long count for a receiver that keeps up (a spike
// holds what follows it too: a longer one is a stall).
const int kSimKeeperSpikeMs = 300;
// The host's program's own player empties its queue every 1 to this many ms.
const int kSimOwnPlayerMostEveryMs = 16;
// Ids: none of a scenario's reaches this one.
const uint16_t kSimNobodysId = 65000;

// The invariants (0: the protocol: a text delivered that must not be).
enum Invariant {
  kProtocol, kNoLoss, kReadAtKeepUp, kBudget, kNotDropped, kLastWords, kCountedLoss, kStop,
  kInvariants
};
inline const char* InvariantName(int i) {
  static const char* names[] = {
      "0 protocol: only texts a sender may send are delivered, each once",
      "1 a receiver whose reads take 1.25 K over every second loses nothing, order kept per sender",
      "2 a sender is never read slower than K for any receiver's sake",
      "3 reading that ends in no delivery stays within its budget",
      "4 a reader that keeps reading is never dropped",
      "5 what a closing, leaving or pushed-out connection sent whole reaches a receiver that keeps up",
      "6 a text is lost only past a receiver's limit, counted",
      "7 at its stop the host reads each connection until its peer's end or 2 s, and its last texts reach players that take them",
  };
  return i >= 0 && i < kInvariants ? names[i] : "?";
}
// Invariants the run reports and does not fail on (none now: a check the host's code
// fails where the README promises otherwise goes here, with a TODO, until it is mended).
inline bool ReportedOnly(int) { return false; }

// --- The scenario ---
enum class Reads {
  kFast,      // takes all its system holds, every step
  kPaced,     // takeBytes every takeEveryMs (regular, or random around it), not in its pauses
  kDeaf,      // never takes
  kNone,      // newcomers and fillers of a full host: take all, unchecked, no TCP model
  kOwnQueue,  // the host's own player: its program empties its queue every takeEveryMs
};
enum class Sends {
  kQuiet,
  kGame,      // short texts to all every everyMs, a short text to one now and then
  kMixed,     // a flood to one at `rate` beside short texts to all every everyMs
  kFloodOne,  // texts to one at `rate` bytes a second in [from, to)
  kFloodAll,  // texts to all at `rate` in [from, to)
  kBurst,     // `count` texts to one at `from`, as fast as the socket takes them
  kTurns,     // texts at `rate` to each of its targets in turn, turnMs each
  kNobody,    // texts to an id nobody has, as fast as the socket takes them, in [from, to)
  kNoPlayer,  // never registers; texts as fast as the socket takes them
  kWrongId,   // texts with another player's id as sender, as fast as the socket takes them
  kFloodLagging,  // texts to a slow or deaf reader as fast as the socket takes them, then closes
  kOdd,       // every packet type and some that are none, to every kind of target
  kProgram,   // the host's program on its link to itself: texts to players within its room
};
enum class Ends { kStays, kCloses, kHalfCloses, kLeaves, kPushedOut };
const int kReadsKinds = 5, kSendsKinds = 13, kEndsKinds = 5;

struct PeerPlan {
  Reads reads = Reads::kFast;
  int takeBytes = 0, takeEveryMs = 1;
  bool randomPace = false;
  std::vector<std::pair<int64_t, int64_t>> pauses;  // [from, to): its reader takes nothing
  tcpmodel::LinkPlan link;
  Sends sends = Sends::kQuiet;
  int target = -1;           // the connection its texts to one go to (the own link: the host's player)
  std::vector<int> turns;    // kTurns: its targets in turn
  int64_t rate = 0;
  int textBytes = 100, everyMs = 20, count = 0, turnMs = 0;
  int64_t from = 0, to = 0;
  Ends ends = Ends::kStays;
  int64_t endAt = 0;
  bool query = false;  // registers only a request player
  int socketBytes = kSimSocketBytes;  // what its socket takes before it blocks
  int64_t packetStallAt = -1, packetStallMs = 0;  // its socket stops inside a packet this long
  uint8_t floodType = kNetText;  // kNobody: the type of its packets (some no type the host handles)
};

struct Scenario {
  uint64_t seed = 0;
  int connections = 0;  // with a full host: the peers, then fillers up to the host's places
  int peers = 0;        // connections with a plan (0..peers-1)
  int ownLink = -1;
  bool ownPlayer = false;  // the own link's player is the host's program's: a receiver
  int64_t durationMs = 0;
  int64_t newcomerAt = -1;  // a newcomer on a full host (pushes a place out)
  int64_t stopAt = -1;      // the host stops then; its peers write on until they see its end
  std::vector<PeerPlan> plans;
};

inline const char* ReadsName(Reads r) {
  static const char* n[] = {"fast", "paced", "deaf", "none", "own queue"};
  return n[(int)r];
}
inline const char* SendsName(Sends s) {
  static const char* n[] = {"quiet",  "game",    "mixed",    "flood1",       "floodall", "burst",  "turns",
                            "nobody", "noplayer", "wrongid", "floodlagging", "odd",      "program"};
  return n[(int)s];
}
inline const char* EndsName(Ends e) {
  static const char* n[] = {"stays", "closes", "half-closes", "leaves", "pushed out"};
  return n[(int)e];
}

// A reader's pace in bytes a second (its steps' mean).
inline int64_t PaceBytesPerSecond(const PeerPlan& p) { return (int64_t)p.takeBytes * 1000 / p.takeEveryMs; }

// A pace from the whole space: a rate of 1 KB to 2 MB a second (evenly on a log scale), in
// steps of 500 B to 128 KB, 1 to 300 ms apart.
inline void ChoosePace(Rng& r, PeerPlan& p) {
  int64_t rate = r.LogRange(kSimLeastRate, kSimMostRate);
  int every = (int)r.LogRange(1, kSimMostEveryMs);
  int64_t chunk = rate * every / 1000;
  if (chunk < kSimLeastChunk) every = (int)std::min<int64_t>(kSimMostEveryMs, std::max<int64_t>(1, kSimLeastChunk * 1000 / rate));
  if (chunk > kSimMostChunk) every = (int)std::max<int64_t>(1, kSimMostChunk * 1000 / rate);
  chunk = std::min<int64_t>(kSimMostChunk, std::max<int64_t>(kSimLeastChunk, rate * every / 1000));
  p.takeEveryMs = every;
  p.takeBytes = (int)chunk;
  p.randomPace = r.Chance(40);
}

// A pace of about `rate` bytes a second, in steps 1 to 300 ms apart.
inline void PaceAt(Rng& r, PeerPlan& p, int64_t rate) {
  p.takeEveryMs = (int)r.LogRange(1, kSimMostEveryMs);
  p.takeBytes = (int)std::min<int64_t>(kSimMostChunk, std::max<int64_t>(kSimLeastChunk, rate * p.takeEveryMs / 1000));
  p.takeEveryMs = (int)std::max<int64_t>(1, (int64_t)p.takeBytes * 1000 / rate);
  p.randomPace = r.Chance(40);
}

inline tcpmodel::LinkPlan ChooseLink(Rng& r, int64_t durationMs) {
  tcpmodel::LinkPlan l;
  // (A third with the system's buffer: as 128 KiB, tcp_rmem's default, whose steps matched
  // the system's in test_tcp_model.cpp.)
  l.rcvbuf = r.Chance(33) ? 128 * 1024 : (int)r.LogRange(4 * 1024, 4 << 20);
  if (r.Chance(50)) {
    l.rttMs = (int)r.Range(1, kSimMostRttMs);
    if (r.Chance(40)) l.jitterMs = (int)r.Range(1, std::max(1, l.rttMs / 4));
  }
  if (r.Chance(15)) {
    l.spikePercent = (int)r.Range(1, 5);
    l.spikeMs = (int)r.Range(20, 800);
  }
  if (r.Chance(12)) {  // stalls of 0.1 to 5 s, once or repeated
    int64_t at = r.Range(100, durationMs * 2 / 3), ms = r.LogRange(100, 5000);
    int times = r.Chance(40) ? (int)r.Range(2, 4) : 1;
    for (int i = 0; i < times; i++) {
      l.stalls.push_back({at, at + ms});
      at += ms + r.Range(500, 3000);
    }
  }
  return l;
}

// Every peer but the host's own link and `bulk` that sends to `to` (or floods all) sends
// game traffic instead: `bulk` is its one bulk sender.
inline void GameTo(Scenario& s, Rng& r, int to, int bulk) {
  for (int c = 0; c < s.peers; c++) {
    PeerPlan& p = s.plans[c];
    bool toIt = p.target == to || std::find(p.turns.begin(), p.turns.end(), to) != p.turns.end();
    if (c != s.ownLink && c != bulk && (toIt || p.sends == Sends::kFloodAll)) {
      p.sends = Sends::kGame;
      p.turns.clear();
      p.everyMs = (int)r.Range(20, 50);
      p.textBytes = (int)r.Range(1, 200);
    }
  }
}

inline Scenario MakeScenario(uint64_t seed) {
  Rng r(seed * 0x2545F4914F6CDD1Dull + 1);
  Scenario s;
  s.seed = seed;
  s.peers = (int)r.Range(2, 12);
  s.durationMs = r.Range(2000, 10000);
  s.ownLink = r.Chance(40) ? (int)r.Range(0, s.peers - 1) : -1;
  s.ownPlayer = s.ownLink >= 0 && r.Chance(70);
  bool full = r.Chance(6) && s.peers >= 3;
  if (full) s.durationMs = std::min<int64_t>(s.durationMs, 4000);  // (128 connections: costly to simulate)
  s.plans.resize(s.peers);
  // Readers first: every scenario has a fast reader.
  int firstReader = s.ownLink == 0 ? 1 : 0;
  for (int c = 0; c < s.peers; c++) {
    PeerPlan& p = s.plans[c];
    if (c == s.ownLink) {
      // The host's own player: its program empties its queue every 1 to 16 ms, or never.
      p.reads = s.ownPlayer && r.Chance(80) ? Reads::kOwnQueue : Reads::kDeaf;
      p.takeEveryMs = (int)r.Range(1, kSimOwnPlayerMostEveryMs);
      continue;
    }
    p.reads = c == firstReader ? Reads::kFast : (Reads)r.Pick({30, 55, 15});
    p.link = ChooseLink(r, s.durationMs);
    if (p.reads == Reads::kPaced) ChoosePace(r, p);
    if (p.reads != Reads::kDeaf && r.Chance(25)) {  // pauses (a late start among them)
      int n = (int)r.Range(1, 3);
      int64_t at = r.Chance(30) ? 0 : r.Range(100, s.durationMs / 2);
      for (int i = 0; i < n && at < s.durationMs; i++) {
        int64_t ms = r.LogRange(100, 3000);
        p.pauses.push_back({at, at + ms});
        at += ms + r.Range(200, 3000);
      }
    }
  }
  auto receives = [&](int c) { return c != s.ownLink || s.ownPlayer; };
  // A reader for a sender's texts to one: any (the host's own player among them), or one
  // that is slow, deaf or pauses (kind 1), or a fast one (kind 2).
  auto pickReader = [&](int self, int kind) {
    std::vector<int> them;
    for (int c = 0; c < s.peers; c++) {
      const PeerPlan& q = s.plans[c];
      if (c == self || !receives(c)) continue;
      bool lags = q.reads == Reads::kDeaf || !q.pauses.empty() ||
                  (q.reads == Reads::kPaced && PaceBytesPerSecond(q) < kSimKeepUpBytesPerSecond);
      if (kind == 1 && !lags) continue;
      if (kind == 2 && q.reads != Reads::kFast) continue;
      them.push_back(c);
    }
    return them.empty() ? -1 : them[(size_t)r.Range(0, (int64_t)them.size() - 1)];
  };
  int undeliverable = r.Chance(10) ? (int)r.Range(0, s.peers - 1) : -1;
  bool crowd = undeliverable >= 0 && r.Chance(20) && !full && s.peers >= 3;  // (in its place)
  if (crowd) undeliverable = -1;
  for (int c = 0; c < s.peers; c++) {
    PeerPlan& p = s.plans[c];
    if (c == s.ownLink) {
      p.sends = Sends::kProgram;
      p.everyMs = 16;
      p.count = (int)r.Range(1, 20);  // texts a frame
      p.textBytes = (int)r.Range(20, 1000);
      continue;
    }
    p.sends = (Sends)r.Pick({20, 22, 10, 12, 5, 10, 6});
    if (r.Chance(4)) p.sends = Sends::kOdd;
    if (c == undeliverable) p.sends = (Sends)r.Range((int)Sends::kNobody, (int)Sends::kFloodLagging);
    p.from = r.Range(0, s.durationMs * 2 / 3);
    p.to = std::min(s.durationMs, p.from + r.Range(100, s.durationMs));
    // Ends: at some point in the middle.
    p.ends = (Ends)r.Pick({76, 8, 6, 10});
    if (p.ends != Ends::kStays) p.endAt = r.Range(s.durationMs / 4, s.durationMs * 3 / 4);
    bool closing = p.ends != Ends::kStays;
    if (r.Chance(5)) {  // its socket stops inside a packet for 0.1 to 5 s
      p.packetStallAt = r.Range(0, s.durationMs / 2);
      p.packetStallMs = r.LogRange(100, 5000);
    }
    switch (p.sends) {
      case Sends::kGame:
        p.everyMs = (int)r.Range(20, 50);
        p.textBytes = (int)r.Range(1, 200);
        break;
      case Sends::kMixed:
        p.target = pickReader(c, 0);
        p.everyMs = (int)r.Range(10, 30);
        p.textBytes = (int)r.Range(1, 64);
        p.rate = r.LogRange(20000, 1000000);
        if (p.target < 0) p.sends = Sends::kGame;
        break;
      case Sends::kFloodOne:
        p.target = pickReader(c, closing && r.Chance(50) ? 1 : 0);
        p.rate = r.LogRange(20000, closing ? 4000000 : 2000000);
        p.textBytes = (int)r.Range(1, 1024);
        if (p.target < 0) p.sends = Sends::kQuiet;
        break;
      case Sends::kFloodAll:
        p.rate = r.LogRange(20000, 400000);
        p.textBytes = (int)r.Range(1, 1000);
        p.to = std::min(p.to, p.from + 2000);
        if (closing) p.sends = Sends::kGame, p.everyMs = 30, p.textBytes = 100;
        break;
      case Sends::kBurst:
        p.target = pickReader(c, closing ? 2 : 0);
        p.textBytes = (int)r.Range(1, 1024);
        // (A closing one sends what the host reads at the keep-up rate in a second: the
        // 2 s it reads a closed connection on are enough.)
        p.count = (int)r.Range(50, closing ? (int64_t)kKeepUpBytesPerSecond / (p.textBytes + kNetHeaderSize) + 50 : 1500);
        if (p.target < 0) p.sends = Sends::kQuiet;
        break;
      case Sends::kTurns: {
        p.rate = r.LogRange(50000, 1000000);
        p.textBytes = (int)r.Range(100, 1024);
        p.turnMs = (int)r.Range(100, 1500);
        for (int k = (int)r.Range(2, 4); k > 0; k--) {
          int t = pickReader(c, 0);
          if (t >= 0) p.turns.push_back(t);
        }
        if (p.turns.empty()) p.sends = Sends::kQuiet;
        break;
      }
      case Sends::kOdd:
        p.everyMs = (int)r.Range(1, 20);
        p.target = pickReader(c, 0);
        break;
      case Sends::kNobody:
      case Sends::kNoPlayer:
      case Sends::kWrongId:
      case Sends::kFloodLagging:
        p.to = std::min(s.durationMs, p.from + r.Range(100, 150));  // (a short window: costly to simulate)
        p.textBytes = 1024;
        p.target = pickReader(c, p.sends == Sends::kFloodLagging ? 1 : 2);
        if (p.sends == Sends::kNobody && r.Chance(75)) {  // (a flood of a type nobody handles, to anybody)
          static const uint8_t types[] = {0, 5, 99, 100, 105, 200, 255};
          p.floodType = types[r.Range(0, 6)];
          p.target = pickReader(c, 0);
        }
        if (p.sends == Sends::kNoPlayer) {  // (closed for it while it floods: read out on the budget)
          p.from = r.Range(kSimNoPlayerWithinMs / 3, kSimNoPlayerWithinMs / 2);
          p.to = p.from + r.Range(150, 200);
        }
        if (p.sends == Sends::kFloodLagging) {
          // (Paced by the budget, it closes with its socket full.)
          if (p.target < 0) p.sends = Sends::kNobody;
          p.ends = Ends::kCloses;
          p.endAt = p.to;
        }
        break;
      default:
        break;
    }
  }
  // A receiver at the keep-up rate's edge (1.3 to 3 K, in whatever steps, behind whatever
  // buffer and round trip) and one bulk sender to it, as fast as its socket takes or at a
  // rate over K: the case the pacing rule is for. Other senders send it game traffic only.
  int focus = firstReader + 1 < s.peers && r.Chance(35) ? (int)r.Range(firstReader + 1, s.peers - 1) : -1;
  if (focus == s.ownLink) focus = -1;
  int bulk = focus >= 0 ? (int)r.Range(0, s.peers - 1) : -1;
  if (bulk == focus || bulk == s.ownLink) bulk = -1;
  if (bulk >= 0) {
    PeerPlan& f = s.plans[focus];
    f.reads = Reads::kPaced;
    PaceAt(r, f, r.LogRange((int64_t)kKeepUpBytesPerSecond * 13 / 10, (int64_t)kKeepUpBytesPerSecond * 3));
    f.pauses.clear();
    f.link.stalls.clear();
    f.link.spikeMs = std::min(f.link.spikeMs, kSimKeeperSpikeMs);
    GameTo(s, r, focus, bulk);
    PeerPlan& b = s.plans[bulk];
    b.target = focus;
    b.turns.clear();
    b.textBytes = (int)r.Range(1, 1024);
    b.from = r.Range(0, s.durationMs / 2);
    b.to = std::min(s.durationMs, b.from + r.Range(500, s.durationMs));
    if (r.Chance(50)) {
      b.sends = Sends::kBurst;
      b.count = (int)(r.LogRange(100 * 1024, 3 << 20) / (b.textBytes + kNetHeaderSize));
    } else {
      b.sends = Sends::kFloodOne;
      b.rate = r.LogRange(kKeepUpBytesPerSecond, 4000000);
    }
    if (b.ends != Ends::kStays) {  // (what the host reads at K in a second, as for any closing burst)
      b.sends = Sends::kBurst;
      b.count = (int)r.Range(50, (int64_t)kKeepUpBytesPerSecond / (b.textBytes + kNetHeaderSize) + 50);
    }
  }
  // A paced reader over the keep-up rate, near, behind a small buffer, that pauses 2.5 to
  // 4 s while game texts wait for it (its lag grows to its look and more), then keeps up
  // and is burst 300 KiB to 1 MiB beyond what it takes 0.5 to 2 s after its pause: it paces
  // again once nothing waits for it (its lag is 0 there), so it loses nothing.
  if (!full && !crowd && s.peers >= 3 && r.Chance(15)) {
    std::vector<int> readers;
    for (int c = 0; c < s.peers; c++)
      if (s.plans[c].reads == Reads::kPaced && c != s.ownLink && c != focus) readers.push_back(c);
    int c = readers.empty() ? -1 : readers[(size_t)r.Range(0, (int64_t)readers.size() - 1)];
    int from = -1, game = -1;
    for (int o = 0; c >= 0 && o < s.peers; o++) {
      if (o == c || o == s.ownLink || o == focus || o == bulk) continue;
      if (from < 0) from = o;
      else if (game < 0) game = o;
    }
    if (from >= 0 && game >= 0) {
      PeerPlan& q = s.plans[c];
      PaceAt(r, q, r.LogRange(kSimKeepUpBytesPerSecond * 11 / 10, kSimKeepUpBytesPerSecond * 3));
      q.randomPace = false;
      q.link = tcpmodel::LinkPlan();
      q.link.rcvbuf = (int)r.Range(4096, 8192);
      q.link.rttMs = (int)r.Range(0, 100);
      int64_t at = r.Range(0, s.durationMs / 3), ms = r.Range(2500, 4000);
      q.pauses.assign(1, {at, at + ms});
      q.ends = Ends::kStays;
      GameTo(s, r, c, from);  // (one bulk sender to it)
      PeerPlan& g = s.plans[game];  // texts to all through the pause
      g.sends = Sends::kGame;
      g.turns.clear();
      g.query = false;
      g.everyMs = (int)r.Range(15, 30);
      g.textBytes = (int)r.Range(200, 600);
      g.ends = Ends::kStays;
      PeerPlan& b = s.plans[from];
      b.sends = Sends::kBurst;
      b.target = c;
      b.turns.clear();
      b.query = false;
      b.textBytes = (int)r.Range(100, 1024);
      b.count = (int)(r.LogRange(300 * 1024, 1 << 20) / (b.textBytes + kNetHeaderSize));
      b.from = at + ms + r.Range(500, 2000);
      b.ends = Ends::kStays;
      b.packetStallAt = -1;
      s.durationMs = std::max<int64_t>(s.durationMs, b.from + 3000);
      b.to = s.durationMs;
    }
  }
  if (full) {
    for (PeerPlan& p : s.plans)
      if (p.sends == Sends::kNoPlayer) p.sends = Sends::kNobody;
    // The last peer has only its request player and bursts a reader (64 to 400 KiB: up to
    // what a reader that keeps up takes in the 2 s the host reads a closed connection out
    // on, beside what its queues hold past their pace room); a newcomer pushes it out while
    // much of the burst is still unread. The other places are held by the players of
    // fillers that take everything.
    int victim = s.peers - 1, target = -1;
    for (int c = 0; c < s.peers && target < 0; c++)
      if ((s.plans[c].reads == Reads::kFast || s.plans[c].reads == Reads::kPaced) && c != s.ownLink && c != victim)
        target = c;
    if (victim != s.ownLink && target >= 0) {
      PeerPlan& p = s.plans[victim];
      p.sends = Sends::kBurst;
      p.target = target;
      p.textBytes = (int)r.Range(200, 1000);
      p.count = (int)(r.LogRange(64 * 1024, 400 * 1024) / (p.textBytes + kNetHeaderSize));
      p.query = true;
      p.ends = Ends::kPushedOut;
      p.packetStallAt = -1;
      p.from = r.Range(0, 800);
      p.to = s.durationMs;
      s.newcomerAt = std::max<int64_t>(p.from + r.Range(100, 1000), 1100);
      p.endAt = s.newcomerAt;
    }
  }
  if (crowd) {
    // Many flooders of one deaf reader at once, each as fast as its socket takes (the
    // budget is the host's, whatever their number).
    int deaf = -1;
    for (int c = 0; c < s.peers && deaf < 0; c++)
      if (s.plans[c].reads == Reads::kDeaf && c != s.ownLink) deaf = c;
    if (deaf < 0) {
      deaf = s.peers - 1 == s.ownLink ? s.peers - 2 : s.peers - 1;
      s.plans[deaf].reads = Reads::kDeaf;
    }
    s.durationMs = std::min<int64_t>(s.durationMs, 3000);  // (many connections: costly to simulate)
    int64_t from = r.Range(kSimCrowdLagFirstMs, s.durationMs / 3);
    int flooders = (int)r.Range(kSimCrowdLeast, kSimCrowdMost);
    for (int i = 0; i < flooders; i++) {
      PeerPlan p;
      p.reads = Reads::kNone;
      p.sends = Sends::kFloodLagging;
      p.target = deaf;
      p.textBytes = 1024;
      p.from = i == 0 ? from - kSimCrowdLagFirstMs : from;
      p.to = from + r.Range(100, 120);
      p.ends = Ends::kCloses;
      p.endAt = p.to;
      p.socketBytes = kSimSocketBytes / 32;  // (many sockets: less each, or too much to simulate)
      s.plans.push_back(p);
    }
    s.peers += flooders;
  }
  // The host stops while its peers write (they write on until they see its end).
  if (!full && !crowd && r.Chance(12)) {
    s.stopAt = r.Range(s.durationMs / 3, s.durationMs);
    s.durationMs = s.stopAt + kSimStopWritesOnMs;
  }
  s.connections = s.newcomerAt >= 0 ? kOutPlaces : s.peers;
  return s;
}

inline std::string Describe(const Scenario& s) {
  char line[640];
  snprintf(line, sizeof line, "seed %llu: %d peers%s, %lld ms, own link %d%s%s%s\n", (unsigned long long)s.seed, s.peers,
           s.newcomerAt >= 0 ? " on a full host" : "", (long long)s.durationMs, s.ownLink,
           s.ownPlayer ? " with the program's player" : "",
           s.newcomerAt >= 0 ? (", newcomer at " + std::to_string(s.newcomerAt) + " ms").c_str() : "",
           s.stopAt >= 0 ? (", the host stops at " + std::to_string(s.stopAt) + " ms").c_str() : "");
  std::string out = line;
  for (int c = 0; c < s.peers; c++) {
    const PeerPlan& p = s.plans[c];
    std::string reads = ReadsName(p.reads);
    if (p.reads == Reads::kPaced)
      reads += " " + std::to_string(p.takeBytes) + " B/" + std::to_string(p.takeEveryMs) + " ms" +
               (p.randomPace ? " random" : "") + " (" + std::to_string(PaceBytesPerSecond(p) / 1000) + " KB/s)";
    if (p.reads == Reads::kOwnQueue) reads += " every " + std::to_string(p.takeEveryMs) + " ms";
    for (const auto& x : p.pauses) reads += " pause " + std::to_string(x.first) + "-" + std::to_string(x.second);
    std::string link;
    if (p.reads != Reads::kNone && p.reads != Reads::kOwnQueue && c != s.ownLink) {
      link = " buffer " + std::to_string(p.link.rcvbuf) + " rtt " + std::to_string(p.link.rttMs);
      if (p.link.jitterMs) link += "+" + std::to_string(p.link.jitterMs);
      if (p.link.spikePercent)
        link += " spikes " + std::to_string(p.link.spikePercent) + "% " + std::to_string(p.link.spikeMs) + " ms";
      for (const auto& x : p.link.stalls) link += " stall " + std::to_string(x.first) + "-" + std::to_string(x.second);
    }
    std::string turns;
    for (int t : p.turns) turns += " " + std::to_string(t);
    snprintf(line, sizeof line,
             "  %2d reads %s;%s sends %s to %d%s rate %lld B/s text %d B every %d ms count %d in %lld-%lld ms; %s%s%s%s\n",
             c, reads.c_str(), link.c_str(), SendsName(p.sends), p.target, turns.c_str(), (long long)p.rate,
             p.textBytes, p.everyMs, p.count, (long long)p.from, (long long)p.to, EndsName(p.ends),
             p.ends != Ends::kStays ? (" at " + std::to_string(p.endAt) + " ms").c_str() : "",
             p.query ? ", request player only" : p.floodType != kNetText ? (", of type " + std::to_string(p.floodType)).c_str() : "",
             p.packetStallAt >= 0
                 ? (", stops in a packet at " + std::to_string(p.packetStallAt) + " for " + std::to_string(p.packetStallMs) + " ms").c_str()
                 : "");
    out += line;
  }
  return out;
}

// --- What happened ---
struct SimText {
  int from = -1, number = 0;
  int64_t madeAt = 0;   // when its sender wrote it (the program's send call)
  int64_t sentAt = -1;  // when its last byte was written (-1: never)
  uint64_t end = 0;     // its end in its sender's stream
  int bytes = 0;        // the packet's bytes
  uint16_t length = 0;
  bool broadcast = false, undeliverable = false, bulk = false, program = false;
  uint8_t type = kNetText;  // (another: a flood of a type nobody handles)
  bool neverTaken = false;  // every receiver of it is deaf: once read, it can only be thrown away
  std::vector<int> to;         // connections that should get it
  std::vector<int64_t> got;    // when each got it (-1 not)
};

struct SimFailure {
  int invariant;
  std::string detail;
};

class SessionSim {
 public:
  explicit SessionSim(const Scenario& sc, bool trace = false) : sc_(sc), trace_(trace), rng_(sc.seed ^ 0x5eed) {}
  ~SessionSim() {
    if (f_) CloseNetStreamFeed(f_);
    if (s_) {
      EmptyPlayerList(s_->localPlayers);
      ReleaseNetSession();
    }
  }

  // Runs the scenario and checks it: the failures found (at most a few per invariant).
  std::vector<SimFailure> Run() {
    Open();
    int64_t lastSample = -kSimSampleMs;
    while (sc_.stopAt >= 0 ? stoppedAt_ < 0 && now_ < sc_.stopAt + kSimStopMostMs
                           : now_ < sc_.durationMs || (!Settled() && now_ < sc_.durationMs + kSimTailMs)) {
      bool sending = now_ < sc_.durationMs;
      if (sending) Make();
      if (sc_.newcomerAt >= 0 && now_ >= sc_.newcomerAt && !newcomerDone_) Newcomer();
      if (sc_.stopAt >= 0 && now_ >= sc_.stopAt && !stopAsked_) {
        stopAsked_ = true;
        Trace("the host stops\n");
        StopNetStream(f_);
      }
      Write();
      EndConnections();
      Take();
      WatchStop();
      LookAtDropped();
      SampleSenders();
      if (now_ - lastSample >= kSimSampleMs) {
        Sample();
        if (trace_ && now_ / 100 != lastSample / 100) TraceState();
        lastSample = now_;
      }
      int step = sending ? (int)rng_.Range(kSimStepMinMs, kSimStepMaxMs) : kSimStepMaxMs;
      now_ += step;
      Passes(AdvanceNetStream(f_, step));
      WatchStop();
    }
    Sample();
    Check();
    for (int i = 0; i < kInvariants; i++)
      if (perInvariant_[i])
        Trace("invariant %d: %d failures in all (the first %d shown)\n", i, perInvariant_[i], std::min(3, perInvariant_[i]));
    return failures_;
  }
  size_t TextsSent() const {
    size_t n = 0;
    for (auto& v : texts_)
      for (auto& t : v) n += t.sentAt >= 0;
    return n;
  }
  // Receivers that kept up (invariant 1 looked at them), and senders whose reading was
  // looked at (invariant 2), for the run's summary.
  int KeepersSeen() const { return keepersSeen_; }
  // From when texts to receiver c were owed (INT64_MAX: never; after Run).
  int64_t KeepsUpFrom(int c) { return OwedFrom(c); }
  int ReadSendersSeen() const { return readSendersSeen_; }

 private:
  struct Conn {
    PeerPlan plan;
    uint16_t id = 0;
    bool registered = false;
    bool ended = false;     // the simulation ended it (closed, left, pushed out)
    int64_t endedAt = -1;
    int64_t droppedAt = -1;  // the host closed it
    std::string outbox;     // written by its program, not yet taken by its socket
    size_t outboxAt = 0;
    uint64_t written = 0;   // bytes its socket took in all
    int64_t readByHost = 0; // of those, what the host has read (last known)
    int64_t readAtDrop = 0; // and when the host closed it
    std::vector<std::pair<uint64_t, int>> pending;  // (end in the stream, number) of texts not yet whole
    double credit = 0;      // bytes of its flood it may write now
    int64_t nextTake = 0, nextText = 0;
    int made = 0;           // texts numbered so far
    std::vector<uint8_t> cut, taken;
    std::vector<int> lastFrom;  // the last number it got from each sender
    size_t sampled = 0;         // its texts looked at by Sample, and the undeliverable bytes among them
    int64_t undeliverableRead = 0;
    std::unique_ptr<tcpmodel::TcpLink> link;
    std::vector<std::pair<int64_t, int64_t>> reads;  // its reader's takes: (when, how much)
    std::vector<int64_t> caughtUp;  // steps at which nothing waited for it anywhere
    std::vector<std::pair<int64_t, int64_t>> could;  // what its reader would have taken: (when, how much)
    int64_t firstWait = -1;  // when something first waited for it
    int64_t oddRegistered = 0;
    // Its reading by the host (invariant 2): per step, when, what the host had read, and
    // whether bytes of it were unread.
    struct ReadSample {
      int64_t at, read;
      bool unread;
    };
    std::vector<ReadSample> readSamples;
    bool thrownAway = false;  // bytes of it were read and thrown away (it spends of the budget)
    int64_t hostTookAt = -1;  // when the host's system last took bytes for it
    // At the host's stop: whether it was open when the read-out began, and its system
    // took nothing then while texts waited (the read-out lets it go at once); when its peer
    // saw the host's end (and closed); what the host left unread of it at the thread's end.
    bool atReadOut = false, tookNothing = false;
    int64_t sawEndAt = -1;
    int leftUnread = -1;
    int64_t readAtReadOut = 0;  // what the host had read of it when its read-out began
  };

  const Scenario& sc_;
  bool trace_;
  Rng rng_;
  NetSession* s_ = nullptr;
  NetStreamFeed* f_ = nullptr;
  NetPlayer* ownPlayer_ = nullptr;
  int64_t now_ = 0;
  std::vector<Conn> conns_;
  std::vector<std::deque<SimText>> texts_;  // per sender, by number
  std::vector<SimFailure> failures_;
  int perInvariant_[kInvariants] = {};
  bool newcomerDone_ = false;
  bool stopAsked_ = false;
  int64_t readOutAt_ = -1, stoppedAt_ = -1;  // the stop's read-out began, the thread ended
  uint32_t droppedAtReadOut_ = 0;              // the host's count of texts dropped then
  std::vector<int64_t> programOut_;  // per receiver: cost of the program's texts not taken yet
  struct BudgetSample {
    int64_t at, discarded, lowerBound;
  };
  std::vector<BudgetSample> samples_;
  std::vector<std::pair<int64_t, uint32_t>> discardedAt_;  // per step: the host's count of bytes thrown away
  int keepersSeen_ = 0, readSendersSeen_ = 0;

  void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (!trace_) return;
    va_list a;
    va_start(a, fmt);
    printf("%6lld ms  ", (long long)now_);
    vprintf(fmt, a);
    va_end(a);
  }
  void Fail(int invariant, const std::string& detail) {
    if (perInvariant_[invariant]++ < 3) failures_.push_back({invariant, detail});
    else if (perInvariant_[invariant] < 20) Trace("invariant %d also: %s\n", invariant, detail.c_str());
  }

  bool Alive(int c) { return NetStreamUnsent(f_, c) != -1; }

  void Open() {
    s_ = CreateNetSession();
    for (const PeerPlan& p : sc_.plans)
      if (p.sends == Sends::kNoPlayer) s_->firstPlayerWithinMs = (int32_t)kSimNoPlayerWithinMs;
    f_ = OpenNetStreamFeed(s_, true, sc_.connections, true, sc_.ownLink);
    size_t all = (size_t)sc_.connections + (sc_.newcomerAt >= 0 ? 1 : 0);  // (the newcomer last)
    conns_.resize(all);
    texts_.resize(all);
    programOut_.assign(all, 0);
    for (size_t c = 0; c < all; c++) {
      conns_[c].lastFrom.assign(all, -1);
      conns_[c].plan.reads = Reads::kNone;  // fillers and the newcomer: real players that take everything
    }
    for (int c = 0; c < sc_.connections; c++) {
      Conn& k = conns_[c];
      if (c < sc_.peers) k.plan = sc_.plans[c];
      if (k.plan.reads == Reads::kFast || k.plan.reads == Reads::kPaced || (k.plan.reads == Reads::kDeaf && c != sc_.ownLink)) {
        k.link.reset(new tcpmodel::TcpLink(k.plan.link, sc_.seed * 131 + (uint64_t)c));
        SetNetStreamRoundTrip(f_, c, k.plan.link.rttMs);  // (as the host's system tells it)
      }
      if (k.plan.sends == Sends::kNoPlayer) continue;
      std::string name = (k.plan.query ? "query" : "p") + std::to_string(c);
      if (!netpeer::Feed(f_, c, netpeer::RegisterPacket(name, k.plan.query)) || !s_->remotePlayers.tail) continue;
      k.id = s_->remotePlayers.tail->id;
      k.registered = true;
      if (c == sc_.ownLink && sc_.ownPlayer) {
        // (The program's player: registered over its link, its texts into its own queue.)
        ownPlayer_ = new NetPlayer();
        ownPlayer_->slot = -1;
        ownPlayer_->id = k.id;
        ownPlayer_->isQuery = 0;
        snprintf(ownPlayer_->name, sizeof ownPlayer_->name, "host");
        AppendPlayer(s_->localPlayers, ownPlayer_);
      }
    }
    if (trace_) printf("%s", Describe(sc_).c_str());
  }

  // Whether c's player gets texts to all (the host's own player too).
  bool Receives(int c) {
    const Conn& k = conns_[c];
    if (c == sc_.ownLink) return ownPlayer_ != nullptr;
    return k.registered && !k.plan.query && !k.ended && k.droppedAt < 0;
  }

  // A text a connection's program writes now (into its outbox): to connection `target`,
  // to all (kToAll) or to an id nobody has (kToNobody).
  static const int kToAll = -1, kToNobody = -2;
  void AddText(int from, int target, uint16_t senderId, int length, bool undeliverable, bool bulk,
               uint16_t targetId = 0, uint8_t type = kNetText) {
    Conn& k = conns_[from];
    SimText t;
    t.from = from;
    t.number = k.made++;
    t.madeAt = now_;
    t.broadcast = target == kToAll;
    t.undeliverable = undeliverable;
    t.bulk = bulk;
    t.program = from == sc_.ownLink;
    length = std::min(length, (int)kNetMaxPayload);
    std::string payload = std::to_string(from) + ":" + std::to_string(t.number) + ":";
    if ((int)payload.size() < length) payload += std::string((size_t)length - payload.size(), 'x');
    t.length = (uint16_t)payload.size();
    if (!targetId)
      targetId = target == kToNobody ? kSimNobodysId : target == kToAll ? (uint16_t)kNetAllPlayers : conns_[target].id;
    t.type = type;
    std::string packet = netpeer::MakePacket(type, targetId, senderId, payload);
    t.bytes = (int)packet.size();
    if (!undeliverable) {
      if (target >= 0) t.to.push_back(target);
      else
        for (int c = 0; c < sc_.connections; c++)
          if (c != from && Receives(c)) t.to.push_back(c);
      t.got.assign(t.to.size(), -1);
      t.neverTaken = !t.to.empty();
      for (int r : t.to) {
        t.neverTaken = t.neverTaken && conns_[r].plan.reads == Reads::kDeaf;
        if (conns_[r].firstWait < 0) conns_[r].firstWait = now_;
      }
    }
    k.outbox += packet;
    t.end = k.written + (k.outbox.size() - k.outboxAt);
    k.pending.push_back({t.end, t.number});
    texts_[from].push_back(std::move(t));
  }
  // A packet that is no text of the simulation's (its bytes only).
  void AddRaw(int from, const std::string& packet) {
    Conn& k = conns_[from];
    k.outbox += packet;
    k.thrownAway = true;
  }

  // What each connection's program writes in this step.
  void Make() {
    for (int c = 0; c < sc_.peers; c++) {
      Conn& k = conns_[c];
      const PeerPlan& p = k.plan;
      if (k.ended || k.droppedAt >= 0) continue;
      if (!k.registered && p.sends != Sends::kNoPlayer) continue;
      bool inWindow = now_ >= p.from && now_ < p.to;
      size_t outboxLeft = k.outbox.size() - k.outboxAt;
      switch (p.sends) {
        case Sends::kGame:
        case Sends::kMixed:
          if (now_ >= k.nextText) {
            k.nextText = now_ + p.everyMs;
            AddText(c, kToAll, k.id, (int)rng_.Range(p.textBytes / 2 + 1, p.textBytes + 8), false, false);
            if (p.sends == Sends::kGame && rng_.Chance(20)) {
              int to = (int)rng_.Range(0, sc_.peers - 1);
              if (to != c && Receives(to)) AddText(c, to, k.id, (int)rng_.Range(1, p.textBytes + 8), false, false);
            }
          }
          if (p.sends == Sends::kMixed && inWindow && Receives(p.target)) Flood(c, p.target, 1000);
          break;
        case Sends::kFloodOne:
          if (inWindow && Receives(p.target)) Flood(c, p.target, p.textBytes);
          break;
        case Sends::kFloodAll:
          if (inWindow) Flood(c, kToAll, p.textBytes);
          break;
        case Sends::kTurns:
          if (inWindow) {
            int t = p.turns[(size_t)(((now_ - p.from) / p.turnMs) % (int64_t)p.turns.size())];
            if (Receives(t)) Flood(c, t, p.textBytes);
          }
          break;
        case Sends::kBurst:
          if (now_ >= p.from && k.made == 0 && Receives(p.target))
            for (int i = 0; i < p.count; i++) AddText(c, p.target, k.id, p.textBytes, false, true);
          break;
        case Sends::kFloodLagging:
          while (inWindow && outboxLeft < (size_t)p.socketBytes && Receives(p.target)) {
            AddText(c, p.target, k.id, p.textBytes, false, true);
            outboxLeft = k.outbox.size() - k.outboxAt;
          }
          break;
        case Sends::kNobody:
        case Sends::kWrongId:
        case Sends::kNoPlayer:
          // As fast as the socket takes them; a short text to a fast reader every 256 KiB
          // or so shows how far the host has read (none for a connection without a player).
          while (inWindow && outboxLeft < (size_t)kSimSocketBytes) {
            uint16_t sender = k.id;
            int target = kToNobody;
            if (p.sends != Sends::kNobody && p.target >= 0 && Receives(p.target)) target = p.target;
            if (p.sends == Sends::kWrongId) sender = OtherId(c);
            if (p.sends == Sends::kNoPlayer) sender = (uint16_t)kNetFirstPlayerId;
            bool probe = p.sends != Sends::kNoPlayer && p.target >= 0 && k.made % 256 == 255;
            if (probe && Receives(p.target)) AddText(c, p.target, k.id, 16, false, false);
            else AddText(c, target, sender, p.textBytes, true, false, 0, p.floodType);
            k.thrownAway = true;
            outboxLeft = k.outbox.size() - k.outboxAt;
          }
          break;
        case Sends::kOdd:
          if (inWindow && now_ >= k.nextText) {
            k.nextText = now_ + p.everyMs;
            Odd(c);
          }
          break;
        case Sends::kProgram:
          if (now_ >= k.nextText) {
            k.nextText = now_ + p.everyMs;
            for (int i = 0; i < p.count; i++) {
              int to = (int)rng_.Range(0, sc_.peers - 1);
              int length = (int)rng_.Range(10, p.textBytes);
              int64_t cost = (int64_t)OutEntryCost((uint16_t)(length + 8));
              if (to == c || !Receives(to) || programOut_[to] + cost > kOutProgramRoom) continue;  // the send fails
              programOut_[to] += cost;
              AddText(c, to, k.id, length, false, false);
            }
          }
          break;
        default:
          break;
      }
    }
  }

  // One packet of every kind the protocol has, and some it has not, to every kind of
  // target: the host's own player, nobody, a player not the sender's, the host, all.
  void Odd(int c) {
    Conn& k = conns_[c];
    const PeerPlan& p = k.plan;
    uint16_t other = OtherId(c);
    int kind = (int)rng_.Range(0, 9);
    switch (kind) {
      case 0:  // a text to one, to all, to the host's own player
      case 1: {
        int target = kind == 0 && p.target >= 0 && Receives(p.target) ? p.target : kToAll;
        if (target == kToAll && sc_.ownLink >= 0 && ownPlayer_ && rng_.Chance(50) && c != sc_.ownLink) target = sc_.ownLink;
        AddText(c, target, k.id, (int)rng_.Range(1, 1024), false, false);
        break;
      }
      case 2: {  // a text to nobody, to the host (id 0), or for a player not its own
        int which = (int)rng_.Range(0, 2);
        uint16_t targetId = which == 0 ? kSimNobodysId : which == 1 ? 0 : (uint16_t)kNetAllPlayers;
        AddText(c, kToNobody, which == 2 ? other : k.id, (int)rng_.Range(1, 1024), true, false, targetId);
        k.thrownAway = true;
        break;
      }
      case 3: {  // requests to the host: count, nth id, a name, hello
        uint8_t type = (uint8_t)rng_.Range(kNetCount, kNetHello);
        std::string word = netpeer::Word((uint16_t)rng_.Range(0, 130));
        AddRaw(c, netpeer::MakePacket(type, 0, rng_.Chance(80) ? k.id : other, type == kNetNthId || type == kNetName ? word : ""));
        break;
      }
      case 4:  // a registration of a request player (a few)
        if (k.oddRegistered++ < 3) AddRaw(c, netpeer::RegisterPacket("query", true));
        break;
      case 5:  // an answer's type from a client
        AddRaw(c, netpeer::MakePacket(kNetRegistered, (uint16_t)rng_.Range(0, 300), k.id));
        break;
      case 6:  // a remove of a player not its own, or of its own to somebody else than the host
        AddRaw(c, netpeer::MakePacket(kNetRemove, rng_.Chance(50) ? 0 : other, rng_.Chance(50) ? other : k.id));
        if (LoadLe16((const uint8_t*)k.outbox.data() + k.outbox.size() - 4) == 0 &&
            LoadLe16((const uint8_t*)k.outbox.data() + k.outbox.size() - 2) == k.id)
          k.outbox.resize(k.outbox.size() - 7);  // (its own removed: that is leaving, another kind)
        break;
      default: {  // a type nobody handles, to anybody, with a payload
        static const uint8_t types[] = {0, 5, 6, 50, 99, 100, 105, 106, 200, 255};
        uint8_t type = types[rng_.Range(0, 9)];
        uint16_t target = (uint16_t)(rng_.Chance(30) ? 0 : rng_.Chance(50) ? other : (uint16_t)kNetAllPlayers);
        AddRaw(c, netpeer::MakePacket(type, target, k.id, std::string((size_t)rng_.Range(0, 1024), 'y')));
        break;
      }
    }
  }

  uint16_t OtherId(int self) {
    for (int c = 0; c < sc_.connections; c++)
      if (c != self && conns_[c].registered) return conns_[c].id;
    return 1;
  }

  // A flood at the plan's rate (a mixed sender's at its rate too), as far as its outbox is
  // under what its socket takes (it writes as fast as that at most).
  void Flood(int c, int target, int length) {
    Conn& k = conns_[c];
    k.credit += (double)k.plan.rate * kSimStepMaxMs / 1000.0 / 2;  // (about a step's worth)
    double cost = length + kNetHeaderSize;
    while (k.credit >= cost && k.outbox.size() - k.outboxAt < (size_t)kSimSocketBytes) {
      AddText(c, target, k.id, length, false, true);
      k.credit -= cost;
    }
    if (k.credit > 4.0 * cost) k.credit = 4.0 * cost;
  }

  // Each socket takes what it has room for (a socket that stops inside a packet: up to
  // the middle of its next packet, then nothing until it goes on).
  void Write() {
    for (int c = 0; c < sc_.connections; c++) {
      Conn& k = conns_[c];
      if (k.ended || k.outboxAt == k.outbox.size()) continue;
      int unread = NetStreamUnread(f_, c);
      if (unread < 0 || !NetStreamOpen(f_, c)) continue;
      int socket = k.plan.socketBytes;
      size_t room = unread < socket ? (size_t)(socket - unread) : 0;
      size_t n = std::min(room, k.outbox.size() - k.outboxAt);
      const PeerPlan& p = k.plan;
      if (p.packetStallAt >= 0 && now_ >= p.packetStallAt && now_ < p.packetStallAt + p.packetStallMs) {
        if (k.pending.empty()) continue;
        uint64_t begun = k.pending.front().first - (uint64_t)texts_[c][(size_t)k.pending.front().second].bytes;
        uint64_t middle = begun + (k.pending.front().first - begun) / 2;
        n = middle > k.written ? std::min<size_t>(n, (size_t)(middle - k.written)) : 0;
      }
      if (n == 0) continue;
      // (Cut anywhere: a packet's rest comes in a later write.)
      bool open = FeedNetStream(f_, c, (const uint8_t*)k.outbox.data() + k.outboxAt, (int)n);
      k.outboxAt += n;
      k.written += n;
      size_t whole = 0;
      while (whole < k.pending.size() && k.pending[whole].first <= k.written) {
        texts_[c][(size_t)k.pending[whole].second].sentAt = now_;
        whole++;
      }
      k.pending.erase(k.pending.begin(), k.pending.begin() + (long)whole);
      if (k.outboxAt > (1 << 20)) {
        k.outbox.erase(0, k.outboxAt);
        k.outboxAt = 0;
      }
      if (!open) NoteDropped(c);
    }
  }

  void NoteDropped(int c) {
    Conn& k = conns_[c];
    if (k.droppedAt >= 0) return;
    k.droppedAt = now_;
    k.readAtDrop = k.readByHost;
    Trace("connection %d closed by the host\n", c);
    if (!k.ended && k.registered && KeepsReading(c))
      Fail(kNotDropped, "connection " + std::to_string(c) + " (" + ReadsName(k.plan.reads) + ", " +
                            SendsName(k.plan.sends) + ") was dropped at " + std::to_string(now_) + " ms");
  }

  bool Paused(const PeerPlan& p, int64_t from, int64_t to) const {
    for (const auto& x : p.pauses)
      if (x.first < to && x.second > from) return true;
    return false;
  }
  bool InPause(const PeerPlan& p, int64_t at) const {
    for (const auto& x : p.pauses)
      if (at >= x.first && at < x.second) return true;
    return false;
  }

  // Whether c reads at least kSimKeepsReadingBytesPerSecond now, its link not stalled,
  // and its system shows the host a step every kSimShowsAStepMs at least: a sender that
  // broke the protocol (the odd one) aside.
  bool KeepsReading(int c) {
    const PeerPlan& p = conns_[c].plan;
    if (c == sc_.ownLink || p.sends == Sends::kOdd || p.sends == Sends::kWrongId) return false;
    // (Over the host's longest look at a slow reader, kSlowLookMs: 16 s.)
    for (const auto& x : p.pauses)
      if (x.second > now_ - kSimSlowLookMs) return false;
    for (const auto& x : p.link.stalls)
      if (x.second > now_ - kSimSlowLookMs) return false;
    switch (p.reads) {
      case Reads::kFast:
        return true;
      case Reads::kPaced:
        return PaceBytesPerSecond(p) >= kSimKeepsReadingBytesPerSecond &&
               tcpmodel::FirstWindowStep(p.link) * 1000 / PaceBytesPerSecond(p) <= kSimShowsAStepMs &&
               (PaceBytesPerSecond(p) - kSimSlowReadRate) * kSimSlowLookMs / 1000 >=
                   tcpmodel::FirstWindowStep(p.link) + tcpmodel::kHostUnsentMark;
      default:
        return false;
    }
  }

  void EndConnections() {
    for (int c = 0; c < sc_.peers; c++) {
      Conn& k = conns_[c];
      if (k.ended || k.plan.ends == Ends::kStays || k.plan.ends == Ends::kPushedOut || now_ < k.plan.endAt) continue;
      // (Its last packet whole first: the socket takes what was begun.)
      if (!k.pending.empty() && Alive(c)) {
        SimText& begun = texts_[(size_t)c][(size_t)k.pending.front().second];
        if (begun.end - (uint64_t)begun.bytes < k.written) {
          size_t rest = (size_t)(begun.end - k.written);
          FeedNetStream(f_, c, (const uint8_t*)k.outbox.data() + k.outboxAt, (int)rest);
          k.outboxAt += rest;
          k.written += rest;
          begun.sentAt = now_;
          k.pending.erase(k.pending.begin());
        }
      }
      if (k.plan.ends == Ends::kLeaves && k.registered && Alive(c)) {
        std::string bye = netpeer::MakePacket(kNetRemove, 0, k.id);
        FeedNetStream(f_, c, (const uint8_t*)bye.data(), (int)bye.size());
      }
      Trace("connection %d %s\n", c, EndsName(k.plan.ends));
      k.ended = true;
      k.endedAt = now_;
      EndNetStream(f_, c);
    }
  }

  void Newcomer() {
    newcomerDone_ = true;
    int c = NetStreamNewcomer(f_);
    Trace("newcomer: connection %d\n", c);
    for (int v = 0; v < sc_.peers; v++) {
      Conn& k = conns_[v];
      if (k.plan.ends != Ends::kPushedOut) continue;
      k.ended = true;
      k.endedAt = now_;
      if (!NetStreamOpen(f_, v)) EndNetStream(f_, v);  // (its peer sees the host's close and closes)
    }
    if (c >= 0 && c < (int)conns_.size() && netpeer::Feed(f_, c, netpeer::RegisterPacket("newcomer", false))) {
      conns_[c].id = s_->remotePlayers.tail->id;
      conns_[c].registered = true;
    }
  }

  // What each reader takes now: through its TCP, the host's system taking what it may.
  void Take() {
    for (int c = 0; c < (int)conns_.size(); c++) {
      Conn& k = conns_[c];
      const PeerPlan& p = k.plan;
      // (A half-closed connection reads on; a closed one does not.)
      if (k.ended && p.ends != Ends::kHalfCloses) continue;
      if (c == sc_.ownLink) {
        TakeOwn(c);
        continue;
      }
      if (!k.link) {  // fillers and the newcomer
        if (now_ < k.nextTake) continue;
        k.nextTake = now_ + kSimFillerEveryMs;
        k.cut.clear();
        if (DrainNetStream(f_, c, 16 << 20, &k.cut))
          for (const netpeer::Packet& packet : netpeer::TakePackets(k.cut)) Arrived(c, packet);
        continue;
      }
      tcpmodel::TcpLink& link = *k.link;
      link.Advance(now_);
      int64_t want = 0;
      switch (p.reads) {
        case Reads::kFast:
          want = InPause(p, now_) ? 0 : INT64_MAX / 4;
          break;
        case Reads::kPaced:
          while (now_ >= k.nextTake) {
            if (!InPause(p, k.nextTake)) want += p.takeBytes;
            k.nextTake += p.randomPace ? rng_.Range(1, 2 * p.takeEveryMs - 1) : p.takeEveryMs;
          }
          break;
        default:
          break;
      }
      // (A read takes what its system holds at most.)
      if (want > 0) k.could.push_back({now_, std::min<int64_t>(want, tcpmodel::Holds(p.link))});
      int64_t got = want > 0 ? link.Read(want, now_, &k.cut) : 0;
      if (got > 0) {
        k.reads.push_back({now_, got});
        for (const netpeer::Packet& packet : netpeer::TakePackets(k.cut)) Arrived(c, packet);
      }
      // The host's system takes what it may (twice: what it sent at once may have opened
      // more at once).
      for (int i = 0; i < 2 && Alive(c); i++) {
        link.Advance(now_);
        int64_t room = link.HostRoom();
        if (room <= 0 || NetStreamUnsent(f_, c) <= 0) break;
        k.taken.clear();
        DrainNetStream(f_, c, (int)std::min<int64_t>(room, 1 << 24), &k.taken);
        if (k.taken.empty()) break;
        k.hostTookAt = now_;
        link.HostWrote(k.taken.data(), k.taken.size(), now_);
      }
      if (NetStreamUnsent(f_, c) == 0 && link.Empty()) k.caughtUp.push_back(now_);
    }
  }

  // The host's own link: its answers taken at once; its player's queue emptied by the
  // program every takeEveryMs, or never.
  void TakeOwn(int c) {
    Conn& k = conns_[c];
    k.cut.clear();
    if (DrainNetStream(f_, c, 16 << 20, &k.cut))
      for (const netpeer::Packet& packet : netpeer::TakePackets(k.cut)) Arrived(c, packet);
    if (!ownPlayer_ || k.plan.reads != Reads::kOwnQueue || now_ < k.nextTake) return;
    k.nextTake = now_ + k.plan.takeEveryMs;
    k.caughtUp.push_back(now_);  // (it takes all it has)
    while (NetPacketNode* n = TakeMessage(ownPlayer_)) {
      netpeer::Packet packet;
      packet.type = n->bytes[0];
      packet.length = LoadLe16(n->bytes + 1);
      packet.target = LoadLe16(n->bytes + 3);
      packet.sender = LoadLe16(n->bytes + 5);
      packet.payload.assign((const char*)n->bytes + kNetHeaderSize, packet.length);
      delete n;
      Arrived(c, packet);
    }
  }

  void Arrived(int c, const netpeer::Packet& packet) {
    if (packet.type != kNetText && packet.type != kNetRegistered && (packet.type < kNetCount || packet.type > kNetHello))
      Fail(kProtocol, "connection " + std::to_string(c) + " got a packet of type " + std::to_string(packet.type));
    if (packet.type != kNetText) return;
    int from = -1, number = -1;
    if (sscanf(packet.payload.c_str(), "%d:%d:", &from, &number) != 2 || from < 0 || from >= (int)texts_.size() ||
        number < 0 || number >= (int)texts_[(size_t)from].size()) {
      Fail(kProtocol, "connection " + std::to_string(c) + " got a text nobody sent: " + packet.payload.substr(0, 20));
      return;
    }
    SimText& t = texts_[(size_t)from][(size_t)number];
    Conn& k = conns_[c];
    if (t.program) programOut_[c] -= (int64_t)OutEntryCost(t.length);
    if (t.undeliverable) {
      Fail(kProtocol, "connection " + std::to_string(c) + " got text " + std::to_string(from) + ":" +
                          std::to_string(number) + ", which no player may send");
      return;
    }
    if (number <= k.lastFrom[(size_t)from]) {  // (at every receiver: a slow one may lose texts, never reorder them)
      Fail(kNoLoss, "order: connection " + std::to_string(c) + " got " + std::to_string(from) + ":" +
                        std::to_string(number) + " after " + std::to_string(k.lastFrom[(size_t)from]) + " at " +
                        std::to_string(now_) + " ms");
    }
    k.lastFrom[(size_t)from] = std::max(k.lastFrom[(size_t)from], number);
    bool mine = false;
    for (size_t i = 0; i < t.to.size(); i++)
      if (t.to[i] == c) {
        mine = true;
        if (t.got[i] >= 0) Fail(kProtocol, "connection " + std::to_string(c) + " got " + std::to_string(from) + ":" +
                                               std::to_string(number) + " twice");
        t.got[i] = now_;
      }
    if (!mine && !t.broadcast)  // (a player that came later gets texts to all made before)
      Fail(kProtocol, "connection " + std::to_string(c) + " got " + std::to_string(from) + ":" + std::to_string(number) +
                          ", a text for others");
  }

  // The passes the thread makes at once after one that found more to do: a few, as the
  // thread would; one after another that read nothing would be a loop on the clock.
  void Passes(bool again) {
    int vain = 0;
    for (int k = 0; again && k < kSimPassesAtOnce; k++) {
      int64_t before = UnreadInAll();
      again = AdvanceNetStream(f_, 0);
      vain = again && UnreadInAll() == before ? vain + 1 : 0;
      if (vain == kSimPassesInVain) {
        Fail(kBudget, "passes in a loop at " + std::to_string(now_) + " ms: " + std::to_string(vain) +
                          " passes one after another found more to do and read nothing");
        break;
      }
    }
  }
  int64_t UnreadInAll() {
    int64_t n = 0;
    for (int c = 0; c < (int)conns_.size(); c++) n += std::max(0, NetStreamUnread(f_, c));
    return n;
  }

  // Every 100 ms in a trace: per connection, what the host had not read of it, what waits
  // for it at the host, in its link and its system, and what its reader took in all.
  void TraceState() {
    std::string line;
    for (int c = 0; c < sc_.peers; c++) {
      const Conn& k = conns_[c];
      char one[160];
      snprintf(one, sizeof one, " %d:%d/%lld/%d/%lld", c, NetStreamUnread(f_, c), (long long)k.readByHost,
               NetStreamUnsent(f_, c), k.link ? (long long)k.link->PeerRead() : -1ll);
      line += one;
    }
    Trace("unread/read by host/waiting at host/taken by reader:%s; discarded %u\n", line.c_str(), s_->discardedBytes.load());
  }

  // The host's stop: when its read-out begins, what each connection was then; a peer that
  // reads sees the host's end once it has read all the host's system took for it, and
  // closes (its last packet whole); at the thread's end, what was left unread.
  void WatchStop() {
    if (!stopAsked_) return;
    int state = NetStreamStopping(f_);
    if (state >= 2 && readOutAt_ < 0) {
      readOutAt_ = now_;
      droppedAtReadOut_ = s_->droppedTexts;
      Trace("the host's read-out begins\n");
      for (int c = 0; c < sc_.connections; c++) {
        Conn& k = conns_[c];
        k.atReadOut = Alive(c) && !k.ended && k.droppedAt < 0 && c != sc_.ownLink;
        k.tookNothing = NetStreamUnsent(f_, c) > 0 && (k.hostTookAt < 0 || now_ - k.hostTookAt >= kSimStopIdleMs);
        k.readAtReadOut = (int64_t)k.written - std::max(0, NetStreamUnread(f_, c));
      }
    }
    if (state == 2) {
      for (int c = 0; c < sc_.peers; c++) {
        Conn& k = conns_[c];
        if (!k.atReadOut || k.ended || k.sawEndAt >= 0 || !k.link || !NetStreamWriteEnded(f_, c)) continue;
        k.link->Advance(now_);
        if (!k.link->Empty()) continue;
        k.sawEndAt = now_;
        k.plan.ends = Ends::kCloses;  // (EndConnections closes it next)
        k.plan.endAt = now_;
        Trace("connection %d sees the host's end\n", c);
      }
    }
    if (state == 3 && stoppedAt_ < 0) {
      stoppedAt_ = now_;
      Trace("the host's thread ends\n");
      for (int c = 0; c < sc_.connections; c++) {
        Conn& k = conns_[c];
        k.leftUnread = NetStreamLeftUnread(f_, c);
        if (!k.ended) {
          k.ended = true;
          k.endedAt = now_;
        }
      }
    }
  }

  // Texts the host dropped (its count), for the trace.
  uint32_t droppedSeen_ = 0;
  void LookAtDropped() {
    // (A connection the host closed ends its writing side: its peer sees that and closes.
    // At the stop every connection ends so: WatchStop.)
    for (int c = 0; c < sc_.connections && readOutAt_ < 0; c++)
      if (conns_[c].droppedAt < 0 && !conns_[c].ended && !NetStreamOpen(f_, c)) {
        NoteDropped(c);
        EndNetStream(f_, c);
      }
    uint32_t d = s_->droppedTexts;
    if (d != droppedSeen_) Trace("texts dropped: %u\n", d - droppedSeen_);
    droppedSeen_ = d;
  }

  // Each sender's reading by the host, every step.
  void SampleSenders() {
    discardedAt_.push_back({now_, s_->discardedBytes.load()});
    for (int c = 0; c < sc_.peers; c++) {
      Conn& k = conns_[c];
      int unread = NetStreamUnread(f_, c);
      if (unread < 0) continue;
      k.readByHost = (int64_t)k.written - unread;
      k.readSamples.push_back({now_, k.readByHost, unread > 0});
    }
  }

  // The budget: the host's own count, and what the simulation knows was read and could not
  // be delivered (texts to nobody, without a player, with an id not the sender's, or only
  // to deaf readers, less what their systems took).
  void Sample() {
    int64_t lower = 0;
    for (int c = 0; c < (int)conns_.size(); c++) {
      Conn& k = conns_[c];
      int unread = NetStreamUnread(f_, c);
      if (unread >= 0) k.readByHost = (int64_t)k.written - unread;
      const std::deque<SimText>& v = texts_[(size_t)c];
      for (; k.sampled < v.size() && v[k.sampled].sentAt >= 0 && (int64_t)v[k.sampled].end <= k.readByHost; k.sampled++)
        if (v[k.sampled].undeliverable || v[k.sampled].neverTaken) k.undeliverableRead += v[k.sampled].bytes;
      lower += k.undeliverableRead;
      // (What a deaf reader's system took of texts only deaf readers get was delivered.)
      if (k.plan.reads == Reads::kDeaf && k.link) lower -= (int64_t)k.link->HostTook();
    }
    if (!samples_.empty() && lower != samples_.back().lowerBound)
      Trace("read and not delivered: %lld B known in all\n", (long long)lower);
    if (readOutAt_ >= 0) return;  // (the stop's read-out reads all it can: no budget there)
    samples_.push_back({now_, (int64_t)s_->discardedBytes.load(), lower});
  }

  // Whether the simulation has nothing more to wait for: every sender written and read up,
  // every reader that reads has taken what waited for it.
  bool Settled() {
    for (int c = 0; c < (int)conns_.size(); c++) {
      if (NetStreamUnread(f_, c) > 0) return false;
      const Conn& k = conns_[c];
      if (!k.ended && k.droppedAt < 0 && k.outboxAt < k.outbox.size() && NetStreamOpen(f_, c)) return false;  // (more to write)
      if ((k.ended || k.droppedAt >= 0) && NetStreamUnsent(f_, c) != -1) return false;  // (read out)
      if (k.plan.reads == Reads::kDeaf || k.ended) continue;
      if (NetStreamUnsent(f_, c) > 0) return false;
      if (k.link && !k.link->Empty()) return false;
      if (c == sc_.ownLink && ownPlayer_ && ownPlayer_->messages.count > 0) return false;
    }
    return true;
  }

  // --- The checks ---

  // From when receiver c keeps up (invariant 1): it stays to the end, and over every
  // second from then (from when something first waited for it) to the end its reads took
  // kSimKeepUpBytesPerSecond beside its background traffic (what senders other than bulk
  // ones sent it made in that second), or at some time in it nothing waited for it
  // anywhere (it took all it was offered); at most one bulk sender sent it at a time (each
  // sender is read at K at least: two at once may fill its limit, a choice of the
  // README's). A second that begins within kPaceRoundTrips of its round trips of the first
  // wait is its slow start (a reader 600 ms away takes 14 KB in its first round trip):
  // there it is enough that its reads would have taken that much, had its system held it,
  // without a pause, and that its link carries that much once open. A link that stalls or
  // spikes longer than kSimKeeperSpikeMs does not keep up.
  // The own player's program takes all its queue holds. A receiver with seconds that fell
  // short (it paused, or read too little) keeps up from its first moment with nothing
  // waiting for it after the last of them (its lag is 0 there).
  int64_t owed_[kOutPlaces + 2];
  bool owedKnown_[kOutPlaces + 2] = {};
  // From when texts to c are owed (INT64_MAX: never).
  int64_t OwedFrom(int c) {
    if (!owedKnown_[c]) {
      owed_[c] = LooksKeepingUpFrom(c);
      owedKnown_[c] = true;
    }
    return owed_[c];
  }
  bool KeepsUp(int c) { return OwedFrom(c) != INT64_MAX; }
  int64_t LooksKeepingUpFrom(int c) {
    const int64_t never = INT64_MAX;
    const Conn& k = conns_[c];
    const PeerPlan& p = k.plan;
    if (k.ended || k.droppedAt >= 0 || !k.registered || p.query || c >= sc_.peers) return never;
    if (c == sc_.ownLink) {
      if (!ownPlayer_ || p.reads != Reads::kOwnQueue) return never;
    } else {
      if (p.reads != Reads::kFast && p.reads != Reads::kPaced) return never;
      if (p.sends == Sends::kOdd) return never;  // (its answers wait before texts too)
      if (!p.link.stalls.empty() || p.link.spikeMs > kSimKeeperSpikeMs) return never;
    }
    if (k.firstWait < 0) return 0;
    // One bulk sender at a time.
    std::vector<std::pair<int64_t, int64_t>> spans;  // per bulk sender: first made to last got
    std::vector<std::pair<int64_t, int64_t>> background;  // (made, bytes)
    for (int from = 0; from < (int)texts_.size(); from++) {
      int64_t first = -1, last = -1;
      for (const SimText& t : texts_[(size_t)from]) {
        for (size_t i = 0; i < t.to.size(); i++) {
          if (t.to[i] != c) continue;
          if (t.bulk) {
            if (first < 0) first = t.madeAt;
            last = std::max(last, t.got[i] >= 0 ? t.got[i] : now_);
          } else {
            background.push_back({t.madeAt, (int64_t)t.bytes});
          }
        }
      }
      if (first >= 0) spans.push_back({first, last});
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); i++)
      if (spans[i].first < spans[i - 1].second) return never;
    if (p.reads == Reads::kOwnQueue) return 0;
    std::sort(background.begin(), background.end());
    int64_t until = now_;  // (the tail too: what waits for it is taken then)
    int64_t slowStart = k.firstWait + (int64_t)kPaceRoundTrips * (p.link.rttMs + p.link.jitterMs);
    // (What its link carries a second once its window is open: what its system holds, a
    // round trip.)
    int64_t linkRate = tcpmodel::Holds(p.link) * 1000 / std::max(1, p.link.rttMs + p.link.jitterMs);
    size_t ra = 0, rb = 0, ba = 0, bb = 0, ca = 0, cb = 0;
    int64_t reads = 0, back = 0, could = 0, lastBad = -1;
    for (int64_t t = k.firstWait; t + kSimKeepUpLookMs <= until; t += 10) {
      int64_t e = t + kSimKeepUpLookMs;
      while (rb < k.reads.size() && k.reads[rb].first < e) reads += k.reads[rb++].second;
      while (ra < rb && k.reads[ra].first < t) reads -= k.reads[ra++].second;
      while (cb < k.could.size() && k.could[cb].first < e) could += k.could[cb++].second;
      while (ca < cb && k.could[ca].first < t) could -= k.could[ca++].second;
      while (bb < background.size() && background[bb].first < e) back += background[bb++].second;
      while (ba < bb && background[ba].first < t) back -= background[ba++].second;
      int64_t need = kSimKeepUpBytesPerSecond * kSimKeepUpLookMs / 1000 + back;
      if (reads >= need || (t < slowStart && could >= need && linkRate >= need && !Paused(p, t, e))) continue;
      auto up = std::lower_bound(k.caughtUp.begin(), k.caughtUp.end(), t);
      if (up == k.caughtUp.end() || *up >= e) lastBad = t;
    }
    // Its window shut, with a round trip (the host sees it shut and open a half trip
    // late each), for three quarters of the host's longest look at K (3 s; the rest for
    // what it may have been behind as it shut): the host sees it take nothing then, as a
    // reader that paused; the README's deaf reader is held 4 s at most (a reader of 166 KB
    // a second with 3.9 MB asked for was seen to take nothing for 4.4 s after its buffer
    // filled, then a step of 720 KB).
    if (k.link) {
      const int64_t longest = kPaceLongestLookMs * 3 / 4;
      for (const auto& s : k.link->ShutSpans()) {
        int64_t to = s.second >= 0 ? s.second : now_;
        if (to - s.first + p.link.rttMs + p.link.jitterMs >= longest) lastBad = std::max(lastBad, to - kSimKeepUpLookMs);
      }
    }
    if (lastBad < 0) return 0;
    // After its last second that fell short: once nothing waited for it (its lag is 0).
    auto up = std::lower_bound(k.caughtUp.begin(), k.caughtUp.end(), lastBad + kSimKeepUpLookMs);
    return up == k.caughtUp.end() ? never : *up;
  }

  void Check() {
    // 1 and 5: nothing lost at a receiver that keeps up; 6: what is lost elsewhere counted.
    int64_t lost = 0;
    std::string firstLost;
    for (int from = 0; from < sc_.connections; from++) {
      const Conn& k = conns_[from];
      // Per receiver, the last text of this sender it got: those before it that it did not
      // get are lost; those after may wait still.
      for (const SimText& t : texts_[(size_t)from]) {
        if (t.sentAt < 0 || t.undeliverable) continue;
        // (What its sender wrote after the host closed it was never read.)
        if (k.droppedAt >= 0 && t.sentAt >= k.droppedAt) continue;
        for (size_t i = 0; i < t.to.size(); i++) {
          int c = t.to[i];
          if (t.got[i] >= 0) continue;
          const Conn& r = conns_[c];
          if (r.ended || r.droppedAt >= 0) continue;  // (a receiver gone is owed nothing)
          conns_[from].thrownAway = true;  // (read and not delivered: it may spend of the budget)
          // (After the last text of this sender it got, with something still waiting for
          // it: it may be that text.)
          bool waits = t.number > r.lastFrom[(size_t)from] &&
                       (NetStreamUnsent(f_, c) > 0 || (r.link && !r.link->Empty()) ||
                        (c == sc_.ownLink && ownPlayer_ && ownPlayer_->messages.count > 0));
          if (waits) continue;
          lost++;
          char line[400];
          snprintf(line, sizeof line, "text %d:%d (%s%s, %d B, sent at %lld ms, read at %lld ms) never reached connection %d (%s)", from,
                   t.number, SendsName(k.plan.sends), t.broadcast ? ", to all" : "", t.bytes, (long long)t.sentAt,
                   (long long)ReadAt(k, t), c, ReadsName(r.plan.reads));
          if (firstLost.empty()) firstLost = line;
          if (t.madeAt < OwedFrom(c)) continue;
          // (A sender the host closed is read at once in the tail of its read-out: what its
          // receivers cannot keep there is dropped, counted; invariant 6 counts it.)
          if (InAtOnceTail(from, c, t)) continue;
          // (A sender that ended, or that the host closed and had not read it yet: its last
          // words.)
          bool last = k.plan.ends != Ends::kStays || (k.droppedAt >= 0 && (int64_t)t.end > k.readAtDrop);
          Fail(last ? kLastWords : kNoLoss, std::string(line) + ", which keeps up" +
                                                (last && k.droppedAt >= 0 ? " (its sender was closed by the host at " +
                                                                                std::to_string(k.droppedAt) + " ms)"
                                                                          : ""));
        }
      }
    }
    if (lost > (int64_t)s_->droppedTexts.load())
      Fail(kCountedLoss, std::to_string(lost) + " texts lost, " + std::to_string(s_->droppedTexts.load()) +
                             " counted as dropped; the first: " + firstLost);
    for (int c = 0; c < sc_.peers; c++) keepersSeen_ += KeepsUp(c);
    CheckStop();
    CheckReading();
    CheckBudget();
    // 4: readers that keep reading are still there.
    for (int c = 0; c < sc_.connections; c++)
      if (conns_[c].droppedAt < 0 && !conns_[c].ended && NetStreamUnsent(f_, c) == -1) NoteDropped(c);
  }
  // When the host had read text t (the first step that saw it read; -1 never).
  int64_t ReadAt(const Conn& k, const SimText& t) const {
    for (const Conn::ReadSample& x : k.readSamples)
      if (x.read >= (int64_t)t.end) return x.at;
    return -1;
  }
  // 7: at the host's stop, each connection open when its read-out began is read until its
  // peer's end (nothing it sent is left unread once its peer closed), or kSimLastWordsMs, or
  // let go at once where its system took nothing while texts waited for it (a deaf one); the
  // texts read there are counted as dropped; and
  // the host's program's texts made before the stop reach a player that reads all it gets
  // on a near link.
  void CheckStop() {
    if (sc_.stopAt < 0) return;
    if (stoppedAt_ < 0) {
      Fail(kStop, "the host's thread had not ended " + std::to_string(kSimStopMostMs) + " ms after its stop");
      return;
    }
    for (int c = 0; c < sc_.connections; c++) {
      const Conn& k = conns_[c];
      if (!k.atReadOut || k.tookNothing || k.leftUnread <= 0) continue;
      bool closed = k.sawEndAt >= 0;
      if (!closed && stoppedAt_ - readOutAt_ >= kSimLastWordsMs) continue;
      char line[300];
      snprintf(line, sizeof line,
               "connection %d (%s, %s) was let go with %d B unread at %lld ms, %lld ms into the read-out, %s", c,
               ReadsName(k.plan.reads), SendsName(k.plan.sends), k.leftUnread, (long long)stoppedAt_,
               (long long)(stoppedAt_ - readOutAt_),
               closed ? ("after its peer's end at " + std::to_string(k.sawEndAt) + " ms").c_str() : "before its peer's end");
      Fail(kStop, line);
    }
    // The texts the read-out read are thrown away (the host is going), counted as dropped.
    int64_t readOut = 0;
    for (int c = 0; c < sc_.connections; c++) {
      const Conn& k = conns_[c];
      if (!k.atReadOut || k.leftUnread < 0) continue;
      int64_t read = (int64_t)k.written - k.leftUnread;
      for (const SimText& t : texts_[(size_t)c])
        readOut += t.sentAt >= 0 && t.type == kNetText && (int64_t)t.end > k.readAtReadOut && (int64_t)t.end <= read;
    }
    uint32_t counted = s_->droppedTexts - droppedAtReadOut_;
    if (readOut > (int64_t)counted)
      Fail(kStop, "the read-out read " + std::to_string(readOut) + " texts and counted " + std::to_string(counted) +
                      " as dropped");
    if (sc_.ownLink < 0 || !ownPlayer_) return;
    for (const SimText& t : texts_[(size_t)sc_.ownLink]) {
      if (t.madeAt >= sc_.stopAt) break;
      for (size_t i = 0; i < t.to.size(); i++) {
        const Conn& r = conns_[t.to[i]];
        const PeerPlan& p = r.plan;
        if (t.got[i] >= 0 || !r.atReadOut || r.tookNothing || p.reads != Reads::kFast || !p.pauses.empty() ||
            !p.link.stalls.empty() || p.link.spikePercent > 0 || p.link.rttMs + p.link.jitterMs > kSimStopNearMs)
          continue;
        Fail(kStop, "the host's text " + std::to_string(t.from) + ":" + std::to_string(t.number) + " made at " +
                        std::to_string(t.madeAt) + " ms never reached connection " + std::to_string(t.to[i]) +
                        " (fast, near) before the host's end");
      }
    }
  }

  // Whether text t of a connection the host closed had not reached receiver c when the
  // at-once tail of its read-out began (kSimLastWordsMs - kSimReadOutAtOnceMs after the
  // close): unread then, or waiting at the host. There the tail may drop it (the fattest
  // flow loses its oldest), counted. (Texts reach a receiver in order: after the last one
  // it got before the tail.)
  bool InAtOnceTail(int from, int c, const SimText& t) {
    const Conn& k = conns_[from];
    if (k.droppedAt < 0) return false;
    int64_t tail = k.droppedAt + kSimLastWordsMs - kSimReadOutAtOnceMs;
    auto key = std::make_pair(from, c);
    auto it = gotBeforeTail_.find(key);
    if (it == gotBeforeTail_.end()) {
      int last = -1;
      for (const SimText& x : texts_[(size_t)from])
        for (size_t i = 0; i < x.to.size(); i++)
          if (x.to[i] == c && x.got[i] >= 0 && x.got[i] < tail) last = std::max(last, x.number);
      it = gotBeforeTail_.insert({key, last}).first;
    }
    return t.number > it->second;
  }
  std::map<std::pair<int, int>, int> gotBeforeTail_;  // (sender, receiver): its last text got before the tail

  // 2: over every window of kSimReadLookMs or more in which a sender had bytes unread all
  // the time, was open, and spent nothing of the budget (nothing of it was thrown away, or
  // nothing of anybody's within kChargeSharerMs before the window and in it), the host read
  // at least the keep-up rate of it, beside kSimReadSlackBytes.
  void CheckReading() {
    for (int c = 0; c < sc_.peers; c++) {
      const Conn& k = conns_[c];
      const PeerPlan& p = k.plan;
      if (c == sc_.ownLink || p.sends == Sends::kOdd || p.sends == Sends::kNoPlayer || p.query) continue;
      const auto& v = k.readSamples;
      bool looked = false;
      size_t i = 0;
      while (i < v.size()) {
        // A run of samples with bytes unread, before the connection ended.
        while (i < v.size() && !Usable(k, v[i])) i++;
        size_t j = i;
        while (j < v.size() && Usable(k, v[j])) j++;
        if (j > i && v[j - 1].at - v[i].at >= kSimReadLookMs) {
          looked = true;
          if (!ReadAtKeepUp(c, i, j)) break;
        }
        i = j;
      }
      readSendersSeen_ += looked;
    }
  }
  bool Usable(const Conn& k, const Conn::ReadSample& s) const {
    if (!s.unread) return false;
    if (k.ended && s.at >= k.endedAt) return false;
    if (k.droppedAt >= 0 && s.at >= k.droppedAt) return false;
    if (readOutAt_ >= 0 && s.at >= readOutAt_) return false;  // (the stop's read-out: invariant 7)
    if (InStall(k, s.at)) return false;
    return !k.thrownAway || !Discarding(s.at);
  }
  bool InStall(const Conn& k, int64_t at) const {
    return k.plan.packetStallAt >= 0 && at >= k.plan.packetStallAt && at < k.plan.packetStallAt + k.plan.packetStallMs;
  }
  // Whether the host threw bytes away within kChargeSharerMs before `at`.
  bool Discarding(int64_t at) const {
    auto it = std::lower_bound(discardedAt_.begin(), discardedAt_.end(), std::make_pair(at - (int64_t)kChargeSharerMs, 0u));
    auto end = std::upper_bound(discardedAt_.begin(), discardedAt_.end(), std::make_pair(at, ~0u));
    return it != end && it->second != (end - 1)->second;
  }
  // The keep-up rate in bytes read of c's texts: the host's bucket pays K in what texts count
  // for in the queues (OutEntryCost), so a sender of short texts is read at K x its packets'
  // bytes over their cost (the least of its texts, in bytes a second).
  int64_t KeepUpBytesOf(int c) const {
    int64_t rate = kKeepUpBytesPerSecond;
    for (const SimText& t : texts_[c]) {
      int64_t r = (int64_t)kKeepUpBytesPerSecond * (kNetHeaderSize + t.length) / (int64_t)OutEntryCost(t.length);
      if (r < rate) rate = r;
    }
    return rate;
  }
  // Samples [i, j) of c: every window of kSimReadLookMs or more read at K, in bytes read.
  bool ReadAtKeepUp(int c, size_t i, size_t j) {
    const auto& v = conns_[c].readSamples;
    const int64_t keepUp = KeepUpBytesOf(c);
    std::vector<int64_t> read(j - i);
    for (size_t x = i; x < j; x++) read[x - i] = v[x].read;
    // g = read - K * at: for each start, the least g at kSimReadLookMs or more after it.
    auto g = [&](size_t x) { return read[x - i] * 1000 - keepUp * v[x].at; };
    std::vector<int64_t> least(j - i + 1, INT64_MAX);
    for (size_t x = j; x-- > i;) least[x - i] = std::min(least[x - i + 1], g(x));
    size_t e = i;
    for (size_t s = i; s < j; s++) {
      while (e < j && v[e].at - v[s].at < kSimReadLookMs) e++;
      if (e >= j) break;
      if (least[e - i] >= g(s) - kSimReadSlackBytes * 1000) continue;
      size_t worst = e;
      for (size_t x = e; x < j; x++)
        if (g(x) < g(worst)) worst = x;
      char line[400];
      snprintf(line, sizeof line,
               "connection %d (%s) had bytes unread all of %lld-%lld ms and was read %lld B of it (K: %lld B)", c,
               SendsName(conns_[c].plan.sends), (long long)v[s].at, (long long)v[worst].at,
               (long long)(read[worst - i] - read[s - i]),
               (long long)(keepUp * (v[worst].at - v[s].at) / 1000));
      Fail(kReadAtKeepUp, line);
      return false;
    }
    return true;
  }

  // 3: over every window of 100 ms to 1 s, what was read and not delivered.
  void CheckBudget() {
    int deaf = 0;
    for (int c = 0; c < sc_.connections; c++) deaf += conns_[c].plan.reads == Reads::kDeaf;
    for (size_t i = 0; i < samples_.size(); i++) {
      for (size_t j = i + 1; j < samples_.size() && samples_[j].at - samples_[i].at <= kSimBudgetLongestMs; j++) {
        int64_t ms = samples_[j].at - samples_[i].at;
        if (ms < kSimBudgetShortestMs) continue;
        // (Beside one burst for the host, whatever the number of senders, what a deaf
        // reader's queues keep of texts counted as thrown away.)
        int64_t allowed = kSimDiscardBytesPerSecond * ms / 1000 + (int64_t)kChargeBurstBytes + (int64_t)kOutLimit * deaf;
        int64_t host = (int64_t)(uint32_t)(samples_[j].discarded - samples_[i].discarded);
        int64_t known = samples_[j].lowerBound - samples_[i].lowerBound;
        if (known > allowed || host > allowed) {
          char line[300];
          snprintf(line, sizeof line,
                   "%lld-%lld ms: read and not delivered %lld B by the host's count, at least %lld B known; allowed %lld B",
                   (long long)samples_[i].at, (long long)samples_[j].at, (long long)host, (long long)known,
                   (long long)allowed);
          Fail(kBudget, line);
          return;
        }
      }
    }
  }
};

// How many scenarios a run has: OST_SIM_SCENARIOS, else `normal`, a tenth of it under
// emulation (the console's build runs under qemu-arm, ten times slower), a sixth under
// AddressSanitizer and a tenth under ThreadSanitizer (their allocators and checks make
// each text and each pass several times dearer).
inline int ScenarioCount(int normal) {
  if (const char* n = getenv("OST_SIM_SCENARIOS")) return atoi(n);
  int count = normal;
  if (kThreadSanitizer) count /= 10;
  if (kAddressSanitizer) count /= 6;
#if defined(OST_CONSOLE_BUILD) || defined(__arm__)
  count /= 10;
#endif
  return count > 0 ? count : 1;
}

}  // namespace sessionsim
