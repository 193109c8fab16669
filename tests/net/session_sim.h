// A seeded simulation of the host's receive thread through the stream feed: a scenario of
// peers made from a seed (readers at their paces, senders of every kind, connections that
// close, leave or are pushed out, the host's program), run on the feed's own clock, and
// the README's promises checked against what each peer got. Shared by the simulation test
// and the session stream fuzz target.
//
// Every text a peer writes is numbered per sender ("<connection>:<number>:" padded), so a
// receiver tells loss and order apart. A sender writes as a socket takes it: only while
// what the host has not read of it yet is under kSimSocketBytes (NetStreamUnread), so a
// host that leaves it unread pushes back on it as TCP would; a text counts as sent once its
// last byte is written.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "net/hold_rules.h"
#include "net/net_session.h"
#include "net/out_queues.h"
#include "net_test_peer.h"
#include "stream_feed_peer.h"
#include "test_support.h"

namespace sessionsim {

// --- Limits of the checks, with their reasons ---
// A reader keeps up when it takes at least this over every kSimKeepUpSpanMs once it began:
// twice the hold rules' own judge (128 KiB a second), so a reader the README promises
// kept whatever the span its takes come in (a few hundred KB a second, in steps) is one.
const int64_t kSimKeepUpBytesPerSecond = 256 * 1024;
// The span its takes are summed over: a few steps of a reader whose window opens in steps.
const int64_t kSimKeepUpSpanMs = 300;
// A reader that keeps reading at least this fast is never dropped (the host drops only one
// that takes nothing for 10 s, or under 4 KiB a second for 16 s while its queues are full).
const int64_t kSimKeepsReadingBytesPerSecond = 6 * 1024;
// The README's bound on a sender's hold by receivers that do not keep up (the hold rules'
// span), and the slack the check allows (the judge itself runs at the next take or pass).
const int64_t kSimHeldInAllMs = 150;  // (being reworked)
const int64_t kSimHeldSlackMs = 50;
// A reader that begins to keep up after a while (its window opened late, or its link
// stalled) is owed every text sent this long after it began again: the host needs a look
// at its new rate, as long as the README's own lag rule (a second).
const int64_t kSimRecoverMs = 1000;
// What a sender's socket takes before it blocks: the peer's send buffer and the host's
// receive buffer on a loopback with large buffers.
const int kSimSocketBytes = 1 << 20;
// Reading that ends in no delivery: the host's budget for all senders together, a quarter
// over allowed, beside one burst (kDropBurstBytes) for all of them.
const int64_t kSimDiscardBytesPerSecond = (int64_t)kDropBytesPerSecond * 5 / 4;
// Windows the budget is checked over, 100 ms to 1 s (sampled every kSimSampleMs).
const int64_t kSimSampleMs = 25;
const int64_t kSimBudgetShortestMs = 100, kSimBudgetLongestMs = 1000;
// After the scenario's time the senders stop and the readers read on until all in transit
// has arrived, at most this long.
const int64_t kSimTailMs = 20000;
// The feed's steps.
const int kSimStepMinMs = 1, kSimStepMaxMs = 10;
// Passes the thread makes at once after one that found more to do (what it would make until
// its clock moves on), and how many of them one after another may read nothing.
const int kSimPassesAtOnce = 4, kSimPassesInVain = 3;
// A connection without a player is closed this long after it came where one floods (the
// host's own bound is 5 s: far too many bytes to simulate), so that it is read out while
// its flood is paced.
const int64_t kSimNoPlayerWithinMs = 300;
// A crowd of flooders has at least this many (the sharers of the budget were miscounted
// past about twenty).
const int kSimCrowdLeast = 20, kSimCrowdMost = 80;
// The first of them floods this long before the others: by then the reader lags (nobody
// waits for it) and the crowd's whole window is read only to be thrown away.
const int64_t kSimCrowdLagFirstMs = 300;
// How often the fillers of a full host take all that waits for them.
const int64_t kSimFillerEveryMs = 20;
// A reader that takes everything: more than all that can wait for it.
const int kSimTakeAll = 16 << 20;

// The invariants, numbered as the issue lists them (0: the protocol: a text delivered that
// must not be).
enum Invariant { kProtocol, kNoLoss, kHoldBound, kBudget, kNotDropped, kLastWords, kInvariants };
inline const char* InvariantName(int i) {
  static const char* names[] = {
      "0 protocol: only texts a sender may send are delivered",
      "1 nothing sent whole is lost at a receiver that keeps up, order kept per sender",
      "2 no sender is held more than about 100 ms by receivers that do not keep up",
      "3 reading that ends in no delivery stays within its budget",
      "4 a reader that keeps reading is never dropped",
      "5 what a closing, leaving or pushed-out connection sent whole is delivered",
  };
  return i >= 0 && i < kInvariants ? names[i] : "?";
}

// --- Seeded choices (the same on every library and machine) ---
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t Next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int64_t Range(int64_t lo, int64_t hi) { return lo + (int64_t)(Next() % (uint64_t)(hi - lo + 1)); }
  bool Chance(int percent) { return (int)(Next() % 100) < percent; }
  // An index by weights.
  int Pick(const std::vector<int>& weights) {
    int sum = 0;
    for (int w : weights) sum += w;
    int x = (int)(Next() % (uint64_t)sum);
    for (size_t i = 0; i < weights.size(); i++) {
      if (x < weights[i]) return (int)i;
      x -= weights[i];
    }
    return 0;
  }
};

