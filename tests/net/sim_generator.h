// The scenarios' generator: a seed draws the host (its own link and player, a full host, a
// stop) and each peer (how it reads, its link, what it sends and to whom, how it ends), then
// the cases the rules are for: a receiver at the keep-up rate's edge with 1 to 8 bulk
// senders, a reader that pauses and is then burst, a newcomer on a full host, a crowd of
// flooders. The same seed makes the same scenario; a long run's seeds (kSimLongRunSeeds on)
// draw some scenarios of up to a minute.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "net/net_session.h"
#include "sim_limits.h"
#include "sim_scenario.h"
#include "tcp_model.h"

namespace sessionsim {

using tcpmodel::Rng;

// --- The space the generator draws from, beside sim_limits.h ---
// Bulk senders to one receiver at the keep-up edge: 1 to 8 (the README's promise holds
// whatever their number; eight is many senders for one reader and still cheap to simulate).
const int kSimMostBulkSenders = 8;
// What they send it together: 100 KiB to 3 MiB (a reader at K reads 3 MiB in 32 s), 8 MiB in
// a long scenario.
const int64_t kSimLeastBulkBytes = 100 * 1024, kSimMostBulkBytes = 3 << 20, kSimMostLongBulkBytes = 8 << 20;
// Where they burst and stay, they burst once more after an idle spell where the scenario
// can last long enough for both: up to 20 s.
const int64_t kSimBurstAgainLongestMs = 20000;
// A keeper's link stalls for less than this, less its round trip: under the look a reader
// of 1.25 K falls behind by at most (96 KiB: 0.8 s), with a step of the feed to spare.
const int64_t kSimKeeperStallMs = 750;
// A flood's window lasts 10 s at most (a flood of megabytes a second for a minute is too
// many bytes to simulate).
const int64_t kSimMostWindowMs = 10000;
// A long run's seeds (a base of the day, past 2^32: OST_SIM_BASE=2026121500000): a quarter of
// its scenarios last 10 s to a minute, so that buckets sit idle for long. CI's seeds keep
// their 2 to 10 s.
const uint64_t kSimLongRunSeeds = 1ull << 32;
const int kSimLongPercent = 25;
const int64_t kSimLongestMs = 60000;
// A flood of requests: 1 KB to 2 MB a second (a request is 7 to 9 bytes: 250,000 a second,
// each answered), for 2 s and 200 KB at most (more are costly to simulate).
const int64_t kSimMostRequestBytesPerSecond = 2000000, kSimMostRequestWindowMs = 2000;
const int64_t kSimMostRequestBytes = 200000;

// Steps for a pace of about `rate` bytes a second: their size and interval drawn together,
// evenly on a log scale over what the rate allows (500 B to 128 KiB, 1 to 300 ms apart), so
// that no step size or interval holds many readers (a rate under 500 B in 300 ms: the least
// step, the longest interval).
inline void StepsFor(Rng& r, PeerPlan& p, int64_t rate) {
  int64_t least = std::max<int64_t>(kSimLeastChunk, rate / 1000);
  int64_t most = std::min<int64_t>(kSimMostChunk, rate * kSimMostEveryMs / 1000);
  int64_t chunk = least < most ? r.LogRange(least, most) : least;
  p.takeBytes = (int)chunk;
  p.takeEveryMs = (int)std::min<int64_t>(kSimMostEveryMs, std::max<int64_t>(1, chunk * 1000 / rate));
  p.randomPace = r.Chance(40);
}

// A pace from the whole space: a rate of 1 KB to 2 MB a second (evenly on a log scale).
inline void ChoosePace(Rng& r, PeerPlan& p) { StepsFor(r, p, r.LogRange(kSimLeastRate, kSimMostRate)); }

// A round trip from the whole range: a tenth none (the loopback), the rest 1 ms to
// kSimMostRttMs, half of them evenly and half evenly on a log scale (near links are the
// most, far ones hold the most unread); 40% of those with jitter up to a quarter of it.
inline void ChooseRoundTrip(Rng& r, tcpmodel::LinkPlan& l) {
  l.rttMs = 0;
  l.jitterMs = 0;
  if (r.Chance(10)) return;
  l.rttMs = (int)(r.Chance(50) ? r.Range(1, kSimMostRttMs) : r.LogRange(1, kSimMostRttMs));
  if (r.Chance(40)) l.jitterMs = (int)r.Range(1, std::max(1, l.rttMs / 4));
}

inline tcpmodel::LinkPlan ChooseLink(Rng& r, int64_t durationMs) {
  tcpmodel::LinkPlan l;
  // (A third with the system's buffer: as 128 KiB, tcp_rmem's default, whose steps matched
  // the system's in test_tcp_model.cpp.)
  l.rcvbuf = r.Chance(33) ? 128 * 1024 : (int)r.LogRange(4 * 1024, 4 << 20);
  ChooseRoundTrip(r, l);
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

// Every peer but the host's own link and `bulks` that sends to `to` (or floods all) sends
// game traffic instead: `bulks` are its bulk senders.
inline void GameTo(Scenario& s, Rng& r, int to, const std::vector<int>& bulks) {
  for (int c = 0; c < s.peers; c++) {
    PeerPlan& p = s.plans[c];
    bool toIt = p.target == to || std::find(p.turns.begin(), p.turns.end(), to) != p.turns.end();
    bool bulk = std::find(bulks.begin(), bulks.end(), c) != bulks.end();
    if (c != s.ownLink && !bulk && (toIt || p.sends == Sends::kFloodAll)) {
      p.sends = Sends::kGame;
      p.turns.clear();
      p.everyMs = (int)r.Range(20, 50);
      p.textBytes = (int)r.Range(1, 200);
    }
  }
}

// Whether connection c's player gets texts (the own link's only where it is the program's).
inline bool ReceivesTexts(const Scenario& s, int c) { return c != s.ownLink || s.ownPlayer; }

// A reader for a sender's texts to one: any (the host's own player among them), or one
// that is slow, deaf or pauses (kind 1), or a fast one (kind 2); -1 where there is none.
inline int PickReader(Rng& r, const Scenario& s, int self, int kind) {
  std::vector<int> them;
  for (int c = 0; c < s.peers; c++) {
    const PeerPlan& q = s.plans[c];
    if (c == self || !ReceivesTexts(s, c)) continue;
    bool lags = q.reads == Reads::kDeaf || !q.pauses.empty() ||
                (q.reads == Reads::kPaced && PaceBytesPerSecond(q) < kSimKeepUpBytesPerSecond);
    if (kind == 1 && !lags) continue;
    if (kind == 2 && q.reads != Reads::kFast) continue;
    them.push_back(c);
  }
  return them.empty() ? -1 : them[(size_t)r.Range(0, (int64_t)them.size() - 1)];
}

// Pauses of a reader, 1 to 3 of 0.1 to 3 s (a late start among them).
inline void DrawPauses(Rng& r, const Scenario& s, PeerPlan& p) {
  int n = (int)r.Range(1, 3);
  int64_t at = r.Chance(30) ? 0 : r.Range(100, s.durationMs / 2);
  for (int i = 0; i < n && at < s.durationMs; i++) {
    int64_t ms = r.LogRange(100, 3000);
    p.pauses.push_back({at, at + ms});
    at += ms + r.Range(200, 3000);
  }
}

// How a peer reads (fast, paced or deaf), on what link, with what pauses.
inline void DrawReader(Rng& r, const Scenario& s, PeerPlan& p, bool fast) {
  p.reads = fast ? Reads::kFast : (Reads)r.Pick({30, 55, 15});
  p.link = ChooseLink(r, s.durationMs);
  if (p.reads == Reads::kPaced) ChoosePace(r, p);
  if (p.reads != Reads::kDeaf && r.Chance(25)) DrawPauses(r, s, p);
}

// How each peer reads: every scenario has a fast reader (firstReader); the host's own
// player empties its queue every 1 to 16 ms, or reads at a pace from the whole space (whole
// texts up to a step's bytes), with pauses now and then, or never.
inline void DrawReaders(Rng& r, Scenario& s, int firstReader) {
  for (int c = 0; c < s.peers; c++) {
    PeerPlan& p = s.plans[c];
    if (c == s.ownLink) {
      p.reads = s.ownPlayer && r.Chance(80) ? Reads::kOwnQueue : Reads::kDeaf;
      p.takeEveryMs = (int)r.Range(1, kSimOwnPlayerMostEveryMs);
      if (p.reads == Reads::kOwnQueue && r.Chance(40)) {
        ChoosePace(r, p);
        if (r.Chance(25)) DrawPauses(r, s, p);
      }
      continue;
    }
    DrawReader(r, s, p, c == firstReader);
  }
}

// A flood of what nobody may get: to an id nobody has (often of a type nobody handles),
// without a player, with another's id, or to a lagging reader before it closes. Its
// window is short (costly to simulate).
inline void DrawUndeliverable(Rng& r, const Scenario& s, int c, PeerPlan& p) {
  p.to = std::min(s.durationMs, p.from + r.Range(100, 150));
  p.textBytes = 1024;
  p.target = PickReader(r, s, c, p.sends == Sends::kFloodLagging ? 1 : 2);
  if (p.sends == Sends::kNobody && r.Chance(75)) {  // (a flood of a type nobody handles, to anybody)
    static const uint8_t types[] = {0, 5, 99, 100, 105, 200, 255};
    p.floodType = types[r.Range(0, 6)];
    p.target = PickReader(r, s, c, 0);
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
}

// What a peer of kind p.sends sends: its texts' sizes, rates, counts and targets.
inline void DrawSends(Rng& r, const Scenario& s, int c, PeerPlan& p, bool closing) {
  switch (p.sends) {
    case Sends::kGame:
      p.everyMs = (int)r.Range(20, 50);
      p.textBytes = (int)r.Range(1, 200);
      break;
    case Sends::kMixed:
      p.target = PickReader(r, s, c, 0);
      p.everyMs = (int)r.Range(10, 30);
      p.textBytes = (int)r.Range(1, 64);
      p.rate = r.LogRange(20000, 1000000);
      if (p.target < 0) p.sends = Sends::kGame;
      break;
    case Sends::kFloodOne:
      p.target = PickReader(r, s, c, closing && r.Chance(50) ? 1 : 0);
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
      p.target = PickReader(r, s, c, closing ? 2 : 0);
      p.textBytes = (int)r.Range(1, 1024);
      // (A closing one sends what the host reads at the keep-up rate in a second: the
      // 2 s it reads a closed connection on are enough.)
      p.count = (int)r.Range(50, closing ? kSimK / (p.textBytes + kNetHeaderSize) + 50 : 1500);
      if (p.target < 0) p.sends = Sends::kQuiet;
      break;
    case Sends::kTurns: {
      p.rate = r.LogRange(50000, 1000000);
      p.textBytes = (int)r.Range(100, 1024);
      p.turnMs = (int)r.Range(100, 1500);
      for (int k = (int)r.Range(2, 4); k > 0; k--) {
        int t = PickReader(r, s, c, 0);
        if (t >= 0) p.turns.push_back(t);
      }
      if (p.turns.empty()) p.sends = Sends::kQuiet;
      break;
    }
    case Sends::kRequests:  // (each is answered: many are costly to simulate)
      p.rate = r.LogRange(1000, kSimMostRequestBytesPerSecond);
      p.to = std::min(p.to, p.from + std::min<int64_t>(kSimMostRequestWindowMs, kSimMostRequestBytes * 1000 / p.rate));
      break;
    case Sends::kChurn:  // (a registration and a removal every 1 to 100 ms)
      p.everyMs = (int)r.LogRange(1, 100);
      break;
    case Sends::kOdd:
      p.everyMs = (int)r.Range(1, 20);
      p.target = PickReader(r, s, c, 0);
      break;
    case Sends::kNobody:
    case Sends::kNoPlayer:
    case Sends::kWrongId:
    case Sends::kFloodLagging:
      DrawUndeliverable(r, s, c, p);
      break;
    default:
      break;
  }
}

// Whether a peer of this kind sends texts a receiver counts (the short ones among them).
inline bool SendsTexts(Sends k) {
  return k == Sends::kGame || k == Sends::kMixed || k == Sends::kFloodOne || k == Sends::kFloodAll ||
         k == Sends::kBurst || k == Sends::kTurns;
}

// Texts of 1 to 3 bytes, too short for a label: a fifth of the peers that send texts, all of
// theirs in half of those, 5 to 50% in the rest.
inline void DrawShortTexts(Rng& r, int c, PeerPlan& p) {
  p.shortPercent = 0;
  if (c < kSimShortSenders && SendsTexts(p.sends) && r.Chance(20))
    p.shortPercent = r.Chance(50) ? 100 : (int)r.Range(5, 50);
}

// What each peer sends, when, and how it ends (the own link: the host's program, texts
// every frame); `undeliverable` floods what nobody may get.
inline void DrawSenders(Rng& r, Scenario& s, int undeliverable) {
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
    if (r.Chance(2)) p.sends = Sends::kRequests;
    if (r.Chance(2)) p.sends = Sends::kChurn;
    if (c == undeliverable) p.sends = (Sends)r.Range((int)Sends::kNobody, (int)Sends::kFloodLagging);
    p.from = r.Range(0, s.durationMs * 2 / 3);
    p.to = std::min(s.durationMs, p.from + r.Range(100, std::min<int64_t>(s.durationMs, kSimMostWindowMs)));
    // Ends: at some point in the middle.
    p.ends = (Ends)r.Pick({76, 8, 6, 10});
    if (p.ends != Ends::kStays) p.endAt = r.Range(s.durationMs / 4, s.durationMs * 3 / 4);
    bool closing = p.ends != Ends::kStays;
    if (r.Chance(5)) {  // its socket stops inside a packet for 0.1 to 5 s
      p.packetStallAt = r.Range(0, s.durationMs / 2);
      p.packetStallMs = r.LogRange(100, 5000);
    }
    DrawSends(r, s, c, p, closing);
    DrawShortTexts(r, c, p);
  }
}

// What MakeScenario drew for the cases the rules are for (its coverage, counted by tests
// and figures).
struct EdgeDraw {
  int focus = -1;          // the receiver at the keep-up edge (-1: none)
  std::vector<int> bulks;  // its bulk senders
  bool atOnce = false;     // they begin together (else one after another)
  int64_t pace = 0;        // what it reads a second for them, beside its background
};

// What the senders other than bulk ones send receiver c a second, about: game texts to all
// (and now and then to one), and the host's program's texts to one of its players.
inline int64_t BackgroundTo(const Scenario& s, int c) {
  int64_t bytes = 0;
  for (int o = 0; o < s.peers; o++) {
    const PeerPlan& p = s.plans[o];
    if (o == c) continue;
    if (p.sends == Sends::kGame || p.sends == Sends::kMixed)  // (texts of textBytes/2+1 to textBytes+8)
      bytes += (kNetHeaderSize + p.textBytes * 3 / 4 + 5) * 1000 / p.everyMs * 6 / 5;
    if (p.sends == Sends::kProgram && s.peers > 1)  // (count texts of 10 to textBytes a frame, to any)
      bytes += (int64_t)p.count * (kNetHeaderSize + (10 + p.textBytes) / 2) * 1000 / p.everyMs / (s.peers - 1);
  }
  return bytes;
}

// Stalls of the link of a reader of `pace` that keeps up, each shorter than the look (its
// lag stays under it): 50 ms to kSimKeeperStallMs less its round trip, after `from`, one to
// three, each after the reader has caught up from the one before at what it takes over K.
inline void ShortStalls(Rng& r, tcpmodel::LinkPlan& l, int64_t pace, int64_t from, int64_t until) {
  l.stalls.clear();
  int64_t longest = kSimKeeperStallMs - l.rttMs - l.jitterMs;
  if (longest < 50 || from >= until) return;
  int64_t at = r.Range(from, until);
  for (int n = (int)r.Range(1, 3); n > 0 && at < until; n--) {
    int64_t ms = r.LogRange(50, longest);
    l.stalls.push_back({at, at + ms});
    at += ms + ms * kSimK / std::max<int64_t>(1, pace - kSimK) + r.Range(2000, 4000);
  }
}

// The receiver at the keep-up rate's edge: a paced reader other than the first (or the
// host's own player), or -1.
inline int PickFocus(Rng& r, const Scenario& s, int firstReader) {
  if (!r.Chance(40)) return -1;
  if (s.ownLink >= 0 && s.ownPlayer && s.plans[s.ownLink].reads == Reads::kOwnQueue && r.Chance(40)) return s.ownLink;
  if (firstReader + 1 >= s.peers) return -1;
  int focus = (int)r.Range(firstReader + 1, s.peers - 1);
  return focus == s.ownLink ? -1 : focus;
}

// `n` bulk senders for focus: peers other than it and the own link, and new peers (reading
// as any) where there are too few.
inline std::vector<int> PickBulkSenders(Rng& r, Scenario& s, int focus, int n) {
  std::vector<int> them;
  for (int c = 0; c < s.peers; c++)
    if (c != focus && c != s.ownLink) them.push_back(c);
  for (size_t i = them.size(); i > 1; i--) std::swap(them[i - 1], them[(size_t)r.Range(0, (int64_t)i - 1)]);
  while ((int)them.size() < n) {
    s.plans.emplace_back();
    DrawReader(r, s, s.plans.back(), false);
    them.push_back(s.peers++);
  }
  them.resize((size_t)n);
  return them;
}

// Bulk sender `bulk`'s part to focus, from `from`: a burst of `bytes` as fast as its socket
// takes it, or a flood at a rate over its part of K; one that ends sends what the host reads
// of it at its part of K in a second (as any closing burst: the 2 s it reads a closed
// connection on are enough). Its texts are short now and then, as any sender's.
inline void DrawBulk(Rng& r, Scenario& s, int bulk, int focus, int n, int64_t from, int64_t bytes) {
  PeerPlan& b = s.plans[(size_t)bulk];
  b.target = focus;
  b.turns.clear();
  b.textBytes = (int)r.Range(1, 1024);
  b.from = from;
  b.to = std::min(s.durationMs, b.from + r.Range(500, std::min<int64_t>(s.durationMs, kSimMostWindowMs)));
  if (n > 1) b.socketBytes = kSimSocketBytes / n;  // (what n sockets hold: much to simulate)
  if (r.Chance(50)) {
    b.sends = Sends::kBurst;
    b.count = (int)std::max<int64_t>(1, bytes / (b.textBytes + kNetHeaderSize));
  } else {
    b.sends = Sends::kFloodOne;
    b.rate = r.LogRange(kSimK / n, 4000000 / n);
  }
  if (b.ends != Ends::kStays) {
    b.sends = Sends::kBurst;
    b.count = (int)r.Range(50 / n + 1, kSimK / n / (b.textBytes + kNetHeaderSize) + 50 / n + 1);
  }
  DrawShortTexts(r, bulk, b);
}

// A receiver at the keep-up rate's edge and 1 to 8 bulk senders to it, together bursting or
// flooding it, at once or one after another: the case the pacing rule is for. It reads K
// to 3 K beside its background (a third under the README's promise of 1.25 K, a third just
// over it), in whatever steps, behind whatever buffer and round trip, its link stalling now
// and then for less than the look; or it is the host's own player. Other senders send it
// game traffic only. Fills *e.
inline void DrawKeepUpEdge(Rng& r, Scenario& s, int firstReader, EdgeDraw* e) {
  e->focus = PickFocus(r, s, firstReader);
  if (e->focus < 0) return;
  int n = r.Chance(50) ? 1 : (int)r.Range(2, kSimMostBulkSenders);
  e->bulks = PickBulkSenders(r, s, e->focus, n);
  GameTo(s, r, e->focus, e->bulks);
  e->atOnce = r.Chance(50);
  bool isLong = s.durationMs > kSimMostWindowMs;
  // (In a long scenario it may begin late: its senders' buckets idle for long before.)
  int64_t from = r.Range(0, isLong ? s.durationMs * 3 / 4 : s.durationMs / 2);
  int64_t bytes = r.LogRange(kSimLeastBulkBytes, isLong ? kSimMostLongBulkBytes : kSimMostBulkBytes);
  for (int i = 0; i < n; i++) {
    int64_t at = e->atOnce ? from : from + i * r.Range(100, 2000);
    DrawBulk(r, s, e->bulks[(size_t)i], e->focus, n, std::min(at, s.durationMs - 1), bytes / n);
  }
  PeerPlan& f = s.plans[(size_t)e->focus];
  f.pauses.clear();
  bool own = e->focus == s.ownLink;
  if (own && f.takeBytes == 0) return;  // (it empties its queue every few ms)
  if (!own) f.reads = Reads::kPaced;
  int band = r.Pick({33, 33, 34});  // (under the promise, just over it, or well over)
  e->pace = band == 0 ? r.LogRange(kSimK, kSimK * 5 / 4)
                      : band == 1 ? r.LogRange(kSimK * 5 / 4, kSimK * 3 / 2) : r.LogRange(kSimK * 3 / 2, kSimK * 3);
  int64_t background = BackgroundTo(s, e->focus);
  StepsFor(r, f, e->pace + background);
  if (own) return;
  f.link.stalls.clear();
  f.link.spikeMs = std::min(f.link.spikeMs, kSimKeeperSpikeMs);
  if (r.Chance(25)) ShortStalls(r, f.link, PaceBytesPerSecond(f) - background, from, s.durationMs * 3 / 4);
}

// The edge's bursts once more, together, after the receiver read the first ones and then
// 3 to 8 s more (their buckets idle meanwhile: a sender paced again is read at its part of
// K, not at what its idle time would have paid). Drawn on a generator of its own, so that
// the scenarios without it are the same as before it.
inline void DrawBurstAgain(Scenario& s, const EdgeDraw& e) {
  Rng r(s.seed * 0x9E3779B97F4A7C15ull + 2);
  if (e.focus < 0 || e.pace <= 0) return;
  int64_t bytes = 0, last = 0;
  for (int b : e.bulks) {
    const PeerPlan& p = s.plans[(size_t)b];
    if (p.sends != Sends::kBurst || p.ends != Ends::kStays) return;
    bytes += (int64_t)p.count * (p.textBytes + kNetHeaderSize);
    last = std::max(last, p.from);
  }
  int64_t read = bytes * 1000 / e.pace, at = last + read + r.Range(3000, 8000);
  int64_t end = std::max(s.durationMs, at + read + 1000);
  if (end > std::max(s.durationMs, kSimBurstAgainLongestMs)) return;
  s.durationMs = end;
  for (int b : e.bulks) {
    s.plans[(size_t)b].againAt = at;
    s.plans[(size_t)b].to = end;
  }
}

// A paced reader over the keep-up rate, near, behind a small buffer, that pauses 2.5 to
// 4 s while game texts wait for it (its lag grows to its look and more), then keeps up
// and is burst 300 KiB to 1 MiB beyond what it takes 0.5 to 2 s after its pause: it paces
// again once nothing waits for it (its lag is 0 there), so it loses nothing. (Left out
// where the peers lack a reader, a sender and a game sender besides focus and bulk.)
inline void DrawPauseThenBurst(Rng& r, Scenario& s, int focus, const std::vector<int>& bulks) {
  std::vector<int> readers;
  for (int c = 0; c < s.peers; c++)
    if (s.plans[c].reads == Reads::kPaced && c != s.ownLink && c != focus) readers.push_back(c);
  int c = readers.empty() ? -1 : readers[(size_t)r.Range(0, (int64_t)readers.size() - 1)];
  int from = -1, game = -1;
  for (int o = 0; c >= 0 && o < s.peers; o++) {
    if (o == c || o == s.ownLink || o == focus || std::find(bulks.begin(), bulks.end(), o) != bulks.end()) continue;
    if (from < 0) from = o;
    else if (game < 0) game = o;
  }
  if (from < 0 || game < 0) return;
  PeerPlan& q = s.plans[c];
  StepsFor(r, q, r.LogRange(kSimKeepUpBytesPerSecond * 11 / 10, kSimKeepUpBytesPerSecond * 3));
  q.randomPace = false;
  q.link = tcpmodel::LinkPlan();
  q.link.rcvbuf = (int)r.Range(4096, 8192);
  q.link.rttMs = (int)r.Range(0, 100);
  int64_t at = r.Range(0, s.durationMs / 3), ms = r.Range(2500, 4000);
  q.pauses.assign(1, {at, at + ms});
  q.ends = Ends::kStays;
  GameTo(s, r, c, {from});  // (one bulk sender to it)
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

// A full host: the last peer has only its request player and bursts a reader (64 to 400
// KiB: up to what a reader that keeps up takes in the 2 s the host reads a closed
// connection out on, beside what its queues hold past their pace room); a newcomer pushes
// it out while much of the burst is still unread. The other places are held by the
// players of fillers that take everything.
inline void DrawFullHost(Rng& r, Scenario& s) {
  for (PeerPlan& p : s.plans)
    if (p.sends == Sends::kNoPlayer) p.sends = Sends::kNobody;
  int victim = s.peers - 1, target = -1;
  for (int c = 0; c < s.peers && target < 0; c++)
    if ((s.plans[c].reads == Reads::kFast || s.plans[c].reads == Reads::kPaced) && c != s.ownLink && c != victim)
      target = c;
  if (victim == s.ownLink || target < 0) return;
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

// Many flooders of one deaf reader at once, each as fast as its socket takes (the budget
// is the host's, whatever their number).
inline void DrawCrowd(Rng& r, Scenario& s) {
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

// The scenario of `seed` (and what it drew for the edge, where asked).
inline Scenario MakeScenario(uint64_t seed, EdgeDraw* drawn = nullptr) {
  Rng r(seed * 0x2545F4914F6CDD1Dull + 1);
  Scenario s;
  s.seed = seed;
  s.peers = (int)r.Range(2, 12);
  s.durationMs = r.Range(2000, 10000);
  if (seed >= kSimLongRunSeeds && r.Chance(kSimLongPercent)) s.durationMs = r.LogRange(10000, kSimLongestMs);
  s.ownLink = r.Chance(40) ? (int)r.Range(0, s.peers - 1) : -1;
  s.ownPlayer = s.ownLink >= 0 && r.Chance(70);
  bool full = r.Chance(6) && s.peers >= 3;
  if (full) s.durationMs = std::min<int64_t>(s.durationMs, 4000);  // (128 connections: costly to simulate)
  s.plans.resize(s.peers);
  int firstReader = s.ownLink == 0 ? 1 : 0;
  DrawReaders(r, s, firstReader);
  int undeliverable = r.Chance(10) ? (int)r.Range(0, s.peers - 1) : -1;
  bool crowd = undeliverable >= 0 && r.Chance(20) && !full && s.peers >= 3;  // (in its place)
  if (crowd) undeliverable = -1;
  DrawSenders(r, s, undeliverable);
  EdgeDraw edge;
  DrawKeepUpEdge(r, s, firstReader, &edge);
  DrawBurstAgain(s, edge);
  if (!full && !crowd && s.peers >= 3 && r.Chance(15)) DrawPauseThenBurst(r, s, edge.focus, edge.bulks);
  if (full) DrawFullHost(r, s);
  if (crowd) DrawCrowd(r, s);
  // The host stops while its peers write (they write on until they see its end).
  if (!full && !crowd && r.Chance(12)) {
    s.stopAt = r.Range(s.durationMs / 3, s.durationMs);
    s.durationMs = s.stopAt + kSimStopWritesOnMs;
  }
  s.connections = s.newcomerAt >= 0 ? kSimPlaces : s.peers;
  if (drawn) *drawn = edge;
  return s;
}

}  // namespace sessionsim
