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

// A peer that registers a player and removes it again and again makes the host work for
// each (a player made and forgotten, an answer written): a churn of one's own players is
// charged as questions are, not read as fast as it comes. (Before, both were given back as
// delivered: 100,000 a second and more, as fast as it was fed.)
TEST(SessionCosts, AChurnOfRegistrationsAndRemovalsIsCharged) {
  NetSession* s = CreateNetSession();
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 1, true);
  const std::string join = RegisterPacket("churn", false);
  int64_t joins = 0, joinsAtHalf = 0;
  std::vector<uint8_t> took;
  for (int ms = 0; ms < 2000; ms++) {
    if (ms == 1000) joinsAtHalf = joins;
    // Up to 100 a ms, each removed as soon as it is answered; none while the host leaves
    // bytes unread.
    for (int k = 0; k < 100 && NetStreamUnread(f, 0) == 0; k++) {
      ASSERT_TRUE(Feed(f, 0, join));
      took.clear();
      DrainNetStream(f, 0, 1 << 20, &took);
      for (const Packet& p : TakePackets(took)) {
        if (p.type != kNetRegistered) continue;
        joins++;
        ASSERT_TRUE(Feed(f, 0, MakePacket(kNetRemove, 0, p.target)));
      }
    }
    AdvanceNetStream(f, 1);
  }
  int64_t perSecond = joins - joinsAtHalf;
  EXPECT_LE(perSecond, 50000) << "joins and leaves a second";
  EXPECT_GE(perSecond, 10000) << "a peer's own joins are not starved";
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}

// Four senders fill the host's own player's queue (its program takes nothing), each to its
// share; a fifth one's texts then push the newest of theirs out. Those were given back when
// they were queued: dropped now, they are thrown away and charged to their senders again.
TEST(SessionCosts, TextsDroppedFromTheHostsPlayersFullQueueAreChargedToTheirSenders) {
  NetSession* s = CreateNetSession();
  const int own = 5;
  NetStreamFeed* f = OpenNetStreamFeed(s, true, own + 1, true, own);
  std::vector<uint16_t> ids = RegisterEach(s, f, 5);
  ASSERT_EQ(ids.size(), 5u);
  NetPlayer* hosts = AddHostsPlayer(s, f, own, "host");
  ASSERT_TRUE(hosts);
  auto texts = [&](int c, int n) {
    std::string w;
    for (int i = 0; i < n; i++) w += MakePacket(kNetText, hosts->id, ids[(size_t)c], std::string(1000, 't'));
    return w;
  };
  auto readAll = [&] {  // (the host's pacing may leave them unread a while)
    for (int ms = 0; ms < 20000; ms++) {
      bool left = false;
      for (int c = 0; c < 5; c++) left |= NetStreamUnread(f, c) > 0;
      if (!left) return true;
      AdvanceNetStream(f, 1);
    }
    return false;
  };
  for (int c = 0; c < 4; c++) ASSERT_TRUE(Feed(f, c, texts(c, 300)));  // (over a quarter of 1 MiB each)
  ASSERT_TRUE(readAll());
  uint32_t discarded = s->discardedBytes, dropped = s->droppedTexts;
  ASSERT_TRUE(Feed(f, 4, texts(4, 100)));
  ASSERT_TRUE(readAll());
  uint32_t pushedOut = s->droppedTexts - dropped;
  EXPECT_GE(pushedOut, 90u) << "the fifth sender's texts pushed the others' out";
  EXPECT_GE((double)(uint32_t)(s->discardedBytes - discarded), pushedOut * 1000.0)
      << "texts pushed out of the full queue, counted thrown away";
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}