// --- The scenario ---
enum class Reads {
  kFast,    // takes all that waits, every step
  kKeeper,  // takeBytes every everyMs, at least kSimKeepUpBytesPerSecond over every span
  kSlow,    // the same, slower than that
  kLate,    // nothing until beginMs, then as a keeper (a window that opens late)
  kDeaf,    // never takes
  kStall,   // as kFast, but nothing in [stallFrom, stallTo) (a link that stalls)
  kNone,    // the host's own link, and newcomers' fillers: take all, unchecked
};
enum class Sends {
  kQuiet,
  kGame,      // short texts to all every everyMs, a short text to one now and then
  kMixed,     // a flood to one slow or deaf reader beside short texts to all every everyMs
  kFloodOne,  // texts to one reader at `rate` bytes a second in [from, to)
  kFloodAll,  // texts to all at `rate` in [from, to)
  kBurst,     // `count` texts to one reader at `from`, as fast as the socket takes them
  kNobody,    // texts to an id nobody has, as fast as the socket takes them, in [from, to)
  kNoPlayer,  // never registers; texts as fast as the socket takes them
  kWrongId,   // texts with another player's id as sender, as fast as the socket takes them
  kFloodLagging,  // texts to a slow or deaf reader as fast as the socket takes them, then closes
  kProgram,   // the host's program on its link to itself: texts to players within its room
};
enum class Ends { kStays, kCloses, kLeaves, kPushedOut };
const int kReadsKinds = 7, kSendsKinds = 11, kEndsKinds = 4;

struct PeerPlan {
  Reads reads = Reads::kFast;
  int takeBytes = 0, takeEveryMs = 1;
  int64_t beginMs = 0, stallFrom = 0, stallTo = 0;
  Sends sends = Sends::kQuiet;
  int target = -1;  // the connection its texts to one go to
  int64_t rate = 0;
  int textBytes = 100, everyMs = 20, count = 0;
  int64_t from = 0, to = 0;
  Ends ends = Ends::kStays;
  int64_t endAt = 0;
  bool query = false;  // registers only a request player
  int socketBytes = kSimSocketBytes;  // what its socket takes before it blocks
};

struct Scenario {
  uint64_t seed = 0;
  int connections = 0;  // with a full host: the peers, then fillers up to the host's places
  int peers = 0;        // connections with a plan (0..peers-1)
  int ownLink = -1;
  int64_t durationMs = 0;
  int64_t newcomerAt = -1;  // a newcomer on a full host (pushes a place out)
  std::vector<PeerPlan> plans;
};

inline bool TakesAtPace(Reads r) { return r == Reads::kKeeper || r == Reads::kSlow || r == Reads::kLate; }
// The least a paced reader takes over any span of kSimKeepUpSpanMs.
inline int64_t LeastPerSpan(const PeerPlan& p) { return (kSimKeepUpSpanMs / p.takeEveryMs) * (int64_t)p.takeBytes; }
inline bool PaceKeepsUp(const PeerPlan& p) { return LeastPerSpan(p) * 1000 >= kSimKeepUpBytesPerSecond * kSimKeepUpSpanMs; }
// A slow reader takes less than this over any span of kSimKeepUpSpanMs, its takes falling
// as they may (the README: readers of 86 KiB a second lag). Readers between the two rates
// are the host's to judge either way, and the simulation makes none.
const int64_t kSimSlowBytesPerSecond = 64 * 1024;
inline bool PaceIsSlow(const PeerPlan& p) {
  return (kSimKeepUpSpanMs / p.takeEveryMs + 1) * (int64_t)p.takeBytes * 1000 < kSimSlowBytesPerSecond * kSimKeepUpSpanMs;
}
inline int64_t PaceBytesPerSecond(const PeerPlan& p) { return (int64_t)p.takeBytes * 1000 / p.takeEveryMs; }

// A reader's pace: a keeper (at least the keep-up rate over every span) or one slower.
inline void ChoosePace(Rng& r, PeerPlan& p, bool keeps) {
  for (int tries = 0; tries < 100; tries++) {
    // (A third of them in steps of 100 ms or more: a window that opens in steps.)
    int pace = (int)r.Range(0, 2);
    p.takeEveryMs = (int)(pace == 0 ? r.Range(1, 20) : pace == 1 ? r.Range(20, 100) : r.Range(100, keeps ? 150 : 300));
    int64_t least = (kSimKeepUpBytesPerSecond * kSimKeepUpSpanMs / 1000) / (kSimKeepUpSpanMs / p.takeEveryMs) + 1;
    if (keeps) {
      if (least > 65536) continue;
      p.takeBytes = (int)r.Range(least, std::min<int64_t>(65536, least * 3));
    } else {
      // (Clearly slow: whatever 100 ms the host looks at, under its own judge's rate.)
      int64_t most = kSimSlowBytesPerSecond * kSimKeepUpSpanMs / 1000 / (kSimKeepUpSpanMs / p.takeEveryMs + 1) - 1;
      p.takeBytes = (int)r.Range(std::min<int64_t>(4, most), most);
    }
    if (PaceKeepsUp(p) == keeps && (keeps || PaceIsSlow(p))) return;
  }
  p.takeEveryMs = 10;
  p.takeBytes = keeps ? 8192 : 64;
}

