// A client session in this process: against a scripted raw host, and against a real host
// session in a child process.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "net/net_builtins.h"
#include "net/net_session.h"
#include "net/socket_table.h"
#include "net_test_peer.h"
#include "session_child.h"

using namespace netpeer;

namespace {

// Answers a connecting client's query registration (as id) and its hello.
bool ServeConnect(int fd, uint16_t id) {
  Packet p;
  if (!ReadPacket(fd, &p) || p.type != 1 || p.length != 136 || p.payload[6] != 1) return false;
  if (p.payload.substr(8, 6) != std::string("query\0", 6)) return false;
  SendAll(fd, MakePacket(2, id, 0));
  if (!ReadPacket(fd, &p) || p.type != 104 || p.sender != id || p.target != 0) return false;
  return SendAll(fd, MakePacket(104, id, 0, Word(1)));
}

// Accepts a client, answers its connect (its query registration as 500, its hello) and its
// player's registration as 501: the connection, or -1.
int AcceptPlayer(int listenFd) {
  int fd = Accept(listenFd);
  Packet p;
  if (fd < 0) return -1;
  if (!ServeConnect(fd, 500) || !ReadPacket(fd, &p) || p.type != 1 || !SendAll(fd, MakePacket(2, 501, 0))) {
    close(fd);
    return -1;
  }
  return fd;
}

// The descriptor behind a slot: the socket whose local address is the slot's.
int FdOfSlot(int slot) {
  IpAddress local = SocketGetLocalAddress(slot);
  for (int fd = 3; fd < 4096; fd++) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (getsockname(fd, (sockaddr*)&a, &len) == 0 && a.sin_family == AF_INET && a.sin_port == local.port &&
        a.sin_addr.s_addr == local.address)
      return fd;
  }
  return -1;
}

class SessionClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseNetSession();
    EXPECT_EQ(SocketStartupCount(), 0);
  }
};

}  // namespace

TEST_F(SessionClientTest, AgainstAScriptedHost) {
  int port = 0;
  int listenFd = Listen(&port);
  std::string failure;
  std::thread host([&] {
    auto fail = [&](const char* what) { failure = what; };
    int fd = Accept(listenFd);
    if (fd < 0 || !ServeConnect(fd, 500)) return fail("connect");
    Packet p;
    if (!ReadPacket(fd, &p) || p.type != 1 || p.payload.substr(8, 2) != std::string("P\0", 2)) return fail("register");
    SendAll(fd, MakePacket(2, 501, 0));
    SendAll(fd, MakePacket(3, 999, 7, "for nobody"));
    SendAll(fd, MakePacket(2, 777, 9));  // an id answer from a player, not the host: ignored
    SendAll(fd, MakePacket(3, 501, 7, "hello P"));
    // The removals of ids 0 and 65280 send nothing: the text is next.
    if (!ReadPacket(fd, &p) || p.type != 3 || p.target != 0xFFFF || p.sender != 501 || p.payload != "to all")
      return fail("text");
    if (!ReadPacket(fd, &p) || p.type != 101 || p.sender != 500) return fail("count");
    SendAll(fd, MakePacket(103, 500, 0, "stale"));  // an answer of another type first
    SendAll(fd, MakePacket(101, 500, 0, Word(5)));
    if (!ReadPacket(fd, &p) || p.type != 103 || PayloadWord(p) != 42) return fail("name");
    SendAll(fd, MakePacket(103, 500, 0, std::string(1000, 'n')));
    if (!ReadPacket(fd, &p) || p.type != 4 || p.sender != 501) return fail("remove");
    SendAll(fd, MakePacket(3, 501, 7, "", 2000));  // longer than any packet: the client hangs up
    if (!ClosedByPeer(fd)) fail("hang up");
    close(fd);
  });

  NetSession* s = CreateNetSession();
  s->requestTries = 100;
  ASSERT_EQ(NetSessionIsRunning(), 0);
  ASSERT_EQ(s->Connect("127.0.0.1", port), 1);
  EXPECT_EQ(NetSessionIsRunning(), 1);
  EXPECT_EQ(NetSessionAddPlayer(RtString("P")), 501);
  std::string got;
  EXPECT_TRUE(WaitFor([&] { return !(got = NetSessionTakeMessage(501).c_str()).empty(); }));
  EXPECT_EQ(got, "hello P");
  EXPECT_EQ(NetLastSenderId(), 7);
  EXPECT_EQ(NetSessionTakeMessage(501).length, 0u);
  NetSessionRemovePlayer(0);
  NetSessionRemovePlayer(65280);
  EXPECT_EQ(NetSessionSendText(501, 0, RtString("to all")), 1);
  EXPECT_EQ(NetSessionSendText(501, 0, RtString(std::string(1025, 'x').c_str())), 0);  // too long to send
  EXPECT_EQ(NetSessionPlayerCount(), 5);
  char name[16];
  EXPECT_EQ(s->GetPlayerName(42, name, sizeof name), 1);
  EXPECT_EQ(std::string(name), std::string(15, 'n'));
  NetSessionRemovePlayer(501);
  EXPECT_TRUE(WaitFor([&] { return !s->IsRunning(); }));
  EXPECT_EQ(s->serverSlot.load(), -1);
  EXPECT_EQ(NetSessionSendText(501, 0, RtString("after")), 0);  // nothing to send on
  host.join();
  EXPECT_EQ(failure, "");
  close(listenFd);
}

