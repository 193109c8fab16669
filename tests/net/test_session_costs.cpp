// What floods cost the host: every byte it reads is charged to its sender, and given back
// only where it is delivered, queued or answered, against one budget for the host,
// whatever the flood (texts to a reader that lags, to an id nobody has, from a connection
// without a player or for a player not its own, to the host's own player whose program
// takes none, packets of a type nobody handles, removes of others' players, questions
// asked without end) and however many flood. Played through the stream feed on its own clock: each flooder's
// peer writes while its socket would take more (what the host leaves unread), so what the
// host reads of it in a second is what a flood costs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/pacing.h"
#include "net/charges.h"
#include "net/net_session.h"
#include "stream_feed_peer.h"

using namespace netpeer;

namespace {

// What a flooder's socket holds before its peer blocks (a loopback's buffers).
const int kSocketBytes = 1 << 20;
// The flood runs this long; the host's reading is measured over its second half (by then
// a reader that never reads lags: it paced its flooders at the keep-up rate until then).
const int kFloodMs = 4000;

enum class Flood {
  kToALaggingReader,
  kToNobody,
  kWithoutAPlayer,
  kNotItsOwnId,
  kToTheHostsPlayer,
  kOfAnUnknownType,
  kRemovesOfOthers,
  kQuestions,
};

struct Case {
  const char* name;
  Flood flood;
  int flooders;
};

// Connection 0 is a reader that never reads (it lags); the flooders are 1..n, registered
// but for kWithoutAPlayer. Bytes the host read of the flooders in the second second, and
// what it counts thrown away then.
struct Cost {
  int64_t read, discarded, answers;  // (answers: to kQuestions, a second)
};

Cost RunFlood(const Case& c) {
  NetSession* s = CreateNetSession();
  s->firstPlayerWithinMs = 60000;  // (a connection without a player is not closed meanwhile)
  const int n = c.flooders, own = n + 1;  // (the host's link to itself last)
  NetStreamFeed* f = OpenNetStreamFeed(s, true, n + 2, true, own);
  std::vector<uint16_t> ids = RegisterEach(s, f, c.flood == Flood::kWithoutAPlayer ? 1 : 1 + n);
  const uint16_t reader = ids[0];
  NetPlayer* hosts = AddHostsPlayer(s, f, own, "host");  // (its program takes nothing)
  EXPECT_TRUE(hosts);
  // Each flooder's write: 64 packets, each speaking for its player (or for none, or for one
  // not its own).
  std::vector<std::string> writes((size_t)n + 1);
  for (int k = 1; k <= n; k++) {
    uint16_t target = c.flood == Flood::kToNobody ? 9999 : c.flood == Flood::kToTheHostsPlayer && hosts ? hosts->id : reader;
    uint16_t sender = c.flood == Flood::kWithoutAPlayer ? 777 : c.flood == Flood::kNotItsOwnId ? reader : ids[(size_t)k];
    for (int t = 0; t < 64; t++) {
      if (c.flood == Flood::kOfAnUnknownType) writes[(size_t)k] += MakePacket(77, 0, sender, std::string(1000, 'u'));
      else if (c.flood == Flood::kRemovesOfOthers) writes[(size_t)k] += MakePacket(kNetRemove, reader, sender, std::string(1000, 'r'));
      else if (c.flood == Flood::kQuestions) writes[(size_t)k] += MakePacket(kNetCount, 0, sender);
      else writes[(size_t)k] += MakePacket(kNetText, target, sender, std::string(1000, 'f'));
    }
  }
  std::vector<int64_t> fed((size_t)n + 1, 0);
  auto readOf = [&](int k) { return fed[(size_t)k] - NetStreamUnread(f, k); };
  int64_t readAtHalf = 0, answers = 0, answersAtHalf = 0;
  uint32_t discardedAtHalf = 0;
  std::vector<uint8_t> took;
  for (int ms = 0; ms <= kFloodMs; ms++) {
    if (ms == kFloodMs / 2) {
      for (int k = 1; k <= n; k++) readAtHalf += readOf(k);
      discardedAtHalf = s->discardedBytes;
      answersAtHalf = answers;
    }
    for (int k = 1; k <= n; k++) {
      if (c.flood == Flood::kQuestions) {  // (it reads its answers as fast as they come)
        took.clear();
        DrainNetStream(f, k, 1 << 24, &took);
        answers += (int64_t)took.size() / (kNetHeaderSize + 2);
      }
      if (NetStreamUnread(f, k) > kSocketBytes) continue;
      EXPECT_TRUE(Feed(f, k, writes[(size_t)k])) << "flooder " << k << " was closed";
      fed[(size_t)k] += (int64_t)writes[(size_t)k].size();
    }
    AdvanceNetStream(f, 1);
  }
  // (Over the second half, in a second's measure.)
  Cost cost{0, (int64_t)(uint32_t)(s->discardedBytes - discardedAtHalf) * 2000 / kFloodMs, 0};
  for (int k = 1; k <= n; k++) cost.read += readOf(k);
  cost.read = (cost.read - readAtHalf) * 2000 / kFloodMs;
  cost.answers = (answers - answersAtHalf) * 2000 / kFloodMs;
  CloseNetStreamFeed(f);
  ReleaseNetSession();
  return cost;
}

}  // namespace

