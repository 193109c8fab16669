// The simulation's placing of short texts (1 to 3 bytes of their sender's mark, no label):
// a receiver that lost some while it lagged (counted) and kept up since is judged on what
// the times allow, never on its sender's last texts looking lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "session_sim.h"

using namespace sessionsim;

namespace {

std::vector<int64_t> Times(int64_t first, int64_t every, int count) {
  std::vector<int64_t> v;
  for (int i = 0; i < count; i++) v.push_back(first + every * i);
  return v;
}

}  // namespace

// Each arrival goes to the latest text the host had read when it left, and before the next
// arrival's: what was lost falls as early as the times allow, and a text lost after all
// that came stays lost.
TEST(SimShortTexts, ArrivalsArePlacedOnTheLatestTextsTheirTimesAllow) {
  struct Case {
    const char* name;
    std::vector<int64_t> leftHostAt, readAt;
    std::vector<size_t> placed;  // empty: they cannot all be placed
  };
  std::vector<int64_t> tenTexts = Times(0, 10, 10);  // read at 0, 10, .. 90 ms
  const Case cases[] = {
      {"all came, each as it was read", Times(1, 10, 10), tenTexts, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"3 to 5 lost while it lagged, those after came", {1, 11, 21, 61, 71, 81, 91}, tenTexts, {0, 1, 2, 6, 7, 8, 9}},
      {"3 to 5 lost, the rest came late at once", {1, 11, 21, 200, 200, 200, 200}, tenTexts, {0, 1, 2, 6, 7, 8, 9}},
      {"the last lost: the times leave it out", Times(1, 10, 9), tenTexts, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"two early, one late: the texts between lost", {5, 15, 45}, Times(0, 10, 5), {0, 1, 4}},
      {"one left before any text was read", {5, 15}, Times(10, 10, 5), {}},
      {"more came than were sent", Times(1, 1, 4), Times(0, 1, 3), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceShortArrivals(c.leftHostAt, c.readAt), c.placed) << c.name;
}

// A reader that lagged while a flooder filled its queues, losing (counted) short texts of a
// sender that sends nothing else, then kept up: none of that sender's last texts is found
// lost (placed as they came, its last 30 texts looked lost).
TEST(SimShortTexts, AReaderThatLostShortTextsWhileItLaggedKeepsUpAfter) {
#if defined(__arm__)
  // (A queued text counts for less on a 32-bit build, so this flood never makes the reader
  // drop the short texts the case is about there; the placing itself is the same code.)
  GTEST_SKIP() << "the case's losses are tuned to a 64-bit build's queue costs";
#endif
  Scenario s;
  s.seed = 4250;
  s.peers = 6;
  s.durationMs = 30000;
  s.plans.resize(6);
  ReadsPaced(s.plans[0], 2500, 83);  // 30 KB a second, at random times
  s.plans[0].randomPace = true;
  PeerPlan& shorts = s.plans[1];  // only short texts to all, every 15 ms
  shorts.reads = Reads::kFast;
  shorts.sends = Sends::kGame;
  shorts.everyMs = 15;
  shorts.textBytes = 40;
  shorts.shortPercent = 100;
  shorts.to = s.durationMs;
  PeerPlan& flood = s.plans[2];  // 1.5 MB a second to the reader for 2 s, some texts short
  SendsTo(flood, Sends::kFloodOne, 0, 886, 1000, 3000);
  flood.rate = 1500000;
  flood.shortPercent = 43;
  for (int c = 3; c < 6; c++) {  // to all beside: 50 KB a second for 2 s, game texts all the while
    PeerPlan& all = s.plans[(size_t)c];
    all.reads = Reads::kFast;
    all.sends = c == 3 ? Sends::kFloodAll : Sends::kGame;
    all.rate = 50000;
    all.textBytes = c == 3 ? 532 : 150;
    all.everyMs = 40;
    all.from = 1000;
    all.to = 3000;
  }
  s.connections = s.peers;
  SessionSim sim(s);
  ExpectNoFailures(sim.Run());
  EXPECT_LE(sim.KeepsUpFrom(0), 25000) << "the reader is not judged to keep up: the case shows nothing";
  EXPECT_GT(sim.TextsLost(1, 0), 0) << "no short text was lost while it lagged: the case shows nothing";
}
