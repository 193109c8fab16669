// The receive thread's promises, checked on seeded scenarios of peers through the stream
// feed (session_sim.h): readers at random paces, windows that open late, deaf readers,
// links that stall, flooders of every kind, mixed senders, connections that close, leave
// or are pushed out, the host's program. Each scenario is checked against the README's
// promises; a failure prints its seed and the command that replays it with a trace.
//
// OST_SIM_SCENARIOS=N runs N scenarios (seeds 1..N); OST_SIM_SEED=s runs scenario s alone
// and traces it.
#include <gtest/gtest.h>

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
const int kScenariosPerRun = 300;

struct Found {
  std::vector<uint64_t> seeds;
  std::string first;  // the first failure's details
};

}  // namespace

TEST(SessionSim, SeededScenariosKeepTheReadmesPromises) {
  const char* one = getenv("OST_SIM_SEED");
  uint64_t first = 1, count = (uint64_t)ScenarioCount(kScenariosPerRun);
  if (one) {
    first = strtoull(one, nullptr, 10);
    count = 1;
  }
  Found found[kInvariants];
  size_t texts = 0;
  auto started = std::chrono::steady_clock::now();
  for (uint64_t seed = first; seed < first + count; seed++) {
    Scenario sc = MakeScenario(seed);
    SessionSim sim(sc, one != nullptr);
    std::vector<SimFailure> failures = sim.Run();
    texts += sim.TextsSent();
    bool seen[kInvariants] = {};
    for (const SimFailure& f : failures) {
      if (one) printf("invariant %s: %s\n", InvariantName(f.invariant), f.detail.c_str());
      if (seen[f.invariant]) continue;
      seen[f.invariant] = true;
      found[f.invariant].seeds.push_back(seed);
      if (found[f.invariant].first.empty())
        found[f.invariant].first = "seed " + std::to_string(seed) + ": " + f.detail;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printf("%llu scenarios from seed %llu, %zu texts sent, %.1f s\n", (unsigned long long)count,
         (unsigned long long)first, texts, seconds);
  for (int i = 0; i < kInvariants; i++) {
    const Found& f = found[i];
    std::string seeds;
    for (size_t k = 0; k < f.seeds.size() && k < 20; k++) seeds += (k ? " " : "") + std::to_string(f.seeds[k]);
    EXPECT_TRUE(f.seeds.empty()) << "invariant " << InvariantName(i) << ": fails in " << f.seeds.size()
                                 << " scenarios (seeds " << seeds << (f.seeds.size() > 20 ? " ..." : "")
                                 << "); the first: " << f.first << "\nReplay with a trace: OST_SIM_SEED="
                                 << (f.seeds.empty() ? 0 : f.seeds[0])
                                 << " test_net --gtest_filter=SessionSim.SeededScenariosKeepTheReadmesPromises";
  }
}

// The scenarios cover every kind of peer the simulation knows, and a seed makes the same
// scenario every time.
TEST(SessionSim, ScenariosCoverEveryKindOfPeerAndRepeat) {
  bool reads[kReadsKinds] = {}, sends[kSendsKinds] = {}, ends[kEndsKinds] = {};
  for (uint64_t seed = 1; seed <= (uint64_t)kScenariosPerRun; seed++) {  // (making them costs nothing)
    Scenario sc = MakeScenario(seed);
    for (const PeerPlan& p : sc.plans) {
      reads[(int)p.reads] = sends[(int)p.sends] = ends[(int)p.ends] = true;
    }
  }
  for (int i = 0; i < kReadsKinds; i++) EXPECT_TRUE(reads[i]) << ReadsName((Reads)i);
  for (int i = 0; i < kSendsKinds; i++) EXPECT_TRUE(sends[i]) << SendsName((Sends)i);
  for (int i = 0; i < kEndsKinds; i++) EXPECT_TRUE(ends[i]) << EndsName((Ends)i);
  EXPECT_EQ(Describe(MakeScenario(77)), Describe(MakeScenario(77)));
}
