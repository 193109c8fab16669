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
        int64_t before = NowMs();
        bool sent = NetSessionSendText(h, NetLastSenderId(), text);
        int ms = (int)(NowMs() - before);
        if (ms > echoWorstSendMs) echoWorstSendMs = ms;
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
  ~AttackRun() {
    stop = true;
    for (std::thread& t : threads) t.join();
    for (int fd : fds) close(fd);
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

    // The host's own program sends 200 texts of 1000 bytes in a loop to W2, which reads as
    // fast as it can: a send that finds the connection's room full fails at once and is
    // made again a moment later, as a game would the next frame; every text arrives and
    // W2 is not dropped.
    {"TheHostsOwnBurstDropsNoHealthyReader", [](NetSession*) {},
     [](AttackRun& run) {
       run.f->pair.hostTextsWanted = 200;
       run.threads.emplace_back([&run] {
         std::string text(1000, 'h');
         for (int i = 0; i < 200; i++) {
           int64_t until = NowMs() + 5000;
           while (!NetSessionSendText(run.f->HostPlayer(), run.f->pair.id2, RtString(text.c_str())))
             if (NowMs() > until) {
               run.failures++;
               break;
             } else {
               usleep(2000);
             }
         }
       });
     },
     [](AttackRun& run) {
       run.threads[0].join();
       run.threads.clear();
       EXPECT_EQ(run.failures.load(), 0) << "texts that found no room for 5 s";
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

    // A peer floods W2 with texts of 1000 bytes as fast as it can while W2 reads 200 KiB a
    // second and a third player sends W2 a text every 100 ms: the flooder's texts are
    // dropped, W2 stays, and every text of the third player and of W1 arrives.
    {"AFloodToOnePlayerCostsOnlyTheFlooder", [](NetSession*) {},
     [](AttackRun& run) {
       run.f->pair.w2ReadRate = 200 * 1024;
       uint16_t floodId, thirdId;
       int flood = SmallPlayer(run.f->Port(), "flood", &floodId);
       int third = SmallPlayer(run.f->Port(), "third", &thirdId);
       ASSERT_GE(flood, 0);
       ASSERT_GE(third, 0);
       run.fds.push_back(flood);
       run.fds.push_back(third);
       uint16_t w2 = run.f->pair.id2;
       run.threads.emplace_back([&run, flood, floodId, w2] {
         std::string burst, in;
         for (int i = 0; i < 16; i++) burst += MakePacket(3, w2, floodId, std::string(1000, 'f'));
         while (!run.stop && ReadNow(flood, in) && SendAll(flood, burst)) in.clear();
       });
       run.threads.emplace_back([&run, third, thirdId, w2] {
         std::string in;
         for (int i = 0; !run.stop && i < 10; i++) {
           if (!SendAll(third, MakePacket(3, w2, thirdId, "t " + std::to_string(i)))) break;
           run.count++;
           ReadNow(third, in);
           in.clear();
           usleep(100 * 1000);
         }
       });
     },
     [](AttackRun& run) {
       usleep(600 * 1000);
       EXPECT_TRUE(WaitFor([&] { return run.count == 10; }, 2000));
       EXPECT_GT(run.f->Session()->droppedTexts.load(), 0u) << "the flooder lost nothing";
       run.f->pair.othersWanted = 10;
     }},

    // Connections that each registered only a request player, as a client's hello does,
    // and sit idle fill every place: a newcomer takes the place of the oldest of them.
    {"OnlookersGiveWayToNewcomers", [](NetSession*) {},
     [](AttackRun& run) {
       for (int i = 0; i < kAttackersToFill; i++) {
         int fd = Connect(run.f->Port());
         ASSERT_NE(RegisterRaw(fd, "query", true), 0);
         run.fds.push_back(fd);
       }
       usleep(2100 * 1000);  // (older than an onlooker's grace, 2 s)
     },
     [](AttackRun& run) {
       int closed = 0;
       std::string junk;
       for (int fd : run.fds) closed += !ReadNow(fd, junk);
       EXPECT_GE(closed, 1) << "the newcomer took nobody's place";
     }},

    // One peer broadcasting as fast as it can while the host's program takes nothing: it
    // fills at most its share of the host player's queue, and the newcomer's text gets in.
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
         return queued >= kNetSenderShare;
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
  printf("%s: newcomer %lld ms; %ld of %ld broadcasts, worst %lld ms; %ld host texts\n", a.name, (long long)worstProbe,
         pair.got, pair.sent, (long long)pair.worst, pair.hostTexts);
  EXPECT_FALSE(pair.dropped1);
  EXPECT_FALSE(pair.dropped2);
  EXPECT_EQ(pair.got, pair.sent) << "broadcasts lost";
  EXPECT_GT(pair.sent, 10);
  EXPECT_EQ(pair.hostTexts, pair.hostTextsWanted.load());
  EXPECT_EQ(pair.others, pair.othersWanted.load()) << "texts of others to W2 lost";
  // (Tens of ms on a quiet machine; the margin is for loaded and sanitizer runs.)
  EXPECT_LT(worstProbe, 1500);
  EXPECT_LT(pair.worst, 1500);
  // (Answers to an attacker that floods the host's player may find its room full: a send
  // fails at once then. Those to the pair never.)
  EXPECT_EQ(echoFailedTo.count(pair.id1) + echoFailedTo.count(pair.id2), 0u) << echoFailures.load() << " failed";
  EXPECT_TRUE(s->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Attacks, SessionPolicyAttackTest, ::testing::ValuesIn(kPolicyAttacks),
                         [](const ::testing::TestParamInfo<PolicyAttack>& info) { return info.param.name; });
