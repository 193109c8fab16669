#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/clocks.h"
#include "core/log_sink.h"
#include "core/threads.h"
#include "net/net_session.h"
#include "net/out_queues.h"
#include "net/socket_table.h"
#include "net_test_peer.h"
#include "stream_feed_peer.h"

using namespace netpeer;

static NetPlayer* MakePlayer(uint16_t id) {
  NetPlayer* p = new NetPlayer();
  p->id = id;
  p->slot = -1;
  NetPacketNode* msg = new NetPacketNode();
  AppendPacket(p->messages, msg);
  return p;
}

TEST(NetSession, CreatedIdleAndReleasedWithoutWaiting) {
  NetSession* s = CreateNetSession();
  ASSERT_EQ(s, g_NetSession);
  EXPECT_EQ(s->nextPlayerId, 101);
  EXPECT_EQ(s->listenSlot.load(), -1);
  EXPECT_EQ(s->serverSlot.load(), -1);
  EXPECT_EQ(s->stopRequest, 1);
  EXPECT_EQ(s->threadRunning, 0);
  EXPECT_NE(s->mutex, nullptr);
  ReleaseNetSession();
  EXPECT_EQ(g_NetSession, nullptr);
}

TEST(NetSession, ReleaseTellsTheHostEveryLocalPlayerLeaves) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  SocketStartup();
  NetSession* s = CreateNetSession();
  s->serverSlot = SocketAdopt(pair[0]);
  ASSERT_GE(s->serverSlot, 0);
  AppendPlayer(s->localPlayers, MakePlayer(0x1234));
  AppendPlayer(s->localPlayers, MakePlayer(0xFFFE));  // registration not sent: no packet
  AppendPlayer(s->remotePlayers, MakePlayer(7));
  ReleaseNetSession();

  uint8_t got[32];
  ssize_t n = read(pair[1], got, sizeof got);
  ASSERT_EQ(n, 7);
  const uint8_t want[7] = {4, 0, 0, 0, 0, 0x34, 0x12};
  EXPECT_EQ(0, memcmp(got, want, 7));
  EXPECT_EQ(SocketStartupCount(), 0);
  close(pair[1]);
}

namespace {

NetPacketNode* TextFrom(uint16_t sender, uint16_t target, uint16_t length = 0) {
  NetPacketNode* n = new NetPacketNode();
  NetWriteHeader(n->bytes, kNetText, length, target, sender);
  memset(n->bytes + kNetHeaderSize, 'x', length);
  n->bytes[kNetHeaderSize + length] = 0;
  return n;
}

// Texts per sender in a player's queue, which heldBy must match.
std::map<uint16_t, int> CountBySender(const NetPlayer* p) {
  std::map<uint16_t, int> counts;
  for (NetPacketNode* n = p->messages.head; n; n = n->next) counts[LoadLe16(n->bytes + 5)]++;
  for (auto& e : p->heldBy) EXPECT_EQ(e.second.count, counts.count(e.first) ? counts[e.first] : 0) << e.first;
  return counts;
}

std::vector<std::string> g_logged;
void KeepLine(const char* text) { g_logged.push_back(text); }

}  // namespace

