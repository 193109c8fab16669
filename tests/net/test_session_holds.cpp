// The host reads a sender whose texts at a receiver pass its fair share of the pace room no
// faster than that receiver takes, but never slower than the keep-up rate (TCP pushes
// back on it alone). These cases play a host's fed connections on the feed's own clock,
// read as the receive thread's pass reads them, and show that a receiver that does not
// keep up paces nobody for long, whichever way it fails to, and that one that does loses
// nothing. Last, texts to the host's own player keep their order and are paced by its
// program's taking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/threads.h"
#include "net/net_session.h"
#include "net_test_peer.h"
#include "stream_feed_peer.h"

using namespace netpeer;

namespace {

const int kTake = 1 << 24;  // a reader that takes all that waits

// A text of `size` payload bytes that tells its kind and number: "<kind> <n> ", padded.
std::string Text(char kind, int n, size_t size) {
  std::string t = std::string(1, kind) + " " + std::to_string(n) + " ";
  return t.size() < size ? t + std::string(size - t.size(), kind) : t;
}
bool IsText(const Packet& p, char kind) { return p.type == kNetText && !p.payload.empty() && p.payload[0] == kind; }
int NumberOf(const Packet& p) { return atoi(p.payload.c_str() + 2); }

struct Arrival {
  Packet packet;
  int64_t at;  // feed time it was whole at its reader
};

// The peer of a fed client: takes up to `bytes` of what waits for it every `everyMs` of
// feed time (0: whenever it is asked), the first time at `firstMs`; keeps what it got.
struct PacedReader {
  int connection, bytes, everyMs;
  int64_t due;
  std::vector<uint8_t> cut;  // a packet not yet whole
  std::vector<Arrival> got;
  PacedReader(int c, int b, int every, int64_t first = 0) : connection(c), bytes(b), everyMs(every), due(first) {}
  void Tick(NetStreamFeed* f, int64_t now) {
    if (now < due) return;
    due = everyMs > 0 ? due + everyMs : now;
    DrainNetStream(f, connection, bytes, &cut);
    for (Packet& p : TakePackets(cut)) got.push_back({p, now});
  }
  int Count(char kind) const {
    std::set<int> seen;
    for (const Arrival& a : got)
      if (IsText(a.packet, kind)) seen.insert(NumberOf(a.packet));
    return (int)seen.size();
  }
};

// How the texts of one kind, numbered from 0 and fed at fedAt[n], reached a reader: how many
// arrived (of those numbered `from` on), and the longest any of them waited (one still
// missing has waited until `now`), with its number.
struct Delays {
  int arrived = 0;
  int64_t longest = 0;
  int worst = -1;
};
Delays DelaysOf(const PacedReader& r, char kind, const std::vector<int64_t>& fedAt, int64_t now, int from = 0) {
  std::vector<int64_t> at(fedAt.size(), -1);
  for (const Arrival& a : r.got) {
    int n = IsText(a.packet, kind) ? NumberOf(a.packet) : -1;
    if (n >= 0 && n < (int)at.size() && at[n] < 0) at[n] = a.at;
  }
  Delays d;
  for (int n = from; n < (int)fedAt.size(); n++) {
    d.arrived += at[n] >= 0;
    int64_t waited = (at[n] >= 0 ? at[n] : now) - fedAt[n];
    if (waited > d.longest) {
      d.longest = waited;
      d.worst = n;
    }
  }
  return d;
}

}  // namespace

// A host's fed connections, metered, each with a registered player; the feed's clock moves
// only with Step.
class NetSessionHolds : public ::testing::Test {
 protected:
  NetSession* s = nullptr;
  NetStreamFeed* f = nullptr;
  int64_t now = 0;  // feed time since the feed opened
  std::vector<uint16_t> ids;

