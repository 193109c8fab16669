// A host session in this process against loopback peers that attack it: idle
// connections, connect/close storms, peers that never read, broadcast floods. Meanwhile
// a well-behaved client (connect, register, exchange one text with the host's player)
// must get through in bounded time, and the host's session must stay up.
// (tools/session_attack.cpp runs the full-size attacks and measures them.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <vector>

#include "net/net_builtins.h"
#include "net/net_session.h"
#include "net/socket_table.h"
#include "net_test_peer.h"

using namespace netpeer;

namespace {

class SessionAttackTest : public ::testing::Test {
 protected:
  NetSession* s = nullptr;
  int port = 0;
  uint16_t h = 0;  // the host's player, which answers every text (EchoHostPlayer)
  std::atomic<bool> echoing{false};
  std::atomic<int> echoFailures{0};
  // Set, the host's program answers only the probe's texts and merely takes the rest: a
  // flood then cannot fill the host player's capped queue and crowd out the probe's text.
  std::atomic<bool> answerOnlyProbes{false};
  std::thread echo;

  void SetUp() override {
    s = CreateNetSession();
    s->selfAddress = htonl(INADDR_LOOPBACK);
    s->requestTries = 100;
  }
  void Start() {
    port = ClosedPort();
    ASSERT_EQ(s->Host(port), 1);
    h = (uint16_t)NetSessionAddPlayer(RtString("H"));
    ASSERT_NE(h, 0);
    EchoHostPlayer();
  }
  // The host's program: answers every text of its player to the text's sender.
  void EchoHostPlayer() {
    echoing = true;
    echo = std::thread([this] {
      while (echoing) {
        RtString text = NetSessionTakeMessage(h);
        if (text.length == 0) {
          usleep(200);
          continue;
        }
        if (answerOnlyProbes && strncmp(text.c_str(), "probe ", 6) != 0) continue;
        if (!NetSessionSendText(h, NetLastSenderId(), text)) echoFailures++;
      }
    });
  }
  void TearDown() override {
    echoing = false;
    if (echo.joinable()) echo.join();
    ReleaseNetSession();
    EXPECT_EQ(SocketStartupCount(), 0);
  }