// Four senders at their share fill the queue; a fifth one's texts each push out the newest
// text of a sender holding most, until all five hold as many (give or take one).
TEST(NetSession, AFullQueueMakesRoomFromTheSenderHoldingMost) {
  NetPlayer* p = new NetPlayer();
  p->id = 500;
  p->slot = -1;
  uint32_t dropped = 0;
  std::vector<NetFlood> floods;
  // Texts that cost 64 bytes each: a sender's share and the queue hold whole numbers of them.
  const uint16_t len = (uint16_t)(64 - NetMessageCost(0));
  ASSERT_EQ(NetMessageCost(len), 64u);
  const int share = (int)(kNetSenderShare / 64);
  const int full = 4 * share;
  ASSERT_EQ(64u * full, (size_t)kNetMaxQueuedBytes);
  for (uint16_t sender = 1; sender <= 4; sender++)
    for (int i = 0; i < share; i++) QueueMessage(p, TextFrom(sender, 500, len), &dropped, &floods);
  EXPECT_EQ(p->messages.count, full);
  EXPECT_EQ(dropped, 0u);
  EXPECT_TRUE(floods.empty());

  QueueMessage(p, TextFrom(1, 500, len), &dropped, &floods);  // at its share: its own text goes
  EXPECT_EQ(dropped, 1u);
  ASSERT_EQ(floods.size(), 1u);
  EXPECT_EQ(floods[0].sender, 1);
  EXPECT_EQ(floods[0].player, 500);

  QueueMessage(p, TextFrom(9, 500, len), &dropped, &floods);  // full: a sender at its share gives way
  EXPECT_EQ(p->messages.count, full);
  EXPECT_EQ(LoadLe16(p->messages.tail->bytes + 5), 9);
  std::map<uint16_t, int> counts = CountBySender(p);
  EXPECT_EQ(counts[9], 1);
  int gaveWay = 0;
  for (uint16_t sender = 1; sender <= 4; sender++) gaveWay += counts[sender] == share - 1;
  EXPECT_EQ(gaveWay, 1);

  const int more = full / 5 + 50;  // past its fair part
  for (int i = 0; i < more; i++) QueueMessage(p, TextFrom(9, 500, len), &dropped, &floods);
  counts = CountBySender(p);
  int least = full, most = 0, sum = 0;
  for (auto& e : counts) {
    least = std::min(least, e.second);
    most = std::max(most, e.second);
    sum += e.second;
  }
  EXPECT_EQ(sum, full);
  EXPECT_EQ(counts.size(), 5u);
  EXPECT_LE(most - least, 1) << "the newcomer did not get its fair part";
  EXPECT_EQ(dropped, 1u + 1u + (uint32_t)more);
  while (NetPacketNode* n = TakeMessage(p)) delete n;
  EXPECT_TRUE(p->heldBy.size() <= 4u);  // only records of logged floods stay a while
  CountBySender(p);
  DeletePlayer(p);
}

// A sender flooding the host's player while the game empties its queue every frame: one
// line, with its line end, for the whole flood; a new flood a second after is logged again.
TEST(NetSession, AFloodIsLoggedOncePerFloodWithItsLineEnd) {
  NetSession* s = CreateNetSession();
  NetPlayer* h = new NetPlayer();
  h->id = 500;
  h->slot = -1;
  AppendPlayer(s->localPlayers, h);
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 1, false);
  std::string reg = RegisterPacket("P", false);
  ASSERT_TRUE(Feed(f, 0, reg));
  ASSERT_NE(s->remotePlayers.head, nullptr);
  uint16_t id = s->remotePlayers.head->id;
  std::string flood;
  for (size_t i = 0; i < kNetSenderShare / NetMessageCost(1) + 10; i++) flood += MakePacket(3, 500, id, "f");
  g_logged.clear();
  SetLogWriter(KeepLine);
  auto frames = [&](int n) {
    for (int frame = 0; frame < n; frame++) {
      ASSERT_TRUE(Feed(f, 0, flood));
      MutexLock(&s->mutex);
      while (NetPacketNode* n = TakeMessage(h)) delete n;
      MutexUnlock(&s->mutex);
    }
  };
  frames(100);
  EXPECT_EQ(g_logged.size(), 1u);
  EXPECT_EQ(s->droppedTexts.load(), 100u * 10u);
  SleepMilliseconds(kNetFloodEndsAfterMs + 100);
  frames(3);
  SetLogWriter(nullptr);
  ASSERT_EQ(g_logged.size(), 2u);
  for (const std::string& line : g_logged) {
    EXPECT_NE(line.find("player " + std::to_string(id) + " holds its share of player 500's texts"), std::string::npos)
        << line;
    EXPECT_EQ(line.back(), '\n');
  }
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}