  void TearDown() override {
    if (f) CloseNetStreamFeed(f);
    if (s) ReleaseNetSession();
  }
  void Open(int connections, int ownLink = -1) {
    s = CreateNetSession();
    f = OpenNetStreamFeed(s, true, connections, true, ownLink);
    ids = RegisterEach(s, f, connections);
    ASSERT_EQ(ids.size(), (size_t)connections);
  }
  void Step(int ms) {
    AdvanceNetStream(f, ms);
    now += ms;
  }
  // One write of a mixed sender (connection `from`): `count` private texts of 1000 bytes to
  // connection `to` (kind `kind`, numbered on from *sent), then a text to all of `length`
  // bytes numbered by fedAt, which notes when it was fed.
  std::string MixedWrite(int from, int to, char kind, int count, int* sent, int length, std::vector<int64_t>& fedAt) {
    std::string write;
    for (int k = 0; k < count; k++) write += MakePacket(kNetText, ids[to], ids[from], Text(kind, (*sent)++, 1000));
    write += MakePacket(kNetText, kNetAllPlayers, ids[from], Text('b', (int)fedAt.size(), length));
    fedAt.push_back(now);
    return write;
  }
};

// B bursts 3,000 texts to all; P1 and P2 each take 4,200 bytes every 60 ms, 30 ms apart, so
// one of them frees a little room every 30 ms; F takes everything. Neither keeps up (70
// KB/s each): B is read at K until both lag, within 2 s, and F has nearly all the burst
// within 5 s.
TEST_F(NetSessionHolds, ThePairTakingTurnsDoesNotPaceABroadcaster) {
  const int kB = 0, kF = 3;
  ASSERT_NO_FATAL_FAILURE(Open(4));
  std::string burst;
  for (int i = 0; i < 3000; i++) burst += MakePacket(kNetText, kNetAllPlayers, ids[kB], Text('b', i, 1000));
  ASSERT_TRUE(Feed(f, kB, burst));
  PacedReader p1(1, 4200, 60, 0), p2(2, 4200, 60, 30), fast(kF, kTake, 0);
  while (now < 10000) {
    p1.Tick(f, now);
    p2.Tick(f, now);
    fast.Tick(f, now);
    Step(5);
  }
  int64_t last = 0;
  int within5s = 0;
  for (const Arrival& a : fast.got) {
    last = a.at > last ? a.at : last;
    within5s += IsText(a.packet, 'b') && a.at <= 5000;
  }
  printf("the pair taking turns: F got %d of 3000 broadcasts, the last at %lld ms\n", fast.Count('b'), (long long)last);
  EXPECT_GE(within5s, 2900) << "B was read at the pace of the two slow readers";
  EXPECT_NE(NetStreamUnsent(f, kB), -1);
  EXPECT_NE(NetStreamUnsent(f, kF), -1);
}

// Beside the readers above, one that keeps up: R takes a megabyte a second, in small takes
// or in large ones, while B bursts it 2,000 texts. R never lags: B is paced by it, and the
// burst arrives whole and in order, nothing dropped.
TEST_F(NetSessionHolds, AReaderTakingAMegabyteASecondGetsABurstWhole) {
  struct Pace {
    int bytes, everyMs;
  };
  for (Pace pace : {Pace{5000, 5}, Pace{50000, 50}}) {
    SCOPED_TRACE(pace.everyMs);
    const int kB = 0, kR = 1, kTexts = 2000;
    ASSERT_NO_FATAL_FAILURE(Open(2));
    uint32_t droppedBefore = s->droppedTexts;
    std::string burst;
    for (int i = 0; i < kTexts; i++) burst += MakePacket(kNetText, ids[kR], ids[kB], Text('r', i, 1000));
    ASSERT_TRUE(Feed(f, kB, burst));
    PacedReader r(kR, pace.bytes, pace.everyMs);
    while (now < 4000) {
      r.Tick(f, now);
      Step(5);
    }
    int inOrder = 0;
    for (const Arrival& a : r.got) inOrder += IsText(a.packet, 'r') && NumberOf(a.packet) == inOrder;
    EXPECT_EQ(inOrder, kTexts) << "the burst to a reader that keeps up was cut";
    EXPECT_EQ(s->droppedTexts - droppedBefore, 0u);
    CloseNetStreamFeed(f);
    f = nullptr;
    ReleaseNetSession();
    s = nullptr;
    now = 0;
  }
}