  // The well-behaved client: its round trip in ms, or -1. Broadcasts on the way are read
  // and passed over. A text that finds the host's player with 1024 texts queued is
  // dropped, as the session drops any: a flood to everyone can fill that queue while the
  // echo thread waits for a core, so a text unanswered for a second is sent again.
  int64_t Probe(int limitMs = 3000) {
    const int64_t kResendMs = 1000;
    int64_t t0 = NowMs();
    int fd = Connect(port);
    if (fd < 0) return -1;
    int64_t result = -1;
    std::string text = "probe " + std::to_string(t0);
    if (SendAll(fd, RegisterPacket("probe", false))) {
      Packet p;
      bool registered = false;
      uint16_t me = 0;
      int64_t sentAt = 0;
      for (int64_t now = NowMs(); now - t0 < limitMs; now = NowMs()) {
        if (registered && now - sentAt >= kResendMs) {
          if (!SendAll(fd, MakePacket(3, h, me, text))) break;
          sentAt = now;
        }
        int64_t wait = limitMs - (now - t0);
        if (registered) wait = std::min(wait, sentAt + kResendMs - now);
        if (!WaitReadable(fd, (int)wait)) continue;
        if (!ReadPacket(fd, &p, (int)(limitMs - (NowMs() - t0)))) break;
        if (!registered && p.type == 2 && p.sender == 0) {
          registered = true;
          me = p.target;
          sentAt = NowMs() - kResendMs;  // send the text now
        } else if (registered && p.type == 3 && p.sender == h && p.payload == text) {
          result = NowMs() - t0;
          break;
        }
      }
    }
    close(fd);
    return result;
  }
};

// A registered player whose socket is never read (a small receive buffer fills sooner).
int StuckPlayer(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a = Loopback(port);
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0 || RegisterRaw(fd, "stuck") == 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ClosedNow(int fd) {
  char c;
  return WaitReadable(fd, 0) && recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

}  // namespace

// Idle connections fill every place: a newcomer takes the place of the longest-idle
// one without a player, never of one with players; connections that register no player
// in time, or leave a packet unfinished, are closed.
TEST_F(SessionAttackTest, IdleConnectionsLockNobodyOut) {
  ASSERT_NO_FATAL_FAILURE(Start());
  int player = Connect(port);
  uint16_t p = RegisterRaw(player, "P");
  ASSERT_NE(p, 0);
  std::vector<int> idle;
  for (int i = 0; i < 127; i++) {  // with the own link and P: every place and one more
    idle.push_back(Connect(port));
    if (i % 8 == 7) usleep(5000);
  }
  EXPECT_TRUE(WaitFor([&] {
    int closed = 0;
    for (int fd : idle) closed += ClosedNow(fd);
    return closed >= 1;
  }));
  usleep(200 * 1000);  // idle for a moment (just-accepted connections are not evicted)
  int64_t rtt = Probe();
  EXPECT_GE(rtt, 0) << "a newcomer was refused";
  EXPECT_LT(rtt, 2000);
  Packet answer;
  ASSERT_TRUE(SendAll(player, MakePacket(101, 0, p)));
  ASSERT_TRUE(ReadPacket(player, &answer));
  EXPECT_EQ(PayloadWord(answer), 2);  // P and H: P kept its place
  for (int fd : idle) close(fd);
}

TEST_F(SessionAttackTest, ConnectionsWithoutAPlayerOrWithAnUnfinishedPacketAreClosed) {
  s->firstPlayerWithinMs = 300;
  s->packetWithinMs = 300;
  ASSERT_NO_FATAL_FAILURE(Start());
  int silent = Connect(port);
  int player = Connect(port);
  ASSERT_NE(RegisterRaw(player, "P"), 0);
  int unfinished = Connect(port);
  uint16_t u = RegisterRaw(unfinished, "U");
  ASSERT_NE(u, 0);
  ASSERT_TRUE(SendAll(unfinished, MakePacket(3, h, u, "half a text").substr(0, 10)));
  int64_t t0 = NowMs();
  EXPECT_TRUE(ClosedByPeer(silent, 3000));
  EXPECT_TRUE(ClosedByPeer(unfinished, 3000));
  EXPECT_GE(NowMs() - t0, 200);
  EXPECT_TRUE(Silent(player, 200));  // a connection with a player that says nothing stays
  EXPECT_FALSE(ClosedNow(player));
  close(silent);
  close(unfinished);
  close(player);
}

// Thousands of connects closed at once, by FIN and by RST: the host lets go of every one
// soon after the storm's end (dead connections used to stay for minutes).
TEST_F(SessionAttackTest, AConnectCloseStormLeavesNoDeadConnections) {
  ASSERT_NO_FATAL_FAILURE(Start());
  int fds = OpenFdCount();
  const int kConnects = 3000, kInFlight = 200;
  int started = 0, done = 0;
  std::vector<int> flight;
  int64_t deadline = NowMs() + 30000;
  while (done < kConnects && NowMs() < deadline) {
    while ((int)flight.size() < kInFlight && started < kConnects) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in a = Loopback(port);
      connect(fd, (sockaddr*)&a, sizeof a);
      flight.push_back(fd);
      started++;
    }
    std::vector<pollfd> p;
    for (int fd : flight) p.push_back({fd, POLLOUT, 0});
    poll(p.data(), p.size(), 100);
    for (size_t i = flight.size(); i-- > 0;) {
      if (!p[i].revents) continue;
      if (done++ & 1) Reset(flight[i]);
      else close(flight[i]);
      flight[i] = flight.back();
      flight.pop_back();
    }
  }
  for (int fd : flight) close(fd);
  EXPECT_EQ(done, kConnects);
  int64_t end = NowMs();
  // (About a second on a quiet machine; the margin is for loaded and sanitizer runs.)
  bool clean = WaitFor([&] { return OpenFdCount() == fds; }, 3000);
  EXPECT_TRUE(clean) << OpenFdCount() - fds << " connections left " << NowMs() - end << " ms after the storm";
  EXPECT_GE(Probe(), 0);
}

// Players whose sockets are never read, and one peer broadcasting to them: relaying never
// waits on them; they are dropped once their outgoing buffers overflow, and the others
// do not notice.
TEST_F(SessionAttackTest, PeersThatNeverReadStallNobody) {
  answerOnlyProbes = true;  // what is measured is relaying past the stuck players
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<int> stuck;
  for (int i = 0; i < 20; i++) {
    stuck.push_back(StuckPlayer(port));
    ASSERT_GE(stuck.back(), 0);
  }
  int sender = Connect(port);
  uint16_t b = RegisterRaw(sender, "B");
  ASSERT_NE(b, 0);
  std::atomic<bool> sending{true};
  std::atomic<int> sent{0};
  std::thread flood([&] {
    std::string text = MakePacket(3, 0xFFFF, b, std::string(1024, 'x'));
    std::vector<char> sink(1 << 16);
    fcntl(sender, F_SETFL, fcntl(sender, F_GETFL) | O_NONBLOCK);
    size_t at = 0;
    while (sending) {
      ssize_t k = send(sender, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (k > 0 && (at += (size_t)k) == text.size()) {
        at = 0;
        sent++;
      }
      while (recv(sender, sink.data(), sink.size(), 0) > 0) {  // the host's answers
      }
      if (k < 0) usleep(1000);
    }
  });
  // Probes until the host has dropped every stuck player (its ends of their connections
  // close): relaying to them must never hold the others up meanwhile.
  int fds = OpenFdCount();
  WaitFor([&] { return sent > 50; }, 5000);
  int64_t worst = 0, t0 = NowMs();
  int probes = 0;
  bool dropped = false;
  while (!dropped && NowMs() - t0 < 20000) {
    int64_t rtt = Probe();
    EXPECT_GE(rtt, 0);
    worst = std::max(worst, rtt < 0 ? 3000 : rtt);
    probes++;
    dropped = OpenFdCount() <= fds - (int)stuck.size();
  }
  int64_t droppedMs = NowMs() - t0;
  EXPECT_TRUE(dropped);
  EXPECT_LT(worst, 2000);  // tens of ms on a quiet machine; the margin is for sanitizer runs
  sending = false;
  flood.join();
  int closed = 0;
  for (int fd : stuck) {
    closed += RecvUntilClosed(fd, nullptr, 3000);  // what it got, then the close
    close(fd);
  }
  EXPECT_EQ(closed, (int)stuck.size());
  printf("stall: stuck players dropped within %lld ms, %d probes, worst %lld ms\n", (long long)droppedMs, probes,
         (long long)worst);
  EXPECT_EQ(echoFailures.load(), 0);
  EXPECT_TRUE(s->IsRunning());
  close(sender);
}

// Peers broadcasting 1 KiB texts while the host's program answers each: the host's own
// link never fails a send, no stream carries a cut packet, the probe gets through and
// the session outlives the flood.
TEST_F(SessionAttackTest, ABroadcastFloodNeverEndsTheHostsSession) {
  SetSocketIoTimeout(500);  // the host's own sends fail fast if its link is ever starved
  ASSERT_NO_FATAL_FAILURE(Start());
  const int kPeers = 30;
  struct Peer {
    int fd;
    uint16_t id;
    std::string in;
  };
  std::vector<Peer> peers;
  for (int i = 0; i < kPeers; i++) {
    int fd = Connect(port);
    uint16_t id = RegisterRaw(fd, "F" + std::to_string(i));
    ASSERT_NE(id, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    peers.push_back({fd, id, ""});
  }
  // And players that never read: relaying must not wait on them (the host's own sends
  // above fail after 500 ms if the receive thread ever does).
  std::vector<int> stuck;
  for (int i = 0; i < 8; i++) {
    stuck.push_back(StuckPlayer(port));
    ASSERT_GE(stuck.back(), 0);
  }
  std::atomic<bool> running{true};
  std::atomic<int> cut{0}, sent{0};
  std::thread flood([&] {
    std::vector<std::string> texts;
    std::vector<size_t> at(peers.size(), 0);
    for (const Peer& p : peers) texts.push_back(MakePacket(3, 0xFFFF, p.id, std::string(1024, 'f')));
    char buf[1 << 16];
    while (running) {
      for (size_t i = 0; i < peers.size(); i++) {
        Peer& p = peers[i];
        ssize_t k = send(p.fd, texts[i].data() + at[i], texts[i].size() - at[i], MSG_NOSIGNAL);
        if (k > 0 && (at[i] += (size_t)k) == texts[i].size()) {
          at[i] = 0;
          sent++;
        }
        // Every packet read must be whole: a known type, a sane length, an intact payload.
        while ((k = recv(p.fd, buf, sizeof buf, 0)) > 0) p.in.append(buf, (size_t)k);
        size_t used = 0;
        while (p.in.size() - used >= 7) {
          const uint8_t* b = (const uint8_t*)p.in.data() + used;
          uint16_t length = LoadLe16(b + 1);
          if (p.in.size() - used < 7u + length) break;
          bool whole = (b[0] == 3 && length == 1024 && b[7] == 'f' && b[7 + 1023] == 'f');
          if (!whole) cut++;
          used += 7u + length;
        }
        p.in.erase(0, used);
      }
    }
  });
  WaitFor([&] { return sent > 1000; }, 5000);
  int64_t worst = 0;
  for (int i = 0; i < 8; i++) {
    int64_t rtt = Probe();
    EXPECT_GE(rtt, 0);
    worst = std::max(worst, rtt);
    usleep(100 * 1000);
  }
  running = false;
  flood.join();
  for (Peer& p : peers) close(p.fd);
  for (int fd : stuck) close(fd);
  printf("flood: %d texts broadcast by %d peers, probe worst %lld ms, %d host sends failed\n", sent.load(), kPeers,
         (long long)worst, echoFailures.load());
  EXPECT_LT(worst, 2000);  // tens of ms on a quiet machine; the margin is for sanitizer runs
  EXPECT_EQ(cut.load(), 0);
  EXPECT_EQ(echoFailures.load(), 0);
  EXPECT_TRUE(s->IsRunning());
  EXPECT_GE(Probe(), 0);  // still serving after the peers left
}