// A connection without a player floods headers of a type nobody handles, paced by its part
// of the budget; the host closes it (no player) and reads it on, then lets it go with
// packets whole in its reader that its part had not paid for yet. They were taken from its
// socket, so they are thrown away and counted as every packet read is: in all, every packet
// it sent counts as much as the first it sent. (It writes a reader's buffer of them only
// once the host has read all before, so none is left in its socket at the end.)
TEST(SessionCosts, ARemovedConnectionsUnreadPacketsAreCounted) {
  NetSession* s = CreateNetSession();
  s->firstPlayerWithinMs = 300;
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 1, true);
  const int kBatch = 8192 / kNetHeaderSize;  // (whole packets a reader's buffer holds)
  std::string batch;
  for (int i = 0; i < kBatch; i++) batch += MakePacket(77, 0, 1);
  ASSERT_TRUE(Feed(f, 0, batch));
  ASSERT_EQ(NetStreamUnread(f, 0), 0) << "(the first batch is read at once)";
  const uint32_t each = s->discardedBytes / (uint32_t)kBatch;  // what one counts for
  ASSERT_EQ(s->discardedBytes, each * (uint32_t)kBatch);
  int64_t packets = kBatch;
  int ms = 0;
  for (; ms < 10000 && NetStreamUnread(f, 0) >= 0; ms++) {
    if (NetStreamUnread(f, 0) == 0) {
      Feed(f, 0, batch);
      packets += kBatch;
    }
    AdvanceNetStream(f, 1);
  }
  ASSERT_EQ(NetStreamUnread(f, 0), -1) << "it was let go";
  AdvanceNetStream(f, 1);  // (the last pass's counts are published with the next)
  EXPECT_GT(ms, 2000) << "it was read on after its close";
  EXPECT_EQ((int64_t)s->discardedBytes, packets * each) << "packets sent, counted thrown away";
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}

// A peer that floods headers of a type nobody handles through the host's stop: its
// read-out reads it within a budget of the read-out's own, and counts what it throws away.
// (Before, the read-out read it as fast as it came, uncounted: 64 KiB a ms.)
TEST(SessionCosts, TheStopsReadOutIsCharged) {
  NetSession* s = CreateNetSession();
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 1, true);
  ASSERT_EQ(RegisterEach(s, f, 1).size(), 1u);
  std::string write;
  for (int i = 0; i < 4096; i++) write += MakePacket(77, 0, 1);
  int64_t fed = 0, readBefore = 0;
  uint32_t discarded = 0;
  StopNetStream(f);
  for (int ms = 0; ms < 10000 && NetStreamStopping(f) < 3; ms++) {
    if (NetStreamStopping(f) < 2) {
      readBefore = fed - NetStreamUnread(f, 0);
      discarded = s->discardedBytes;
    }
    while (NetStreamUnread(f, 0) < 1 << 20) {
      Feed(f, 0, write);
      fed += (int64_t)write.size();
    }
    AdvanceNetStream(f, 1);
  }
  ASSERT_EQ(NetStreamStopping(f), 3);
  int64_t read = fed - NetStreamLeftUnread(f, 0) - readBefore;  // (over the read-out's 2 s)
  uint32_t counted = s->discardedBytes - discarded;
  EXPECT_GT(read, 0);
  // Headers of 7 bytes read as a flood's are read: 40 MiB a second at 128 bytes each, 2.3 MB
  // a second; a quarter more, a burst and the edge's batch besides.
  EXPECT_LE(read, 2 * 2300000 * 5 / 4 + 4096 * 7 + 64 * 1024) << "bytes read in the read-out";
  EXPECT_GE((double)counted, read * 10.0) << "what it read, counted thrown away (each header as more than its 7 bytes)";
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}