// Three senders each burst 600 texts of 1000 bytes to R at once; R takes 13,000 bytes every
// 100 ms, a little over the promise (120 KiB a second). Together they are read at R's pace,
// no faster than K while their shares are full: R gets every text, in order per sender, and
// nothing is dropped.
TEST_F(NetSessionHolds, ThreeSendersBurstingToAReaderAtThePromiseLoseNothing) {
  const int kR = 3, kTexts = 600;
  ASSERT_NO_FATAL_FAILURE(Open(4));
  uint32_t droppedBefore = s->droppedTexts;
  for (int k = 0; k < 3; k++) {
    std::string burst;
    for (int i = 0; i < kTexts; i++) burst += MakePacket(kNetText, ids[kR], ids[k], Text((char)('a' + k), i, 1000));
    ASSERT_TRUE(Feed(f, k, burst));
  }
  PacedReader r(kR, 13000, 100);
  while (now < 20000 && r.got.size() < 3 * kTexts) {
    r.Tick(f, now);
    Step(5);
  }
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    int next = 0;
    for (const Arrival& a : r.got)
      if (IsText(a.packet, (char)('a' + k))) next += NumberOf(a.packet) == next;
    EXPECT_EQ(next, kTexts) << "a sender's burst was cut or out of order";
  }
  EXPECT_EQ(s->droppedTexts - droppedBefore, 0u);
}

// S bursts R 3,000 texts of 1000 bytes, and then texts F one; R takes 9,300 bytes every 100 ms
// (a twentieth under K), F everything. S is read at K while R paces it, but R falls behind
// the promise by 30 KB a second and lags within 4 s: then S is read on, and F has its text
// within 4.5 s of the burst.
TEST_F(NetSessionHolds, AReaderJustUnderKHoldsItsSenderFourSecondsAtMost) {
  const int kS = 0, kR = 1, kF = 2;
  ASSERT_NO_FATAL_FAILURE(Open(3));
  std::string burst;
  for (int i = 0; i < 3000; i++) burst += MakePacket(kNetText, ids[kR], ids[kS], Text('r', i, 1000));
  burst += MakePacket(kNetText, ids[kF], ids[kS], Text('f', 0, 20));
  ASSERT_TRUE(Feed(f, kS, burst));
  PacedReader r(kR, 9300, 100), fast(kF, kTake, 0);
  while (now < 8000 && fast.Count('f') == 0) {
    r.Tick(f, now);
    fast.Tick(f, now);
    Step(5);
  }
  EXPECT_EQ(fast.Count('f'), 1);
  EXPECT_LE(now, 4500) << "R held S too long";
  EXPECT_GT(r.Count('r'), 200) << "R was not paced at all";
}

// X sends S, which takes 64 bytes every 90 ms, private texts (200 KB a second), and
// everybody a short text every 10 ms; F takes everything. X is read at the keep-up rate
// until S lags (its look's worth), its broadcasts behind its texts to S meanwhile; then at
// once: its broadcasts reach F within 2.5 s, and within 250 ms of being sent from 2.5 s on.
TEST_F(NetSessionHolds, APacingReaderHoldsUpNoBroadcastForLong) {
  const int kX = 0, kS = 1, kF = 2;
  ASSERT_NO_FATAL_FAILURE(Open(3));
  PacedReader slow(kS, 64, 90), fast(kF, kTake, 0);
  std::vector<int64_t> fedAt;
  int privateTexts = 0;
  while (now < 5300) {
    if (now < 5000) {
      ASSERT_TRUE(Feed(f, kX, MixedWrite(kX, kS, 's', 2, &privateTexts, 100, fedAt)));
    }
    slow.Tick(f, now);
    fast.Tick(f, now);
    Step(10);
  }
  Delays d = DelaysOf(fast, 'b', fedAt, now);
  EXPECT_EQ(d.arrived, (int)fedAt.size()) << "broadcasts did not reach F";
  EXPECT_LE(d.longest, 2500) << "broadcast " << d.worst << " waited behind X's texts to the pacing reader";
  Delays later = DelaysOf(fast, 'b', fedAt, now, (int)fedAt.size() / 2);  // fed from 2.5 s on
  EXPECT_LE(later.longest, 250) << "broadcast " << later.worst << " waited behind X's texts to the slow reader";
  EXPECT_NE(NetStreamUnsent(f, kS), -1);
}