// The host sends a player its last texts and closes the link at once: the client's thread
// reads them and the close in one pass, and delivers them before it ends.
TEST_F(SessionClientTest, ThePlayerGetsWhatCameJustBeforeTheHostClosed) {
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    int port = 0;
    int listenFd = Listen(&port);
    std::atomic<bool> registered{false};
    std::string failure;
    std::thread host([&] {
      int fd = AcceptPlayer(listenFd);
      if (fd < 0) {
        failure = "connect";
      } else {
        WaitFor([&] { return registered.load(); });
        std::string last;
        for (int i = 0; i < 10; i++) last += MakePacket(3, 501, 7, "last " + std::to_string(i));
        SendAll(fd, last);  // and the close right behind them
      }
      if (fd >= 0) close(fd);
    });
    NetSession* s = CreateNetSession();
    s->requestTries = 100;
    ASSERT_EQ(s->Connect("127.0.0.1", port), 1);
    ASSERT_EQ(NetSessionAddPlayer(RtString("P")), 501);
    registered = true;
    EXPECT_TRUE(WaitFor([&] { return !s->IsRunning(); }));
    host.join();
    EXPECT_EQ(failure, "");
    std::vector<std::string> got;
    for (std::string m; !(m = NetSessionTakeMessage(501).c_str()).empty();) got.push_back(m);
    ASSERT_EQ(got.size(), 10u) << "texts read with the close were lost";
    for (int i = 0; i < 10; i++) EXPECT_EQ(got[i], "last " + std::to_string(i));
    ReleaseNetSession();
    close(listenFd);
  }
}

// A client that leaves ends its writing side after all its sends and reads on until the
// host closes, so its system lets out what its sends accepted (a close with unread bytes
// would reset the connection and throw that away): Stop returns once the host has closed,
// the host reads every text and then the end of the stream; a host that never closes is
// waited for 2 s at most.
TEST_F(SessionClientTest, ALeavingClientWaitsForItsHostToClose) {
  for (bool hostCloses : {true, false}) {
    SCOPED_TRACE(hostCloses ? "the host closes" : "the host never closes");
    int port = 0;
    int listenFd = Listen(&port);
    std::atomic<bool> sent{false}, done{false};
    std::atomic<int> got{0};
    std::atomic<bool> ended{false};
    std::string failure;
    std::thread host([&] {
      int fd = AcceptPlayer(listenFd);
      Packet p;
      if (fd < 0) {
        failure = "connect";
      } else {
        WaitFor([&] { return sent.load(); });
        usleep(300 * 1000);  // (slow to read: the client has left meanwhile)
        for (;;) {
          if (!ReadPacket(fd, &p, 3000)) {
            char b;
            ended = recv(fd, &b, 1, MSG_DONTWAIT) == 0;
            break;
          }
          got += p.type == 3 && p.sender == 501;
        }
        if (!hostCloses) WaitFor([&] { return done.load(); }, 5000);
      }
      if (fd >= 0) close(fd);
    });
    NetSession* s = CreateNetSession();
    s->requestTries = 100;
    ASSERT_EQ(s->Connect("127.0.0.1", port), 1);
    ASSERT_EQ(NetSessionAddPlayer(RtString("P")), 501);
    for (int i = 0; i < 40; i++) ASSERT_EQ(s->SendText(501, 7, std::string(200, 'a' + i % 26).c_str()), 1);
    sent = true;
    int64_t t0 = NowMs();
    s->Stop();
    int64_t took = NowMs() - t0;
    done = true;
    host.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(got.load(), 40) << "texts the client's sends accepted were lost";
    EXPECT_TRUE(ended.load()) << "the host did not read the end of the client's stream";
    if (hostCloses) {
      EXPECT_GE(took, 250) << "the client left before its host closed";
    }
    EXPECT_LT(took, 2600) << "the client waited for its host too long";
    ReleaseNetSession();
    close(listenFd);
  }
}

