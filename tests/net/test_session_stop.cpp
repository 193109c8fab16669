// The host's stop and closes on real loopback sockets, and the stop's read-out on the
// stream feed (a peer's round trip and acknowledgements as its system tells them): a peer
// still writing when the host stops gets all the host's last texts and then the host's end,
// never a reset (a close with unread bytes resets the connection and throws away what the
// host had not got across); a peer that takes nothing does not hold the stop up.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/net_session.h"
#include "attack_peers.h"
#include "host_fixture.h"
#include "net_test_peer.h"
#include "stream_feed_peer.h"

using namespace netpeer;

namespace {

// A text of the host's last ones: its number, padded to 1000 bytes.
std::string LastText(int n) {
  std::string t = "L" + std::to_string(n) + " ";
  t.resize(1000, 'L');
  return t;
}

// A raw player on its own thread that writes texts of 1000 bytes to `to` as fast as its
// system takes them and reads at most takeBytes every everyMs, until it reads the host's end
// (then it ends its writing side, as a client does) or limitMs pass. Small buffers both
// ways, so the host's last bytes wait in the host's system while it reads (it takes about
// 400 KB a second, in steps far closer together than a stop's idle window).
struct Writer {
  int fd = -1;
  uint16_t id = 0;
  int takeBytes = 2048, everyMs = 5;
  std::string got;
  int end = 0;  // 0 none within the limit, 1 recv returned 0, -1 a send or recv failed (errno in error)
  int error = 0;
  std::thread thread;

  bool Join(int port) {
    fd = SmallPlayer(port, "writer", &id);
    return fd >= 0;
  }
  // Connected without a player.
  bool Connect(int port) {
    fd = netpeer::Connect(port);
    return fd >= 0;
  }
  void Start(uint16_t to, int limitMs) {
    thread = std::thread([this, to, limitMs] {
      std::string text = MakePacket(3, to, id, std::string(1000, 'w')), out;
      int64_t until = NowMs() + limitMs;
      char buf[4096];
      while (end == 0 && NowMs() < until) {
        while (out.size() < 16 * 1024) out += text;
        ssize_t k = send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k > 0) out.erase(0, (size_t)k);
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {  // (a reset: the send takes its error)
          end = -1;
          error = errno;
          break;
        }
        for (int left = takeBytes; left > 0;) {
          ssize_t n = recv(fd, buf, left < (int)sizeof buf ? left : sizeof buf, MSG_DONTWAIT);
          if (n > 0) {
            got.append(buf, (size_t)n);
            left -= (int)n;
            continue;
          }
          if (n == 0) {
            end = 1;
          } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            end = -1;
            error = errno;
          }
          break;
        }
        usleep((useconds_t)everyMs * 1000);
      }
      shutdown(fd, SHUT_WR);
    });
  }
  void Finish() {
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// A raw player that reads everything on its own thread until told to stop.
struct Sink {
  int fd = -1;
  uint16_t id = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  bool Join(int port) {
    fd = SmallPlayer(port, "sink", &id, 0);
    if (fd < 0) return false;
    thread = std::thread([this] {
      char buf[65536];
      while (!stop) {
        if (!WaitReadable(fd, 10)) continue;
        if (recv(fd, buf, sizeof buf, 0) <= 0) break;
      }
    });
    return true;
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
  }
};

// The numbers of the host's last texts in what a peer got (-1 for a text not of them).
std::vector<int> LastNumbers(std::string bytes) {
  std::vector<int> numbers;
  TakePackets(bytes, [&](const Packet& p) {
    bool last = p.type == 3 && p.payload.size() == 1000 && p.payload[0] == 'L';
    numbers.push_back(last ? atoi(p.payload.c_str() + 1) : -1);
  });
  return numbers;
}

class SessionStop : public HostedSessionTest {};

// The host's program sends a peer its last 40 texts and stops at once, while the peer
// writes to another player as fast as it can and reads in steps: the host reads the peer's
// connection until the peer's end, so the peer gets every text and then the host's end
// (recv 0), with no reset. (Read out by a count of bytes, the close found the peer's bytes
// unread and reset the connection: the texts still in the host's system were lost and the
// peer's read failed.) By Stop and by the runtime's shut-down.
TEST_F(SessionStop, APeerStillWritingGetsTheLastTextsAndTheHostsEnd) {
  const int kTexts = 40;
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "ReleaseNetSession" : "Stop");
    if (!release) {  // a fresh session: the first case released the fixture's
      ASSERT_NO_FATAL_FAILURE(StartHost());
    }
    uint16_t h = s->RegisterPlayer("H");
    Writer w;
    Sink sink;
    ASSERT_TRUE(h && w.Join(port) && sink.Join(port));
    w.Start(sink.id, 8000);
    usleep(300 * 1000);  // (its writes under way: the host reads and relays them)
    // (A send may find the program's room for the writer full and fail: numbered as accepted.)
    int accepted = 0;
    for (int k = 0; k < 400 && accepted < kTexts; k++) accepted += s->SendText(h, w.id, LastText(accepted).c_str());
    ASSERT_EQ(accepted, kTexts);
    int64_t t0 = NowMs();
    if (release) ReleaseNetSession();
    else s->Stop();
    int64_t stopMs = NowMs() - t0;
    w.Finish();
    sink.Finish();
    std::vector<int> numbers = LastNumbers(w.got);
    printf("%s in %lld ms: the writer got %zu packets, its read ended by %s\n", release ? "shut-down" : "Stop",
           (long long)stopMs, numbers.size(),
           w.end == 1 ? "the host's end" : w.end == -1 ? strerror(w.error) : "nothing (still open)");
    EXPECT_EQ(w.end, 1) << "recv: " << (w.end == -1 ? strerror(w.error) : "no end within the limit");
    std::vector<int> want;
    for (int i = 0; i < kTexts; i++) want.push_back(i);
    EXPECT_EQ(numbers, want);
    EXPECT_LT(stopMs, 1000 + 2000 + 500);  // (its grace and its read-out, bounded)
  }
}