// A peer that asked for more answers than it reads is not read while they pass their
// share: the half of a packet it sent before is not timed meanwhile. Once it has drained
// and all it sent is read, a packet it leaves unfinished closes it.
TEST(NetSession, AStallIsTimedOnlyWhileTheHostReads) {
  NetSession* s = CreateNetSession();
  s->packetWithinMs = 300;
  s->userTimeoutMs = 300;  // (a connection with a player: its clock is the user time-out)
  s->slowPeerWithinMs = 2000;
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 1, true);
  std::string reg = RegisterPacket(std::string(127, 'n'), false);
  ASSERT_TRUE(Feed(f, 0, reg));
  ASSERT_NE(s->remotePlayers.head, nullptr);
  uint16_t id = s->remotePlayers.head->id;
  DrainNetStream(f, 0, 1 << 20);
  std::string ask;
  for (int i = 0; i < 300; i++) ask += MakePacket(103, 0, id, Word(id));  // 40 KiB of answers
  ask += MakePacket(3, 0xFFFF, id, "half").substr(0, 3);
  ASSERT_TRUE(Feed(f, 0, ask));
  EXPECT_GT(NetStreamUnsent(f, 0), kOutAnswerShare);
  EXPECT_LT(NetStreamUnsent(f, 0), 20 * 1024) << "read on past its answers' share";
  AdvanceNetStream(f, 400);
  EXPECT_GE(NetStreamUnsent(f, 0), 0) << "closed as stalled while the host did not read it";
  for (int i = 0; i < 20 && NetStreamUnsent(f, 0) > 0; i++) {  // it takes its answers; the rest is read
    DrainNetStream(f, 0, 1 << 20);
    AdvanceNetStream(f, 20);
  }
  EXPECT_EQ(NetStreamUnsent(f, 0), 0);
  AdvanceNetStream(f, 400);
  AdvanceNetStream(f, 2100);  // (closed by the host, it is read until its peer's end: 2 s at most)
  EXPECT_EQ(NetStreamUnsent(f, 0), -1) << "a packet left unfinished while read did not close it";
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}

