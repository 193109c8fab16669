// A host session in this process against loopback peers that attack it: idle
// connections, connect/close storms, peers that never read, broadcast floods. Meanwhile
// a well-behaved client (connect, register, exchange one text with the host's player)
// must get through in bounded time, and the host's session must stay up.
// (tools/session_attack/ runs the full-size attacks and measures them.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "net/net_builtins.h"
#include "net/net_session.h"
#include "net/socket_table.h"
#include "attack_peers.h"

using namespace netpeer;

namespace {

// A send of the host's program, timed: 1 or 0, and in *ms how long the call took.
int TimedSend(uint16_t from, uint16_t to, const RtString& text, int64_t* ms) {
  int64_t t0 = NowMs();
  int sent = NetSessionSendText(from, to, text);
  *ms = NowMs() - t0;
  return sent;
}

class SessionAttackTest : public ::testing::Test {
 protected:
  NetSession* s = nullptr;
  int port = 0;
  uint16_t h = 0;  // the host's player, which answers every text (EchoHostPlayer)
  std::atomic<bool> echoing{false};
  std::atomic<int> echoFailures{0};
  // The players the echo failed to answer (a flooder's answers may find its room full).
  std::mutex failedLock;
  std::set<uint16_t> echoFailedTo;
  std::atomic<int> echoWorstSendMs{0};  // the longest answer's send
  // Set, the host's program answers only the probe's texts and merely takes the rest.
  std::atomic<bool> answerOnlyProbes{false};
  // The host's program takes nothing until then (ms after t0; 32 bits: no 64-bit atomics
  // on the console's processor).
  int64_t t0 = NowMs();
  std::atomic<int> echoPausedUntil{0};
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
        if (NowMs() - t0 < echoPausedUntil) {
          usleep(1000);
          continue;
        }
        RtString text = NetSessionTakeMessage(h);
        if (text.length == 0) {
          usleep(200);
          continue;
        }
        if (answerOnlyProbes && strncmp(text.c_str(), "probe ", 6) != 0) continue;
        int64_t ms;
        bool sent = TimedSend(h, (uint16_t)NetLastSenderId(), text, &ms);
        if (ms > echoWorstSendMs) echoWorstSendMs = (int)ms;
        if (!sent) {
          echoFailures++;
          std::lock_guard<std::mutex> hold(failedLock);
          echoFailedTo.insert((uint16_t)NetLastSenderId());
        }
      }
    });
  }
  void TearDown() override {
    echoing = false;
    if (echo.joinable()) echo.join();
    ReleaseNetSession();
    EXPECT_EQ(SocketStartupCount(), 0);
  }

  // The well-behaved client: connect, register, one text to the host's player and its
  // answer; the round trip in ms, or -1. Broadcasts on the way are read and passed over.
  int64_t Probe(int limitMs = 3000) {
    int64_t t0 = NowMs();
    int fd = Connect(port);
    if (fd < 0) return -1;
    int64_t result = -1;
    std::string text = "probe " + std::to_string(t0);
    if (SendAll(fd, RegisterPacket("probe", false))) {
      Packet p;
      bool registered = false;
      for (int64_t now = NowMs(); now - t0 < limitMs; now = NowMs()) {
        if (!WaitReadable(fd, (int)(limitMs - (now - t0)))) continue;
        if (!ReadPacket(fd, &p, (int)(limitMs - (NowMs() - t0)))) break;
        if (!registered && p.type == 2 && p.sender == 0) {
          registered = true;
          if (!SendAll(fd, MakePacket(3, h, p.target, text))) break;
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
  ASSERT_TRUE(SendAll(unfinished, MakePacket(4, 0, u, "")));  // (its player leaves)
  ASSERT_TRUE(SendAll(unfinished, MakePacket(3, h, u, "half a text").substr(0, 10)));
  // A player's connection may leave a packet unfinished as long as its link may stall
  // unnoticed (the user time-out), not just the clock of connections without one.
  int stalled = Connect(port);
  uint16_t v = RegisterRaw(stalled, "V");
  ASSERT_NE(v, 0);
  ASSERT_TRUE(SendAll(stalled, MakePacket(3, h, v, "half a text").substr(0, 10)));
  int64_t t0 = NowMs();
  EXPECT_TRUE(ClosedByPeer(silent, 3000));
  EXPECT_TRUE(ClosedByPeer(unfinished, 3000));
  EXPECT_GE(NowMs() - t0, 200);
  EXPECT_TRUE(Silent(player, 200));  // a connection with a player that says nothing stays
  EXPECT_FALSE(ClosedNow(player));
  EXPECT_TRUE(Silent(stalled, 500));
  EXPECT_FALSE(ClosedNow(stalled));
  close(silent);
  close(unfinished);
  close(stalled);
  close(player);
}

// Thousands of connects closed at once, by FIN and by RST: the host lets go of every one
// soon after the storm's end (dead connections used to stay for minutes).
TEST_F(SessionAttackTest, AConnectCloseStormLeavesNoDeadConnections) {
  ASSERT_NO_FATAL_FAILURE(Start());
  int fds = OpenFdCount();
  const int kConnects = 3000;
  int done = ConnectStorm(port, kConnects, 200, NowMs() + 30000);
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

// Peers broadcasting 1 KiB texts while the host's program answers each: the host's sends
// never wait (an answer to a flooder whose room is full fails at once), no stream carries
// a cut packet, the probe gets through and the session outlives the flood.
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
  printf("flood: %d texts broadcast by %d peers, probe worst %lld ms, %d host sends failed, longest %d ms\n",
         sent.load(), kPeers, (long long)worst, echoFailures.load(), echoWorstSendMs.load());
  EXPECT_LT(worst, 2000);  // tens of ms on a quiet machine; the margin is for sanitizer runs
  EXPECT_EQ(cut.load(), 0);
  EXPECT_LT(echoWorstSendMs.load(), 400);  // (under the 500 ms a wait for the link would take)
  EXPECT_TRUE(s->IsRunning());
  EXPECT_GE(Probe(), 0);  // still serving after the peers left
}

// --- Attacks on the host's policies: one shape for all. ---
// A host with 16 KiB socket buffers (but on its link to itself), and a well-behaved pair of players: W1 broadcasts two
// short texts every 40 ms, W2 reads everything (as does W1). An attack runs; a newcomer is
// probed meanwhile; then every broadcast of W1 must have reached W2 in bounded time, and
// neither W1 nor W2 may have been dropped. Each case adds its own check.
class SessionPolicyAttackTest;

struct AttackRun {
  SessionPolicyAttackTest* f;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::vector<int> fds;
  std::atomic<int> count{0}, failures{0};
  // The host's program texting W2 (SendHostTexts): sends made and accepted, its longest call.
  std::thread host;
  std::atomic<int> hostSent{0}, hostAccepted{0}, longestCallMs{0};
  int oldIoTimeout = -1;  // restored at the end when a case set its own
  ~AttackRun() {
    stop = true;
    if (host.joinable()) host.join();
    for (std::thread& t : threads) t.join();
    for (int fd : fds) close(fd);
    if (oldIoTimeout >= 0) SetSocketIoTimeout(oldIoTimeout);
  }
  void IoTimeout(int ms) {
    if (oldIoTimeout < 0) oldIoTimeout = GetSocketIoTimeout();
    SetSocketIoTimeout(ms);
  }
};

struct PolicyAttack {
  const char* name;
  void (*configure)(NetSession* s);
  void (*attack)(AttackRun& run);
  void (*check)(AttackRun& run);  // during the attack, after the probe
};

class SessionPolicyAttackTest : public SessionAttackTest, public ::testing::WithParamInterface<PolicyAttack> {
 public:
  WellBehavedPair pair;
  int Port() const { return port; }
  uint16_t HostPlayer() const { return h; }
  NetSession* Session() const { return s; }
  void PauseEcho(int64_t ms) {
    answerOnlyProbes = true;
    echoPausedUntil = (int)(NowMs() - t0 + ms);
  }
};

namespace {

// Host-side connections of the session: every slot on the host's port but the listening one.
std::vector<int> HostConnections(NetSession* s, int port) {
  std::vector<int> slots;
  for (int slot = 0; slot < kSocketSlots; slot++)
    if (slot != s->listenSlot && SocketGetLocalAddress(slot).port == htons((uint16_t)port)) slots.push_back(slot);
  return slots;
}

const int kAttackersToFill = 125;  // with the own link, W1 and W2: every place taken

// The host's program sends W2 `together` texts of 1000 bytes one after the other every
// periodMs, `rounds` times, on a thread of its own as a game's loop would (a late round is
// made up for at most one period later; none begins 2 s after the last was due, so a
// program that waits for room ends in time too); W2 waits for every text a send accepted.
// Calls are timed.
void SendHostTexts(AttackRun& run, int rounds, int together, int periodMs) {
  run.host = std::thread([&run, rounds, together, periodMs] {
    int64_t next = NowMs(), end = next + (int64_t)rounds * periodMs + 2000;
    for (int i = 0; i < rounds && !run.stop && NowMs() < end; i++) {
      while (NowMs() < next && !run.stop) usleep(1000);
      next = std::max(next + periodMs, NowMs());
      for (int k = 0; k < together; k++) {
        std::string text = StampedText("h", 1000, 'h');
        int64_t took;
        int sent = TimedSend(run.f->HostPlayer(), run.f->pair.id2, RtString(text.c_str()), &took);
        if (took > run.longestCallMs) run.longestCallMs = (int)took;
        if (sent) {
          run.f->pair.hostTextsWanted++;
          run.hostAccepted++;
        }
        run.hostSent++;
      }
    }
  });
}

// Waits for the host's sends to end (each call is bounded by the I/O time-out at most).
void EndHostTexts(AttackRun& run, const char* name) {
  if (run.host.joinable()) run.host.join();
  printf("%s: the host's program sent W2 %d texts, %d accepted, longest call %d ms\n", name, run.hostSent.load(),
         run.hostAccepted.load(), run.longestCallMs.load());
}

// A flood of W2, which reads 200 KiB a second: `flooders` connections send it texts of
// 1000 bytes as fast as they can (broadcast: they broadcast them), each reading all it
// gets. Meanwhile, for 2.5 s, a third player texts W2 every 200 ms and the host's program
// every hostPeriodMs (0: not at all), well within a fair share of W2 (eight flooders, the
// host's program and W1 share 200 KiB a second: 22 KiB each; a text every 100 ms is 10 KB
// a second). A flooder loses only its own texts: W2 stays and gets every text of the third
// player, of the host's program and of W1.
const int kFloodMs = 2500, kThirdTexts = kFloodMs / 200;

void FloodW2(AttackRun& run, int flooders, bool broadcast, int hostPeriodMs) {
  run.f->pair.w2ReadRate = 200 * 1024;
  run.f->PauseEcho(0);  // the host's player takes the flood's copies without answering
  run.IoTimeout(3000);  // a send of the host's program that waits fails in bounded time
  uint16_t w2 = run.f->pair.id2;
  for (int k = 0; k < flooders; k++) {
    uint16_t id;
    int fd = SmallPlayer(run.f->Port(), "flood" + std::to_string(k), &id);
    ASSERT_GE(fd, 0);
    run.fds.push_back(fd);
    std::string texts;
    for (int i = 0; i < 16; i++) texts += MakePacket(3, broadcast ? 0xFFFF : w2, id, std::string(1000, 'f'));
    run.threads.emplace_back([&run, fd, texts] {
      long rounds;
      RunBroadcaster(fd, texts, run.stop, &rounds);
    });
  }
  uint16_t thirdId;
  int third = SmallPlayer(run.f->Port(), "third", &thirdId);
  ASSERT_GE(third, 0);
  run.fds.push_back(third);
  run.threads.emplace_back([&run, third, thirdId, w2] {
    if (RunTextingPlayer(third, thirdId, w2, kThirdTexts, 200, run.stop, &run.count)) run.failures++;
  });
  if (hostPeriodMs > 0) SendHostTexts(run, kFloodMs / hostPeriodMs, 1, hostPeriodMs);
}

void CheckFloodW2(AttackRun& run) {
  if (run.host.joinable()) EndHostTexts(run, "flood");
  EXPECT_TRUE(WaitFor([&] { return run.count == kThirdTexts; }, 3000));
  run.f->pair.othersWanted = run.count.load();
  EXPECT_EQ(run.failures.load(), 0) << "the third player was dropped";
  EXPECT_EQ(run.hostAccepted.load(), run.hostSent.load()) << "sends of the host's program failed";
  // (A call takes no time but its own work; the margin is for loaded emulated runs.)
  EXPECT_LT(run.longestCallMs.load(), 2000) << "the host's program waited for the flooded reader";
}

// A broadcast flood is never held up by a reader that does not keep up (here a player that
// never reads): its copies for that reader are dropped instead, past its limit. (A flood to
// one reader waits for it, and loses texts only when others' first texts need the room.)
void DeafPlayer(AttackRun& run) {
  uint16_t id;
  int fd = SmallPlayer(run.f->Port(), "deaf", &id);
  ASSERT_GE(fd, 0);
  run.fds.push_back(fd);
}

void CheckBroadcastFloodW2(AttackRun& run) {
  CheckFloodW2(run);
  EXPECT_GT(run.f->Session()->droppedTexts.load(), 0u) << "the broadcasting flooder lost nothing";
}

// The host's program sends a player texts of 1000 bytes one after the other until one
// fails, and five more. To a reader that does not keep up its room (32 KiB) fills, and then
// a send fails at once instead of waiting for room (mustFail); to one that keeps up a send
// may wait for room briefly (at most 50 ms). Either way no call waits long (the I/O
// time-out is 2 s; each call must take under 0.5 s, generous for loaded emulated runs). At
// most 200 sends and 4 s, so a program that waits ends too. The texts to W2 that were
// accepted are waited for.
void FillHostRoom(AttackRun& run, uint16_t id, const char* who, bool mustFail = true) {
  run.IoTimeout(2000);
  int accepted = 0, firstFailure = -1, slowCalls = 0;
  int64_t longest = 0, t0 = NowMs();
  for (int i = 0; i < 200 && (firstFailure < 0 || i <= firstFailure + 5) && NowMs() - t0 < 4000; i++) {
    std::string text = StampedText("h", 1000, 'h');
    int64_t took;
    int went = TimedSend(run.f->HostPlayer(), id, RtString(text.c_str()), &took);
    longest = std::max(longest, took);
    slowCalls += took >= 500;
    if (went && id == run.f->pair.id2) run.f->pair.hostTextsWanted++;
    if (firstFailure < 0 && went) accepted++;
    if (firstFailure < 0 && !went) firstFailure = i;
  }
  printf("the host's sends to %s: %d went %s, longest call %lld ms, %d over 500 ms, %lld ms in all\n", who, accepted,
         firstFailure >= 0 ? "before one failed" : "and none failed", (long long)longest, slowCalls,
         (long long)(NowMs() - t0));
  if (mustFail) {
    EXPECT_GE(firstFailure, 0) << "no send failed: the room is not full at 200 texts";
  }
  EXPECT_EQ(slowCalls, 0) << "the host's program waited for room (longest call " << longest << " ms)";
}

const PolicyAttack kPolicyAttacks[] = {
    // A registered peer that keeps some 150 KiB of answers to its own name asked for and
    // reads 8 KiB every 100 ms (80 KiB a second): the host reads its requests only while
    // its answers are under their share, it holds up nobody's broadcasts, and it is kept
    // (it takes more than a slow reader's 8 KiB a second, and something every 100 ms).
    {"ASlowReaderHoldsUpNobody", [](NetSession*) {},
     [](AttackRun& run) {
       uint16_t id;
       int fd = LongNamePlayer(run.f->Port(), 's', &id);
       ASSERT_GE(fd, 0);
       run.fds.push_back(fd);
       run.threads.emplace_back([&run, fd, id] {
         long taken;
         if (RunSlowReader(fd, id, run.stop, &taken)) run.count = 1;  // dropped by the host
       });
     },
     [](AttackRun& run) {
       usleep(1000 * 1000);
       EXPECT_EQ(run.count.load(), 0) << "the reader of 80 KiB a second was dropped";
     }},

    // Eight peers that each, in turn, ask for 118 KiB of answers (going behind), then read it
    // all (catching up) and ask again: going behind over and over must not hold up the
    // broadcasts of the others for more than a short while in every second.
    {"PeersGoingBehindOverAndOverHoldUpNobody", [](NetSession*) {},
     [](AttackRun& run) {
       for (int i = 0; i < 8; i++) {
         uint16_t id;
         int fd = LongNamePlayer(run.f->Port(), 'c', &id);
         ASSERT_GE(fd, 0);
         run.fds.push_back(fd);
         run.threads.emplace_back([&run, fd, id, i] { RunGoingBehind(fd, id, i, run.stop); });
       }
       usleep(200 * 1000);
     },
     [](AttackRun&) { usleep(300 * 1000); }},

    // The host's own program sends W2 200 texts of 1000 bytes in a loop, once a second for
    // 3 s, and W2 reads 400 KiB a second: the program's room fills, and a send may then
    // fail, but every text a send accepted arrives (at least half the room's worth, 16 of a
    // burst, is accepted), and W2 is not dropped.
    {"TheHostsOwnBurstDropsNoHealthyReader", [](NetSession*) {},
     [](AttackRun& run) {
       run.f->pair.w2ReadRate = 400 * 1024;
       run.f->pair.w2ReadBurst = 64 * 1024;
       SendHostTexts(run, 3, 200, 1000);
     },
     [](AttackRun& run) {
       EndHostTexts(run, "burst");
       EXPECT_GE(run.hostAccepted.load(), 3 * 16) << "sends failed with room left";
     }},

    // A player that never reads and a peer broadcasting bursts of texts to it: whole
    // packets of the broadcaster and of W1 waiting to be read are not unfinished ones.
    {"WholePacketsLeftForLaterAreNotTimed", [](NetSession* s) { s->packetWithinMs = 300; },
     [](AttackRun& run) {
       uint16_t id;
       int stuck = SmallPlayer(run.f->Port(), "stuck", &id, 4096);
       int flood = SmallPlayer(run.f->Port(), "flood", &id);
       ASSERT_GE(stuck, 0);
       ASSERT_GE(flood, 0);
       run.fds.push_back(stuck);
       run.fds.push_back(flood);
       run.threads.emplace_back([&run, flood, id] {
         std::string text;  // bursts of small texts: more than a pass reads from one client
         for (int i = 0; i < 40; i++) text += MakePacket(3, 0xFFFF, id, std::string(100, 'f'));
         long bursts;
         if (RunBroadcaster(flood, text, run.stop, &bursts)) run.count = 1;  // closed by the host
       });
     },
     [](AttackRun& run) {
       usleep(500 * 1000);
       EXPECT_EQ(run.count.load(), 0) << "the broadcaster was closed";
     }},

    // Connections that register nothing but send a valid packet every 50 ms fill every
    // place, each replaced as soon as it is closed: a newcomer takes the place of one.
    {"ChattyConnectionsWithoutAPlayerLockNobodyOut", [](NetSession*) {},
     [](AttackRun& run) {
       for (int i = 0; i < kAttackersToFill; i++) run.fds.push_back(Connect(run.f->Port()));
       run.threads.emplace_back([&run] {
         std::string hello = MakePacket(104, 0, 0);
         std::string in;
         while (!run.stop) {
           for (int& fd : run.fds) {
             if (fd >= 0 && SendAll(fd, hello) && ReadNow(fd, in)) continue;
             if (fd >= 0) close(fd);
             fd = Connect(run.f->Port());
             run.count++;
           }
           in.clear();
           usleep(50 * 1000);
         }
       });
       usleep(100 * 1000);
     },
     [](AttackRun&) {}},

    // Connections that registered a player (or a query player) and removed it again fill
    // every place: a newcomer takes the place of one.
    {"PlayersRemovedLeaveTheirPlaces", [](NetSession*) {},
     [](AttackRun& run) {
       for (int i = 0; i < kAttackersToFill; i++) {
         int fd = Connect(run.f->Port());
         uint16_t id = RegisterRaw(fd, "gone", i & 1);
         ASSERT_NE(id, 0);
         ASSERT_TRUE(SendAll(fd, MakePacket(4, 0, id)));
         run.fds.push_back(fd);
       }
     },
     [](AttackRun& run) {
       int closed = 0;
       std::string junk;  // (texts relayed before a player left)
       for (int fd : run.fds) closed += !ReadNow(fd, junk);
       EXPECT_GE(closed, 1) << "the newcomer took nobody's place";
     }},

    // A peer that vanishes with data in flight is let go within the user time-out: it is
    // set on every session connection, the host's accepted ones and its link to itself.
    {"VanishedPeersAreLetGoInBoundedTime", [](NetSession*) {}, [](AttackRun&) {},
     [](AttackRun& run) {
       NetSession* s = run.f->Session();
       int checked = 0;
       for (int slot : HostConnections(s, run.f->Port())) {
         int ms = SocketGetUserTimeout(slot);
         if (ms == -1) continue;  // (the probe's, closed meanwhile)
         EXPECT_EQ(ms, (int)kNetUserTimeoutMs) << "slot " << slot;
         checked++;
       }
       EXPECT_GE(checked, 3);  // the own link, W1, W2
       EXPECT_EQ(SocketGetUserTimeout(s->serverSlot), (int)kNetUserTimeoutMs);
     }},

    // A peer that asked for 130 KiB of answers and reads nothing is behind: the host's
    // program sends it a text, then one to W2, then asks for the player count; none of it
    // waits for that peer (it would until the peer is dropped, 5 s here). Texts to it are set
    // aside up to their room; past it a send to it fails at once (it takes nothing: there is
    // no waiting for room, though the I/O time-out is 1 s), and a send to W2 right after
    // goes at once.
    {"ABehindPeerHoldsUpNoneOfTheHostsOtherTexts", [](NetSession* s) { s->slowPeerWithinMs = 5000; },
     [](AttackRun& run) {
       uint16_t id;
       int slow = LongNamePlayer(run.f->Port(), 'b', &id);
       ASSERT_GE(slow, 0);
       run.fds.push_back(slow);
       std::string ask;
       for (int i = 0; i < 1000; i++) ask += MakePacket(103, 0, id, Word(id));
       ASSERT_TRUE(SendAll(slow, ask));
       usleep(300 * 1000);  // its answers pile up: behind
       std::string text(1000, 'h');
       run.f->pair.hostTextsWanted += 2;
       int64_t t0 = NowMs();
       EXPECT_EQ(NetSessionSendText(run.f->HostPlayer(), id, RtString(text.c_str())), 1);
       EXPECT_EQ(NetSessionSendText(run.f->HostPlayer(), run.f->pair.id2, RtString(text.c_str())), 1);
       EXPECT_EQ(NetSessionPlayerCount(), 4);  // H, W1, W2 and the slow one
       int64_t took = NowMs() - t0;
       printf("the host's two sends and its player count: %lld ms\n", (long long)took);
       EXPECT_LT(took, 1000) << "the host's program waited for a peer it was not talking to";
       int oldTimeout = GetSocketIoTimeout();
       SetSocketIoTimeout(1000);
       int sent = 1;
       int64_t t1 = NowMs();
       while (sent < 60 && NetSessionSendText(run.f->HostPlayer(), id, RtString(text.c_str()))) sent++;
       EXPECT_LT(NowMs() - t1, 500) << "the host's program waited for room in a peer that takes nothing";
       t1 = NowMs();
       EXPECT_EQ(NetSessionSendText(run.f->HostPlayer(), id, RtString(text.c_str())), 0);
       EXPECT_LT(NowMs() - t1, 500) << "a send to a peer that takes nothing waited again";
       t1 = NowMs();
       EXPECT_EQ(NetSessionSendText(run.f->HostPlayer(), run.f->pair.id2, RtString(text.c_str())), 1);
       EXPECT_LT(NowMs() - t1, 500);
       SetSocketIoTimeout(oldTimeout);
       EXPECT_GE(sent, 28) << "its texts were not set aside";
       EXPECT_LT(sent, 60) << "texts to it were never refused";
     },
     [](AttackRun&) {}},

    // A player that reads nothing of the host's texts to it: what is set aside for it
    // counts as its backlog, so it is dropped like any peer that stays behind, and the
    // room its texts took is the host program's again.
    {"APeerThatReadsNoneOfTheHostsTextsIsLetGo", [](NetSession* s) { s->slowPeerWithinMs = 300; },
     [](AttackRun& run) {
       uint16_t id;
       int deaf = SmallPlayer(run.f->Port(), "deaf", &id, 4096);
       ASSERT_GE(deaf, 0);
       run.fds.push_back(deaf);
       int oldTimeout = GetSocketIoTimeout();
       SetSocketIoTimeout(200);
       std::string text(1000, 'h');
       int sent = 0;
       while (sent < 200 && NetSessionSendText(run.f->HostPlayer(), id, RtString(text.c_str()))) sent++;
       SetSocketIoTimeout(oldTimeout);
       EXPECT_LT(sent, 200);
       NetSession* s = run.f->Session();
       EXPECT_TRUE(WaitFor([&] {
         MutexLock(&s->mutex);
         int pending = s->ownPendingTotal;
         MutexUnlock(&s->mutex);
         return pending == 0;
       }, 5000)) << "the host's texts to it still hold their room";
       EXPECT_TRUE(WaitFor([&] { return NetSessionPlayerCount() == 3; }, 5000)) << "the deaf peer stayed";
     },
     [](AttackRun&) {}},

    // Two connections of 16 players each read nothing of what the host's program sends
    // them: each connection holds at most its own room of the host's texts, the program
    // waits for room in each at most once, briefly (later sends to its players fail at
    // once), and a text to W2 still goes at once.
    {"DeafConnectionsHoldOnlyTheirOwnRoom", [](NetSession* s) { s->slowPeerWithinMs = 5000; },
     [](AttackRun& run) {
       std::vector<uint16_t> ids[2];
       for (int k = 0; k < 2; k++) {
         uint16_t id;
         int fd = SmallPlayer(run.f->Port(), "deaf", &id, 4096);
         ASSERT_GE(fd, 0);
         run.fds.push_back(fd);
         ids[k].push_back(id);
         // (W1's broadcasts arrive meanwhile: passed over.)
         for (int i = 1; i < 16 && SendAll(fd, RegisterPacket("deaf", false)); i++) {
           Packet p;
           while (ReadPacket(fd, &p) && p.type == 3) {
           }
           if (p.type == 2) ids[k].push_back(p.target);
         }
         ASSERT_EQ(ids[k].size(), 16u);
       }
       int oldTimeout = GetSocketIoTimeout();
       SetSocketIoTimeout(300);
       std::string text(1000, 'h');
       int sent[2] = {0, 0};
       int64_t t0 = NowMs();
       for (int k = 0; k < 2; k++)
         for (uint16_t id : ids[k])
           for (int i = 0; i < 40 && NetSessionSendText(run.f->HostPlayer(), id, RtString(text.c_str())); i++) sent[k]++;
       int64_t took = NowMs() - t0;
       printf("the host's sends to 32 deaf players: %d and %d went, %lld ms\n", sent[0], sent[1], (long long)took);
       EXPECT_LT(took, 2000) << "the host's program waited for each deaf player in turn";
       t0 = NowMs();
       EXPECT_EQ(NetSessionSendText(run.f->HostPlayer(), run.f->pair.id2, RtString(text.c_str())), 1);
       EXPECT_LT(NowMs() - t0, 250) << "the host's text to W2 waited for room others hold";
       SetSocketIoTimeout(oldTimeout);
       run.f->pair.hostTextsWanted += 1;
       for (int k = 0; k < 2; k++) EXPECT_LT(sent[k], 200) << "connection " << k << " took more than its room";
     },
     [](AttackRun&) {}},

    // The host's program fills its room for a player (FillHostRoom): a send fails at once,
    // as do those after it. The player reads a few hundred bytes every 50 ms, so it always
    // takes something; a text to W2 right after goes at once.
    {"AFullRoomForATrickleReaderFailsTheHostsSendAtOnce", [](NetSession* s) { s->slowPeerWithinMs = 10000; },
     [](AttackRun& run) {
       uint16_t id;
       int slow = SmallPlayer(run.f->Port(), "trickle", &id, 4096);
       ASSERT_GE(slow, 0);
       run.fds.push_back(slow);
       run.threads.emplace_back([&run, slow] {
         if (RunTrickleReader(slow, 300, 50, run.stop)) run.count = 1;  // dropped by the host
       });
       FillHostRoom(run, id, "a reader of 6 KB/s");
       std::string text(1000, 'h');
       int64_t t0 = NowMs();
       EXPECT_EQ(NetSessionSendText(run.f->HostPlayer(), run.f->pair.id2, RtString(text.c_str())), 1);
       EXPECT_LT(NowMs() - t0, 500);
       run.f->pair.hostTextsWanted += 1;
     },
     [](AttackRun&) {}},
    // W2 reads 200 KiB a second, flooded by two connections: it keeps up (the flooders
    // wait for it), so the host's sends to it wait for room briefly and go through, none
    // for long. Every text a send accepted arrives.
    {"TheHostsSendsToAFloodedReaderThatKeepsUpWaitBriefly", [](NetSession*) {},
     [](AttackRun& run) {
       FloodW2(run, 2, false, 0);
       usleep(300 * 1000);  // the flood builds up
       FillHostRoom(run, run.f->pair.id2, "W2 flooded", false);
     },
     CheckFloodW2},

    // Floods of W2 (FloodW2): one, two and eight connections sending it texts, and one
    // broadcasting; the flooders wait or lose their own texts, nobody else does.
    {"AFloodToOnePlayerCostsOnlyTheFlooder", [](NetSession*) {}, [](AttackRun& run) { FloodW2(run, 1, false, 50); },
     CheckFloodW2},
    {"TwoFloodersCostOnlyThemselves", [](NetSession*) {}, [](AttackRun& run) { FloodW2(run, 2, false, 50); },
     CheckFloodW2},
    {"EightFloodersCostOnlyThemselves", [](NetSession*) {}, [](AttackRun& run) { FloodW2(run, 8, false, 100); },
     CheckFloodW2},
    {"ABroadcastFloodCostsOnlyTheFlooder", [](NetSession*) {},
     [](AttackRun& run) {
       DeafPlayer(run);
       FloodW2(run, 1, true, 50);
     },
     CheckBroadcastFloodW2},

    // Connections that each registered only a request player, as a client's hello does,
    // and sit idle fill every place: a newcomer takes the place of the oldest of them.
    {"OnlookersGiveWayToNewcomers", [](NetSession*) {},
     [](AttackRun& run) {
       for (int i = 0; i < kAttackersToFill; i++) {
         int fd = Connect(run.f->Port());
         ASSERT_NE(RegisterRaw(fd, "query", true), 0);
         run.fds.push_back(fd);
       }
       usleep(1100 * 1000);  // (older than an onlooker's grace, 1 s)
     },
     [](AttackRun& run) {
       int closed = 0;
       std::string junk;
       for (int fd : run.fds) closed += !ReadNow(fd, junk);
       EXPECT_GE(closed, 1) << "the newcomer took nobody's place";
     }},

    // One peer broadcasting as fast as it can while the host's program takes nothing for a
    // while: it fills its pace room in the host player's queue (then it is paced by the
    // program's taking), and the newcomer's text gets in.
    {"OneFloodPushesOutNoOtherSendersText", [](NetSession*) {},
     [](AttackRun& run) {
       run.f->PauseEcho(450);
       uint16_t id;
       int flood = SmallPlayer(run.f->Port(), "flood", &id);
       ASSERT_GE(flood, 0);
       run.fds.push_back(flood);
       run.threads.emplace_back([&run, flood, id] {
         std::string burst;
         for (int i = 0; i < 64; i++) burst += MakePacket(3, 0xFFFF, id, "flood");
         std::string in;
         while (!run.stop && ReadNow(flood, in)) {
           in.clear();
           if (!SendAll(flood, burst)) break;
           usleep(200);
         }
       });
       NetSession* s = run.f->Session();
       EXPECT_TRUE(WaitFor([&] {
         MutexLock(&s->mutex);
         int queued = s->localPlayers.head->messages.count;
         MutexUnlock(&s->mutex);
         return queued >= (int)(kNetPaceRoom / NetMessageCost(5));
       }, 2000));
     },
     [](AttackRun&) {}},
};

}  // namespace

TEST_P(SessionPolicyAttackTest, AWellBehavedPairAndANewcomerGetThrough) {
  const PolicyAttack& a = GetParam();
  s->socketBufferBytes = kSmallBuffer;
  a.configure(s);
  ASSERT_NO_FATAL_FAILURE(Start());
  pair.together = 2;  // two short texts every 40 ms
  pair.periodMs = 40;
  pair.catchUp = false;
  ASSERT_TRUE(pair.Join(port, h));
  pair.Start();
  int64_t worstProbe;
  {
    AttackRun run;
    run.f = this;
    a.attack(run);
    if (HasFatalFailure()) {
      pair.Finish();
      return;
    }
    usleep(100 * 1000);
    int64_t rtt = Probe();
    worstProbe = rtt;
    EXPECT_GE(rtt, 0) << "the newcomer was not served";
    a.check(run);
    usleep(100 * 1000);
    pair.Finish();
  }
  printf("%s: newcomer %lld ms; %ld of %ld broadcasts, worst %lld ms; %ld host texts, %ld others', worst %lld ms\n",
         a.name, (long long)worstProbe, pair.got, pair.sent, (long long)pair.worst, pair.hostTexts, pair.others,
         (long long)pair.worstStamped);
  EXPECT_FALSE(pair.dropped1);
  EXPECT_FALSE(pair.dropped2);
  EXPECT_EQ(pair.got, pair.sent) << "broadcasts lost";
  EXPECT_GE(pair.sent, 10);  // (the pair ran through the attack: 200 ms at least)
  EXPECT_EQ(pair.hostTexts, pair.hostTextsWanted.load());
  EXPECT_EQ(pair.others, pair.othersWanted.load()) << "texts of others to W2 lost";
  // (Tens of ms on a quiet machine; the margin is for loaded and sanitizer runs.)
  EXPECT_LT(worstProbe, 1500);
  EXPECT_LT(pair.worst, 1500);
  EXPECT_LT(pair.worstStamped, 3000) << "the host's or others' texts to W2 came late";
  // (Answers to an attacker that floods the host's player may find its room full: a send
  // fails at once then. Those to the pair never.)
  EXPECT_EQ(echoFailedTo.count(pair.id1) + echoFailedTo.count(pair.id2), 0u) << echoFailures.load() << " failed";
  EXPECT_TRUE(s->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Attacks, SessionPolicyAttackTest, ::testing::ValuesIn(kPolicyAttacks),
                         [](const ::testing::TestParamInfo<PolicyAttack>& info) { return info.param.name; });

// The user time-out on the host's side: a player whose peer stops acknowledging (its
// window shut with the host's texts to it in flight) is let go within bounded time,
// through the system's option or, where the system refuses it, the receive thread's own
// watch; a player that reads what it is sent stays.
class HostUserTimeoutTest : public SessionAttackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HostUserTimeoutTest, APeerThatStopsAcknowledgingIsLetGo) {
  bool refused = GetParam();
  struct Restore {
    ~Restore() { SetUserTimeoutRefused(false); }
  } restore;
  SetUserTimeoutRefused(refused);  // (for the whole test: each accepted socket asks again)
  s->userTimeoutMs = 1000;
  s->socketBufferBytes = 4096;
  ASSERT_NO_FATAL_FAILURE(Start());
  uint16_t deafId, readerId;
  int deaf = SmallPlayer(port, "deaf", &deafId, 4096);
  int reader = SmallPlayer(port, "reader", &readerId);
  ASSERT_GE(deaf, 0);
  ASSERT_GE(reader, 0);
  int slot = -1;  // the host's end of the deaf player's connection
  for (int k : HostConnections(s, port))
    if (ntohs(SocketGetAddress(k).port) == PortOf(deaf)) slot = k;
  ASSERT_GE(slot, 0);
  EXPECT_EQ(SocketUserTimeoutByHand(slot), refused ? 1 : 0);
  EXPECT_EQ(NetSessionPlayerCount(), 3);  // H, deaf, reader
  struct Reading {
    int fd;
    std::atomic<bool> stop{false}, closed{false};
    std::thread thread;
    explicit Reading(int f) : fd(f) {
      thread = std::thread([this] {
        std::string in;
        while (!stop && !closed) {
          WaitReadable(fd, 5);
          in.clear();
          closed = !ReadNow(fd, in);
        }
      });
    }
    void Stop() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
    ~Reading() { Stop(); }
  } reading(reader);
  // The host's texts to both until some to the deaf one stay unacknowledged (what the
  // deaf player's system takes is acknowledged, if with a delay: look twice).
  auto unacknowledged = [&] {
    if (SocketUnackedBytes(slot) <= 0) return false;
    usleep(100 * 1000);
    return SocketUnackedBytes(slot) > 0;
  };
  std::string text(1000, 'h');
  int sent = 0;
  for (; sent < 24 && !unacknowledged(); sent++) {
    ASSERT_EQ(NetSessionSendText(h, deafId, RtString(text.c_str())), 1);
    ASSERT_EQ(NetSessionSendText(h, readerId, RtString(text.c_str())), 1);
    usleep(20 * 1000);  // (relayed meanwhile)
  }
  ASSERT_GT(SocketUnackedBytes(slot), 0) << "the deaf player's window never shut";
  int64_t t0 = NowMs();  // (unacknowledged since the last text or two at most)
  // (About a second and a look on a quiet machine; the margin is for loaded emulated runs.)
  bool gone = WaitFor([&] { return NetSessionPlayerCount() == 2; }, 12000);
  int64_t took = NowMs() - t0;
  printf("a player that stopped acknowledging (option %s) after %d texts: let go %lld ms later\n",
         refused ? "refused" : "taken", sent, (long long)took);
  EXPECT_TRUE(gone) << "the host kept a player that acknowledges nothing";
  EXPECT_GE(took, 500) << "let go before its user time-out";
  EXPECT_TRUE(ClosedByPeer(deaf, 3000));
  EXPECT_EQ(NetSessionSendText(h, readerId, RtString(text.c_str())), 1);
  EXPECT_FALSE(reading.closed) << "the player that reads was let go too";
  EXPECT_TRUE(s->IsRunning());
  reading.Stop();  // (before its socket is closed under it)
  close(deaf);
  close(reader);
}

INSTANTIATE_TEST_SUITE_P(Option, HostUserTimeoutTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Refused" : "Taken"; });
