// A scenario: the plan of each peer (how it reads, its link, what it sends, how it ends)
// and of the host (its own link and player, a newcomer, its stop), and a scenario told in
// words for a trace.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "net/net_session.h"
#include "sim_limits.h"
#include "tcp_model.h"

namespace sessionsim {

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
  kBurst,     // `count` texts to one at `from`, as fast as the socket takes them (and again
              // at `againAt`)
  kTurns,     // texts at `rate` to each of its targets in turn, turnMs each
  kNobody,    // texts to an id nobody has, as fast as the socket takes them, in [from, to)
  kNoPlayer,  // never registers; texts as fast as the socket takes them
  kWrongId,   // texts with another player's id as sender, as fast as the socket takes them
  kFloodLagging,  // texts to a slow or deaf reader as fast as the socket takes them, then closes
  kOdd,       // every packet type and some that are none, to every kind of target
  kProgram,   // the host's program on its link to itself: texts to players within its room
  kRequests,  // requests to the host (count, nth id, name, hello) at `rate` in [from, to) (0: as
              // fast as its socket takes them)
  kChurn,     // every everyMs in [from, to) registers a request player and removes its oldest
};
enum class Ends { kStays, kCloses, kHalfCloses, kLeaves, kPushedOut };
const int kReadsKinds = 5, kSendsKinds = 15, kEndsKinds = 5;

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
  int64_t againAt = -1;  // kBurst: its count once more then
  Ends ends = Ends::kStays;
  int64_t endAt = 0;
  bool query = false;  // registers only a request player
  int socketBytes = kSimSocketBytes;  // what its socket takes before it blocks
  int64_t packetStallAt = -1, packetStallMs = 0;  // its socket stops inside a packet this long
  uint8_t floodType = kNetText;  // kNobody: the type of its packets (some no type the host handles)
  int shortPercent = 0;  // this share of its texts are 1 to 3 bytes (connections under kSimShortSenders)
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

// A reader that takes `takeBytes` every `everyMs`.
inline void ReadsPaced(PeerPlan& p, int takeBytes, int everyMs) {
  p.reads = Reads::kPaced;
  p.takeBytes = takeBytes;
  p.takeEveryMs = everyMs;
}
// A sender of `kind` (a burst: its count at once; a flood: its rate) of texts of `textBytes`
// to connection `target`, from `from` to `to`.
inline void SendsTo(PeerPlan& p, Sends kind, int target, int textBytes, int64_t from, int64_t to) {
  p.sends = kind;
  p.target = target;
  p.textBytes = textBytes;
  p.from = from;
  p.to = to;
}

inline const char* ReadsName(Reads r) {
  static const char* n[] = {"fast", "paced", "deaf", "none", "own queue"};
  return n[(int)r];
}
inline const char* SendsName(Sends s) {
  static const char* n[] = {"quiet",  "game",    "mixed",    "flood1",       "floodall", "burst",   "turns",
                            "nobody", "noplayer", "wrongid", "floodlagging", "odd",      "program", "requests", "churn"};
  return n[(int)s];
}
inline const char* EndsName(Ends e) {
  static const char* n[] = {"stays", "closes", "half-closes", "leaves", "pushed out"};
  return n[(int)e];
}

// A reader's pace in bytes a second (its steps' mean).
inline int64_t PaceBytesPerSecond(const PeerPlan& p) { return (int64_t)p.takeBytes * 1000 / p.takeEveryMs; }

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
             "  %2d reads %s;%s sends %s to %d%s rate %lld B/s text %d B%s every %d ms count %d in %lld-%lld ms%s; %s%s%s%s\n",
             c, reads.c_str(), link.c_str(), SendsName(p.sends), p.target, turns.c_str(), (long long)p.rate,
             p.textBytes, p.shortPercent ? (" (" + std::to_string(p.shortPercent) + "% short)").c_str() : "", p.everyMs,
             p.count, (long long)p.from, (long long)p.to,
             p.againAt >= 0 ? (", again at " + std::to_string(p.againAt)).c_str() : "", EndsName(p.ends),
             p.ends != Ends::kStays ? (" at " + std::to_string(p.endAt) + " ms").c_str() : "",
             p.query ? ", request player only" : p.floodType != kNetText ? (", of type " + std::to_string(p.floodType)).c_str() : "",
             p.packetStallAt >= 0
                 ? (", stops in a packet at " + std::to_string(p.packetStallAt) + " for " + std::to_string(p.packetStallMs) + " ms").c_str()
                 : "");
    out += line;
  }
  return out;
}

}  // namespace sessionsim