TEST_F(SessionClientTest, ConnectFailsWithoutAHostOrWithoutAHello) {
  NetSession* s = CreateNetSession();
  s->requestTries = 25;
  EXPECT_EQ(s->Connect("127.0.0.1", ClosedPort()), 0);
  EXPECT_EQ(s->Connect("no-such-host.invalid", 27910), 0);
  EXPECT_FALSE(s->IsRunning());

  int port = 0;
  int listenFd = Listen(&port);
  std::thread host([&] {
    int fd = Accept(listenFd);
    ClosedByPeer(fd, 3000);  // never answers
    close(fd);
  });
  int64_t t0 = NowMs();
  EXPECT_EQ(s->Connect("127.0.0.1", port), 0);
  EXPECT_LT(NowMs() - t0, 2000);
  EXPECT_FALSE(s->IsRunning());
  EXPECT_EQ(s->serverSlot.load(), -1);
  host.join();
  close(listenFd);
  EXPECT_EQ(NetSessionPlayerCount(), 0);  // not running: no request at all
}

TEST_F(SessionClientTest, AgainstAHostInAChildProcess) {
  int port = ClosedPort();
  SessionChild host;
  ASSERT_TRUE(host.Start(true, port, "H"));
  EXPECT_EQ(host.player, 101);

  NetSession* s = CreateNetSession();
  s->requestTries = 150;
  ASSERT_EQ(s->Connect("127.0.0.1", port), 1);
  uint16_t p = (uint16_t)NetSessionAddPlayer(RtString("P"));
  EXPECT_EQ(p, 103);  // this side's query player, registered by the hello, is 102
  EXPECT_EQ(NetSessionPlayerCount(), 2);
  EXPECT_EQ(NetSessionPlayerId(0), 101);
  EXPECT_EQ(NetSessionPlayerId(1), p);
  EXPECT_STREQ(NetSessionPlayerName(101).c_str(), "H");
  EXPECT_EQ(NetSessionSendText(p, 101, RtString("ping")), 1);
  std::string got;
  EXPECT_TRUE(WaitFor([&] { return !(got = NetSessionTakeMessage(p).c_str()).empty(); }));
  EXPECT_EQ(got, "ping");
  EXPECT_EQ(NetLastSenderId(), 101);

  // The host going away ends this side's thread and leaves the session idle.
  host.Stop();
  EXPECT_TRUE(WaitFor([&] { return NetSessionIsRunning() == 0; }));
  EXPECT_EQ(s->serverSlot.load(), -1);
}

// A host that stops reading (and so acknowledging) with a text of the client in flight:
// the client's session ends within its user time-out, through the system's option or,
// where the system refuses it, through the receive thread's own watch.
TEST_F(SessionClientTest, AHostThatStopsAcknowledgingEndsTheSession) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "option refused" : "option taken");
    int port = 0;
    int listenFd = Listen(&port);
    int small = 4096;
    setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::atomic<bool> done{false};
    std::thread host([&] {
      int fd = Accept(listenFd);
      if (fd >= 0 && ServeConnect(fd, 500))
        for (int i = 0; i < 1500 && !done; i++) usleep(10 * 1000);  // reads nothing more
      if (fd >= 0) close(fd);
    });
    SetUserTimeoutRefused(refused);
    NetSession* s = CreateNetSession();
    s->requestTries = 100;
    s->userTimeoutMs = 1000;
    s->socketBufferBytes = 4096;
    ASSERT_EQ(s->Connect("127.0.0.1", port), 1);
    SetUserTimeoutRefused(false);
    int slot = s->serverSlot;
    EXPECT_EQ(SocketUserTimeoutByHand(slot), refused ? 1 : 0);
    int fd = FdOfSlot(slot);
    ASSERT_GE(fd, 0);
    int value = 0;
    socklen_t len = sizeof value;
    EXPECT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &len), 0);
    EXPECT_EQ(value, 1) << "no keep-alive on the link to the host";
    value = -1;
    EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, &len), 0);
    EXPECT_EQ(value, refused ? 0 : 1000);
    // Texts until some are left unacknowledged (the host's window is shut).
    std::string text(1000, 'x');
    int64_t t0 = NowMs();
    // (What the host's system takes is acknowledged, if with a delay: look twice.)
    auto unacknowledged = [&] {
      if (SocketUnackedBytes(slot) <= 0) return false;
      usleep(100 * 1000);
      return SocketUnackedBytes(slot) > 0;
    };
    for (int i = 0; i < 200 && !unacknowledged(); i++)
      ASSERT_EQ(NetSessionSendText(500, 501, RtString(text.c_str())), 1);
    ASSERT_GT(SocketUnackedBytes(slot), 0);
    EXPECT_TRUE(WaitFor([&] { return !s->IsRunning(); }, 12000)) << "the session outlived its user time-out";
    EXPECT_GE(NowMs() - t0, 900);
    done = true;
    host.join();
    close(listenFd);
    ReleaseNetSession();
  }
}