// Fed connections of a host: R reads `pace` bytes every 50 ms; the host's program (the link
// to itself) sends R 64 texts of 1000 bytes, up to 16 a step as its room allows (what waits
// for R of them within kOutProgramRoom, as its sends reserve it); a third player T sends R
// one text every fourth step, 8 in all; `flooders` connections each send R 16 texts of 1000
// bytes a step for 32 steps. Every text of the host's program and of T reaches R, in order;
// R stays. A flood text arrives or is counted dropped. At 80 KB/s R is slower than the
// keep-up rate: each flooder is read at that rate at least, so eight fill its limit and
// their texts past it are dropped. At 1.6 MB/s it keeps up and loses nothing.
TEST(NetSession, EveryTextOfTheHostAndOfAFairSenderReachesAPacedReader) {
  for (int pace : {4000, 80000})
  for (int flooders : {0, 1, 2, 8}) {
    SCOPED_TRACE(std::to_string(pace) + " bytes a step, flooders: " + std::to_string(flooders));
    NetSession* s = CreateNetSession();
    const int kOwn = 1, kThird = 2, kFirstFlooder = 3;
    NetStreamFeed* f = OpenNetStreamFeed(s, true, kFirstFlooder + flooders, true, kOwn);
    std::vector<uint16_t> ids = RegisterEach(s, f, kFirstFlooder + flooders);
    ASSERT_EQ(ids.size(), (size_t)(kFirstFlooder + flooders));
    const uint16_t r = ids[0];
    auto text = [](char kind, int n) {
      std::string t = std::string(1, kind) + " " + std::to_string(n) + " ";
      return t + std::string(1000 - t.size(), kind);
    };
    std::vector<uint8_t> taken;
    int hostSent = 0, thirdSent = 0;
    uint32_t droppedBefore = s->droppedTexts;
    auto hostTaken = [&] {
      int n = 0;
      for (size_t at = 0; at + kNetHeaderSize <= taken.size(); at += kNetHeaderSize + LoadLe16(&taken[at] + 1))
        n += taken[at] == kNetText && taken[at + kNetHeaderSize] == 'h';
      return n;
    };
    const int room = (int)(kOutProgramRoom / OutEntryCost(1000));  // the program's texts that fit
    for (int step = 0; step < 2000 && (step < 32 || hostSent < 64 || NetStreamUnsent(f, 0) > 0); step++) {
      for (int k = 0; k < 16 && hostSent < 64 && hostSent - hostTaken() < room; k++)
        ASSERT_TRUE(Feed(f, kOwn, MakePacket(3, r, ids[kOwn], text('h', hostSent++))));
      if (step % 4 == 0 && thirdSent < 8) {
        ASSERT_TRUE(Feed(f, kThird, MakePacket(3, r, ids[kThird], text('t', thirdSent++))));
      }
      for (int c = kFirstFlooder; c < kFirstFlooder + flooders && step < 32; c++) {
        std::string burst;
        for (int k = 0; k < 16; k++) burst += MakePacket(3, r, ids[c], text('f', k));
        Feed(f, c, burst);
        DrainNetStream(f, c, 1 << 20);
      }
      ASSERT_TRUE(DrainNetStream(f, 0, pace, &taken)) << "R was dropped at step " << step;
      AdvanceNetStream(f, 50);
    }
    int host = 0, third = 0, flood = 0;
    bool inOrder = true;
    for (size_t at = 0; at + kNetHeaderSize <= taken.size();) {
      const uint8_t* b = taken.data() + at;
      size_t size = kNetHeaderSize + LoadLe16(b + 1);
      ASSERT_LE(at + size, taken.size()) << "a cut packet";
      std::string payload((const char*)b + kNetHeaderSize, size - kNetHeaderSize);
      if (b[0] == kNetText && payload[0] == 'h') inOrder &= payload == text('h', host++);
      if (b[0] == kNetText && payload[0] == 't') inOrder &= payload == text('t', third++);
      if (b[0] == kNetText && payload[0] == 'f') flood++;
      at += size;
    }
    EXPECT_EQ(host, 64) << "texts the host's program was told went were lost";
    EXPECT_EQ(third, thirdSent);
    EXPECT_TRUE(inOrder);
    EXPECT_NE(NetStreamUnsent(f, 0), -1) << "R was dropped";
    uint32_t dropped = s->droppedTexts - droppedBefore;
    EXPECT_EQ(flood + (int)dropped, flooders * 16 * 32);
    if (pace > 4000 && flooders <= 2) {
      EXPECT_EQ(dropped, 0u) << "R keeps up: its senders should wait";
    } else if (pace > 4000) {
      // (Eight send more than R takes, and R drains everything each step: each flooder's
      // first text of a step is never held, and past the limit the fattest flow pays.)
      EXPECT_LE(dropped, (uint32_t)flooders * 32) << "R keeps up: its senders should wait";
    } else if (flooders > 2) {
      EXPECT_GT(dropped, 0u) << "eight flooders were read slower than the keep-up rate each";
    }
    CloseNetStreamFeed(f);
    ReleaseNetSession();
  }
}

// The host's link to itself carries the answers to its program's requests: the copies of
// others' texts to all for its players go straight to their queues (as others' texts to
// them do), so floods of them never wait on the link, and the program's request is
// answered at once.
TEST(NetSession, TheHostsOwnLinkCarriesItsProgramsAnswersNotOthersFloods) {
  NetSession* s = CreateNetSession();
  const int kOwn = 0;
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 4, false, kOwn);
  std::vector<uint16_t> ids = RegisterEach(s, f, 4);
  ASSERT_EQ(ids.size(), 4u);
  for (int c = 1; c < 4; c++) {
    std::string burst;
    for (int k = 0; k < 40; k++) burst += MakePacket(3, 0xFFFF, ids[c], std::string(1000, 'b'));
    ASSERT_TRUE(Feed(f, c, burst));
  }
  ASSERT_EQ(NetStreamUnsent(f, kOwn), 0);
  ASSERT_TRUE(Feed(f, kOwn, MakePacket(101, 0, ids[kOwn])));
  std::vector<uint8_t> taken;
  DrainNetStream(f, kOwn, kNetHeaderSize + 2, &taken);
  ASSERT_EQ(taken.size(), (size_t)kNetHeaderSize + 2);
  EXPECT_EQ(taken[0], kNetCount) << "the answer waited behind others' texts";
  EXPECT_EQ(LoadLe16(taken.data() + kNetHeaderSize), 4);
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}

