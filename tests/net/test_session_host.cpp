// A host session in this process against peers written with plain sockets.
#include <gtest/gtest.h>

#include "net/net_builtins.h"
#include "net/net_session.h"
#include "net/socket_table.h"
#include "host_fixture.h"
#include "net_test_peer.h"

using namespace netpeer;

namespace {

class SessionHostTest : public HostedSessionTest {
 protected:
  // Asks the host over a raw connection, as sender; the answer or a packet of type 0.
  Packet Ask(int fd, uint8_t type, uint16_t sender, const std::string& payload = "", int ms = 3000) {
    Packet p;
    if (!SendAll(fd, MakePacket(type, 0, sender, payload)) || !ReadPacket(fd, &p, ms)) p.type = 0;
    return p;
  }

  // Waits for a message of a host player (bounded).
  std::string TakeWithin(uint16_t id, int ms = 3000) {
    std::string got;
    WaitFor([&] { return !(got = NetSessionTakeMessage(id).c_str()).empty(); }, ms);
    return got;
  }
};

}  // namespace

TEST_F(SessionHostTest, IdsStartAt101AndAgainAfterStop) {
  EXPECT_EQ(NetSessionAddPlayer(RtString("A")), 101);
  EXPECT_EQ(NetSessionAddPlayer(RtString("B")), 102);
  int fd = Join();
  EXPECT_EQ(RegisterRaw(fd, "C"), 103);
  close(fd);
  EXPECT_EQ(NetSessionStop(), 0);
  EXPECT_EQ(NetSessionIsRunning(), 0);
  EXPECT_EQ(s->listenSlot.load(), -1);
  EXPECT_EQ(s->serverSlot.load(), -1);
  ASSERT_EQ(s->Host(port), 1);
  EXPECT_EQ(NetSessionAddPlayer(RtString("D")), 101);
  EXPECT_EQ(NetSessionIsRunning(), 1);
}

TEST_F(SessionHostTest, QueriesCountAndFindRealPlayersOnly) {
  int fd = Join();
  uint16_t a = RegisterRaw(fd, "A"), q = RegisterRaw(fd, "query", true), b = RegisterRaw(fd, "B");
  uint16_t blank = RegisterRaw(fd, "");
  ASSERT_TRUE(a && q && b && blank);

  struct Case {
    uint8_t type;
    std::string payload;
    uint16_t want;
  } words[] = {
      {101, "", 3},          // "e": A, B and the blank one; not the query player
      {102, Word(0), a},     // "f"
      {102, Word(1), b},
      {102, Word(2), blank},
      {102, Word(3), 0},
      {104, "", 1},          // "h"
  };
  for (const Case& c : words) {
    Packet p = Ask(fd, c.type, q, c.payload);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.target, q);
    EXPECT_EQ(p.sender, 0);
    EXPECT_EQ(PayloadWord(p), c.want) << (int)c.type << " " << PayloadWord(Packet{0, 0, 0, 0, c.payload});
  }
  EXPECT_EQ(Ask(fd, 103, q, Word(b)).payload, "B");
  EXPECT_EQ(Ask(fd, 103, q, Word(blank)).payload, "NO_DATA");
  EXPECT_EQ(Ask(fd, 103, q, Word(999)).payload, "NO_DATA");

  // The host's own side asks through its link to itself (its query player is not counted).
  EXPECT_EQ(NetSessionPlayerCount(), 3);
  EXPECT_EQ(NetSessionPlayerId(1), b);
  EXPECT_STREQ(NetSessionPlayerName(a).c_str(), "A");
  EXPECT_STREQ(NetSessionPlayerName(4242).c_str(), "NO_DATA");
  close(fd);
}