// 100 readers that never read and one broadcaster B sending 400 KB a second: they all fill
// at once and pace B from the same moment, at the keep-up rate; they all lag at once, a
// look's worth on (not one after another), and B is read on: F, which takes everything,
// gets every broadcast, none later than 2.5 s, and those fed from 3 s on at once.
TEST_F(NetSessionHolds, DeafReadersPaceABroadcasterOnlyOnce) {
  const int kB = 0, kF = 1, kDeaf = 100;
  ASSERT_NO_FATAL_FAILURE(Open(2 + kDeaf));
  PacedReader fast(kF, kTake, 0);
  std::vector<int64_t> fedAt;
  while (now < 4200) {
    if (now < 4000) {
      std::string write;
      for (int k = 0; k < 2; k++) {
        write += MakePacket(kNetText, kNetAllPlayers, ids[kB], Text('b', (int)fedAt.size(), 1000));
        fedAt.push_back(now);
      }
      ASSERT_TRUE(Feed(f, kB, write));
    }
    fast.Tick(f, now);
    Step(5);
  }
  Delays all = DelaysOf(fast, 'b', fedAt, now);
  EXPECT_EQ(all.arrived, (int)fedAt.size()) << "broadcasts did not reach F";
  EXPECT_LE(all.longest, 2500) << "broadcast " << all.worst << " was left unread (the deaf readers paced B in turn)";
  Delays later = DelaysOf(fast, 'b', fedAt, now, (int)fedAt.size() * 3 / 4);  // fed from 3 s on
  EXPECT_LE(later.longest, 10) << "broadcast " << later.worst << " was not read in the pass it came";
}

// M sends S (11 KiB a second) 1000-byte texts as fast as it can, and everybody a short text
// every 10 ms; three readers take everything. Every copy of M's broadcasts reaches each of
// them, within 2.5 s while S paces M, and within 250 ms from 2.5 s on: once S lags, M's
// texts to it past its limit are dropped and nothing else of M's waits behind them, not
// even a request to the host.
TEST_F(NetSessionHolds, AMixedSendersOtherTextsDoNotWaitBehindItsTextsToASlowReader) {
  const int kM = 0, kS = 1, kFirstFast = 2, kFast = 3;
  ASSERT_NO_FATAL_FAILURE(Open(kFirstFast + kFast));
  PacedReader self(kM, kTake, 0), slow(kS, 1126, 100);
  std::vector<PacedReader> fast;
  for (int i = 0; i < kFast; i++) fast.emplace_back(kFirstFast + i, kTake, 0);
  std::vector<int64_t> fedAt;
  int privateTexts = 0;
  int64_t askedAt = -1;
  while (now < 3300) {
    if (now < 3000) {
      std::string write = MixedWrite(kM, kS, 'p', 4, &privateTexts, 40, fedAt);
      if (now == 2600) {
        write += MakePacket(kNetCount, 0, ids[kM]);
        askedAt = now;
      }
      ASSERT_TRUE(Feed(f, kM, write));
    }
    self.Tick(f, now);
    slow.Tick(f, now);
    for (PacedReader& r : fast) r.Tick(f, now);
    Step(10);
  }
  for (PacedReader& r : fast) {
    SCOPED_TRACE(r.connection);
    Delays d = DelaysOf(r, 'b', fedAt, now);
    EXPECT_EQ(d.arrived, (int)fedAt.size()) << "copies of M's broadcasts did not arrive";
    EXPECT_LE(d.longest, 2500) << "broadcast " << d.worst << " waited behind M's texts to S";
    Delays later = DelaysOf(r, 'b', fedAt, now, (int)fedAt.size() * 5 / 6);  // fed from 2.5 s on
    EXPECT_LE(later.longest, 250) << "broadcast " << later.worst << " waited behind M's texts to S";
  }
  int64_t answeredAt = -1;
  for (const Arrival& a : self.got)
    if (a.packet.type == kNetCount && answeredAt < 0) answeredAt = a.at;
  ASSERT_GE(answeredAt, 0) << "M's request was never answered";
  EXPECT_LE(answeredAt - askedAt, 250) << "M's request waited behind its texts to S";
  EXPECT_NE(NetStreamUnsent(f, kS), -1);
}