inline Scenario MakeScenario(uint64_t seed) {
  Rng r(seed * 0x2545F4914F6CDD1Dull + 1);
  Scenario s;
  s.seed = seed;
  s.peers = (int)r.Range(2, 12);
  s.durationMs = r.Range(2000, 10000);
  s.ownLink = r.Chance(33) ? (int)r.Range(0, s.peers - 1) : -1;
  bool full = r.Chance(6) && s.peers >= 3;
  if (full) s.durationMs = std::min<int64_t>(s.durationMs, 4000);  // (128 connections: costly to simulate)
  s.plans.resize(s.peers);
  // Readers first: every scenario has a fast reader (the hold's witness).
  int firstReader = s.ownLink == 0 ? 1 : 0;
  for (int c = 0; c < s.peers; c++) {
    PeerPlan& p = s.plans[c];
    if (c == s.ownLink) {
      p.reads = Reads::kNone;
      continue;
    }
    p.reads = c == firstReader ? Reads::kFast : (Reads)r.Pick({25, 25, 15, 10, 10, 15});
    if (p.reads == Reads::kKeeper || p.reads == Reads::kLate) ChoosePace(r, p, true);
    if (p.reads == Reads::kSlow) ChoosePace(r, p, false);
    if (p.reads == Reads::kLate) p.beginMs = r.Range(200, s.durationMs / 2);
    if (p.reads == Reads::kStall) {
      p.stallFrom = r.Range(100, s.durationMs / 2);
      p.stallTo = p.stallFrom + r.Range(500, 3500);
    }
  }
  auto isReader = [&](int c, bool keeper) {
    const PeerPlan& q = s.plans[c];
    if (c == s.ownLink || q.reads == Reads::kNone) return false;
    bool keeps = q.reads == Reads::kFast || q.reads == Reads::kKeeper || q.reads == Reads::kLate ||
                 q.reads == Reads::kStall;
    return keeper == keeps;
  };
  auto pickReader = [&](int self, int kind) {  // kind 0 any, 1 a non-keeper, 2 a fast one
    std::vector<int> them;
    for (int c = 0; c < s.peers; c++) {
      if (c == self || c == s.ownLink || s.plans[c].reads == Reads::kNone) continue;
      if (kind == 1 && !isReader(c, false)) continue;
      if (kind == 2 && s.plans[c].reads != Reads::kFast) continue;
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
    // (One in ten scenarios has a flooder of texts nobody gets, below: costly to simulate.)
    p.sends = (Sends)r.Pick({25, 25, 10, 10, 5, 10});
    if (c == undeliverable) p.sends = (Sends)r.Range((int)Sends::kNobody, (int)Sends::kFloodLagging);
    p.from = r.Range(0, s.durationMs * 2 / 3);
    p.to = std::min(s.durationMs, p.from + r.Range(100, s.durationMs));
    // Ends: at some point in the middle; a connection that closes sends what a reader that
    // keeps up takes in the 2 s the host reads a closed connection on.
    p.ends = (Ends)r.Pick({80, 10, 10});
    if (p.ends != Ends::kStays) p.endAt = r.Range(s.durationMs / 4, s.durationMs * 3 / 4);
    bool closing = p.ends != Ends::kStays;
    switch (p.sends) {
      case Sends::kGame:
        p.everyMs = (int)r.Range(20, 50);
        p.textBytes = (int)r.Range(20, 200);
        break;
      case Sends::kMixed:
        p.target = pickReader(c, 1);
        p.everyMs = (int)r.Range(10, 30);
        p.textBytes = (int)r.Range(10, 64);
        p.rate = r.Range(50, 1000) * 1000;
        if (p.target < 0) p.sends = Sends::kGame;
        break;
      case Sends::kFloodOne:
        p.target = pickReader(c, closing ? 1 : 0);
        p.rate = r.Range(50, closing ? 4000 : 2000) * 1000;
        p.textBytes = (int)r.Range(200, 1024);
        if (p.target < 0) p.sends = Sends::kQuiet;
        break;
      case Sends::kFloodAll:
        p.rate = r.Range(20, 400) * 1000;
        p.textBytes = (int)r.Range(100, 1000);
        p.to = std::min(p.to, p.from + 2000);
        if (closing) p.sends = Sends::kGame, p.everyMs = 30, p.textBytes = 100;
        break;
      case Sends::kBurst:
        p.target = pickReader(c, closing ? 2 : 0);
        p.count = (int)r.Range(50, closing ? 300 : 1500);
        p.textBytes = (int)r.Range(100, 1000);
        if (p.target < 0) p.sends = Sends::kQuiet;
        break;
      case Sends::kNobody:
      case Sends::kNoPlayer:
      case Sends::kWrongId:
      case Sends::kFloodLagging:
        p.to = std::min(s.durationMs, p.from + r.Range(100, 150));  // (a short window: costly to simulate)
        p.textBytes = 1024;
        p.target = pickReader(c, p.sends == Sends::kFloodLagging ? 1 : 2);
        if (p.sends == Sends::kNoPlayer) {  // (closed for it while it floods: read out on the budget)
          p.from = r.Range(kSimNoPlayerWithinMs / 3, kSimNoPlayerWithinMs / 2);
          p.to = p.from + r.Range(150, 200);
        }
        if (p.sends == Sends::kFloodLagging) {
          // (Paced by the budget, it closes with its socket full: read out on the budget.)
          if (p.target < 0) p.sends = Sends::kNobody;
          p.ends = Ends::kCloses;
          p.endAt = p.to;
        }
        break;
      default:
        break;
    }
  }
  if (full) {
    for (PeerPlan& p : s.plans)
      if (p.sends == Sends::kNoPlayer) p.sends = Sends::kNobody;
    // The last peer has only its request player and bursts a reader that keeps up (what it
    // takes in 1.5 s, so the 2 s the host reads a closed connection on are enough); a
    // newcomer pushes it out while much of the burst is still unread. The other places are
    // held by the players of fillers that take everything.
    int victim = s.peers - 1, target = -1;
    for (int c = 0; c < s.peers && target < 0; c++)
      if (s.plans[c].reads == Reads::kKeeper) target = c;
    if (victim != s.ownLink && target >= 0 && target != victim) {
      PeerPlan& p = s.plans[victim];
      p.sends = Sends::kBurst;
      p.target = target;
      p.textBytes = (int)r.Range(200, 1000);
      p.count = (int)(PaceBytesPerSecond(s.plans[target]) * 3 / 2 / (p.textBytes + kNetHeaderSize));
      p.query = true;
      p.ends = Ends::kPushedOut;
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
      if (s.plans[c].reads == Reads::kDeaf) deaf = c;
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
      p.from = i == 0 ? from - kSimCrowdLagFirstMs : from;  // (the first makes the reader lag)
      p.to = from + r.Range(100, 120);
      p.socketBytes = kSimSocketBytes / 32;  // (many sockets: less each, or too much to simulate)
      s.plans.push_back(p);
    }
    s.peers += flooders;
  }
  s.connections = s.newcomerAt >= 0 ? kOutPlaces : s.peers;
  return s;
}

inline const char* ReadsName(Reads r) {
  static const char* n[] = {"fast", "keeper", "slow", "late", "deaf", "stall", "none"};
  return n[(int)r];
}
inline const char* SendsName(Sends s) {
  static const char* n[] = {"quiet",   "game",     "mixed",   "flood1",      "floodall", "burst",
                            "nobody",  "noplayer", "wrongid", "floodlagging", "program"};
  return n[(int)s];
}
inline const char* EndsName(Ends e) {
  static const char* n[] = {"stays", "closes", "leaves", "pushed out"};
  return n[(int)e];
}

inline std::string Describe(const Scenario& s) {
  char line[512];
  snprintf(line, sizeof line, "seed %llu: %d peers%s, %lld ms, own link %d%s\n", (unsigned long long)s.seed, s.peers,
           s.newcomerAt >= 0 ? " on a full host" : "", (long long)s.durationMs, s.ownLink,
           s.newcomerAt >= 0 ? (", newcomer at " + std::to_string(s.newcomerAt) + " ms").c_str() : "");
  std::string out = line;
  for (int c = 0; c < s.peers; c++) {
    const PeerPlan& p = s.plans[c];
    std::string reads = ReadsName(p.reads);
    if (TakesAtPace(p.reads))
      reads += " " + std::to_string(p.takeBytes) + " B/" + std::to_string(p.takeEveryMs) + " ms (" +
               std::to_string(PaceBytesPerSecond(p) / 1000) + " KB/s)";
    if (p.reads == Reads::kLate) reads += " from " + std::to_string(p.beginMs) + " ms";
    if (p.reads == Reads::kStall) reads += " " + std::to_string(p.stallFrom) + "-" + std::to_string(p.stallTo) + " ms";
    snprintf(line, sizeof line,
             "  %2d reads %s; sends %s to %d rate %lld B/s text %d B every %d ms count %d in %lld-%lld ms; %s%s%s\n", c,
             reads.c_str(), SendsName(p.sends), p.target, (long long)p.rate, p.textBytes, p.everyMs, p.count,
             (long long)p.from, (long long)p.to, EndsName(p.ends),
             p.ends != Ends::kStays ? (" at " + std::to_string(p.endAt) + " ms").c_str() : "",
             p.query ? ", request player only" : "");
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
  bool broadcast = false, undeliverable = false, probe = false, program = false;
  bool neverTaken = false;  // every receiver of it is deaf: once read, it can only be thrown away
  std::vector<int> to;         // connections that should get it
  std::vector<int64_t> got;    // when each got it (-1 not)
};

struct SimFailure {
  int invariant;
  std::string detail;
};

// The SFINAE look for the host's count of bytes read and not delivered (when the session
// has one): -1 where it has none yet.
template <typename S>
auto DiscardedBytes(S* s, int) -> decltype((int64_t)s->discardedBytes.load()) {
  return (int64_t)s->discardedBytes.load();
}
template <typename S>
int64_t DiscardedBytes(S*, long) {
  return -1;
}

class SessionSim {
 public:
  explicit SessionSim(const Scenario& sc, bool trace = false) : sc_(sc), trace_(trace), rng_(sc.seed ^ 0x5eed) {}
  ~SessionSim() {
    if (f_) CloseNetStreamFeed(f_);
    if (s_) ReleaseNetSession();
  }

  // Runs the scenario and checks it: the failures found (at most a few per invariant).
  std::vector<SimFailure> Run() {
    Open();
    int64_t lastSample = -kSimSampleMs;
    while (now_ < sc_.durationMs || (!Settled() && now_ < sc_.durationMs + kSimTailMs)) {
      bool sending = now_ < sc_.durationMs;
      if (sending) Make();
      if (sc_.newcomerAt >= 0 && now_ >= sc_.newcomerAt && !newcomerDone_) Newcomer();
      Write();
      EndConnections();
      Take();
      LookAtDropped();
      if (now_ - lastSample >= kSimSampleMs) {
        Sample();
        lastSample = now_;
      }
      int step = sending ? (int)rng_.Range(kSimStepMinMs, kSimStepMaxMs) : kSimStepMaxMs;
      now_ += step;
      Passes(AdvanceNetStream(f_, step));
    }
    Sample();
    Check();
    for (int i = 0; i < kInvariants; i++)
      if (perInvariant_[i]) Trace("invariant %d: %d failures in all (the first %d shown)\n", i, perInvariant_[i], std::min(3, perInvariant_[i]));
    return failures_;
  }
  size_t TextsSent() const {
    size_t n = 0;
    for (auto& v : texts_)
      for (auto& t : v) n += t.sentAt >= 0;
    return n;
  }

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
    bool gone = false;      // the host no longer keeps it (readByHost: what it read before)
    std::vector<std::pair<uint64_t, int>> pending;  // (end in the stream, number) of texts not yet whole
    double credit = 0;      // bytes of its flood it may write now
    int64_t nextTake = 0, nextText = 0;
    int made = 0;           // texts numbered so far
    std::vector<uint8_t> cut;
    std::vector<int> lastFrom;  // the last number it got from each sender
    size_t sampled = 0;         // its texts looked at by Sample, and the undeliverable bytes among them
    int64_t undeliverableRead = 0;
  };

  const Scenario& sc_;
  bool trace_;
  Rng rng_;
  NetSession* s_ = nullptr;
  NetStreamFeed* f_ = nullptr;
  int64_t now_ = 0;
  std::vector<Conn> conns_;
  std::vector<std::deque<SimText>> texts_;  // per sender, by number
  std::vector<SimFailure> failures_;
  int perInvariant_[kInvariants] = {};
  bool newcomerDone_ = false;
  std::vector<int64_t> programOut_;  // per receiver: cost of the program's texts not taken yet
  struct BudgetSample {
    int64_t at, discarded, lowerBound;
  };
  std::vector<BudgetSample> samples_;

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
    else Trace("invariant %d also: %s\n", invariant, detail.c_str());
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
      k.nextTake = k.plan.reads == Reads::kLate ? k.plan.beginMs : 0;
      if (k.plan.sends == Sends::kNoPlayer) continue;
      std::string name = (k.plan.query ? "query" : "p") + std::to_string(c);
      if (!netpeer::Feed(f_, c, netpeer::RegisterPacket(name, k.plan.query)) || !s_->remotePlayers.tail) continue;
      k.id = s_->remotePlayers.tail->id;
      k.registered = true;
    }
    if (trace_) printf("%s", Describe(sc_).c_str());
  }

  // Whether c's player gets texts to all.
  bool Receives(int c) {
    const Conn& k = conns_[c];
    return k.registered && !k.plan.query && c != sc_.ownLink && !k.ended && k.droppedAt < 0;
  }

  // A text a connection's program writes now (into its outbox): to connection `target`,
  // to all (kToAll) or to an id nobody has (kToNobody).
  static const int kToAll = -1, kToNobody = -2;
  static const uint16_t kNobodysId = 65000;  // (ids are given from 101 on: none of a scenario's reaches it)
  void AddText(int from, int target, uint16_t senderId, int length, bool undeliverable, bool probe) {
    Conn& k = conns_[from];
    SimText t;
    t.from = from;
    t.number = k.made++;
    t.madeAt = now_;
    t.broadcast = target == kToAll;
    t.undeliverable = undeliverable;
    t.probe = probe;
    t.program = from == sc_.ownLink;
    std::string payload = std::to_string(from) + ":" + std::to_string(t.number) + ":";
    if ((int)payload.size() < length) payload += std::string((size_t)length - payload.size(), 'x');
    t.length = (uint16_t)payload.size();
    uint16_t targetId = target == kToNobody ? kNobodysId : target == kToAll ? (uint16_t)kNetAllPlayers : conns_[target].id;
    std::string packet = netpeer::MakePacket(kNetText, targetId, senderId, payload);
    t.bytes = (int)packet.size();
    if (!undeliverable) {
      if (target >= 0) t.to.push_back(target);
      else
        for (int c = 0; c < sc_.connections; c++)
          if (c != from && Receives(c)) t.to.push_back(c);
      t.got.assign(t.to.size(), -1);
      t.neverTaken = !t.to.empty();
      for (int r : t.to) t.neverTaken = t.neverTaken && conns_[r].plan.reads == Reads::kDeaf;
    }
    k.outbox += packet;
    t.end = k.written + (k.outbox.size() - k.outboxAt);
    k.pending.push_back({t.end, t.number});
    texts_[from].push_back(std::move(t));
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
            AddText(c, kToAll, k.id, (int)rng_.Range(p.textBytes / 2 + 8, p.textBytes + 8), false, true);
            if (p.sends == Sends::kGame && rng_.Chance(20)) {
              int to = (int)rng_.Range(0, sc_.peers - 1);
              if (to != c && Receives(to)) AddText(c, to, k.id, (int)rng_.Range(10, p.textBytes + 8), false, true);
            }
          }
          if (p.sends == Sends::kMixed && inWindow && conns_[p.target].registered) Flood(c, p.target, 1000);
          break;
        case Sends::kFloodOne:
          if (inWindow && Receives(p.target)) Flood(c, p.target, p.textBytes);
          break;
        case Sends::kFloodAll:
          if (inWindow) Flood(c, kToAll, p.textBytes);
          break;
        case Sends::kBurst:
          if (now_ >= p.from && k.made == 0 && Receives(p.target))
            for (int i = 0; i < p.count; i++) AddText(c, p.target, k.id, p.textBytes, false, false);
          break;
        case Sends::kFloodLagging:
          while (inWindow && outboxLeft < (size_t)p.socketBytes && Receives(p.target)) {
            AddText(c, p.target, k.id, p.textBytes, false, false);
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
            else AddText(c, target, sender, p.textBytes, true, false);
            outboxLeft = k.outbox.size() - k.outboxAt;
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
              AddText(c, to, k.id, length, false, true);
            }
          }
          break;
        default:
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
    while (k.credit >= length && k.outbox.size() - k.outboxAt < (size_t)kSimSocketBytes) {
      AddText(c, target, k.id, length, false, false);
      k.credit -= length;
    }
    if (k.credit > 4.0 * length) k.credit = 4.0 * length;
  }

  // Each socket takes what it has room for.
  void Write() {
    for (int c = 0; c < sc_.connections; c++) {
      Conn& k = conns_[c];
      if (k.ended || k.outboxAt == k.outbox.size()) continue;
      int unread = NetStreamUnread(f_, c);
      if (unread < 0 || !NetStreamOpen(f_, c)) continue;
      int socket = k.plan.socketBytes;
      size_t room = unread < socket ? (size_t)(socket - unread) : 0;
      size_t n = std::min(room, k.outbox.size() - k.outboxAt);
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
    Trace("connection %d closed by the host\n", c);
    if (!k.ended && KeepsReading(c) && k.registered)
      Fail(kNotDropped, "connection " + std::to_string(c) + " (" + ReadsName(k.plan.reads) + ", " +
                            SendsName(k.plan.sends) + ") was dropped at " + std::to_string(now_) + " ms");
  }

  // Whether c reads at least kSimKeepsReadingBytesPerSecond all the time (a late reader,
  // a stall, once it began again).
  bool KeepsReading(int c) {
    const PeerPlan& p = conns_[c].plan;
    switch (p.reads) {
      case Reads::kFast:
        return true;
      case Reads::kStall:
        return now_ < p.stallFrom || now_ >= p.stallTo;
      case Reads::kLate:
        return now_ >= p.beginMs;
      case Reads::kKeeper:
      case Reads::kSlow:
        return PaceBytesPerSecond(p) >= kSimKeepsReadingBytesPerSecond;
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

  void Take() {
    for (int c = 0; c < (int)conns_.size(); c++) {
      Conn& k = conns_[c];
      if (k.ended) continue;
      const PeerPlan& p = k.plan;
      int bytes = 0;
      switch (p.reads) {
        case Reads::kFast:
          bytes = kSimTakeAll;
          break;
        case Reads::kNone:  // (fillers every kFillerEveryMs: they are many and nothing is checked of them)
          bytes = c == sc_.ownLink || now_ >= k.nextTake ? kSimTakeAll : 0;
          if (bytes) k.nextTake = now_ + kSimFillerEveryMs;
          break;
        case Reads::kStall:
          bytes = now_ >= p.stallFrom && now_ < p.stallTo ? 0 : kSimTakeAll;
          break;
        case Reads::kKeeper:
        case Reads::kSlow:
        case Reads::kLate:
          while (now_ >= k.nextTake) {
            bytes += p.takeBytes;
            k.nextTake += p.takeEveryMs;
          }
          break;
        default:
          break;
      }
      if (bytes == 0) continue;
      if (!DrainNetStream(f_, c, bytes, &k.cut)) continue;
      for (const netpeer::Packet& packet : netpeer::TakePackets(k.cut)) Arrived(c, packet);
    }
  }

  void Arrived(int c, const netpeer::Packet& packet) {
    if (packet.type != kNetText) return;
    int from = -1, number = -1;
    if (sscanf(packet.payload.c_str(), "%d:%d:", &from, &number) != 2 || from < 0 || from >= (int)texts_.size() ||
        number < 0 || number >= (int)texts_[(size_t)from].size()) {
      Fail(kProtocol, "connection " + std::to_string(c) + " got a text nobody sent: " + packet.payload.substr(0, 20));
      return;
    }
    SimText& t = texts_[(size_t)from][(size_t)number];
    Conn& k = conns_[c];
    if (t.program) {
      programOut_[c] -= (int64_t)OutEntryCost(t.length);
    }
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
    for (size_t i = 0; i < t.to.size(); i++)
      if (t.to[i] == c && t.got[i] < 0) t.got[i] = now_;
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

  // Texts the host dropped (its count), for the trace.
  uint32_t droppedSeen_ = 0;
  void LookAtDropped() {
    // (A connection the host closed ends its writing side: its peer sees that and closes.)
    for (int c = 0; c < sc_.connections; c++)
      if (conns_[c].droppedAt < 0 && !conns_[c].ended && !NetStreamOpen(f_, c)) {
        NoteDropped(c);
        EndNetStream(f_, c);
      }
    uint32_t d = s_->droppedTexts;
    if (d != droppedSeen_) Trace("texts dropped: %u\n", d - droppedSeen_);
    droppedSeen_ = d;
  }

  // The budget: the host's own count where it has one, and what the simulation knows was
  // read and could not be delivered (texts to nobody, without a player, with an id not the
  // sender's: their bytes the host has read).
  void Sample() {
    int64_t lower = 0;
    for (int c = 0; c < (int)conns_.size(); c++) {
      Conn& k = conns_[c];
      int unread = NetStreamUnread(f_, c);
      if (unread >= 0) k.readByHost = (int64_t)k.written - unread;
      else k.gone = true;
      const std::deque<SimText>& v = texts_[(size_t)c];
      for (; k.sampled < v.size() && v[k.sampled].sentAt >= 0 && (int64_t)v[k.sampled].end <= k.readByHost; k.sampled++)
        if (v[k.sampled].undeliverable || v[k.sampled].neverTaken) k.undeliverableRead += v[k.sampled].bytes;
      lower += k.undeliverableRead;
    }
    if (!samples_.empty() && lower != samples_.back().lowerBound)
      Trace("read and not delivered: %lld B known in all\n", (long long)lower);
    samples_.push_back({now_, DiscardedBytes(s_, 0), lower});
  }

  // Whether the simulation has nothing more to wait for: every sender read up, every text
  // owed to a reader that keeps up arrived or nothing waits for it any more.
  bool Settled() {
    for (int c = 0; c < (int)conns_.size(); c++) {
      if (NetStreamUnread(f_, c) > 0) return false;
      if ((conns_[c].ended || conns_[c].droppedAt >= 0) && NetStreamUnsent(f_, c) != -1) return false;  // (read out)
      Reads r = conns_[c].plan.reads;
      if (r != Reads::kSlow && r != Reads::kDeaf && !conns_[c].ended && NetStreamUnsent(f_, c) > 0) return false;
    }
    return true;
  }

  // The longest a reader that keeps up may leave a sender held: until its next take.
  int64_t KeeperPeriod(int c) {
    const PeerPlan& p = conns_[c].plan;
    return TakesAtPace(p.reads) && p.reads != Reads::kSlow ? p.takeEveryMs : 0;
  }

  // Whether connection c keeps up for a text sent at `at`: it stays to the end and takes at
  // least the keep-up rate from then on (a late reader kSimRecoverMs after it began; a
  // reader whose link stalled, kSimRecoverMs after the stall, or all along where what was
  // sent it in the stall fits its limit).
  bool KeepsUpFor(int c, int64_t at) {
    const Conn& k = conns_[c];
    if (c == sc_.ownLink || k.ended || k.droppedAt >= 0 || !k.registered || k.plan.query) return false;
    const PeerPlan& p = k.plan;
    switch (p.reads) {
      case Reads::kFast:
      case Reads::kKeeper:
        return true;
      case Reads::kLate:
        return at >= p.beginMs + kSimRecoverMs;
      case Reads::kStall:  // (a text sent before the stall may wait behind its sender's backlog into it)
        return at >= p.stallTo + kSimRecoverMs || StallFits(c);
      default:
        return false;
    }
  }

  // What waited for a stalled reader in its stall (sent before its end, not taken before its
  // start) fits its limit (at game rates a few seconds do).
  int stallFits_[kOutPlaces + 1] = {};  // 0 not looked at, 1 fits, 2 does not
  bool StallFits(int c) {
    if (stallFits_[c] == 0) {
      const PeerPlan& p = conns_[c].plan;
      int64_t cost = 0;
      for (auto& v : texts_)
        for (const SimText& t : v)
          if (t.sentAt >= 0 && t.sentAt < p.stallTo)
            for (size_t i = 0; i < t.to.size(); i++)
              if (t.to[i] == c && (t.got[i] < 0 || t.got[i] >= p.stallFrom)) cost += (int64_t)OutEntryCost(t.length);
      stallFits_[c] = cost <= (int64_t)kOutLimit ? 1 : 2;
    }
    return stallFits_[c] == 1;
  }

  bool Sendable(const Conn& k, const SimText& t) {
    // (What its sender wrote after it closed, or after the host closed it, was never sent.
    // A connection the host pushed out or closed is read out for 2 s at most, the README's
    // bound for last words: what the host had not read of it by then is not owed.)
    bool closedByHost = k.plan.ends == Ends::kPushedOut || k.droppedAt >= 0;
    if (closedByHost && k.gone && (int64_t)t.end > k.readByHost) return false;
    return t.sentAt >= 0 && (k.endedAt < 0 || t.sentAt <= k.endedAt) && (k.droppedAt < 0 || t.sentAt < k.droppedAt);
  }

  void Check() {
    // 1 and 5: nothing lost at a reader that keeps up (order is looked at on arrival).
    for (int from = 0; from < sc_.connections; from++) {
      const Conn& k = conns_[from];
      for (const SimText& t : texts_[(size_t)from]) {
        if (!Sendable(k, t) || t.undeliverable) continue;
        for (size_t i = 0; i < t.to.size(); i++) {
          int c = t.to[i];
          if (t.got[i] >= 0 || !KeepsUpFor(c, t.sentAt)) continue;
          if (NetStreamUnsent(f_, c) > 0 || NetStreamUnread(f_, from) > 0) continue;  // (still in transit)
          bool last = k.plan.ends != Ends::kStays;
          char line[300];
          snprintf(line, sizeof line,
                   "text %d:%d (%s%s, %d B, sent at %lld ms) never reached connection %d (%s), which keeps up", from,
                   t.number, SendsName(k.plan.sends), t.broadcast ? ", to all" : "", t.bytes, (long long)t.sentAt, c,
                   ReadsName(conns_[c].plan.reads));
          Fail(last ? kLastWords : kNoLoss, line);
        }
      }
    }
    // 2: a sender's texts to readers that take everything arrive within the hold's bound
    // (beside one take period of each reader that keeps up and gets its texts).
    for (int from = 0; from < sc_.connections; from++) {
      const Conn& k = conns_[from];
      int64_t keeperPeriod = 0;
      for (int c = 0; c < sc_.connections; c++)
        if (c != from) keeperPeriod = std::max(keeperPeriod, KeeperPeriod(c));
      int64_t bound = kSimHeldInAllMs + kSimHeldSlackMs + keeperPeriod + kSimStepMaxMs;
      for (const SimText& t : texts_[(size_t)from]) {
        if (!t.probe || !Sendable(k, t) || t.madeAt >= sc_.durationMs - bound) continue;
        for (size_t i = 0; i < t.to.size(); i++) {
          int c = t.to[i];
          if (conns_[c].plan.reads != Reads::kFast || !KeepsUpFor(c, t.sentAt)) continue;
          int64_t waited = (t.got[i] >= 0 ? t.got[i] : now_) - t.madeAt;
          if (waited <= bound) continue;
          char line[300];
          snprintf(line, sizeof line, "text %d:%d (%s) written at %lld ms reached connection %d (fast) %lld ms later (bound %lld)",
                   from, t.number, SendsName(k.plan.sends), (long long)t.madeAt, c, (long long)waited, (long long)bound);
          Fail(kHoldBound, line);
        }
      }
    }
    // 3: over every window of 100 ms to 1 s, what was read and not delivered.
    int deaf = 0;
    for (int c = 0; c < sc_.connections; c++) deaf += conns_[c].plan.reads == Reads::kDeaf;
    for (size_t i = 0; i < samples_.size(); i++) {
      for (size_t j = i + 1; j < samples_.size() && samples_[j].at - samples_[i].at <= kSimBudgetLongestMs; j++) {
        int64_t ms = samples_[j].at - samples_[i].at;
        if (ms < kSimBudgetShortestMs) continue;
        // (Beside one burst for the host, whatever the number of senders, what a deaf
        // reader's queues keep of texts counted as thrown away.)
        int64_t allowed = kSimDiscardBytesPerSecond * ms / 1000 + (int64_t)kDropBurstBytes + (int64_t)kOutLimit * deaf;
        int64_t host = samples_[i].discarded >= 0 ? samples_[j].discarded - samples_[i].discarded : -1;
        int64_t known = samples_[j].lowerBound - samples_[i].lowerBound;
        if (known > allowed || host > allowed) {
          char line[300];
          snprintf(line, sizeof line,
                   "%lld-%lld ms: read and not delivered %lld B by the host's count, at least %lld B known; allowed %lld B",
                   (long long)samples_[i].at, (long long)samples_[j].at, (long long)host, (long long)known,
                   (long long)allowed);
          Fail(kBudget, line);
          i = samples_.size();
          break;
        }
      }
    }
    // 4: readers that keep reading are still there.
    for (int c = 0; c < sc_.connections; c++)
      if (conns_[c].droppedAt < 0 && !conns_[c].ended && NetStreamUnsent(f_, c) == -1) NoteDropped(c);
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
