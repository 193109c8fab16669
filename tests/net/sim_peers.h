// What the peers do in a step: their programs write texts and packets of every kind, their
// sockets take what they have room for, their connections end, a newcomer joins a full
// host, each reader takes what its TCP holds at its pace; and what arrives is checked
// against what was sent (the protocol, each sender's order).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/net_session.h"
#include "net_test_peer.h"
#include "sim_state.h"
#include "stream_feed_peer.h"
#include "tcp_model.h"

namespace sessionsim {

// Short texts a receiver got, in order (when the host's system took each for it), placed on
// the texts that may be them (when the host had read each, in their order): from the last,
// each on the latest the host had read by its time and before the next one's; the texts
// left out are the earliest the times allow. Each one's index among the texts; empty where
// they cannot all be placed.
inline std::vector<size_t> PlaceShortArrivals(const std::vector<int64_t>& leftHostAt,
                                              const std::vector<int64_t>& readAt) {
  std::vector<size_t> placed(leftHostAt.size());
  size_t limit = readAt.size();
  for (size_t a = leftHostAt.size(); a-- > 0;) {
    size_t n = limit;
    while (n > 0 && readAt[n - 1] > leftHostAt[a]) n--;
    if (n == 0) return {};
    placed[a] = limit = n - 1;
  }
  return placed;
}

class SimPeers : public SimState {
 public:
  using SimState::SimState;

 protected:
  // While a text that came over a link is looked at: when the host's system took its last
  // byte for the receiver (-1: another).
  int64_t leftHostAt_ = -1;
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
    if (k.plan.shortPercent > 0 && !undeliverable && !t.program && from < kSimShortSenders &&
        rng_.Chance(k.plan.shortPercent)) {  // (too short for its label: counted in order)
      payload.assign((size_t)rng_.Range(1, 3), (char)(kSimShortMark + from));
      t.isShort = true;
    }
    t.length = (uint16_t)payload.size();
    if (!targetId)
      targetId = target == kToNobody ? kSimNobodysId : target == kToAll ? (uint16_t)kNetAllPlayers : conns_[target].id;
    t.type = type;
    std::string packet = netpeer::MakePacket(type, targetId, senderId, payload);
    t.bytes = (int)packet.size();
    if (!undeliverable) {
      if (target >= 0) t.to.push_back(target);
      else
        for (int c = 0; c < sc_.connections; c++) {
          if (c != from && Receives(c)) t.to.push_back(c);
          const Conn& r = conns_[c];
          if (c != from && r.ended && r.registered && !r.plan.query && r.droppedAt < 0 && !NetStreamClosed(f_, c))
            t.notYetEnded.push_back(c);
        }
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
      if (k.ended || k.droppedAt >= 0 || k.sawEndAt >= 0) continue;
      if (!k.registered && p.sends != Sends::kNoPlayer) continue;
      size_t before = k.outbox.size();
      Program(c);
      if (k.releasedAt >= 0 && k.wroteAfterRelease < 0 && k.outbox.size() != before) k.wroteAfterRelease = now_;
    }
  }