// A peer that takes nothing and writes on, with the host's last texts waiting for it, does
// not hold the stop up: it is closed as soon as the grace finds it taking nothing (a reset
// there throws away only what it was not taking).
TEST_F(SessionStop, APeerThatTakesNothingDoesNotHoldTheStopUp) {
  uint16_t h = s->RegisterPlayer("H");
  Writer deaf;
  deaf.takeBytes = 0;
  Sink sink;
  ASSERT_TRUE(h && deaf.Join(port) && sink.Join(port));
  deaf.Start(sink.id, 1500);
  usleep(300 * 1000);
  int accepted = 0;
  for (int i = 0; i < 200; i++) accepted += s->SendText(h, deaf.id, LastText(i).c_str());
  int64_t t0 = NowMs();
  s->Stop();
  int64_t stopMs = NowMs() - t0;
  printf("Stop with a peer that takes nothing (%d texts accepted for it): %lld ms\n", accepted, (long long)stopMs);
  EXPECT_GT(accepted, 0);
  EXPECT_LT(stopMs, 1000);  // (a peer that takes nothing is let go after kStopIdleMs)
  deaf.Finish();
  sink.Finish();
}

// A connection the host closes while its peer writes (here: no player in time) is read
// until the peer's end too: the peer sees the host's end, not a reset.
TEST_F(SessionStop, APeerTheHostClosesWhileItWritesSeesTheHostsEnd) {
  s->Stop();
  s->firstPlayerWithinMs = 200;
  ASSERT_EQ(s->Host(port), 1);
  Writer w;
  ASSERT_TRUE(w.Connect(port));
  int64_t t0 = NowMs();
  w.Start(kNetAllPlayers, 3000);
  w.Finish();
  printf("closed without a player after %lld ms: its read ended by %s\n", (long long)(NowMs() - t0),
         w.end == 1 ? "the host's end" : w.end == -1 ? strerror(w.error) : "nothing (still open)");
  EXPECT_EQ(w.end, 1) << (w.end == -1 ? strerror(w.error) : "no end within the limit");
}

// The read-out on the stream feed. Peer P is 200 ms away: its idle window is two round
// trips, 400 ms. When the host stops, nothing waits for P at the host and P's system has
// acknowledged all but `unacked` bytes; its window is shut (its reader reads what its
// system holds), so it acknowledges nothing more but 8 KiB every `ackEveryMs` (0 never)
// until its reader has read all, at `readAllAt` (-1 never): then all and the host's end.
// P writes a text every 30 ms until `writesFor` ms into the read-out, or until it read all;
// where it read all it ends `endsAfter` ms later (-1 never).
//  - A peer still writing is read until its end, however long it acknowledges nothing
//    (before: let go 400 ms into the read-out while it wrote, a reset).
//  - One that stops writing and takes nothing is let go once quiet for 400 ms, within the
//    read-out's 2 s (before: 400 ms after the stop, 100 ms after its last write).
//  - One quiet that still takes is read on until it acknowledged all and the end.
// A hosting session with fed connections, released at the end of its scope.
struct FedHost {
  NetSession* s = CreateNetSession();
  NetStreamFeed* f;
  explicit FedHost(int connections) : f(OpenNetStreamFeed(s, true, connections, true, -1)) {}
  ~FedHost() {
    CloseNetStreamFeed(f);
    ReleaseNetSession();
  }
};