TEST_F(SessionHostTest, ABroadcastReachesEveryRealPlayerButTheSenderEachCopyAddressed) {
  uint16_t h = (uint16_t)NetSessionAddPlayer(RtString("H"));
  int r1 = Join(), r2 = Join();
  uint16_t a = RegisterRaw(r1, "A"), a2 = RegisterRaw(r1, "A2");
  uint16_t c = RegisterRaw(r2, "C"), q = RegisterRaw(r2, "q", true);
  ASSERT_TRUE(h && a && a2 && c && q);

  ASSERT_TRUE(SendAll(r1, MakePacket(3, 0xFFFF, a, "hi all")));
  Packet p;
  ASSERT_TRUE(ReadPacket(r1, &p));
  EXPECT_EQ(p.type, 3);
  EXPECT_EQ(p.target, a2);
  EXPECT_EQ(p.sender, a);
  EXPECT_EQ(p.payload, "hi all");
  ASSERT_TRUE(ReadPacket(r2, &p));
  EXPECT_EQ(p.target, c);
  EXPECT_EQ(TakeWithin(h), "hi all");
  EXPECT_EQ(NetLastSenderId(), a);
  EXPECT_TRUE(Silent(r1, 150));  // no copy for the sender
  EXPECT_TRUE(Silent(r2, 50));   // none for the query player

  // One to one: a raw client to the host's player and back, and the built-in's target 0.
  ASSERT_TRUE(SendAll(r2, MakePacket(3, h, c, "to host")));
  EXPECT_EQ(TakeWithin(h), "to host");
  EXPECT_EQ(NetLastSenderId(), c);
  EXPECT_EQ(NetSessionSendText(h, c, RtString("to C")), 1);
  ASSERT_TRUE(ReadPacket(r2, &p));
  EXPECT_EQ(p.target, c);
  EXPECT_EQ(p.sender, h);
  EXPECT_EQ(p.payload, "to C");
  EXPECT_EQ(NetSessionSendText(h, 0, RtString("everyone")), 1);
  ASSERT_TRUE(ReadPacket(r1, &p));
  ASSERT_TRUE(ReadPacket(r1, &p));
  ASSERT_TRUE(ReadPacket(r2, &p));
  EXPECT_EQ(p.payload, "everyone");
  EXPECT_TRUE(Silent(r1, 100));
  EXPECT_EQ(NetSessionTakeMessage(h).length, 0u);  // not back to its sender
  EXPECT_EQ(NetSessionTakeMessage(7777).length, 0u);
  close(r1);
  close(r2);
}

TEST_F(SessionHostTest, AClientThatLeavesTakesItsPlayersAlong) {
  int r1 = Join(), r2 = Join();
  ASSERT_TRUE(RegisterRaw(r1, "A") && RegisterRaw(r1, "B"));
  uint16_t c = RegisterRaw(r2, "C");
  ASSERT_EQ(PayloadWord(Ask(r2, 101, c)), 3);
  close(r1);
  EXPECT_TRUE(WaitFor([&] { return PayloadWord(Ask(r2, 101, c)) == 1; }));
  // A remove request takes the player off as well.
  ASSERT_TRUE(SendAll(r2, MakePacket(4, 0, c)));
  uint16_t d = RegisterRaw(r2, "D");
  EXPECT_EQ(PayloadWord(Ask(r2, 101, d)), 1);
  close(r2);
}

