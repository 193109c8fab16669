// What a run of a scenario holds: the invariants it checks, each text a peer wrote and who
// got it when, each connection's state (its plan, its outbox, its link, what its reader
// took, what the host read of it), the host's session and feed, and the failures found.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/net_session.h"
#include "sim_limits.h"
#include "sim_scenario.h"
#include "stream_feed_peer.h"
#include "tcp_model.h"

namespace sessionsim {

using tcpmodel::Rng;

// The invariants (0: the protocol: a text delivered that must not be).
enum Invariant {
  kProtocol, kNoLoss, kReadAtKeepUp, kBudget, kNotDropped, kLastWords, kCountedLoss, kStop, kAnsweredBudget,
  kHoldEnds, kInvariants
};
inline const char* InvariantName(int i) {
  static const char* names[] = {
      "0 protocol: only texts a sender may send are delivered, each once",
      "1 a receiver whose reads take 1.25 K over every second loses nothing, order kept per sender",
      "2 the senders a receiver paces are never read slower than K together (each its part)",
      "3 reading that ends in no delivery stays within its budget",
      "4 a reader that keeps reading is never dropped",
      "5 what a closing, leaving or pushed-out connection sent whole reaches a receiver that keeps up",
      "6 a text is lost only past a receiver's limit, counted",
      "7 at its stop the host's last texts go out (1 s, 4 round trips for a far peer that takes them, 3 s at most), then it "
      "reads each connection until its peer's end or 2 s: no reset for a peer that takes, the texts read out counted",
      "8 what requests answered cost (each stays charged, with its answer) stays within the budget too",
      "9 a deaf receiver holds its senders 0.8 s at most (200 ms away or more, 20 of its round trips), longer only by "
      "what its system took meanwhile",
  };
  return i >= 0 && i < kInvariants ? names[i] : "?";
}
// Invariants the run reports and does not fail on (none: a check the host's code fails where
// the README promises otherwise goes here, with a TODO, until it is mended).
inline bool ReportedOnly(int) { return false; }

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
  bool isShort = false;     // 1 to 3 bytes of its sender's mark, no label (counted in order)
  std::vector<int> to;         // connections that should get it
  std::vector<int64_t> got;    // when each got it (-1 not)
  // (To all) players whose peer ended before it was written that the host had not yet read
  // to their end: it sends them texts still, and paces senders for them.
  std::vector<int> notYetEnded;
};

struct SimFailure {
  int invariant;
  std::string detail;
};

class SimState {
 public:
  SimState(const Scenario& sc, bool trace) : sc_(sc), trace_(trace), rng_(sc.seed ^ 0x5eed) {}
  ~SimState() {
    if (f_) CloseNetStreamFeed(f_);
    if (s_) {
      EmptyPlayerList(s_->localPlayers);
      ReleaseNetSession();
    }
  }