TEST(SessionStopReadOut, APeerIsLetGoBeforeItsEndOnlyWhenQuietForTwoRoundTrips) {
  struct Case {
    const char* name;
    int unacked, writesFor, ackEveryMs, readAllAt, endsAfter;
    int endFrom, endBy;  // when the read-out may end, ms after the stop
  };
  const Case cases[] = {
      {"writes on, acknowledges nothing for 1200 ms", 4096, 100000, 0, 1200, 100, 1300, 1310},
      {"writes for 300 ms, then takes nothing", 4096, 300, 0, -1, -1, 300 + 400, 300 + 400 + 20},
      {"writes for 300 ms, takes 8 KiB every 100 ms", 128 * 1024, 300, 100, 1000, -1, 1000, 1020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int kP = 0, kQ = 1;
    FedHost host(2);
    NetSession* s = host.s;
    NetStreamFeed* f = host.f;
    uint16_t ids[2];
    std::vector<uint8_t> taken;  // what P's system took of the host's bytes
    for (int k : {kP, kQ}) {
      ASSERT_TRUE(Feed(f, k, RegisterPacket(k == kP ? "P" : "Q", false)) && s->remotePlayers.tail);
      ids[k] = s->remotePlayers.tail->id;
      DrainNetStream(f, k, 1 << 20, k == kP ? &taken : nullptr);
    }
    SetNetStreamRoundTrip(f, kP, 200);
    std::string burst;
    for (int i = 0; i < 400; i++) burst += MakePacket(kNetText, ids[kP], ids[kQ], std::string(500, 'q'));
    ASSERT_TRUE(Feed(f, kQ, burst));
    for (int i = 0; i < 1000 && (NetStreamUnsent(f, kP) > 0 || NetStreamUnread(f, kQ) > 0); i++) {
      DrainNetStream(f, kP, 1 << 20, &taken);
      AdvanceNetStream(f, 10);
    }
    uint64_t written = taken.size();
    ASSERT_EQ(NetStreamUnsent(f, kP), 0);
    ASSERT_GT(written, (uint64_t)c.unacked);
    uint64_t acked = written - (uint64_t)c.unacked;
    NetStreamAcked(f, kP, acked);
    EndNetStream(f, kQ);

    StopNetStream(f);
    AdvanceNetStream(f, 0);
    ASSERT_EQ(NetStreamStopping(f), 2);  // (nothing waits: the read-out begins at once)
    ASSERT_TRUE(NetStreamWriteEnded(f, kP));
    int endedAt = -1;  // when the thread ended, ms after the stop
    for (int t = 0; t <= 3000 && endedAt < 0; t += 10) {
      if (NetStreamStopping(f) != 2) {
        endedAt = t;
        break;
      }
      bool readAll = c.readAllAt >= 0 && t >= c.readAllAt;
      if (t > 0 && t <= c.writesFor && !readAll && t % 30 == 0)
        Feed(f, kP, MakePacket(kNetText, kNetAllPlayers, ids[kP], "still here"));
      if (t > 0 && c.ackEveryMs > 0 && !readAll && t % c.ackEveryMs == 0 && acked + 8192 < written)
        NetStreamAcked(f, kP, acked += 8192);
      if (t == c.readAllAt) NetStreamAcked(f, kP, written + 1);  // (all, and the host's end)
      if (c.endsAfter >= 0 && t == c.readAllAt + c.endsAfter) EndNetStream(f, kP);
      if (NetStreamStopping(f) != 2) endedAt = t;  // (its end: read out at once)
      else AdvanceNetStream(f, 10);
    }
    printf("%s: the read-out ended %d ms after the stop\n", c.name, endedAt);
    EXPECT_GE(endedAt, c.endFrom);
    EXPECT_LE(endedAt, c.endBy);
    EXPECT_LT(endedAt, 2000);  // (the read-out's bound)
    EXPECT_EQ(NetStreamLeftUnread(f, kP), 0);  // (all P wrote was read: no reset)
  }
}

}  // namespace