// Peers that break the protocol or try to speak for others: the host stays up, keeps
// serving well-behaved clients and keeps its lists and queues bounded.
TEST_F(SessionHostTest, HostilePeersNeitherCrashNorWedgeNorImpersonate) {
  uint16_t h = (uint16_t)NetSessionAddPlayer(RtString("H"));
  ASSERT_NE(h, 0);
  int fds = OpenFdCount();

  // A header announcing 65535 payload bytes drops the connection.
  int bad = Join();
  ASSERT_TRUE(SendAll(bad, MakePacket(3, h, 0, "", 65535)));
  EXPECT_TRUE(ClosedByPeer(bad));
  close(bad);

  // A 3-byte header, then silence: only that connection waits.
  int stalled = Join();
  ASSERT_TRUE(SendAll(stalled, std::string("\x03\x05\x00", 3)));

  // A short registration is not answered; the connection can still register properly.
  int r1 = Join();
  ASSERT_TRUE(SendAll(r1, MakePacket(1, 0, 0, std::string(10, 'x'))));
  EXPECT_TRUE(Silent(r1, 100));
  uint16_t a = RegisterRaw(r1, "A");
  ASSERT_NE(a, 0);

  // Forged senders: texts, removals and requests in another connection's name are dropped.
  int r2 = Join();
  uint16_t c = RegisterRaw(r2, "C");
  ASSERT_TRUE(SendAll(r2, MakePacket(3, h, a, "forged")));
  ASSERT_TRUE(SendAll(r2, MakePacket(3, h, 0, "from nobody")));
  ASSERT_TRUE(SendAll(r2, MakePacket(4, 0, a)));
  ASSERT_TRUE(SendAll(r2, MakePacket(101, 0, a)));
  ASSERT_TRUE(SendAll(r2, MakePacket(2, 0, 0)));       // answers only come from the host
  ASSERT_TRUE(SendAll(r2, MakePacket(102, 0, c, "x")));  // "f" without its index word
  ASSERT_TRUE(SendAll(r2, MakePacket(77, 0, c)));
  EXPECT_EQ(PayloadWord(Ask(r2, 101, c)), 3);  // H, A, C: A was not removed
  EXPECT_TRUE(Silent(r1, 100));                  // no answer steered to A's connection
  EXPECT_EQ(NetSessionTakeMessage(h).length, 0u);

  // The largest payload goes through whole.
  std::string big(1024, 'L');
  ASSERT_TRUE(SendAll(r2, MakePacket(3, a, c, big)));
  Packet p;
  ASSERT_TRUE(ReadPacket(r1, &p));
  EXPECT_EQ(p.payload, big);

  // 129 more connections: the host keeps 128 clients (its own link is one). Newcomers take
  // the places of the longest-idle connections without a player (the stalled one first),
  // never those of connections with players.
  std::vector<int> crowd;
  for (int i = 0; i < 129; i++) {
    crowd.push_back(Join());
    if (i % 8 == 7) usleep(20 * 1000);
  }
  auto closedNow = [](int fd) {
    char c;
    return WaitReadable(fd, 0) && recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  };
  auto countClosed = [&] {
    int n = closedNow(stalled);
    for (int fd : crowd) n += closedNow(fd);
    return n;
  };
  const int kEvicted = 129 - (128 - 4);  // clients already there: self link, stalled, r1, r2
  EXPECT_TRUE(WaitFor([&] { return countClosed() >= kEvicted; }));
  EXPECT_TRUE(closedNow(stalled));
  for (int fd : crowd) close(fd);

  // A flood of 100,000 texts to the host's player: one sender holds at most its share.
  int64_t t0 = NowMs();
  std::string burst;
  for (int i = 0; i < 1000; i++) burst += MakePacket(3, h, a, "flood text");
  for (int i = 0; i < 100 && SendAll(r1, burst); i++) {
  }
  // Answered once the flood before it is through. The host reads a flood on a tenth of a
  // core at most (its thread's time is charged), so where that thread runs slowly the flood
  // takes long: seconds under the sanitizers, tens of seconds under the console's emulation.
#if defined(__arm__)
  const int kFloodThroughMs = 90000;
#else
  const int kFloodThroughMs = 20000;
#endif
  ASSERT_EQ(PayloadWord(Ask(r1, 101, a, "", kFloodThroughMs)), 3);
  int64_t floodMs = NowMs() - t0;
  MutexLock(&s->mutex);
  int queued = s->localPlayers.head->messages.count;
  MutexUnlock(&s->mutex);
  EXPECT_EQ(queued, (int)(kNetSenderShare / NetMessageCost(10)));
  printf("flood: 100000 texts handled in %lld ms, host queue %d\n", (long long)floodMs, queued);

  // A well-behaved client still registers and exchanges texts with the host's player.
  int good = Join();
  uint16_t g = RegisterRaw(good, "G");
  ASSERT_NE(g, 0);
  while (NetSessionTakeMessage(h).length) {
  }
  ASSERT_TRUE(SendAll(good, MakePacket(3, h, g, "hello host")));
  EXPECT_EQ(TakeWithin(h), "hello host");
  EXPECT_EQ(NetSessionSendText(h, g, RtString("hello G")), 1);
  ASSERT_TRUE(ReadPacket(good, &p));
  EXPECT_EQ(p.payload, "hello G");

  close(good);
  close(stalled);
  close(r1);
  close(r2);
  EXPECT_TRUE(WaitFor([&] { return OpenFdCount() == fds; }));  // the host let go of every connection
}