  // What connection c's program writes now.
  void Program(int c) {
    {
      Conn& k = conns_[c];
      const PeerPlan& p = k.plan;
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
          if (((now_ >= p.from && k.made == 0) || (p.againAt >= 0 && now_ >= p.againAt && k.made == p.count)) &&
              Receives(p.target))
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
        case Sends::kRequests:
          if (inWindow) Requests(c);
          break;
        case Sends::kChurn:
          if (inWindow && now_ >= k.nextText) {
            k.nextText = now_ + p.everyMs;
            Churn(c);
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
              int64_t cost = SimTextCost(length + 8);
              if (to == c || !Receives(to) || programOut_[to] + cost > kSimProgramRoomBytes) continue;  // the send fails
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
        uint16_t sender = rng_.Chance(80) ? k.id : other;
        std::string packet = netpeer::MakePacket(type, 0, sender, type == kNetNthId || type == kNetName ? word : "");
        AddRaw(c, packet);
        if (sender == k.id) Asked(c, (int)packet.size());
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

  // A request to the host: count, nth id, a name, hello (charged: it spends of the budget).
  void Request(int c) {
    Conn& k = conns_[c];
    uint8_t type = (uint8_t)rng_.Range(kNetCount, kNetHello);
    std::string word = type == kNetNthId || type == kNetName ? netpeer::Word((uint16_t)rng_.Range(0, 130)) : "";
    std::string packet = netpeer::MakePacket(type, 0, k.id, word);
    AddRaw(c, packet);
    Asked(c, (int)packet.size());
  }
  // A request player registered, and the oldest of them removed once two are in (each
  // stays charged as an answered request).
  void Churn(int c) {
    Conn& k = conns_[c];
    std::string join = netpeer::RegisterPacket("churn" + std::to_string(c), true);
    AddRaw(c, join);
    Asked(c, (int)join.size());
    if (k.churned.size() < 2) return;
    std::string bye = netpeer::MakePacket(kNetRemove, 0, k.churned.front());
    k.churned.erase(k.churned.begin());
    AddRaw(c, bye);
    Asked(c, (int)bye.size());
  }
  // The packet of `bytes` c's program wrote last is a request the host answers (its own
  // player's, to the host): where it ends in its stream.
  void Asked(int c, int bytes) {
    Conn& k = conns_[c];
    if (k.registered) k.requests.push_back({k.written + (k.outbox.size() - k.outboxAt), bytes});
  }
  // Requests at the plan's rate (0: as fast as its socket takes them).
  void Requests(int c) {
    Conn& k = conns_[c];
    if (k.plan.rate > 0) k.credit += (double)k.plan.rate * kSimStepMaxMs / 1000.0 / 2;
    const double cost = kNetHeaderSize + 2;
    while ((k.plan.rate == 0 || k.credit >= cost) && k.outbox.size() - k.outboxAt < (size_t)k.plan.socketBytes) {
      Request(c);
      k.credit -= cost;
    }
    if (k.credit > 4.0 * cost) k.credit = 4.0 * cost;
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
      if (k.ended || k.sawEndAt >= 0 || k.outboxAt == k.outbox.size()) continue;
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
      if (stopAsked_) k.wroteAt.push_back(now_);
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
        std::vector<netpeer::Packet> packets = netpeer::TakePackets(k.cut);
        // (Where each ends in what the host's system took for it: when that took it.)
        std::vector<uint64_t> ends(packets.size());
        uint64_t end = link.PeerRead() - k.cut.size();
        for (size_t i = packets.size(); i-- > 0; end -= kNetHeaderSize + packets[i].length) ends[i] = end;
        for (size_t i = 0; i < packets.size(); i++) {
          auto at = std::lower_bound(k.hostTook.begin(), k.hostTook.end(), std::make_pair(ends[i], INT64_MIN));
          leftHostAt_ = at != k.hostTook.end() ? at->second : now_;
          Arrived(c, packets[i]);
        }
        leftHostAt_ = -1;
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
        k.hostTook.push_back({link.HostTook(), now_});
      }
      NetStreamAcked(f_, c, link.HostAcked());  // (what its system tells the host's stop)
      if (stopAsked_ && (k.acks.empty() || k.acks.back().second != link.HostAcked()))
        k.acks.push_back({now_, link.HostAcked()});
      if (NetStreamUnsent(f_, c) == 0 && link.Empty()) k.caughtUp.push_back(now_);
      bool waits = NetStreamUnsent(f_, c) > 0;
      if (waits && !k.hostWaits) k.waitsFrom.push_back(now_);
      k.hostWaits = waits;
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
    if (InPause(k.plan, now_)) return;
    // All it has, or whole texts up to takeBytes (one at least).
    int64_t want = k.plan.takeBytes > 0 ? k.plan.takeBytes : INT64_MAX, got = 0;
    k.could.push_back({now_, std::min<int64_t>(want, 1 << 30)});
    while (got < want) {
      NetPacketNode* n = TakeMessage(ownPlayer_);
      if (!n) break;
      netpeer::Packet packet;
      packet.type = n->bytes[0];
      packet.length = LoadLe16(n->bytes + 1);
      packet.target = LoadLe16(n->bytes + 3);
      packet.sender = LoadLe16(n->bytes + 5);
      packet.payload.assign((const char*)n->bytes + kNetHeaderSize, packet.length);
      delete n;
      got += kNetHeaderSize + packet.length;
      Arrived(c, packet);
    }
    if (got > 0) k.reads.push_back({now_, got});
    if (ownPlayer_->messages.count == 0) k.caughtUp.push_back(now_);  // (it took all it had)
  }

  // Short texts are placed as they come on the first of their sender's that may be them;
  // where the receiver lost some (counted, while it lagged), those after are placed too
  // early, and its sender's last texts look lost however well it kept up since. Once the
  // run is over, each run of short texts a receiver got between two labelled ones of their
  // sender is placed again, from its last: each on the latest the host had read when its
  // system took the text's last byte for the receiver (and before the next one's), so the
  // texts lost are the earliest the times allow; a text lost after all that came is lost
  // still. A last run with something waiting for the receiver stays as first placed (the
  // texts after it may yet come), as does what it got last; the host's own player's queue
  // tells no such time: its texts stay as first placed.
  void PlaceShortTexts() {
    for (int c = 0; c < (int)conns_.size(); c++) {
      const Conn& k = conns_[c];
      bool waits = NetStreamUnsent(f_, c) > 0 || (k.link && !k.link->Empty());
      for (int from = 0; from < (int)k.arrivals.size(); from++) {
        const auto& got = k.arrivals[(size_t)from];
        std::deque<SimText>& v = texts_[(size_t)from];
        for (size_t i = 0; i < got.size();) {
          if (!v[(size_t)got[i].number].isShort) {
            i++;
            continue;
          }
          size_t j = i;
          while (j < got.size() && v[(size_t)got[j].number].isShort) j++;
          if (j == got.size() && waits) break;  // (texts after may wait for it still)
          int lo = i > 0 ? got[i - 1].number : -1, hi = j < got.size() ? got[j].number : (int)v.size();
          std::vector<int> could;  // the short texts to c between the two
          std::vector<int64_t> readAt, leftAt;
          for (int n = lo + 1; n < hi; n++)
            if (MayBeShortTo(v[(size_t)n], c)) {
              could.push_back(n);
              readAt.push_back(HostReadAt(from, v[(size_t)n]));
            }
          for (size_t a = i; a < j; a++) leftAt.push_back(got[a].leftHost);
          std::vector<size_t> placed = PlaceShortArrivals(leftAt, readAt);
          if (!placed.empty()) {
            for (int n : could) SetGot(v[(size_t)n], c, -1);
            for (size_t a = 0; a < placed.size(); a++) SetGot(v[(size_t)could[placed[a]]], c, got[i + a].came);
          }
          i = j;
        }
      }
    }
  }
  // When the host had read t, as first seen (when it was written whole where read and not
  // seen, or when the host let its connection go where it read it in that pass; never
  // where not read).
  int64_t HostReadAt(int from, const SimText& t) const {
    const Conn& k = conns_[from];
    auto it = std::lower_bound(k.readSamples.begin(), k.readSamples.end(), (int64_t)t.end,
                               [](const Conn::ReadSample& x, int64_t end) { return x.read < end; });
    if (it != k.readSamples.end()) return std::max(it->at, t.sentAt);
    if (k.readByHost >= (int64_t)t.end) return t.sentAt;
    return k.readWhenGone >= (int64_t)t.end ? std::max(k.goneAt, t.sentAt) : INT64_MAX;
  }
  // Whether t is a short text receiver c may get.
  static bool MayBeShortTo(const SimText& t, int c) {
    if (!t.isShort || t.sentAt < 0) return false;
    if (t.broadcast && !t.undeliverable) return true;
    return std::find(t.to.begin(), t.to.end(), c) != t.to.end();
  }
  static void SetGot(SimText& t, int c, int64_t at) {
    for (size_t i = 0; i < t.to.size(); i++)
      if (t.to[i] == c) t.got[i] = at;
  }

  // Whether a payload is a short text (1 to 3 bytes of one sender's mark): its sender.
  static bool ShortFrom(const std::string& payload, int* from) {
    if (payload.empty() || payload.size() > 3) return false;
    for (char ch : payload)
      if (ch != payload[0]) return false;
    int f = (uint8_t)payload[0] - kSimShortMark;
    if (f < 0 || f >= kSimShortSenders) return false;
    *from = f;
    return true;
  }
  // The number of the short text of `from` that receiver c gets next: texts reach it in
  // order, so the first short one to it (or to all: a player that came later gets those
  // made before) after the last text of `from` it got (-1: none).
  int NextShort(int c, int from) {
    const std::deque<SimText>& v = texts_[(size_t)from];
    for (size_t n = (size_t)(conns_[c].lastFrom[(size_t)from] + 1); n < v.size(); n++)
      if (MayBeShortTo(v[n], c)) return (int)n;
    return -1;
  }

  void Arrived(int c, const netpeer::Packet& packet) {
    if (packet.type != kNetText && packet.type != kNetRegistered && (packet.type < kNetCount || packet.type > kNetHello))
      Fail(kProtocol, "connection " + std::to_string(c) + " got a packet of type " + std::to_string(packet.type));
    if (packet.type == kNetRegistered && conns_[c].plan.sends == Sends::kChurn && packet.target != conns_[c].id &&
        packet.target != 0)
      conns_[c].churned.push_back(packet.target);  // (its own churned player's id)
    if (packet.type != kNetText) return;
    int from = -1, number = -1;
    if (ShortFrom(packet.payload, &from)) number = NextShort(c, from);
    else if (sscanf(packet.payload.c_str(), "%d:%d:", &from, &number) != 2) from = -1;
    if (from < 0 || from >= (int)texts_.size() || number < 0 || number >= (int)texts_[(size_t)from].size()) {
      Fail(kProtocol, "connection " + std::to_string(c) + " got a text nobody sent: " + packet.payload.substr(0, 20));
      return;
    }
    SimText& t = texts_[(size_t)from][(size_t)number];
    Conn& k = conns_[c];
    if (t.program) programOut_[c] -= SimTextCost(t.length);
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
    if (conns_[from].plan.shortPercent > 0 && c != sc_.ownLink) {
      if (k.arrivals.empty()) k.arrivals.resize(texts_.size());
      k.arrivals[(size_t)from].push_back({number, leftHostAt_ >= 0 ? leftHostAt_ : now_, now_});
    }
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
};

}  // namespace sessionsim
