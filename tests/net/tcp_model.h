// A model of one direction of a TCP connection on a millisecond clock: the host's system
// sending to a peer, and the peer's system receiving for its reader. The simulation of the
// host's receive thread (session_sim.h) gives each peer one, so that what the host sees of a
// reader is what a real system shows it: the bytes its system takes, in the steps its
// peer's window opens, a round trip late.
//
// - The host's system takes bytes only while what it holds unsent is under its mark
//   (TCP_NOTSENT_LOWAT, 4 KiB: the thread writes no more): HostRoom.
// - It sends what the peer's window and its congestion window allow: slow start from 10
//   segments, growing by what each acknowledgement covers (doubling a round trip) up to
//   the peer's window; again from 10 after an idle time (where it had sent all it had;
//   held by the peer's shut window, at half its window).
// - Each trip takes half the round trip, plus jitter, plus now and then a delay spike;
//   trips keep their order (TCP hands out in order); nothing passes while the link stalls
//   (what was sent meanwhile arrives half a round trip after the stall).
// - The peer's system holds twice the receive buffer its program asked for (as Linux
//   doubles SO_RCVBUF). It acknowledges every second full segment at once, else after
//   40 ms (delayed acknowledgements). Its window opens in steps as Linux's does: it offers
//   no window while its free space is under its step, and a read sends a window update
//   only once the free space has grown past that step and twice what the sender still
//   may send (tcp_cleanup_rbuf); its first step after its buffer filled from wide open is
//   bigger where it holds much, the steps after it are its steady ones. The steps are
//   fitted to the loopback of this machine's Linux (6.18) (WindowStep, FirstWindowStep;
//   test_tcp_model.cpp checks them).
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace tcpmodel {

// Seeded choices (the same on every library and machine).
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
  // Between lo and hi, evenly on a log scale (rates and buffers span decades).
  int64_t LogRange(int64_t lo, int64_t hi) {
    double a = (double)lo, b = (double)hi, u = (double)(Next() >> 11) / (double)(1ull << 53);
    int64_t v = (int64_t)(a * __builtin_pow(b / a, u));
    return std::min(hi, std::max(lo, v));
  }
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

// A link's segment (Ethernet's MSS).
const int kSegmentBytes = 1448;
// Slow start begins at this many segments (Linux's initial window).
const int kInitialSegments = 10;
// An acknowledgement waits this long for a second segment (Linux's least delayed ACK).
const int kDelayedAckMs = 40;
// What the host's system may hold unsent for a client (TCP_NOTSENT_LOWAT, the thread's
// kUnsentBytes).
const int kHostUnsentMark = 4 * 1024;
// A window's step is three quarters of what the peer's system holds, at most this, but
// never under a sixteenth of it (readers of 100 to 400 KB a second on the loopback: 129 KB
// steps with the system's buffer, 131 KB with 1 MiB asked for).
const int kWindowStepMost = 128 * 1024;
// Where it holds this much or more its steady steps vary about a sixteenth of it and this
// much (2 MiB asked for: 262 and 393 KB in turn; 4 MiB: 524 KB, later 589 to 655 KB).
const int64_t kWideHolds = 4 << 20;
const int kWideStepMore = 48 * 1024;
// Where it holds this much or more, its first step after its buffer filled from wide open
// is the larger of these (1 and 2 MiB asked for: 391 KB, 327 KB and a segment of 64 KB 220
// ms later; 4 MiB: 778 KB); then come this many steady steps, then a first step again (1
// MiB at 100 to 200 KB a second: 391, 131, 131, 131, 391 KB; at times two or four steady
// ones between, later in a run 260 to 330 KB in place of 391).
const int64_t kFirstStepHolds = 2 << 20;
const int kFirstStepLeast = 384 * 1024;
const int kFirstStepPer128 = 12;
const int kSteadySteps = 3;
// Slow start again after the sender sent nothing for this long (RTO's floor: Linux's
// tcp_slow_start_after_idle).
const int kIdleRestartMs = 200;

struct LinkPlan {
  int rcvbuf = 128 * 1024;  // the receive buffer the peer's program asked for (SO_RCVBUF)
  int rttMs = 0;
  int jitterMs = 0;         // each trip takes up to this much longer
  int spikePercent = 0;     // trips (of each step's sends) that take spikeMs longer
  int spikeMs = 0;
  std::vector<std::pair<int64_t, int64_t>> stalls;  // [from, to): nothing passes
};

// What the peer's system holds, and the step its window opens by.
inline int64_t Holds(const LinkPlan& p) { return 2 * (int64_t)p.rcvbuf; }
inline int64_t WindowStep(const LinkPlan& p) {
  int64_t h = Holds(p);
  return std::max(std::min<int64_t>(h * 3 / 4, kWindowStepMost), h / 16 + (h >= kWideHolds ? kWideStepMore : 0));
}
// Its first step after its buffer filled from wide open (its biggest).
inline int64_t FirstWindowStep(const LinkPlan& p) {
  int64_t h = Holds(p);
  return h >= kFirstStepHolds ? std::max<int64_t>(kFirstStepLeast, h * kFirstStepPer128 / 128) : WindowStep(p);
}

class TcpLink {
 public:
  TcpLink(const LinkPlan& plan, uint64_t seed) : plan_(plan), rng_(seed) {
    cwnd_ = kInitialSegments * kSegmentBytes;
    advRight_ = sndRight_ = std::min<int64_t>(Holds(plan), 64 * 1024);
  }

  // What the host's system takes now: what brings its unsent up to the mark, beside what
  // it may send at once.
  int64_t HostRoom() const {
    int64_t room = SendLimit() - (int64_t)took_ + kHostUnsentMark;
    return room > 0 ? room : 0;
  }
  // The host's system took these bytes now.
  void HostWrote(const uint8_t* b, size_t n, int64_t now) {
    Advance(now);  // (what came before now, first)
    data_.insert(data_.end(), b, b + n);
    took_ += n;
    Advance(now);
  }
  // Trips, acknowledgements and sends up to now.
  void Advance(int64_t now) {
    for (;;) {
      int64_t seg = segs_.empty() ? INT64_MAX : segs_.front().first;
      int64_t ack = acks_.empty() ? INT64_MAX : acks_.front().at;
      int64_t del = delackAt_ >= 0 ? delackAt_ : INT64_MAX;
      int64_t at = std::min(seg, std::min(ack, del));
      if (at > now) break;
      if (at == seg) {
        rcvNxt_ = segs_.front().second;
        segs_.pop_front();
        Arrived(at);
      } else if (at == ack) {
        Ack a = acks_.front();
        acks_.pop_front();
        if (a.ack > acked_) {
          if (cwnd_ < Holds(plan_) + kSegmentBytes) cwnd_ += (int64_t)(a.ack - acked_);  // (slow start)
          acked_ = a.ack;
        }
        sndRight_ = std::max(sndRight_, a.right);
        Send(at);
      } else {
        SendAck(at);
      }
    }
    Send(now);
  }
  // What the peer's reader may read now.
  int64_t Readable() const { return (int64_t)(rcvNxt_ - read_); }
  // The reader reads up to n bytes now (appended to *out): how many.
  int64_t Read(int64_t n, int64_t now, std::vector<uint8_t>* out) {
    Advance(now);
    n = std::min(n, Readable());
    if (n <= 0) return 0;
    size_t at = (size_t)(read_ - base_);
    if (out) out->insert(out->end(), data_.begin() + (long)at, data_.begin() + (long)(at + (size_t)n));
    read_ += (uint64_t)n;
    if (read_ - base_ > (1u << 20)) {
      data_.erase(data_.begin(), data_.begin() + (long)(read_ - base_));
      base_ = read_;
    }
    // (tcp_cleanup_rbuf: a window update once the window offered is half gone and the new
    // one is twice what is left of it.)
    int64_t left = (int64_t)(advRight_ - rcvNxt_), win = Window();
    if (2 * left <= Holds(plan_) && win > 0 && win >= 2 * left) SendAck(now);
    Advance(now);
    return n;
  }

  // When its window was shut, its buffer full: [from, to) (to -1: still shut).
  const std::vector<std::pair<int64_t, int64_t>>& ShutSpans() const { return shut_; }
  uint64_t HostTook() const { return took_; }
  // What the peer acknowledged of it, as the host's system knows.
  uint64_t HostAcked() const { return acked_; }
  uint64_t PeerRead() const { return read_; }
  int64_t Unsent() const { return (int64_t)(took_ - sent_); }
  // Nothing in the link or the peer's system: all the host's system took was read.
  bool Empty() const { return read_ == took_; }
  // When the last trip in flight arrives (now when none).
  int64_t InFlightUntil(int64_t now) const {
    int64_t t = now;
    if (!segs_.empty()) t = std::max(t, segs_.back().first);
    if (!acks_.empty()) t = std::max(t, acks_.back().at);
    return t;
  }

 private:
  struct Ack {
    int64_t at;
    uint64_t ack, right;
  };
  LinkPlan plan_;
  Rng rng_;
  uint64_t took_ = 0, sent_ = 0, acked_ = 0, sndRight_ = 0;  // the host's side
  int64_t cwnd_ = 0, lastSendAt_ = 0;
  uint64_t rcvNxt_ = 0, read_ = 0, advRight_ = 0, ackedUpTo_ = 0;  // the peer's side
  int64_t delackAt_ = -1;
  std::vector<std::pair<int64_t, int64_t>> shut_;
  // Its buffer filled: the window waits for its step.
  bool Full() const { return !shut_.empty() && shut_.back().second < 0; }
  bool wideOpen_ = true;   // it offered half what it holds or more since its window last shut
  bool firstStep_ = false;  // its window waits for its first step
  int steadySteps_ = 0;     // since its last first step
  bool waited_ = false;  // what the host's system held waited to be sent when last it could send none
  int64_t lastArrival_[2] = {0, 0};  // per direction, so trips keep their order
  std::deque<std::pair<int64_t, uint64_t>> segs_;  // (arrives at, end)
  std::deque<Ack> acks_;
  std::vector<uint8_t> data_;  // bytes from base_ on
  uint64_t base_ = 0;

  int64_t SendLimit() const {
    return (int64_t)std::min<uint64_t>(sndRight_, acked_ + (uint64_t)cwnd_);
  }
  // When a trip begun now arrives.
  int64_t Trip(int64_t now, int dir) {
    int64_t at = now + plan_.rttMs / 2;
    if (plan_.jitterMs > 0) at += rng_.Range(0, plan_.jitterMs);
    if (plan_.spikePercent > 0 && rng_.Chance(plan_.spikePercent)) at += plan_.spikeMs;
    for (const auto& s : plan_.stalls)
      if (at >= s.first && now < s.second) at = std::max(at, s.second + plan_.rttMs / 2);
    at = std::max(at, lastArrival_[dir]);
    lastArrival_[dir] = at;
    return at;
  }
  // The window it offers now: its free space, none under its step.
  int64_t Window() const {
    int64_t free = Holds(plan_) - (int64_t)(rcvNxt_ - read_);
    return free >= (Full() && firstStep_ ? FirstWindowStep(plan_) : WindowStep(plan_)) ? free : 0;
  }
  void Send(int64_t now) {
    int64_t limit = SendLimit();
    if ((int64_t)sent_ >= limit || sent_ == took_) {
      waited_ = sent_ != took_;
      return;
    }
    if (sent_ == acked_ && now - lastSendAt_ > kIdleRestartMs + plan_.rttMs) {
      // (Idle, it sent all it had: slow start again. Held by the peer's shut window, it
      // goes on at half its window: Linux checks for idle only as the program queues
      // more with nothing in flight (tcp_slow_start_after_idle_check), and what waited
      // goes out as the window opens, its window halved once at most
      // (tcp_cwnd_application_limited).)
      int64_t initial = kInitialSegments * kSegmentBytes;
      cwnd_ = waited_ ? std::max<int64_t>(cwnd_ / 2, initial) : std::min<int64_t>(cwnd_, initial);
    }
    limit = SendLimit();
    uint64_t end = std::min<uint64_t>(took_, (uint64_t)limit);
    if (end <= sent_) return;
    sent_ = end;
    lastSendAt_ = now;
    int64_t at = Trip(now, 0);
    if (!segs_.empty() && segs_.back().first == at) segs_.back().second = end;
    else segs_.push_back({at, end});
  }
  void Arrived(int64_t at) {
    if (rcvNxt_ - ackedUpTo_ >= 2 * (uint64_t)kSegmentBytes) SendAck(at);
    else if (delackAt_ < 0) delackAt_ = at + kDelayedAckMs;
  }
  void SendAck(int64_t now) {
    delackAt_ = -1;
    ackedUpTo_ = rcvNxt_;
    int64_t win = Window();
    if (win > 0 && Full()) {
      shut_.back().second = now;
    } else if (win == 0 && !Full() && advRight_ - rcvNxt_ < (uint64_t)kSegmentBytes) {
      shut_.push_back({now, -1});
      firstStep_ = wideOpen_ || ++steadySteps_ > kSteadySteps;
      if (firstStep_) steadySteps_ = 0;
      wideOpen_ = false;
    }
    if (2 * win >= Holds(plan_)) wideOpen_ = true;
    advRight_ = std::max(advRight_, rcvNxt_ + (uint64_t)win);  // (a window is never taken back)
    acks_.push_back({Trip(now, 1), rcvNxt_, advRight_});
  }
};

}  // namespace tcpmodel
