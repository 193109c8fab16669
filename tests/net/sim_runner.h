// The run of a scenario: the host's session and feed opened, the peers registered, then
// step by step on the feed's clock the peers write and read, the host's thread makes its
// passes, the stop is watched and what the host read and threw away sampled; at the end
// the invariants are checked. And how many scenarios a run of the test makes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/net_session.h"
#include "net_test_peer.h"
#include "sim_invariants.h"
#include "sim_limits.h"
#include "sim_scenario.h"
#include "stream_feed_peer.h"
#include "test_support.h"

namespace sessionsim {

class SessionSim : public SimInvariants {
 public:
  explicit SessionSim(const Scenario& sc, bool trace = false) : SimInvariants(sc, trace) {}

  // Runs the scenario and checks it: the failures found (at most a few per invariant).
  std::vector<SimFailure> Run() {
    Open();
    int64_t lastSample = -kSimSampleMs;
    while (sc_.stopAt >= 0 ? !StopOver() : now_ < sc_.durationMs || (!Settled() && now_ < sc_.durationMs + kSimTailMs)) {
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
    for (Conn& k : conns_)  // (at the host's end every connection is gone)
      if (stoppedAt_ >= 0 && !k.ended) {
        k.ended = true;
        k.endedAt = stoppedAt_;
      }
    Sample();
    PlaceShortTexts();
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
  // Texts of `from` that never reached `to` (after Run).
  int TextsLost(int from, int to) const {
    int n = 0;
    for (const SimText& t : texts_[(size_t)from])
      for (size_t i = 0; i < t.to.size(); i++) n += t.sentAt >= 0 && t.to[i] == to && t.got[i] < 0;
    return n;
  }

 private:

  void Open() {
    s_ = CreateNetSession();
    for (const PeerPlan& p : sc_.plans)
      if (p.sends == Sends::kNoPlayer) s_->firstPlayerWithinMs = (int32_t)kSimNoPlayerWithinMs;
    f_ = OpenNetStreamFeed(s_, true, sc_.connections, true, sc_.ownLink);
    size_t all = (size_t)sc_.connections + (sc_.newcomerAt >= 0 ? 1 : 0);  // (the newcomer last)
    conns_.resize(all);
    texts_.resize(all);
    programOut_.assign(all, 0);
    endAckedAt_.assign(all, -1);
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
  // reads sees the host's end once its system sent all it held, that end's trip is over and
  // its reader read all, and closes (its last packet whole; its end reaches the host a trip
  // later); at the thread's end, what was left unread, and which peers had not ended (they
  // write on until they see the host's end).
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
        k.waitedAtReadOut = std::max(0, NetStreamUnsent(f_, c));
        k.tookNothing = k.waitedAtReadOut > 0 && k.link && TookNothingAt(k, now_);
        k.readAtReadOut = (int64_t)k.written - std::max(0, NetStreamUnread(f_, c));
      }
    }
    if (state >= 2) {
      for (int c = 0; c < sc_.peers; c++) {
        Conn& k = conns_[c];
        if (!k.atReadOut || k.ended || k.sawEndAt >= 0 || !k.link || !NetStreamWriteEnded(f_, c)) continue;
        k.link->Advance(now_);
        if (k.finSentAt < 0 && k.link->Unsent() == 0) k.finSentAt = now_;
        if (k.finSentAt < 0 || now_ < OneWay(k.plan.link, k.finSentAt) || !k.link->Empty()) continue;
        k.sawEndAt = now_;
        k.plan.ends = Ends::kCloses;  // (EndConnections closes it once its end came)
        k.plan.endAt = OneWay(k.plan.link, now_);
        Trace("connection %d sees the host's end\n", c);
      }
      // Its system acknowledges the host's end a trip after it came, and all before it: the
      // feed is told (as a socket's count of unacknowledged bytes counts the end).
      for (int c = 0; c < sc_.peers; c++) {
        Conn& k = conns_[c];
        if (!k.link || k.finSentAt < 0 || endAckedAt_[(size_t)c] >= 0) continue;
        k.link->Advance(now_);
        if (now_ < OneWay(k.plan.link, OneWay(k.plan.link, k.finSentAt)) || k.link->HostAcked() < k.link->HostTook())
          continue;
        NetStreamAcked(f_, c, k.link->HostTook() + 1);
        endAckedAt_[(size_t)c] = now_;
        Trace("connection %d acknowledges the host's end\n", c);
      }
    }
    if (state == 3 && stoppedAt_ < 0) {
      stoppedAt_ = now_;
      Trace("the host's thread ends\n");
      for (int c = 0; c < sc_.connections; c++) {
        Conn& k = conns_[c];
        k.leftUnread = NetStreamLeftUnread(f_, c);
        if (!k.ended) k.releasedAt = now_;
      }
    }
  }
  // Whether a stopping scenario is over: the thread ended, and its read-out's 2 s are over
  // (peers it let go before write on until they see its end), or it never ended.
  bool StopOver() const {
    if (stoppedAt_ < 0) return now_ >= sc_.stopAt + kSimStopMostMs;
    return now_ >= std::max(stoppedAt_, readOutAt_ + kSimLastWordsMs);
  }