namespace {

// The receive thread on a machine where its work costs what the case says, on a clock of
// its own (one pass a ms): its time on a CPU a ms, charged to the host's budget as the
// thread charges it (one look a ms).
struct ThreadModel {
  ChargeBudget budget;
  AcceptBudget accepts;
  int64_t cpuUs = 0;          // the thread's time on a CPU so far
  std::vector<int64_t> usAt;  // its time on a CPU at the end of each ms
  ThreadModel() { accepts.host = &budget; }
  // The ms's look at the thread's time, then its pass (`pass` adds what it cost to cpuUs).
  template <typename Pass>
  void Run(int ms, Pass pass) {
    for (int now = 1; now <= ms; now++) {
      ChargeThreadTime(budget, now, cpuUs);
      pass((int64_t)now);
      usAt.push_back(cpuUs);
    }
  }
  // The most the thread spent in any 250 ms (at each ms), from `fromMs` on, per cent of a core.
  double QuarterMaxPct(int fromMs) const {
    int64_t most = 0;
    for (size_t end = (size_t)fromMs + 250; end < usAt.size(); end++) most = std::max(most, usAt[end] - usAt[end - 250]);
    return most / 2500.0;
  }
  double MeanPct(int fromMs) const {
    return (usAt.back() - usAt[(size_t)fromMs]) / 10.0 / (double)(usAt.size() - 1 - (size_t)fromMs);
  }
};

// Eight askers, each asking the player count as fast as it is read: each question charged
// 649 bytes (its packet's 128, an answer's 512 and its 9), handled at `packetUs` of the
// thread's time; each pass also costs 2 us. Beside them a connection joins and goes again
// and again (an accept at most a pass), each at `joinUs`. Questions read and joins made.
struct Work {
  int64_t questions = 0, joins = 0;
};
Work Flood(ThreadModel& m, int ms, int packetUs, int joinUs, bool askers) {
  ChargeAccount askerAccounts[8];
  Work w;
  m.Run(ms, [&](int64_t now) {
    m.cpuUs += 2;
    for (int k = 0; askers && k < 8; k++) {
      ChargeAccount& a = askerAccounts[k];
      for (int read = 0; read < 16 && ChargeMayRead(a, m.budget, now, 8); read++) {
        Charge(a, m.budget, 649);
        ChargeSpent(a, now);
        ChargeWorked(m.budget);
        m.cpuUs += packetUs;
        w.questions++;
      }
    }
    if (joinUs > 0 && AcceptMay(m.accepts, now)) {
      Accepted(m.accepts);
      m.cpuUs += joinUs;
      w.joins++;
    }
  });
  return w;
}

}  // namespace

// However much each question or join costs the thread (a machine busy with other work: its
// caches shared, its core taken in turns, costs it twice or four times what a quiet one
// does), floods of them cost the busiest host thread 12% of a core at most in every quarter
// second, and they are still read and joined at a tenth of that at least. (Before, only
// bytes were counted: at 3 us a question the askers took 16% of a core in a quarter second,
// at 6 us 33%; joins at 150 us each 15%.)
TEST(SessionCosts, FloodsCostTheThreadATenthOfACoreHoweverMuchEachByteCostsIt) {
  struct Row {
    const char* name;
    int packetUs, joinUs;
    bool askers;
  } rows[] = {
      {"questions at 3 us each", 3, 0, true},
      {"questions at 6 us each", 6, 0, true},
      {"joins at 150 us each", 0, 150, false},
      {"questions at 6 us and joins at 300 us", 6, 300, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ThreadModel m;
    Work w = Flood(m, 3000, r.packetUs, r.joinUs, r.askers);
    EXPECT_LE(m.QuarterMaxPct(0), 12.0) << "the thread's most in a quarter second, per cent of a core";
    EXPECT_GE(m.MeanPct(1000), 1.2) << "the floods are still read";
    if (r.askers) {
      EXPECT_GE(w.questions, 3000) << "questions read";
    }
    if (r.joinUs) {
      EXPECT_GE(w.joins, 3) << "joins made";
    }
  }
}

// Work no spender asked for (texts delivered, the host's own link) is not charged to the
// budget: with the thread at half a core on it, a player asking a question now and then,
// and a newcomer, are read and joined at once, as on an idle host.
TEST(SessionCosts, WorkNoSpenderAskedForLeavesTheBudgetWhole) {
  ThreadModel m;
  ChargeAccount asker;
  int asked = 0, heldUp = 0, joined = 0, turnedAway = 0;
  m.Run(3000, [&](int64_t now) {
    m.cpuUs += 500;  // (texts delivered: half a core)
    if (now % 50 == 0) {  // a question every 50 ms, 20 us of the thread's
      asked++;
      if (!ChargeMayRead(asker, m.budget, now, 1)) {
        heldUp++;
        return;
      }
      Charge(asker, m.budget, 649);
      ChargeSpent(asker, now);
      ChargeWorked(m.budget);
      m.cpuUs += 20;
    }
    if (now % 100 == 25) {  // a newcomer every 100 ms, 100 us of the thread's
      if (!AcceptMay(m.accepts, now)) {
        turnedAway++;
        return;
      }
      Accepted(m.accepts);
      joined++;
      m.cpuUs += 100;
    }
  });
  EXPECT_EQ(asked, 60);
  EXPECT_EQ(heldUp, 0) << "questions held up by work they did not ask for";
  EXPECT_EQ(turnedAway, 0) << "newcomers held up by work they did not ask for";
  EXPECT_EQ(joined, 30);
}