TEST_F(SessionHostTest, OneConnectionRegistersAtMostSixteenPlayers) {
  int fd = Join();
  for (int i = 0; i < 16; i++) ASSERT_EQ(RegisterRaw(fd, "P" + std::to_string(i)), 101 + i);
  ASSERT_TRUE(SendAll(fd, RegisterPacket("one too many", false)));
  EXPECT_TRUE(Silent(fd, 200));
  int other = Join();
  EXPECT_EQ(RegisterRaw(other, "elsewhere"), 117);  // other connections still can
  close(fd);
  close(other);
}

namespace {

// The receive thread's passes in `ms` (an idle thread makes one every idleSleepMs: 10 ms).
uint32_t PassesIn(NetSession* s, int ms) {
  uint32_t before = s->passes.load();
  usleep((useconds_t)ms * 1000);
  return s->passes.load() - before;
}

// Undoes the socket layer's seams at the end of a case.
struct SystemAsIs {
  ~SystemAsIs() {
    SetUnsentLimitRefused(false);
    SetUnsentCountRefused(false);
    SetAcceptFailure(0);
    SetSocketWaitFailure(false);
  }
};

}  // namespace

// A reader that never reads while the host's program fills its queues: where the system
// cannot wake the thread when less is unsent (older systems: no TCP_NOTSENT_LOWAT, or not
// even a count of what is unsent), the reader's socket is looked at on the pass's clock,
// not asked for room (which it always has) in a loop.
TEST_F(SessionHostTest, AReaderAtItsMarkCostsNoBusyLoopOnOlderSystems) {
  SystemAsIs restore;
  struct System {
    const char* name;
    bool countRefused;
  } systems[] = {{"unsent counted, no wake-up at the mark", false}, {"nothing unsent counted", true}};
  uint16_t h = s->RegisterPlayer("H");
  ASSERT_NE(h, 0);
  for (const System& sys : systems) {
    SCOPED_TRACE(sys.name);
    SetUnsentLimitRefused(true);
    SetUnsentCountRefused(sys.countRefused);
    int fd = Join();
    uint16_t r = RegisterRaw(fd, "R");
    ASSERT_NE(r, 0);
    // (A send that finds no room fails once the program's budget of waiting is spent: it is
    // tried again a little later, as a game's next frame would, for 3 s at most.)
    int sent = 0;
    for (int64_t until = NowMs() + 3000; sent < 400 && NowMs() < until;) {
      if (s->SendText(h, r, std::string(1000, 'x').c_str())) sent++;
      else if (sent > 100) break;  // (full)
      else usleep(2000);
    }
    EXPECT_GT(sent, 100) << "the host wrote the reader's socket full";
    uint32_t passes = PassesIn(s, 1000);
    printf("%s: %u passes in a second\n", sys.name, passes);
    EXPECT_LT(passes, 400u);
    close(fd);
  }
}

// accept() out of descriptors: the listening socket is let be for a while instead of
// failing every pass, and the newcomer is taken once accepting works again.
TEST_F(SessionHostTest, TheDescriptorLimitCostsNoBusyLoop) {
  SystemAsIs restore;
  SetAcceptFailure(EMFILE);
  int fd = Join();  // (waits in the listening queue)
  uint32_t passes = PassesIn(s, 1000);
  printf("accept failing: %u passes in a second\n", passes);
  EXPECT_LT(passes, 400u);
  SetAcceptFailure(0);
  EXPECT_NE(RegisterRaw(fd, "late"), 0) << "the newcomer was not taken once accepting worked";
  close(fd);
}

// A failed look at the sockets waits as an idle pass does.
TEST_F(SessionHostTest, AFailingPollCostsNoBusyLoop) {
  SystemAsIs restore;
  int fd = Join();
  ASSERT_NE(RegisterRaw(fd, "A"), 0);
  SetSocketWaitFailure(true);
  uint32_t passes = PassesIn(s, 1000);
  SetSocketWaitFailure(false);
  printf("poll failing: %u passes in a second\n", passes);
  EXPECT_LT(passes, 400u);
  EXPECT_EQ(Ask(fd, kNetCount, RegisterRaw(fd, "B")).type, kNetCount) << "the session went on";
  close(fd);
}
