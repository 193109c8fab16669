// The receive thread's promises, checked on seeded scenarios of peers through the stream
// feed (session_sim.h): readers at paces from 1 KB to 2 MB a second behind their own
// system's TCP (tcp_model.h: buffers of 4 KiB to 4 MiB, round trips to 600 ms, jitter,
// spikes, stalls), pauses, deaf readers, the host's own player, flooders of every kind,
// every packet type, connections that close, half-close, leave or are pushed out, the
// host's program. A failure prints its seed and the command that replays it with a trace.
//
// OST_SIM_SCENARIOS=N runs N scenarios, seeds OST_SIM_BASE+1 .. OST_SIM_BASE+N (base 0
// unless given: a long run with a new base draws new scenarios); OST_SIM_SEED=s runs
// scenario s alone and traces it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "session_sim.h"

using namespace sessionsim;

namespace {

// Scenarios in a plain build's run (ScenarioCount scales it for the sanitizers and the
// console's emulated build).
const int kScenariosPerRun = 1000;

struct Found {
  std::vector<uint64_t> seeds;
  std::string first;  // the first failure's details
};

std::string ThisProgram() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, (size_t)n) : std::string("test_net");
}

}  // namespace

TEST(SessionSim, SeededScenariosKeepTheReadmesPromises) {
  const char* one = getenv("OST_SIM_SEED");
  const char* base = getenv("OST_SIM_BASE");
  uint64_t first = (base ? strtoull(base, nullptr, 10) : 0) + 1, count = (uint64_t)ScenarioCount(kScenariosPerRun);
  if (one) {
    first = strtoull(one, nullptr, 10);
    count = 1;
  }
  Found found[kInvariants];
  size_t texts = 0;
  int keepers = 0, readSenders = 0;
  auto started = std::chrono::steady_clock::now();
  for (uint64_t seed = first; seed < first + count; seed++) {
    Scenario sc = MakeScenario(seed);
    SessionSim sim(sc, one != nullptr);
    std::vector<SimFailure> failures = sim.Run();
    texts += sim.TextsSent();
    keepers += sim.KeepersSeen();
    readSenders += sim.ReadSendersSeen();
    bool seen[kInvariants] = {};
    for (const SimFailure& f : failures) {
      if (one) printf("invariant %s: %s\n", InvariantName(f.invariant), f.detail.c_str());
      if (seen[f.invariant]) continue;
      seen[f.invariant] = true;
      found[f.invariant].seeds.push_back(seed);
      if (found[f.invariant].first.empty()) found[f.invariant].first = "seed " + std::to_string(seed) + ": " + f.detail;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printf("%llu scenarios, seeds %llu to %llu, %zu texts sent, %d receivers kept up, %d senders' reading looked at, %.1f s\n",
         (unsigned long long)count, (unsigned long long)first, (unsigned long long)(first + count - 1), texts, keepers,
         readSenders, seconds);
  for (int i = 0; i < kInvariants; i++) {
    const Found& f = found[i];
    std::string seeds;
    for (size_t k = 0; k < f.seeds.size() && k < 20; k++) seeds += (k ? " " : "") + std::to_string(f.seeds[k]);
    if (ReportedOnly(i)) {
      if (!f.seeds.empty())
        printf("reported only: invariant %s: fails in %zu scenarios (seeds %s%s); the first: %s\n", InvariantName(i),
               f.seeds.size(), seeds.c_str(), f.seeds.size() > 20 ? " ..." : "", f.first.c_str());
      continue;
    }
    EXPECT_TRUE(f.seeds.empty()) << "invariant " << InvariantName(i) << ": fails in " << f.seeds.size()
                                 << " scenarios (seeds " << seeds << (f.seeds.size() > 20 ? " ..." : "")
                                 << "); the first: " << f.first << "\nReplay with a trace: OST_SIM_SEED="
                                 << (f.seeds.empty() ? 0 : f.seeds[0]) << " " << ThisProgram()
                                 << " --gtest_filter=SessionSim.SeededScenariosKeepTheReadmesPromises";
  }
}

// The scenarios cover every kind of peer, link and end the simulation knows, and a seed
// makes the same scenario every time.
TEST(SessionSim, ScenariosCoverEveryKindOfPeerAndRepeat) {
  bool reads[kReadsKinds] = {}, sends[kSendsKinds] = {}, ends[kEndsKinds] = {};
  enum { kFar, kJitter, kSpikes, kStall, kStalls, kSmallBuffer, kLargeBuffer, kRandomPace, kSlowPace, kFastPace,
         kPauses, kPacketStall, kOwnPlayer, kFullHost, kCrowd, kStop, kBurstAgain, kFeatures };
  const char* names[kFeatures] = {"round trip", "jitter",      "spikes", "a stall",     "stalls",
                                  "4-8 KiB buffer", "2-4 MiB buffer", "random pace", "under 4 KB/s", "over 1 MB/s",
                                  "pauses", "stop inside a packet", "own player", "full host", "crowd",
                                  "the host stops", "a burst again after an idle spell"};
  bool features[kFeatures] = {};
  for (uint64_t seed = 1; seed <= (uint64_t)kScenariosPerRun; seed++) {  // (making them costs nothing)
    Scenario sc = MakeScenario(seed);
    features[kOwnPlayer] |= sc.ownPlayer;
    features[kFullHost] |= sc.newcomerAt >= 0;
    features[kCrowd] |= sc.peers > 12;
    features[kStop] |= sc.stopAt >= 0;
    for (const PeerPlan& p : sc.plans) {
      reads[(int)p.reads] = sends[(int)p.sends] = ends[(int)p.ends] = true;
      features[kFar] |= p.link.rttMs > 300;
      features[kJitter] |= p.link.jitterMs > 0;
      features[kSpikes] |= p.link.spikePercent > 0;
      features[kStall] |= p.link.stalls.size() == 1;
      features[kStalls] |= p.link.stalls.size() > 1;
      features[kSmallBuffer] |= p.link.rcvbuf <= 8192;
      features[kLargeBuffer] |= p.link.rcvbuf >= (2 << 20);
      features[kRandomPace] |= p.reads == Reads::kPaced && p.randomPace;
      features[kSlowPace] |= p.reads == Reads::kPaced && PaceBytesPerSecond(p) < 4000;
      features[kFastPace] |= p.reads == Reads::kPaced && PaceBytesPerSecond(p) > 1000000;
      features[kPauses] |= !p.pauses.empty();
      features[kPacketStall] |= p.packetStallAt >= 0;
      features[kBurstAgain] |= p.againAt >= p.from + 3000;
    }
  }
  for (int i = 0; i < kReadsKinds; i++) EXPECT_TRUE(reads[i]) << ReadsName((Reads)i);
  for (int i = 0; i < kSendsKinds; i++) EXPECT_TRUE(sends[i]) << SendsName((Sends)i);
  for (int i = 0; i < kEndsKinds; i++) EXPECT_TRUE(ends[i]) << EndsName((Ends)i);
  for (int i = 0; i < kFeatures; i++) EXPECT_TRUE(features[i]) << names[i];
  EXPECT_EQ(Describe(MakeScenario(77)), Describe(MakeScenario(77)));
}

// Scenarios made by hand for what seeded ones reach rarely: a connection pushed out with
// hundreds of KiB unread whose receiver keeps up (its last words are read out at once), a
// reader that pauses while texts wait for it, then keeps up and is burst (it paces again
// once nothing waits for it), the host's stop while a peer floods (it is read until it
// sees the host's end and closes; the program's last texts reach the near reader), and
// floods of requests and a churn of players (each answered stays charged: the budget holds
// them together).
TEST(SessionSim, HandMadeScenariosKeepTheReadmesPromises) {
  struct Case {
    const char* name;
    Scenario s;
    int64_t owedBy;  // receiver 0 keeps up from this time at the latest
  };
  std::vector<Case> cases;
  // A reader of 150 KB a second behind a small buffer, and one with only a request player
  // that bursts `count` texts of 500 B to it and is pushed out at 1100 ms.
  auto pushedOut = [](uint64_t seed, int64_t durationMs, int count) {
    Scenario s;
    s.seed = seed;
    s.peers = 3;
    s.durationMs = durationMs;
    s.newcomerAt = 1100;
    s.plans.resize(3);
    ReadsPaced(s.plans[0], 15000, 100);
    s.plans[0].link.rcvbuf = 8192;
    s.plans[1].reads = Reads::kFast;
    PeerPlan& v = s.plans[2];
    SendsTo(v, Sends::kBurst, 0, 500, 100, s.durationMs);
    v.count = count;
    v.query = true;
    v.ends = Ends::kPushedOut;
    v.endAt = s.newcomerAt;
    s.connections = kSimPlaces;
    return s;
  };
  cases.push_back({"pushed out with 400 KiB unread", pushedOut(4242, 4000, 800), 0});
  {
    Scenario s = pushedOut(4247, 8000, 4000);  // 2 MB, and another's 400 KiB from 2.5 s on, across its tail (2.85 s)
    SendsTo(s.plans[1], Sends::kBurst, 0, 500, 2500, s.durationMs);
    s.plans[1].count = 800;
    cases.push_back({"another's burst beside a pushed-out one's tail", s, 0});
  }
  {
    Scenario s;
    s.seed = 4243;
    s.peers = 3;
    s.durationMs = 10000;
    s.plans.resize(3);
    ReadsPaced(s.plans[0], 4000, 20);  // 200 KB a second, a 4 KiB buffer, a pause of 4 s
    s.plans[0].link.rcvbuf = 4096;
    s.plans[0].pauses.push_back({1000, 5000});
    s.plans[1].reads = Reads::kFast;  // game texts all the while
    s.plans[1].sends = Sends::kGame;
    s.plans[1].everyMs = 20;
    s.plans[1].textBytes = 400;
    s.plans[1].to = s.durationMs;
    PeerPlan& b = s.plans[2];  // 600 KiB to it once it reads again
    SendsTo(b, Sends::kBurst, 0, 500, 6000, s.durationMs);
    b.count = 1200;
    s.connections = s.peers;
    cases.push_back({"a pause, then a burst", s, 6000});
  }
  {
    Scenario s;
    s.seed = 4244;
    s.peers = 4;
    s.stopAt = 1500;
    s.durationMs = s.stopAt + kSimStopWritesOnMs;
    s.ownLink = 3;
    s.ownPlayer = true;
    s.plans.resize(4);
    s.plans[0].reads = Reads::kFast;  // near, gets a flood and the program's texts
    PeerPlan& f = s.plans[1];  // floods it as fast as its socket takes, through the stop
    SendsTo(f, Sends::kFloodOne, 0, 1000, 0, s.durationMs);
    f.rate = 4000000;
    PeerPlan& g = s.plans[2];  // a far reader that sends game texts
    ReadsPaced(g, 20000, 100);
    g.link.rttMs = 300;
    g.sends = Sends::kGame;
    g.everyMs = 20;
    g.textBytes = 200;
    g.to = s.durationMs;
    PeerPlan& own = s.plans[3];
    own.reads = Reads::kOwnQueue;
    own.takeEveryMs = 5;
    own.sends = Sends::kProgram;
    own.everyMs = 16;
    own.count = 10;
    own.textBytes = 500;
    s.connections = s.peers;
    cases.push_back({"the host stops while a peer floods", s, INT64_MAX});
  }
  {
    Scenario s;
    s.seed = 4245;
    s.peers = 27;
    s.durationMs = 2000;
    s.plans.resize((size_t)s.peers);
    s.plans[0].reads = Reads::kFast;  // game texts beside
    s.plans[0].sends = Sends::kGame;
    s.plans[0].everyMs = 20;
    s.plans[0].to = s.durationMs;
    s.plans[1].reads = Reads::kFast;
    PeerPlan& churn = s.plans[26];  // a request player in and one out every 2 ms
    churn.reads = Reads::kFast;
    churn.sends = Sends::kChurn;
    churn.everyMs = 2;
    churn.from = 100;
    churn.to = 1500;
    for (int c = 2; c < 26; c++) {  // each asks as fast as its socket takes, reads its answers
      PeerPlan& q = s.plans[(size_t)c];
      q.reads = Reads::kFast;
      q.sends = Sends::kRequests;
      q.from = 200;
      q.to = 1200;
      q.socketBytes = 16 * 1024;
    }
    s.connections = s.peers;
    cases.push_back({"24 floods of requests and a churn of players", s, 0});
  }
  for (const Case& c : cases) {
    SessionSim sim(c.s);
    ExpectNoFailures(sim.Run(), c.name);
    EXPECT_LE(sim.KeepsUpFrom(0), c.owedBy) << c.name;
  }
}

// A reader of 185 KB a second whose window shut on a burst: while the host sees it take
// nothing no longer than its look and its credit carry at 1.25 K (0.8 s: its system holds
// 128 KiB, no credit), it keeps up and loses nothing, a stall of its link within that spell
// too; where a stall holds its window's opening back so that it takes nothing for nearly a
// second, the host cannot tell it from a deaf reader, and it is not held to keeping up until
// it caught up after.
TEST(SessionSim, AReaderThatTakesNothingPastItsLookAndCreditIsNotHeldToKeepUp) {
  struct Case {
    const char* name;
    int64_t stallFrom, stallTo;
    int64_t owedFrom, owedBy;  // receiver 0 keeps up from within these
  };
  const Case cases[] = {
      {"a stall while its window is shut, over before it opens", 100, 500, 0, 0},
      {"a stall that holds its window's opening back to 1 s", 360, 1000, 1000, 6000},
  };
  for (const Case& c : cases) {
    Scenario s;
    s.seed = 4246;
    s.peers = 2;
    s.durationMs = 6000;
    s.plans.resize(2);
    PeerPlan& r = s.plans[0];
    ReadsPaced(r, 3700, 20);  // 185 KB a second
    r.link.rcvbuf = 64 * 1024;
    r.link.rttMs = 2;
    r.link.stalls.push_back({c.stallFrom, c.stallTo});
    PeerPlan& b = s.plans[1];  // 400 KB to it at once
    SendsTo(b, Sends::kBurst, 0, 500, 30, s.durationMs);
    b.count = 800;
    s.connections = s.peers;
    SessionSim sim(s);
    ExpectNoFailures(sim.Run(), c.name);
    EXPECT_GE(sim.KeepsUpFrom(0), c.owedFrom) << c.name;
    EXPECT_LE(sim.KeepsUpFrom(0), c.owedBy) << c.name;
  }
}