// Fed connections of a host: a client sends R's player texts, a text to all and the remove
// of its own player in one write, and its peer closes at once (with the close, or with a
// header that breaks the protocol after them). Every text reaches R, in order, before the
// host forgets the client's players.
TEST(NetSession, WhatAClientSentBeforeItClosedIsDelivered) {
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "a broken header after them" : "the peer closes after them");
    NetSession* s = CreateNetSession();
    NetStreamFeed* f = OpenNetStreamFeed(s, true, 2, false);
    std::vector<uint16_t> ids = RegisterEach(s, f, 2);
    ASSERT_EQ(ids.size(), 2u);
    const uint16_t r = ids[0], leaver = ids[1];
    std::string last;
    for (int i = 0; i < 20; i++) last += MakePacket(3, r, leaver, "last " + std::to_string(i));
    last += MakePacket(3, 0xFFFF, leaver, "bye all");
    last += MakePacket(4, 0, leaver);
    if (broken) last += std::string("\x03\xFF\xFF\x00\x00\x00\x00", 7);  // 65535 payload bytes
    bool open = Feed(f, 1, last);
    EXPECT_EQ(open, !broken);
    if (!broken) EndNetStream(f, 1);
    EXPECT_EQ(NetStreamUnsent(f, 1), -1) << "the client was not closed";
    EXPECT_EQ(s->remotePlayers.count, 1) << "the client's player was not forgotten";
    std::vector<uint8_t> taken;
    ASSERT_TRUE(DrainNetStream(f, 0, 1 << 20, &taken));
    std::vector<std::string> got;
    for (size_t at = 0; at + kNetHeaderSize <= taken.size(); at += kNetHeaderSize + LoadLe16(&taken[at] + 1)) {
      ASSERT_EQ(taken[at], kNetText);
      EXPECT_EQ(LoadLe16(&taken[at] + 3), r);
      EXPECT_EQ(LoadLe16(&taken[at] + 5), leaver);
      got.emplace_back((const char*)&taken[at + kNetHeaderSize], LoadLe16(&taken[at] + 1));
    }
    ASSERT_EQ(got.size(), 21u) << "last texts lost";
    for (int i = 0; i < 20; i++) EXPECT_EQ(got[i], "last " + std::to_string(i));
    EXPECT_EQ(got[20], "bye all");
    CloseNetStreamFeed(f);
    ReleaseNetSession();
  }
}

// The host's stop reads a connection out for 2 s at most: what its peer sent before that
// edge is read at the last look even where that look comes after the edge (unread bytes at
// the close would reset the connection). The texts read out count as dropped.
TEST(NetSession, TheStopsReadOutReadsWhatCameBeforeItsEdge) {
  struct Case {
    int sentAt, lookAfter;  // ms into the read-out; the next look that many ms later
  } cases[] = {{1000, 10}, {1995, 10}, {1999, 1}, {1990, 30}};
  for (const Case& k : cases) {
    SCOPED_TRACE("sent " + std::to_string(k.sentAt) + " ms in, looked at " + std::to_string(k.lookAfter) + " ms later");
    NetSession* s = CreateNetSession();
    NetStreamFeed* f = OpenNetStreamFeed(s, true, 2, false);
    std::vector<uint16_t> ids = RegisterEach(s, f, 2);
    ASSERT_EQ(ids.size(), 2u);
    StopNetStream(f);
    AdvanceNetStream(f, 0);
    ASSERT_EQ(NetStreamStopping(f), 2);
    uint32_t dropped = s->droppedTexts;
    AdvanceNetStream(f, k.sentAt);
    ASSERT_EQ(NetStreamStopping(f), 2);
    std::string last;
    for (int i = 0; i < 3; i++) last += MakePacket(3, ids[0], ids[1], "last " + std::to_string(i));
    ASSERT_TRUE(Feed(f, 1, last));
    AdvanceNetStream(f, k.lookAfter);
    if (NetStreamStopping(f) == 2) AdvanceNetStream(f, 2000);  // (its peer never ends it)
    ASSERT_EQ(NetStreamStopping(f), 3);
    EXPECT_EQ(NetStreamLeftUnread(f, 1), 0);
    EXPECT_EQ(s->droppedTexts - dropped, 3u);
    CloseNetStreamFeed(f);
    ReleaseNetSession();
  }
}