// A and B each write the other 3,000 texts of 1000 bytes before reading anything, then a
// request to the host. Each holds the other up, and neither reads: both are judged to lag,
// so both are read on, what the other's queues cannot keep is dropped and counted, and
// their requests are answered. Nobody is closed, and once they read the session goes on.
TEST_F(NetSessionHolds, TwoNaiveClientsWritingEachOtherBeforeReadingAreReadOn) {
  const int kA = 0, kB = 1, kTexts = 3000, kChunk = 100;
  ASSERT_NO_FATAL_FAILURE(Open(2));
  uint32_t droppedBefore = s->droppedTexts;
  for (int at = 0; at < kTexts; at += kChunk) {  // as fast as a blocking writer is read
    std::string toB, toA;
    for (int i = at; i < at + kChunk; i++) {
      toB += MakePacket(kNetText, ids[kB], ids[kA], Text('a', i, 1000));
      toA += MakePacket(kNetText, ids[kA], ids[kB], Text('b', i, 1000));
    }
    ASSERT_TRUE(Feed(f, kA, toB));
    ASSERT_TRUE(Feed(f, kB, toA));
    Step(10);
  }
  ASSERT_TRUE(Feed(f, kA, MakePacket(kNetCount, 0, ids[kA])));
  ASSERT_TRUE(Feed(f, kB, MakePacket(kNetCount, 0, ids[kB])));
  const int64_t lastFed = now;
  while (now < lastFed + 5000) Step(10);
  ASSERT_NE(NetStreamUnsent(f, kA), -1) << "A was closed";
  ASSERT_NE(NetStreamUnsent(f, kB), -1) << "B was closed";

  // Their first takes are what waited for them 5 s after the last write: the answers too.
  PacedReader a(kA, kTake, 0), b(kB, kTake, 0);
  a.Tick(f, now);
  b.Tick(f, now);
  auto answered = [](const PacedReader& r) {
    for (const Arrival& x : r.got)
      if (x.packet.type == kNetCount) return true;
    return false;
  };
  EXPECT_TRUE(answered(a)) << "A's request (after its texts) was not read in 5 s";
  EXPECT_TRUE(answered(b)) << "B's request (after its texts) was not read in 5 s";
  // They read all that waits (and, if the host had left them unread, all they sent is read).
  for (int i = 0; i < 1000 && !(answered(a) && answered(b) && NetStreamUnsent(f, kA) == 0 &&
                                NetStreamUnsent(f, kB) == 0);
       i++) {
    Step(10);
    a.Tick(f, now);
    b.Tick(f, now);
  }
  ASSERT_TRUE(answered(a) && answered(b));
  EXPECT_EQ(NetStreamUnsent(f, kA), 0);
  EXPECT_EQ(NetStreamUnsent(f, kB), 0);
  uint32_t dropped = s->droppedTexts - droppedBefore;
  EXPECT_EQ(a.Count('b') + b.Count('a') + (int)dropped, 2 * kTexts) << "texts neither delivered nor counted dropped";

  ASSERT_TRUE(Feed(f, kA, MakePacket(kNetText, ids[kB], ids[kA], Text('n', 0, 20))));
  Step(10);
  b.Tick(f, now);
  EXPECT_EQ(b.Count('n'), 1) << "the session did not go on";
}

