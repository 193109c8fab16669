// The checks of a run against the README's promises, once it is over: nothing lost at a
// receiver that keeps up (1) or of a closing connection's last words (5), every loss
// counted (6), each sender read at the keep-up rate (2), the budget of what is read and
// not delivered (3), and the host's stop (7). (0 and 4 are checked as the run goes.)
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/net_session.h"
#include "sim_peers.h"
#include "stream_feed_peer.h"
#include "tcp_model.h"

namespace sessionsim {

class SimInvariants : public SimPeers {
 public:
  using SimPeers::SimPeers;

 protected:
  // From when receiver c keeps up (invariant 1): it stays to the end, and over every
  // second from then (from when something first waited for it) to the end its reads took
  // kSimKeepUpBytesPerSecond beside its background traffic (what senders other than bulk
  // ones sent it made in that second), or at some time in it nothing waited for it
  // anywhere (it took all it was offered), whatever the number of its bulk senders (the
  // senders it paces are read together at K). A second that begins within
  // kSimLookRoundTrips of its round trips of the first wait is its slow start (a reader 600
  // ms away takes 14 KB in its first round trip), and one a short stall of its link falls
  // in (StallsHeld) is held back by its link: there it is enough that its reads would have
  // taken that much, had its system held it, without a pause (in its slow start, and that
  // its link carries that much once open). A link that stalls longer, or spikes longer
  // than kSimKeeperSpikeMs, does not keep up. The own player's program, where it takes all
  // its queue holds, keeps up. A receiver with seconds that fell short (it paused, or read
  // too little) keeps up from its first moment with nothing waiting for it after the last
  // of them (its lag is 0 there).
  int64_t owed_[kSimPlaces + 2];
  bool owedKnown_[kSimPlaces + 2] = {};
  // From when texts to c are owed (INT64_MAX: never).
  int64_t OwedFrom(int c) {
    if (!owedKnown_[c]) {
      owed_[c] = LooksKeepingUpFrom(c);
      owedKnown_[c] = true;
    }
    return owed_[c];
  }
  bool KeepsUp(int c) { return OwedFrom(c) != INT64_MAX; }
  // Whether the stalls of k's link are held to no loss: each kSimStallHeldMs at most with two
  // of its round trips (the acknowledgements it held back come one late, and a window that
  // starts slow again after it, or had not opened yet, takes one more) and a delay spike (one
  // just before it holds back what follows it, in order, until the stall is over: the link
  // carries nothing for both), and begun after the reader caught up (nothing waited for it)
  // since the one before.
  bool StallsHeld(const Conn& k) const {
    const tcpmodel::LinkPlan& l = k.plan.link;
    const int64_t spike = l.spikePercent > 0 ? l.spikeMs : 0;
    for (size_t i = 0; i < l.stalls.size(); i++) {
      if (l.stalls[i].second - l.stalls[i].first + 2 * (l.rttMs + l.jitterMs) + spike > kSimStallHeldMs) return false;
      if (i == 0) continue;
      auto up = std::lower_bound(k.caughtUp.begin(), k.caughtUp.end(), l.stalls[i - 1].second + l.rttMs + l.jitterMs);
      if (up == k.caughtUp.end() || *up >= l.stalls[i].first) return false;
    }
    return true;
  }
  // Whether a stall of p's link (and its round trip after) falls in [from, to).
  static bool Stalled(const PeerPlan& p, int64_t from, int64_t to) {
    for (const auto& s : p.link.stalls)
      if (s.first < to && s.second + p.link.rttMs + p.link.jitterMs > from) return true;
    return false;
  }
  // A receiver's look in the simulation's own numbers: a second of K, or what
  // kSimLookRoundTrips of its round trips (`trip`) bring at K where more.
  static int64_t LookBytes(int64_t trip) {
    return std::max(kSimK * kSimLookMs / 1000, kSimK * kSimLookRoundTrips * trip / 1000);
  }
  // Credit: what a receiver's system took ahead past kSimFirstWindowBytes, kSimMostCreditBytes
  // at most.
  static int64_t CreditOf(int64_t ahead) {
    return std::min(kSimMostCreditBytes, std::max<int64_t>(0, ahead - kSimFirstWindowBytes));
  }
  // What the host's system took for k by t.
  static int64_t TookBy(const Conn& k, int64_t t) {
    auto it = std::upper_bound(k.hostTook.begin(), k.hostTook.end(), t,
                               [](int64_t x, const std::pair<uint64_t, int64_t>& y) { return x < y.second; });
    return it == k.hostTook.begin() ? (int64_t)0 : (int64_t)(it - 1)->first;
  }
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
      if (!StallsHeld(k) || p.link.spikeMs > kSimKeeperSpikeMs) return never;
    }
    if (k.firstWait < 0) return 0;
    std::vector<std::pair<int64_t, int64_t>> background;  // (made, bytes) of texts not bulk
    for (int from = 0; from < (int)texts_.size(); from++)
      for (const SimText& t : texts_[(size_t)from])
        for (size_t i = 0; i < t.to.size(); i++)
          if (t.to[i] == c && !t.bulk) background.push_back({t.madeAt, (int64_t)t.bytes});
    if (p.reads == Reads::kOwnQueue && p.takeBytes == 0) return 0;  // (it takes all it has)
    std::sort(background.begin(), background.end());
    int64_t until = now_;  // (the tail too: what waits for it is taken then)
    int64_t slowStart = k.firstWait + kSimLookRoundTrips * (p.link.rttMs + p.link.jitterMs);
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
      if (could >= need && !Paused(p, t, e) && Stalled(p, t, e)) continue;  // (its link held back what it would take)
      auto up = std::lower_bound(k.caughtUp.begin(), k.caughtUp.end(), t);
      if (up == k.caughtUp.end() || *up >= e) lastBad = t;
    }
    // Its window shut, with a round trip (the host sees it shut and open a half trip
    // late each), for three quarters of the host's longest look at K (3 s; the rest for
    // what it may have been behind as it shut): the host sees it take nothing then, as a
    // reader that paused; the README's deaf reader is held 4 s at most (a reader of 166 KB
    // a second with 3.9 MB asked for was seen to take nothing for 4.4 s after its buffer
    // filled, then a step of 720 KB).
    // So too where a pause of its program left its window shut longer than the stalls it is
    // promised to pass (kSimStallHeldMs with its round trip) that it would not have been
    // without the pause: its program took nothing then.
    // So too, until it caught up again, where its window stayed shut (it took nothing) as the
    // host saw it, a stall of its link holding back its opening too, longer than its look and
    // its credit carry at kSimKeepUpBytesPerSecond: the host cannot tell it from a deaf
    // reader then. Its credit as the window shut is what its system took ahead of that rate
    // past kSimFirstWindowBytes (kSimMostCreditBytes at most) since it last caught up
    // (nothing waited for it anywhere).
    const int64_t trip = k.link ? p.link.rttMs + p.link.jitterMs : 0, look = LookBytes(trip);
    if (k.link) {
      const int64_t longest = kSimLongestLookMs * 3 / 4;
      std::vector<int64_t> empty(k.caughtUp);
      if (k.firstWait >= 0) empty.push_back(k.firstWait);
      std::sort(empty.begin(), empty.end());
      size_t e = 0;
      int64_t most = INT64_MIN;  // the most of (rate x time - taken x 1000) at those moments so far
      for (const auto& s : k.link->ShutSpans()) {
        int64_t to = s.second >= 0 ? s.second : now_;
        int64_t shut = to - s.first + trip, paused = 0;
        for (const auto& x : p.pauses) paused += std::max<int64_t>(0, std::min(to, x.second) - std::max(s.first, x.first));
        if (shut >= longest || (shut > kSimStallHeldMs && shut - paused <= kSimStallHeldMs))
          lastBad = std::max(lastBad, to - kSimKeepUpLookMs);
        for (; e < empty.size() && empty[e] <= s.first; e++)
          most = std::max(most, kSimKeepUpBytesPerSecond * empty[e] - TookBy(k, empty[e]) * 1000);
        if (most == INT64_MIN) continue;
        int64_t held = OneWay(p.link, to) - (to + p.link.rttMs / 2 + p.link.jitterMs / 2);  // (by a stall)
        int64_t credit = CreditOf((TookBy(k, s.first) * 1000 - kSimKeepUpBytesPerSecond * s.first + most) / 1000);
        if ((shut + held) * kSimKeepUpBytesPerSecond > (look + credit) * 1000)
          lastBad = std::max(lastBad, to + held - kSimKeepUpLookMs);
      }
    }
    // A pause of its program longer than its look carries at kSimKeepUpBytesPerSecond, with
    // the time between its takes: the host cannot tell it from a reader that stopped; the
    // README promises it nothing until it has caught up after ("after a pause").
    for (const auto& x : p.pauses)
      if ((x.second - x.first + p.takeEveryMs) * kSimKeepUpBytesPerSecond > look * 1000)
        lastBad = std::max(lastBad, x.second - kSimKeepUpLookMs);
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
    CheckHolds();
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
  // 7: the host's stop, as the README states it. Its last texts go out first: each
  // connection that takes them gets kSimStopLeastMs at least, a far one that keeps taking
  // them kSimStopRoundTrips of its round trips, kSimStopLongestMs at most. Then it reads each
  // connection until its peer's end, kSimLastWordsMs at most: a peer that takes gets an
  // orderly end, never a reset (nothing it sent left unread once its end came or before
  // the read-out's time, nothing it wrote after the host let it go before it saw the
  // host's end); one that takes nothing may be let go at once. The texts read out are
  // counted as dropped, and the host's program's texts made before the stop reach a
  // player near by that reads all it gets.
  void CheckStop() {
    if (sc_.stopAt < 0) return;
    if (stoppedAt_ < 0) {
      Fail(kStop, "the host's thread had not ended " + std::to_string(kSimStopMostMs) + " ms after its stop");
      return;
    }
    int64_t lastTexts = readOutAt_ - sc_.stopAt, readOut = stoppedAt_ - readOutAt_;
    if (lastTexts > kSimStopLongestMs + kSimStepMaxMs)
      Fail(kStop, "the host's last texts went out for " + std::to_string(lastTexts) + " ms");
    if (readOut > kSimLastWordsMs + kSimStepMaxMs)
      Fail(kStop, "the host's read-out ran " + std::to_string(readOut) + " ms");
    for (int c = 0; c < sc_.connections; c++) {
      const Conn& k = conns_[c];
      if (!k.atReadOut || !k.link) continue;
      char line[400];
      // Its last texts cut while it still took them.
      int64_t owed = std::min(kSimStopLongestMs, std::max(kSimStopLeastMs, kSimStopRoundTrips * k.plan.link.rttMs));
      if (k.waitedAtReadOut > 0 && !k.tookNothing && lastTexts + kSimStepMaxMs < owed) {
        snprintf(line, sizeof line,
                 "connection %d (%s, round trip %d ms) still took the host's last texts when they were cut, %lld ms "
                 "after the stop, %d B waiting (owed %lld ms)",
                 c, ReadsName(k.plan.reads), k.plan.link.rttMs, (long long)lastTexts, k.waitedAtReadOut, (long long)owed);
        Fail(kStop, line);
      }
      if (DeafAtReadOut(k)) continue;
      bool endCame = k.releasedAt < 0 && k.endedAt >= 0 && k.endedAt <= stoppedAt_;
      bool early = readOut < kSimLastWordsMs;
      const char* why = nullptr;
      if (k.leftUnread > 0 && (endCame || early)) why = "with bytes unread";
      else if (k.wroteAfterRelease >= 0 && early) why = "while its peer still wrote";
      if (!why || MayBeLetGo(k, c)) continue;
      snprintf(line, sizeof line,
               "connection %d (%s, %s, round trip %d ms) was let go %s (%d B unread; its peer wrote at %lld ms) at "
               "%lld ms, %lld ms into the read-out, %s: a reset",
               c, ReadsName(k.plan.reads), SendsName(k.plan.sends), k.plan.link.rttMs, why, k.leftUnread,
               (long long)k.wroteAfterRelease, (long long)stoppedAt_, (long long)readOut,
               endCame ? ("after its peer's end came at " + std::to_string(k.endedAt) + " ms").c_str()
                       : "before its peer's end");
      Fail(kStop, line);
    }
    // The texts the read-out read are thrown away (the host is going), counted as dropped.
    int64_t readOutTexts = 0;
    for (int c = 0; c < sc_.connections; c++) {
      const Conn& k = conns_[c];
      if (!k.atReadOut || k.leftUnread < 0) continue;
      int64_t read = (int64_t)k.written - k.leftUnread;
      for (const SimText& t : texts_[(size_t)c])
        readOutTexts += t.sentAt >= 0 && t.type == kNetText && (int64_t)t.end > k.readAtReadOut && (int64_t)t.end <= read;
    }
    uint32_t counted = s_->droppedTexts - droppedAtReadOut_;
    if (readOutTexts > (int64_t)counted)
      Fail(kStop, "the read-out read " + std::to_string(readOutTexts) + " texts and counted " + std::to_string(counted) +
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

  // Whether k's peer took nothing when the read-out began, with the host's last texts
  // waiting for it (the read-out lets it go at once): it acknowledged less than
  // kSimStopTakesBytes over its idle window, or the stop's least grace where shorter (the
  // write-out looked at it that long at least).
  bool DeafAtReadOut(const Conn& k) const {
    int64_t look = std::min(StopIdleMs(k.plan), kSimStopLeastMs);
    return k.waitedAtReadOut > 0 && AckedBy(k, readOutAt_) - AckedBy(k, readOutAt_ - look + 1) < (uint64_t)kSimStopTakesBytes;
  }
  // Whether the read-out may have let k go before its peer's end: at some moment of it (a
  // millisecond at a time: the host looks at every step) its peer had been quiet, had
  // written nothing for its idle window, and had acknowledged all the host's system took
  // for it and the host's end (from the step after the feed was told, endAckedAt_), or
  // less than kSimStopTakesBytes over that window (what a reset throws away it was not
  // taking). A peer that still writes is read until its end: its system opens its window
  // in steps, so it may acknowledge nothing for longer than its idle window while its
  // reader reads.
  bool MayBeLetGo(const Conn& k, int c) const {
    int64_t idle = StopIdleMs(k.plan);
    for (int64_t at = readOutAt_; at <= stoppedAt_; at++) {
      auto w = std::lower_bound(k.wroteAt.begin(), k.wroteAt.end(), at - idle + 1);
      if (w != k.wroteAt.end() && *w < at) continue;  // (it wrote within its idle window)
      bool all = endAckedAt_[(size_t)c] >= 0 && at > endAckedAt_[(size_t)c];
      if (all || TookNothingAt(k, at)) return true;
    }
    return false;
  }
  // Per connection, when the feed was told its peer acknowledged the host's end (after all
  // the host's system took for it; -1 not).
  std::vector<int64_t> endAckedAt_;

  // Whether text t of a connection the host closed (or pushed out) had not reached receiver c when the
  // at-once tail of its read-out began (kSimLastWordsMs - kSimReadOutAtOnceMs after the
  // close): unread then, or waiting at the host. There the tail may drop it (the fattest
  // flow loses its oldest), counted. (Texts reach a receiver in order: after the last one
  // it got before the tail.)
  bool InAtOnceTail(int from, int c, const SimText& t) {
    const Conn& k = conns_[from];
    // (One pushed out of its place is closed by the host as the newcomer comes; one whose
    // peer ended may be closed by the host later, while it reads it still.)
    int64_t closed = k.droppedAt >= 0                               ? k.droppedAt
                     : k.plan.ends == Ends::kPushedOut && k.ended ? k.endedAt
                                                                    : k.hostClosedAt;
    if (closed < 0) return false;
    int64_t tail = closed + kSimLastWordsMs - kSimReadOutAtOnceMs;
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
  // nothing of anybody's within kSimSharerMs before the window and in it), the host read
  // at least the keep-up rate of it, beside kSimReadSlackBytes.
  void CheckReading() {
    for (int c = 0; c < sc_.peers; c++) {
      const Conn& k = conns_[c];
      const PeerPlan& p = k.plan;
      if (c == sc_.ownLink || p.sends == Sends::kOdd || p.sends == Sends::kNoPlayer || p.sends == Sends::kRequests ||
          p.sends == Sends::kChurn || p.query)
        continue;  // (a requester or a churn is held by the budget: what is answered stays charged)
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
  // 9: how long a deaf receiver holds a sender whose texts all go to it (a flood or a burst),
  // in all: once over, the sender is read at twice K at least.
  void CheckHolds() {
    for (int d = 0; d < sc_.peers; d++) {
      const Conn& r = conns_[d];
      if (d == sc_.ownLink || r.plan.reads != Reads::kDeaf || !r.link || !r.registered || r.firstWait < 0) continue;
      const int64_t trip = r.plan.link.rttMs + r.plan.link.jitterMs;
      const int64_t hold = trip >= kSimFarHoldMs ? kSimFarHoldRoundTrips * trip : kSimDeafHoldMs;
      // (Or by what its system took ahead past its first window.)
      const int64_t credit = CreditOf(TookBy(r, INT64_MAX));
      // (From when something began to wait for it at the host last: once nothing waits there,
      // its lag is 0.)
      auto begun = [&](int64_t at) {
        auto up = std::upper_bound(r.waitsFrom.begin(), r.waitsFrom.end(), at);
        return up == r.waitsFrom.begin() ? r.firstWait : std::max(r.firstWait, *(up - 1));
      };
      for (int c = 0; c < sc_.peers; c++) {
        const Conn& k = conns_[c];
        const PeerPlan& p = k.plan;
        if (c == d || c == sc_.ownLink || p.target != d || p.query || (p.sends != Sends::kFloodOne && p.sends != Sends::kBurst))
          continue;
        // (Texts of 1 to 3 bytes are charged a packet's least cost each where dropped: the
        // budget reads them slower than K on the wire.)
        bool shortTexts = false;
        for (const SimText& x : texts_[(size_t)c]) shortTexts |= x.isShort;
        if (shortTexts) continue;
        const auto& v = k.readSamples;
        // Its time held: the spans of kSimHeldSpanMs from the first wait on in which it had
        // bytes unread all along and was read under twice K (prefix sums: heldSpans[m], the
        // spans held of the first m).
        std::vector<int> heldSpans(1, 0);
        auto byTime = [](const Conn::ReadSample& x, int64_t t) { return x.at < t; };
        for (int64_t at = r.firstWait; !v.empty() && at < v.back().at; at += kSimHeldSpanMs) {
          auto lo = std::lower_bound(v.begin(), v.end(), at, byTime);
          auto hi = std::lower_bound(lo, v.end(), at + kSimHeldSpanMs + 1, byTime);
          bool slow = hi - lo >= 2 && (hi - 1)->at - lo->at >= kSimHeldSpanMs / 2 &&
                      ((hi - 1)->read - lo->read) * 1000 < 2 * kSimK * ((hi - 1)->at - lo->at);
          for (auto x = lo; slow && x != hi; ++x) slow = x->unread;
          heldSpans.push_back(heldSpans.back() + slow);
        }
        auto heldFor = [&](int64_t from, int64_t at) {
          auto span = [&](int64_t t) {
            return std::min<int64_t>((int64_t)heldSpans.size() - 1, std::max<int64_t>(0, (t - r.firstWait) / kSimHeldSpanMs));
          };
          return (int64_t)(heldSpans[(size_t)span(at)] - heldSpans[(size_t)span(from)]) * kSimHeldSpanMs;
        };
        // (Longer by what its system took since: each byte it takes brings its lag down, its
        // buffer filling late behind a delayed trip too; a hold may come again after a spell
        // of dropping, once its system took more.)
        auto allowed = [&](int64_t at) {
          int64_t took = std::max(TookBy(r, at) - TookBy(r, begun(at)), credit);
          return hold + kSimHoldSlackMs + took * 1000 / kSimKeepUpBytesPerSecond;
        };
        auto held = [&](const Conn::ReadSample& x) {
          return x.unread && heldFor(begun(x.at), x.at) >= allowed(x.at) && !(k.ended && x.at >= k.endedAt) &&
                 !(k.droppedAt >= 0 && x.at >= k.droppedAt) && !(readOutAt_ >= 0 && x.at >= readOutAt_) &&
                 !InStall(k, x.at) && !(r.droppedAt >= 0 && x.at >= r.droppedAt);
        };
        for (size_t i = 0; i < v.size(); i++) {
          if (!held(v[i])) continue;
          size_t j = i;
          while (j + 1 < v.size() && held(v[j + 1]) && v[j + 1].at - v[i].at <= kSimHoldLookMs) j++;
          if (v[j].at - v[i].at < kSimHoldLookMs) continue;
          int64_t read = v[j].read - v[i].read, least = 2 * kSimK * (v[j].at - v[i].at) / 1000;
          if (read >= least) continue;
          char line[300];
          snprintf(line, sizeof line,
                   "connection %d (%s to deaf connection %d, waited for from %lld ms, held %lld ms at most) was read %lld B "
                   "in %lld-%lld ms (%lld B at least)",
                   c, SendsName(p.sends), d, (long long)begun(v[i].at), (long long)allowed(v[i].at),
                   (long long)read, (long long)v[i].at,
                   (long long)v[j].at, (long long)least);
          Fail(kHoldEnds, line);
          break;
        }
      }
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
  // Whether the host threw bytes away within kSimSharerMs before `at`.
  bool Discarding(int64_t at) const {
    auto it = std::lower_bound(discardedAt_.begin(), discardedAt_.end(), std::make_pair(at - (int64_t)kSimSharerMs, 0u));
    auto end = std::upper_bound(discardedAt_.begin(), discardedAt_.end(), std::make_pair(at, ~0u));
    return it != end && it->second != (end - 1)->second;
  }
  // The keep-up rate in bytes read of c's texts: the host's bucket pays K in what texts count
  // for in the queues (SimTextCost at most), so a sender of short texts is read at K x its
  // packets' bytes over their cost (the least of its texts, in bytes a second).
  int64_t KeepUpBytesOf(int c) const {
    int64_t rate = kSimK;
    for (const SimText& t : texts_[c]) {
      int64_t r = kSimK * (kNetHeaderSize + t.length) / SimTextCost(t.length);
      if (r < rate) rate = r;
    }
    return rate;
  }
  // The senders a receiver paces are read together at K, each at its part: the most senders
  // with bytes unread, or a text to it written, in [from, to] that any one receiver of c's
  // texts had (c among them). (A sender of game traffic read as it comes is paced there too
  // while the others fill the receiver's queue: it is one of the n, and what it is read at
  // is of the K, so the receiver takes no more than K from them together. A receiver whose
  // peer ended is one until the host has read to its end: the host cannot tell before.)
  int SharersOf(int c, int64_t from, int64_t to) {
    if (receiversOf_.empty()) {
      receiversOf_.assign(conns_.size(), std::vector<bool>(conns_.size(), false));
      sentTo_.assign(conns_.size(), std::vector<std::vector<int64_t>>(conns_.size()));
      unreadSpans_.assign(conns_.size(), {});
      for (size_t s = 0; s < conns_.size(); s++) {
        for (const SimText& x : texts_[s])
          for (const std::vector<int>* to : {&x.to, &x.notYetEnded})
            for (int r : *to) {
              receiversOf_[s][(size_t)r] = true;
              if (x.sentAt >= 0) sentTo_[s][(size_t)r].push_back(x.sentAt);
            }
        for (auto& times : sentTo_[s]) std::sort(times.begin(), times.end());
        int64_t begun = -1;
        for (const Conn::ReadSample& y : conns_[s].readSamples) {
          if (y.unread && begun < 0) begun = y.at;
          if (!y.unread && begun >= 0) {
            unreadSpans_[s].push_back({begun, y.at});
            begun = -1;
          }
        }
        if (begun >= 0) unreadSpans_[s].push_back({begun, INT64_MAX});
      }
    }
    auto unreadIn = [&](size_t s) {
      for (const auto& x : unreadSpans_[s])
        if (x.first <= to && x.second >= from) return true;
      return false;
    };
    auto sentIn = [&](size_t s, size_t r) {
      const std::vector<int64_t>& times = sentTo_[s][r];
      auto it = std::lower_bound(times.begin(), times.end(), from);
      return it != times.end() && *it <= to;
    };
    int most = 1;
    for (size_t r = 0; r < conns_.size(); r++) {
      if (!receiversOf_[(size_t)c][r]) continue;
      int n = 0;
      for (size_t s = 0; s < conns_.size(); s++) n += receiversOf_[s][r] && (unreadIn(s) || sentIn(s, r));
      most = std::max(most, n);
    }
    return most;
  }
  std::vector<std::vector<bool>> receiversOf_;  // per sender, per receiver: it sent it texts
  std::vector<std::vector<std::vector<int64_t>>> sentTo_;  // per sender, per receiver: when each text to it was written
  std::vector<std::vector<std::pair<int64_t, int64_t>>> unreadSpans_;  // per sender: when it had bytes unread
  // Samples [i, j) of c: every window of kSimReadLookMs or more read at K, in bytes read.
  bool ReadAtKeepUp(int c, size_t i, size_t j) {
    const auto& v = conns_[c].readSamples;
    const int sharers = SharersOf(c, v[i].at, v[j - 1].at);
    const int64_t keepUp = KeepUpBytesOf(c) / sharers;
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
               "connection %d (%s) had bytes unread all of %lld-%lld ms and was read %lld B of it (K over %d: %lld B)",
               c, SendsName(conns_[c].plan.sends), (long long)v[s].at, (long long)v[worst].at,
               (long long)(read[worst - i] - read[s - i]), sharers,
               (long long)(keepUp * (v[worst].at - v[s].at) / 1000));
      Fail(kReadAtKeepUp, line);
      return false;
    }
    return true;
  }

  // 3: over every window of 100 ms to 1 s, what was read and not delivered.
  void CheckBudget() {
    int deaf = 0;
    bool budget = true, answered = true;
    for (int c = 0; c < sc_.connections; c++) deaf += conns_[c].plan.reads == Reads::kDeaf;
    for (size_t i = 0; i < samples_.size() && (budget || answered); i++) {
      for (size_t j = i + 1; j < samples_.size() && samples_[j].at - samples_[i].at <= kSimBudgetLongestMs; j++) {
        int64_t ms = samples_[j].at - samples_[i].at;
        if (ms < kSimBudgetShortestMs) continue;
        // (Beside one burst for the host, whatever the number of senders, what a deaf
        // reader's queues keep of texts counted as thrown away.)
        int64_t allowed = kSimDiscardBytesPerSecond * ms / 1000 + kSimDropBurstBytes + kSimLimitBytes * deaf;
        int64_t host = (int64_t)(uint32_t)(samples_[j].discarded - samples_[i].discarded);
        int64_t known = samples_[j].lowerBound - samples_[i].lowerBound;
        int64_t asked = samples_[j].answered - samples_[i].answered;
        char line[300];
        if (budget && (known > allowed || host > allowed)) {
          snprintf(line, sizeof line,
                   "%lld-%lld ms: read and not delivered %lld B by the host's count, at least %lld B known; allowed %lld B",
                   (long long)samples_[i].at, (long long)samples_[j].at, (long long)host, (long long)known,
                   (long long)allowed);
          Fail(kBudget, line);
          budget = false;
        }
        if (answered && known + asked > allowed) {
          snprintf(line, sizeof line,
                   "%lld-%lld ms: at least %lld B read and not delivered and %lld B of requests answered; allowed %lld B",
                   (long long)samples_[i].at, (long long)samples_[j].at, (long long)known, (long long)asked,
                   (long long)allowed);
          Fail(kAnsweredBudget, line);
          answered = false;
        }
      }
    }
  }
};

}  // namespace sessionsim
