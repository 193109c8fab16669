// The TCP model of the simulation (tcp_model.h) against real loopback sockets: a reader
// taking CHUNK every MS ms, a sender with TCP_NOTSENT_LOWAT 4096 writing as its socket
// takes; the steps its writes come in once the reader's buffer filled, measured and
// modelled: the first step after the fill, then the steady ones (their median size, their
// median gap and how many). Also the model's own behaviour: slow start over a round trip,
// delayed acknowledgements, stalls.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tcp_model.h"
#include "test_support.h"

using namespace tcpmodel;

namespace {

// A run: long enough for a few steady steps of a 4 MiB buffer read at 400 KB a second
// (its first step 2 s in, then one every 1.3 s).
const int kRunMs = 10000;
// The model is a model: its steps' median size and gap, and their count, within this part
// of the system's.
const double kTolerance = 0.25;
// Writes closer than this are one step: a window opens over a few of its delayed
// acknowledgements (with 16 KiB, four writes of 8 KB over 40 ms).
const int kStepJoinMs = 50;
// A run of writes of a loopback segment at most, under half the step before it and this
// soon after it, is that step's tail (a step's last segment or what was left under the
// sender's unsent mark goes 220 to 320 ms after it; with 16 KiB, 8 KB 50 to 70 ms after
// 24 KB).
const int kTailMs = 350;
const int kTailPart = 2;
const int kTailMost = 64 * 1024;
// The fill ends at the first pause this long between writes.
const int kFillEndsMs = 200;

struct Pace {
  int chunk, everyMs, rcvbuf;  // rcvbuf 0: the system's
};
struct Step {
  int64_t at, bytes, last;  // its first and last write (ms)
};
struct Steps {
  bool measured = false;
  int64_t firstBytes = 0, firstAtMs = 0;  // the first step after the fill
  int count = 0;                          // steady steps after it
  int64_t medianBytes = 0, medianGapMs = 0;
  std::string shown;  // every step, "at ms: KB", for a failure's message
};

int64_t Median(std::vector<int64_t> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The steps of (ms, bytes) writes: the fill, its first step, the steady ones.
Steps Summarize(const std::vector<std::pair<int64_t, int64_t>>& writes) {
  std::vector<Step> steps;
  for (const auto& w : writes) {
    if (!steps.empty() && (w.first - steps.back().last <= kStepJoinMs ||
                           (w.first - steps.back().last <= kTailMs && w.second <= kTailMost &&
                            w.second * kTailPart < steps.back().bytes))) {
      steps.back().bytes += w.second;
      steps.back().last = w.first;
    } else {
      steps.push_back({w.first, w.second, w.first});
    }
  }
  Steps s;
  for (const Step& x : steps) s.shown += " " + std::to_string(x.at) + ":" + std::to_string(x.bytes / 1000);
  size_t i = 1;
  while (i < steps.size() && steps[i].at - steps[i - 1].last < kFillEndsMs) i++;
  if (i >= steps.size()) return s;
  s.measured = true;
  s.firstBytes = steps[i].bytes;
  s.firstAtMs = steps[i].at;
  std::vector<int64_t> sizes, gaps;
  for (size_t k = i + 1; k < steps.size(); k++) {
    sizes.push_back(steps[k].bytes);
    gaps.push_back(steps[k].at - steps[k - 1].at);
  }
  s.count = (int)sizes.size();
  s.medianBytes = Median(sizes);
  s.medianGapMs = Median(gaps);
  return s;
}

// The system: a reader thread and a non-blocking sender on 127.0.0.1, a port it picks.
// Not measured (measured false) where it could not connect or grant the buffer asked for.
Steps Measure(const Pace& p) {
  std::vector<std::pair<int64_t, int64_t>> writes;
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (ls < 0 || bind(ls, (sockaddr*)&a, sizeof a) != 0 || listen(ls, 1) != 0 || getsockname(ls, (sockaddr*)&a, &len) != 0) {
    if (ls >= 0) close(ls);
    return {};
  }
  int rc = socket(AF_INET, SOCK_STREAM, 0);
  int granted = 0;
  socklen_t glen = sizeof granted;
  if (p.rcvbuf) setsockopt(rc, SOL_SOCKET, SO_RCVBUF, &p.rcvbuf, sizeof p.rcvbuf);
  getsockopt(rc, SOL_SOCKET, SO_RCVBUF, &granted, &glen);
  if ((p.rcvbuf && granted < 2 * p.rcvbuf) || connect(rc, (sockaddr*)&a, sizeof a) != 0) {
    close(rc);
    close(ls);
    return {};
  }
  pollfd lp{ls, POLLIN, 0};
  int ss = poll(&lp, 1, 2000) == 1 ? accept(ls, nullptr, nullptr) : -1;
  close(ls);
  if (ss < 0) {
    close(rc);
    return {};
  }
  int one = 1, lowat = kHostUnsentMark;
  setsockopt(ss, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(ss, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowat, sizeof lowat);
  fcntl(ss, F_SETFL, fcntl(ss, F_GETFL) | O_NONBLOCK);
  auto start = std::chrono::steady_clock::now();
  auto ms = [&] { return (int64_t)std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::vector<char> buf((size_t)p.chunk);
    fcntl(rc, F_SETFL, fcntl(rc, F_GETFL) | O_NONBLOCK);
    for (int64_t next = 0; ms() < kRunMs + 200 && !done;) {
      ssize_t n = recv(rc, buf.data(), buf.size(), 0);
      (void)n;
      next += p.everyMs;
      int64_t wait = next - ms();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
  });
  std::vector<char> out(64 * 1024, 'x');
  while (ms() < kRunMs) {
    pollfd w{ss, POLLOUT, 0};
    poll(&w, 1, 50);
    int64_t n = 0;
    for (;;) {
      ssize_t k = send(ss, out.data(), out.size(), MSG_NOSIGNAL);
      if (k <= 0) break;
      n += k;
    }
    if (n) writes.push_back({ms(), n});
  }
  done = true;
  reader.join();
  close(ss);
  close(rc);
  return Summarize(writes);
}

// The model at the same pace: the host's system takes what it may every millisecond.
Steps Model(const Pace& p) {
  LinkPlan plan;
  plan.rcvbuf = p.rcvbuf ? p.rcvbuf : 128 * 1024;  // (the system's: tcp_rmem's default)
  TcpLink link(plan, 1);
  std::vector<std::pair<int64_t, int64_t>> writes;
  std::vector<uint8_t> bytes(1 << 20, 'x');
  for (int64_t now = 0; now < kRunMs; now++) {
    link.Advance(now);
    if (now % p.everyMs == 0) link.Read(p.chunk, now, nullptr);
    int64_t took = 0;
    for (int64_t room; (room = std::min<int64_t>(link.HostRoom(), (int64_t)bytes.size())) > 0;) {
      link.HostWrote(bytes.data(), (size_t)room, now);
      took += room;
      if (took > (8 << 20)) break;
    }
    if (took) writes.push_back({now, took});
  }
  return Summarize(writes);
}

bool TooSlowHere() {
#if defined(OST_CONSOLE_BUILD) || defined(__arm__)
  return true;  // (under qemu-arm a reader's 10 ms pace is not kept)
#else
  return kThreadSanitizer || kAddressSanitizer;
#endif
}

bool Near(int64_t model, int64_t real, double part) { return std::llabs(model - real) <= (int64_t)(real * part); }

}  // namespace

// Readers of 100 to 400 KB a second, each on its own pair of sockets, all at once: with the
// system's buffer (steps of 129 KB), 16 KiB (24 KB), 1 MiB (391 KB after the fill, then 131
// KB, every third to fifth step 260 to 391 KB), 2 MiB (390 KB, then 262 to 525 KB) and 4
// MiB (778 KB, then 524 KB, later up to 655 KB). The first step after the fill, and the
// steady steps' median size and gap within a quarter of the system's; their count within a
// quarter, one at least.
TEST(TcpModel, StepsAndGapsMatchThisSystemsLoopback) {
  if (TooSlowHere()) GTEST_SKIP() << "a real-time pace under emulation or a sanitizer";
  const Pace paces[] = {{2000, 10, 0},         {12500, 100, 0},       {1000, 10, 16384},     {1000, 10, 1 << 20},
                        {1250, 10, 1 << 20},   {2000, 10, 1 << 20},   {4000, 10, 1 << 20},   {1700, 10, 2 << 20},
                        {2000, 10, 2 << 20},   {4000, 10, 2 << 20},   {4000, 10, 4 << 20},   {20000, 100, 1 << 20}};
  const int n = (int)(sizeof paces / sizeof paces[0]);
  Steps real[n];
  std::vector<std::thread> runs;
  for (int i = 0; i < n; i++) runs.emplace_back([&, i] { real[i] = Measure(paces[i]); });
  for (auto& t : runs) t.join();
  for (int i = 0; i < n; i++) {
    Steps m = Model(paces[i]);
    printf("reader %d B every %d ms, buffer %d: system first %lld B at %lld ms, %d steps of %lld B %lld ms apart; "
           "model %lld B at %lld ms, %d of %lld B %lld ms apart\n",
           paces[i].chunk, paces[i].everyMs, paces[i].rcvbuf, (long long)real[i].firstBytes, (long long)real[i].firstAtMs,
           real[i].count, (long long)real[i].medianBytes, (long long)real[i].medianGapMs, (long long)m.firstBytes,
           (long long)m.firstAtMs, m.count, (long long)m.medianBytes, (long long)m.medianGapMs);
    if (!real[i].measured) continue;  // (no sockets, or a buffer this system does not grant)
    SCOPED_TRACE("pace " + std::to_string(i) + "; system" + real[i].shown + "; model" + m.shown);
    if (paces[i].rcvbuf) {  // (the system's own buffer grows over its first steps)
      EXPECT_TRUE(Near(m.firstBytes, real[i].firstBytes, kTolerance));
    }
    EXPECT_TRUE(Near(m.medianBytes, real[i].medianBytes, kTolerance));
    EXPECT_TRUE(Near(m.medianGapMs, real[i].medianGapMs, kTolerance));
    EXPECT_LE(std::abs(m.count - real[i].count), std::max(1, (int)(real[i].count * kTolerance)));
  }
}

// Over a round trip the host's system takes what slow start lets out: 10 segments in the
// first round trip, about twice as much in each after, up to the peer's window; a reader
// that takes all gets it a round trip late at least.
TEST(TcpModel, SlowStartDoublesEachRoundTripUpToTheWindow) {
  LinkPlan plan;
  plan.rcvbuf = 4 << 20;
  plan.rttMs = 200;
  TcpLink link(plan, 1);
  std::vector<uint8_t> bytes(1 << 20, 'x');
  std::vector<int64_t> perTrip;
  int64_t tripTook = 0;
  for (int64_t now = 0; now < 1000; now++) {
    link.Advance(now);
    link.Read(1 << 30, now, nullptr);
    int64_t room = std::min<int64_t>(link.HostRoom(), (int64_t)bytes.size());
    if (room > 0) link.HostWrote(bytes.data(), (size_t)room, now);
    tripTook += room;
    if (now % plan.rttMs == plan.rttMs - 1) {
      perTrip.push_back(tripTook);
      tripTook = 0;
    }
  }
  ASSERT_EQ(perTrip.size(), 5u);
  EXPECT_EQ(perTrip[0], kInitialSegments * kSegmentBytes + kHostUnsentMark);
  for (size_t i = 1; i < perTrip.size(); i++) {
    EXPECT_GE(perTrip[i], perTrip[i - 1] * 3 / 2) << i;  // (the first trip's mark aside)
    EXPECT_LE(perTrip[i], perTrip[i - 1] * 5 / 2) << i;
  }
}

// After an idle time (it sent all it had) the host's system slow-starts again; held by the
// peer's shut window with bytes waiting, it goes on at half its window once the window
// opens (as Linux does: its idle check is made as the program queues more with nothing in
// flight), not from 10 segments.
TEST(TcpModel, SlowStartAgainAfterIdleNotAfterAShutWindow) {
  LinkPlan plan;
  plan.rcvbuf = 256 * 1024;
  plan.rttMs = 100;
  std::vector<uint8_t> bytes(1 << 20, 'x');
  const int64_t initial = kInitialSegments * kSegmentBytes;
  // (Runs [start, end): the reader takes all from readFrom on, the host writes up to
  // `until` bytes in all; what arrived at the reader in the first round trip that brought
  // anything from `from` on.)
  auto firstTrip = [&](TcpLink& link, int64_t start, int64_t end, int64_t readFrom, int64_t from, uint64_t until) {
    int64_t first = -1;
    uint64_t before = link.PeerRead() + (uint64_t)link.Readable(), got = 0;
    for (int64_t now = start; now < end; now++) {
      link.Advance(now);
      if (now >= readFrom) link.Read(1 << 30, now, nullptr);
      uint64_t arrived = link.PeerRead() + (uint64_t)link.Readable();
      if (now >= from && first < 0 && arrived > before) first = now;
      if (first < 0) before = arrived;
      else if (now < first + plan.rttMs) got = arrived - before;
      int64_t room = std::min<int64_t>({link.HostRoom(), (int64_t)bytes.size(), (int64_t)(until - link.HostTook())});
      if (room > 0) link.HostWrote(bytes.data(), (size_t)room, now);
    }
    return (int64_t)got;
  };
  // Idle: 1 MB sent and taken, then nothing to send for a second.
  TcpLink idle(plan, 1);
  firstTrip(idle, 0, 3000, 0, 3000, 1 << 20);
  EXPECT_TRUE(idle.Empty());
  EXPECT_EQ(idle.HostTook(), 1u << 20);
  EXPECT_EQ(firstTrip(idle, 3000, 4000, 3000, 3000, 2 << 20), initial);
  // Shut: its reader takes nothing for 3 s, its window shuts, bytes wait; then it takes all.
  TcpLink shut(plan, 1);
  firstTrip(shut, 0, 1000, 0, 1000, 1 << 20);
  EXPECT_GE(firstTrip(shut, 1000, 6000, 5000, 5000, 8 << 20), 3 * initial);
  EXPECT_FALSE(shut.ShutSpans().empty());
}

// A lone short write is acknowledged 40 ms after it arrived; a stall holds everything
// until it ends; a reader that never reads gets its buffer's worth and then nothing.
TEST(TcpModel, DelayedAcksStallsAndAFullBuffer) {
  LinkPlan plan;
  plan.rcvbuf = 16 * 1024;
  plan.rttMs = 100;
  plan.stalls = {{1000, 1500}};
  TcpLink link(plan, 1);
  std::vector<uint8_t> bytes(100, 'x');
  link.HostWrote(bytes.data(), bytes.size(), 0);
  link.Advance(49);
  EXPECT_EQ(link.Readable(), 0);
  link.Advance(50);
  EXPECT_EQ(link.Readable(), 100);
  // (Its acknowledgement leaves at 90 and arrives at 140.)
  link.Advance(90);
  EXPECT_EQ(link.InFlightUntil(90), 50 + kDelayedAckMs + plan.rttMs / 2);
  link.Read(100, 60, nullptr);
  // Sent in the stall: arrives half a round trip after it.
  link.HostWrote(bytes.data(), bytes.size(), 1100);
  link.Advance(1549);
  EXPECT_EQ(link.Readable(), 0);
  link.Advance(1550);
  EXPECT_EQ(link.Readable(), 100);
  // Never read: what it holds (twice its buffer) and no more.
  std::vector<uint8_t> lots(1 << 20, 'x');
  for (int64_t now = 2000; now < 4000; now++) {
    int64_t room = std::min<int64_t>(link.HostRoom(), (int64_t)lots.size());
    if (room > 0) link.HostWrote(lots.data(), (size_t)room, now);
    link.Advance(now);
  }
  EXPECT_EQ(link.Readable(), Holds(plan));
  EXPECT_LE(link.Unsent(), kHostUnsentMark);
  EXPECT_GT(link.Unsent(), 0);
}