// The host's own player is a local player, registered through the host's link to itself
// (connection kOwn): copies of texts to all reach it round that link (the host's thread
// reads them back as from the host, which `loopback` plays: connection -1), while texts to
// it alone are put in its queue at once. A client's broadcast, text to it, broadcast, text
// to it must still reach it in the order sent.
TEST_F(NetSessionHolds, TextsToTheHostsPlayerArriveInTheOrderSent) {
  const int kOwn = 0, kC = 1;
  s = CreateNetSession();
  f = OpenNetStreamFeed(s, true, 2, true, kOwn);
  NetPlayer* host = AddHostsPlayer(s, f, kOwn, "host");
  ASSERT_TRUE(host);
  const uint16_t h = host->id;
  auto loopback = [&] { LoopBack(f, kOwn); };
  ASSERT_TRUE(Feed(f, kC, RegisterPacket("c", false)));
  const uint16_t c = s->remotePlayers.tail->id;
  ASSERT_NE(c, h);
  DrainNetStream(f, kC, kTake);

  ASSERT_TRUE(Feed(f, kC,
                   MakePacket(kNetText, kNetAllPlayers, c, "1") + MakePacket(kNetText, h, c, "2") +
                       MakePacket(kNetText, kNetAllPlayers, c, "3") + MakePacket(kNetText, h, c, "4")));
  for (int i = 0; i < 10; i++) {
    loopback();
    Step(5);
  }
  std::string got;
  MutexLock(&s->mutex);
  while (NetPacketNode* n = TakeMessage(host)) {
    got += (const char*)n->bytes + kNetHeaderSize;
    delete n;
  }
  MutexUnlock(&s->mutex);
  EXPECT_EQ(got, "1234");
}

// The host's own player is a receiver like any other: a client bursting 3,000 texts of
// 1000 bytes to it is paced by its program's taking, every 1 or every 16 ms, and loses
// nothing; where the program takes nothing, the client is read at K (96 KiB a second) until
// the player lags (0.8 s), then its texts past its share of the queue are dropped, counted.
TEST_F(NetSessionHolds, ABurstToTheHostsPlayerIsPacedByItsProgram) {
  for (int everyMs : {1, 16, 0}) {
    SCOPED_TRACE(everyMs ? "the program takes every " + std::to_string(everyMs) + " ms" : "the program takes none");
    const int kOwn = 0, kC = 1, kTexts = 3000;
    s = CreateNetSession();
    f = OpenNetStreamFeed(s, true, 2, true, kOwn);
    NetPlayer* host = AddHostsPlayer(s, f, kOwn, "host");
    ASSERT_TRUE(host);
    ASSERT_TRUE(Feed(f, kC, RegisterPacket("c", false)));
    const uint16_t c = s->remotePlayers.tail->id;
    DrainNetStream(f, kC, kTake);
    uint32_t droppedBefore = s->droppedTexts;
    std::string burst;
    for (int i = 0; i < kTexts; i++) burst += MakePacket(kNetText, host->id, c, Text('h', i, 1000));
    ASSERT_TRUE(Feed(f, kC, burst));
    int inOrder = 0, got = 0;
    int64_t readEarly = 0;
    for (now = 0; now < 6000; now++) {
      if (everyMs && now % everyMs == 0) {
        MutexLock(&s->mutex);
        while (NetPacketNode* n = TakeMessage(host)) {
          const char* text = (const char*)n->bytes + kNetHeaderSize;
          inOrder += atoi(text + 2) == inOrder;
          got++;
          delete n;
        }
        MutexUnlock(&s->mutex);
      }
      if (now == 700) readEarly = (int64_t)burst.size() - NetStreamUnread(f, kC);
      AdvanceNetStream(f, 1);
    }
    if (everyMs) {
      EXPECT_EQ(inOrder, kTexts) << "the burst to the host's player was cut";
      EXPECT_EQ(s->droppedTexts - droppedBefore, 0u);
    } else {
      EXPECT_GT(s->droppedTexts - droppedBefore, 0u) << "nothing was dropped for a player that takes nothing";
      EXPECT_LE(readEarly, 65536 + 98304 * 7 / 10 + 16384 + 8192)
          << "the client was read faster than K while the player was paced";
      EXPECT_EQ(NetStreamUnread(f, kC), 0) << "the client was left unread after its player lagged";
    }
    CloseNetStreamFeed(f);
    f = nullptr;
    ReleaseNetSession();
    s = nullptr;
  }
}