// Fed connections of a host: C sends R 200 texts in one write but takes nothing of what
// waits for it, so the host drops it as too slow while many of its texts still wait unread
// (R takes 2 KB every 10 ms, 200 KB a second: it keeps up, so C waits for it). What C sent
// is read on and reaches R, in order, before C's player goes.
TEST(NetSession, WhatAClientTheHostDropsHadSentIsDelivered) {
  NetSession* s = CreateNetSession();
  s->slowPeerWithinMs = 200;
  NetStreamFeed* f = OpenNetStreamFeed(s, true, 2, true);
  std::vector<uint16_t> ids = RegisterEach(s, f, 2);
  ASSERT_EQ(ids.size(), 2u);
  const uint16_t r = ids[0], c = ids[1];
  ASSERT_TRUE(Feed(f, 0, MakePacket(3, c, r, "a text C never takes")));
  std::string words;
  for (int i = 0; i < 200; i++) words += MakePacket(3, r, c, "text " + std::to_string(i) + std::string(500, '.'));
  ASSERT_TRUE(Feed(f, 1, words));
  std::vector<uint8_t> taken;
  int steps = 0;
  // (C, dropped, is read on until its peer's end; this one never closes: 2 s at most.)
  for (; steps < 400 && (s->remotePlayers.count > 1 || NetStreamUnsent(f, 0) > 0); steps++) {
    DrainNetStream(f, 0, 2000, &taken);
    AdvanceNetStream(f, 10);
  }
  EXPECT_EQ(NetStreamUnsent(f, 1), -1) << "C was not dropped";
  std::vector<Packet> got;
  for (const Packet& p : TakePackets(taken))
    if (p.sender == c) got.push_back(p);
  ASSERT_EQ(got.size(), 200u) << "texts C sent before it was dropped were lost";
  for (int i = 0; i < 200; i++) EXPECT_EQ(got[i].payload.substr(0, 9), ("text " + std::to_string(i) + "...").substr(0, 9));
  CloseNetStreamFeed(f);
  ReleaseNetSession();
}

// The host's program's texts at a receiver are bounded by its room in what keeping them
// costs, whatever their length: its link (played here without the sends' reservation)
// sends R, which takes nothing, far more than the room; what waits for R stays within the
// room and the few KiB taken for the socket, and the texts past it are counted dropped.
TEST(NetSession, TheProgramsRoomBoundsWhatItsTextsHoldAtAnyLength) {
  for (int length : {0, 1024}) {
    SCOPED_TRACE(length);
    NetSession* s = CreateNetSession();
    const int kOwn = 1;
    NetStreamFeed* f = OpenNetStreamFeed(s, true, 2, false, kOwn);
    std::vector<uint16_t> ids = RegisterEach(s, f, 2);
    ASSERT_EQ(ids.size(), 2u);
    const int fit = (int)(kOutProgramRoom / OutEntryCost((uint16_t)length));
    uint32_t droppedBefore = s->droppedTexts;
    std::string texts;
    for (int i = 0; i < 4 * fit; i++) texts += MakePacket(3, ids[0], ids[kOwn], std::string((size_t)length, 't'));
    ASSERT_TRUE(Feed(f, kOwn, texts));
    EXPECT_LE(NetStreamUnsent(f, 0), kOutProgramRoom + (int)OutEntryCost((uint16_t)length));
    EXPECT_EQ(s->droppedTexts - droppedBefore, (uint32_t)(3 * fit));
    CloseNetStreamFeed(f);
    ReleaseNetSession();
  }
}