  // Texts the host dropped (its count), for the trace.
  uint32_t droppedSeen_ = 0;
  void LookAtDropped() {
    // (A connection the host closed ends its writing side: its peer sees that and closes.
    // At the stop every connection ends so: WatchStop.)
    for (int c = 0; c < sc_.connections && readOutAt_ < 0; c++) {
      Conn& k = conns_[c];
      if (k.droppedAt < 0 && !k.ended && !NetStreamOpen(f_, c)) {
        NoteDropped(c);
        EndNetStream(f_, c);
      }
      // (One whose peer ended that the host then closed, still reading it: its read-out.)
      if (k.ended && k.hostClosedAt < 0 && NetStreamClosedByHost(f_, c)) k.hostClosedAt = now_;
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
      if (unread < 0) {
        // (What it read last, where it read and let it go in one pass: looked up once.)
        int left = k.goneAt < 0 ? NetStreamUnreadWhenGone(f_, c) : -1;
        if (left >= 0) {
          k.goneAt = now_;
          k.readWhenGone = (int64_t)k.written - left;
        }
        continue;
      }
      k.readByHost = (int64_t)k.written - unread;
      k.readSamples.push_back({now_, k.readByHost, unread > 0});
    }
  }

  // The budget: the host's own count, and what the simulation knows was read and could not
  // be delivered (texts to nobody, without a player, with an id not the sender's, or only
  // to deaf readers, less what their systems took), or was answered (each request stays
  // charged, with its answer's cost).
  void Sample() {
    int64_t lower = 0, answered = 0;
    for (int c = 0; c < (int)conns_.size(); c++) {
      Conn& k = conns_[c];
      int unread = NetStreamUnread(f_, c);
      if (unread >= 0) k.readByHost = (int64_t)k.written - unread;
      const std::deque<SimText>& v = texts_[(size_t)c];
      for (; k.sampled < v.size() && v[k.sampled].sentAt >= 0 && (int64_t)v[k.sampled].end <= k.readByHost; k.sampled++)
        if (v[k.sampled].undeliverable || v[k.sampled].neverTaken) k.undeliverableRead += v[k.sampled].bytes;
      lower += k.undeliverableRead;
      // (A request of a connection closed is read on and not answered.)
      bool answers = k.droppedAt < 0 && !k.ended && NetStreamOpen(f_, c);
      for (; k.requestsSampled < k.requests.size() &&
             (int64_t)k.requests[k.requestsSampled].first + kSimReadAheadBytes <= k.readByHost;
           k.requestsSampled++)
        k.answeredCost += std::max<int64_t>(kSimPacketLeastBytes, k.requests[k.requestsSampled].second) +
                          (answers ? kSimAnswerBytes : 0);
      answered += k.answeredCost;
      // (What a deaf reader's system took of texts only deaf readers get was delivered.)
      if (k.plan.reads == Reads::kDeaf && k.link) lower -= (int64_t)k.link->HostTook();
    }
    if (!samples_.empty() && lower != samples_.back().lowerBound)
      Trace("read and not delivered: %lld B known in all\n", (long long)lower);
    if (readOutAt_ >= 0) return;  // (the stop's read-out reads all it can: no budget there)
    samples_.push_back({now_, (int64_t)s_->discardedBytes.load(), lower, answered});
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