// Each flood is read only as fast as the host's budget for reading to throw away: within a
// quarter over it in a second, whatever the kind and however many flood (a burst at once
// besides). Before, only texts dropped at a reader that lags were charged: a flood to
// nobody or without a player was read as fast as it came, and many flooders together
// read several times the budget.
TEST(SessionCosts, EveryFloodIsReadWithinTheHostsBudget) {
  const Case cases[] = {
      {"one flooder of a reader that lags", Flood::kToALaggingReader, 1},
      {"texts to an id nobody has", Flood::kToNobody, 1},
      {"texts from a connection without a player", Flood::kWithoutAPlayer, 1},
      {"texts for a player not its own", Flood::kNotItsOwnId, 1},
      {"100 flooders of a reader that lags", Flood::kToALaggingReader, 100},
      {"texts to the host's own player, whose program takes none", Flood::kToTheHostsPlayer, 1},
      {"packets of a type nobody handles", Flood::kOfAnUnknownType, 1},
      {"removes of others' players", Flood::kRemovesOfOthers, 1},
  };
  const double budget = kChargeBytesPerSecond * 1.25 + kChargeBurstBytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cost cost = RunFlood(c);
    EXPECT_LE((double)cost.read, budget) << "read in a second";
    EXPECT_LE((double)cost.discarded, budget) << "counted thrown away in a second";
    EXPECT_GE((double)cost.read, kChargeBytesPerSecond * 0.5) << "the budget is there to be used";
    EXPECT_GE((double)cost.discarded, cost.read * 0.9) << "what was read and thrown away was not counted";
  }
}

// Questions asked without end (count players, answered as fast as the asker reads them)
// are work done for the asker: each costs what reading kAnswerCostBytes and its answer's
// bytes to throw away costs, against the same budget, one asker or eight.
TEST(SessionCosts, QuestionsAskedWithoutEndArePacedAsFloodsAre) {
  for (int askers : {1, 8}) {
    SCOPED_TRACE(askers);
    Cost cost = RunFlood({"questions", Flood::kQuestions, askers});
    const double each = kAnswerCostBytes + 2.0 * kNetHeaderSize + 2;  // (the question, its answer)
    EXPECT_LE((double)cost.answers, (kChargeBytesPerSecond * 1.25 + kChargeBurstBytes) / each) << "answers in a second";
    EXPECT_GE((double)cost.answers, kChargeBytesPerSecond * 0.5 / each) << "the budget is there to be used";
  }
}

// A flooder paced by the budget that closes, and is read out: while it waits for its part,
// the thread waits on its clock (no pass runs again at once for it), and the budget holds
// through its read-out.
TEST(SessionCosts, AClosedFlooderWaitingForItsBudgetCostsNoBusyLoop) {
  NetSession* s = CreateNetSession();
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 2, true);
  std::vector<uint16_t> ids = RegisterEach(s, f, 2);
  ASSERT_EQ(ids.size(), 2u);
  std::string write;
  for (int k = 0; k < 64; k++) write += MakePacket(kNetText, 9999, ids[1], std::string(1000, 'f'));
  for (int ms = 0; ms < 200; ms++) {  // paced by now
    while (NetStreamUnread(f, 1) < 8 * kSocketBytes) Feed(f, 1, write);  // (8 MiB: a long read-out)
    AdvanceNetStream(f, 1);
  }
  EndNetStream(f, 1);
  int atOnce = 0, passes = 0;
  for (int ms = 0; ms < 3000 && NetStreamUnread(f, 1) > 0; ms++, passes++) atOnce += AdvanceNetStream(f, 1);
  EXPECT_GT(passes, 100) << "(it was read out at once: nothing paced it)";
  // (A pass that read its part may run again at once; one that waits for it may not.)
  EXPECT_LE(atOnce, passes / 2) << "passes that would run again at once while it waited for its part";
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}