 protected:
  struct Conn {
    PeerPlan plan;
    uint16_t id = 0;
    bool registered = false;
    bool ended = false;     // the simulation ended it (closed, left, pushed out)
    int64_t endedAt = -1;
    int64_t droppedAt = -1;  // the host closed it
    int64_t hostClosedAt = -1;  // the host closed it after its peer ended it (read out from then)
    std::string outbox;     // written by its program, not yet taken by its socket
    size_t outboxAt = 0;
    uint64_t written = 0;   // bytes its socket took in all
    int64_t readByHost = 0; // of those, what the host has read (last known)
    int64_t readAtDrop = 0; // and when the host closed it
    int64_t goneAt = -1, readWhenGone = -1;  // when the host let it go, and what it had read of it then
    std::vector<std::pair<uint64_t, int>> pending;  // (end in the stream, number) of texts not yet whole
    double credit = 0;      // bytes of its flood it may write now
    int64_t nextTake = 0, nextText = 0;
    int made = 0;           // texts numbered so far
    std::vector<uint8_t> cut, taken;
    std::vector<int> lastFrom;  // the last number it got from each sender
    // Per sender of short texts: the texts it got of that sender in order.
    struct Arrival {
      int number;
      int64_t leftHost, came;  // when the host's system took its last byte for it; when it came
    };
    std::vector<std::vector<Arrival>> arrivals;
    // What the host's system took for it in all, after each step it took some: (bytes, when).
    std::vector<std::pair<uint64_t, int64_t>> hostTook;
    size_t sampled = 0;         // its texts looked at by Sample, and the undeliverable bytes among them
    int64_t undeliverableRead = 0;
    // Requests the host answers: (end in the stream, bytes); those looked at by Sample, and
    // what the ones read cost at least (each stays charged, with its answer's cost).
    std::vector<std::pair<uint64_t, int>> requests;
    size_t requestsSampled = 0;
    int64_t answeredCost = 0;
    std::unique_ptr<tcpmodel::TcpLink> link;
    std::vector<std::pair<int64_t, int64_t>> reads;  // its reader's takes: (when, how much)
    std::vector<int64_t> caughtUp;  // steps at which nothing waited for it anywhere
    std::vector<int64_t> waitsFrom;  // steps at which something began to wait for it at the host
    bool hostWaits = false;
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
    // At the host's stop: whether it was open when the read-out began, and its peer took
    // nothing then while texts waited (the read-out lets it go at once); what waited for
    // it at the host then (never sent); when the host's system sent its end (after all it
    // held), when its peer saw that end (and closed: its end reaches the host a trip
    // later); what the host left unread of it at the thread's end, and when the thread
    // ended with its peer's end not yet come; when its program first wrote after that
    // and before it saw the host's end (the host's system answers with a reset).
    bool atReadOut = false, tookNothing = false;
    int waitedAtReadOut = 0;
    int64_t finSentAt = -1, sawEndAt = -1;
    int leftUnread = -1;
    int64_t releasedAt = -1, wroteAfterRelease = -1;
    int64_t readAtReadOut = 0;  // what the host had read of it when its read-out began
    // From the stop on, per step its peer acknowledged more: (when, what it acknowledged of
    // what the host's system took for it, in all).
    std::vector<std::pair<int64_t, uint64_t>> acks;
    std::vector<int64_t> wroteAt;  // from the stop on, when its peer wrote
    std::vector<uint16_t> churned;  // kChurn: its request players in, oldest first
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
    int64_t at, discarded, lowerBound, answered;  // (answered: what requests answered cost at least)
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

  // Whether c's player gets texts to all (the host's own player too).
  bool Receives(int c) {
    const Conn& k = conns_[c];
    if (c == sc_.ownLink) return ownPlayer_ != nullptr;
    return k.registered && !k.plan.query && !k.ended && k.droppedAt < 0;
  }

  // When a trip over link l begun at `at` arrives: half its round trip and half its
  // jitter; a stall holds it to the stall's end.
  static int64_t OneWay(const tcpmodel::LinkPlan& l, int64_t at) {
    int64_t to = at + l.rttMs / 2 + l.jitterMs / 2;
    for (const auto& s : l.stalls)
      if (to >= s.first && at < s.second) to = std::max(to, s.second + l.rttMs / 2);
    return to;
  }
  // A peer's idle window at the stop: kSimStopIdleMs, or kSimStopIdleRoundTrips of its
  // round trips where longer.
  static int64_t StopIdleMs(const PeerPlan& p) {
    return std::max<int64_t>(kSimStopIdleMs, kSimStopIdleRoundTrips * p.link.rttMs);
  }
  // What k's peer had acknowledged before `at` (the host looks in a step before its peer's
  // news of that step; from the stop on: at the stop before it).
  static uint64_t AckedBy(const Conn& k, int64_t at) {
    uint64_t a = k.acks.empty() ? 0 : k.acks.front().second;
    for (const auto& x : k.acks) {
      if (x.first >= at) break;
      a = x.second;
    }
    return a;
  }
  // Whether k's peer took nothing at `at` (from the stop on): it acknowledged less than
  // kSimStopTakesBytes over its idle window before it (its start left out).
  static bool TookNothingAt(const Conn& k, int64_t at) {
    return AckedBy(k, at) - AckedBy(k, at - StopIdleMs(k.plan) + 1) < (uint64_t)kSimStopTakesBytes;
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
};

}  // namespace sessionsim
