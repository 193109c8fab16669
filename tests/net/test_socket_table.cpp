#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <netdb.h>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

#include "net/socket_table.h"
#include "net_test_peer.h"

using namespace netpeer;

namespace {

IpAddress LoopbackAddress(int port) { return IpAddress{htonl(INADDR_LOOPBACK), htons((uint16_t)port)}; }

class SocketTableTest : public ::testing::Test {
 protected:
  void SetUp() override { SocketStartup(); }
  void TearDown() override {
    if (peer >= 0) close(peer);
    if (rawListen >= 0) close(rawListen);
    do SocketShutdown(); while (SocketStartupCount() > 0);  // closes every slot
    SetSocketIoTimeout(5000);
    SetUserTimeoutRefused(false);
  }
  // slot: a connection to peer, a raw descriptor accepted on the raw socket rawListen.
  void ConnectSlotToRawPeer() {
    int rawPort = 0;
    rawListen = Listen(&rawPort);
    IpAddress to = LoopbackAddress(rawPort);
    slot = SocketConnectTcp(&to, 2000);
    ASSERT_GE(slot, 0);
    peer = Accept(rawListen);
    ASSERT_GE(peer, 0);
  }
  int rawListen = -1, slot = -1, peer = -1;
};

// Accepts on a listening slot, waiting at most 3 s for the client.
int AcceptSlot(int listenSlot, IpAddress* peer = nullptr) {
  if (SocketWaitReadable(listenSlot, 3000) != 1) return -1;
  return SocketAccept(listenSlot, peer);
}

int ReceiveWithin(int slot, void* buf, int n, int ms = 3000) {
  if (SocketWaitReadable(slot, ms) != 1) return -2;
  return SocketReceive(slot, buf, n, 0);
}

}  // namespace

TEST_F(SocketTableTest, TcpThroughSlotsFromConnectToPeerClose) {
  int listenSlot = SocketListen(0);
  ASSERT_GE(listenSlot, 0);
  int port = ntohs(SocketGetAddress(listenSlot).port);
  ASSERT_GT(port, 0);
  IpAddress to = LoopbackAddress(port);
  int client = SocketConnectTcp(&to, 2000);
  ASSERT_GE(client, 0);
  IpAddress peer = {0, 0};
  int server = AcceptSlot(listenSlot, &peer);
  ASSERT_GE(server, 0);
  EXPECT_EQ(peer.address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(SocketGetAddress(server).address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(SocketGetAddress(client).port, htons((uint16_t)port));

  char buf[16] = {};
  EXPECT_EQ(SocketReceive(server, buf, sizeof buf, 0), -2);
  EXPECT_EQ(SocketReceive(server, buf, 4, 1), -2);  // wait-all with nothing there yet
  EXPECT_EQ(SocketReadable(server), -2);
  EXPECT_EQ(SocketSend(client, "hello", 5, nullptr), 5);
  EXPECT_EQ(SocketSend(client, "x", 0, nullptr), 0);
  ASSERT_EQ(SocketWaitReadable(server, 3000), 1);
  EXPECT_EQ(SocketReadable(server), 1);
  EXPECT_EQ(SocketReceive(server, buf, 5, 1), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  EXPECT_EQ(SocketClose(client), 0);
  EXPECT_EQ(ReceiveWithin(server, buf, sizeof buf), 0);
  // Sending to a peer that is gone fails instead of raising SIGPIPE.
  int result = 0;
  for (int i = 0; i < 50 && result >= 0; i++) {
    result = SocketSend(server, "data", 4, nullptr);
    usleep(1000);
  }
  EXPECT_EQ(result, -1);
}

TEST_F(SocketTableTest, UdpDatagramAndItsSender) {
  int raw = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = Loopback(0);
  ASSERT_EQ(bind(raw, (sockaddr*)&local, sizeof local), 0);
  int rawPort = PortOf(raw);

  int udp = SocketOpenUdp(0);
  ASSERT_GE(udp, 0);
  EXPECT_EQ(SocketSend(udp, "x", 0, nullptr), -1);  // UDP needs a destination, even for nothing
  IpAddress none = {0, 0};
  EXPECT_EQ(SocketSend(udp, "x", 1, &none), -1);
  IpAddress to = LoopbackAddress(rawPort);
  EXPECT_EQ(SocketSend(udp, "ping", 4, &to), 4);

  char buf[16];
  sockaddr_in from;
  socklen_t len = sizeof from;
  ASSERT_TRUE(WaitReadable(raw, 3000));
  ASSERT_EQ(recvfrom(raw, buf, sizeof buf, 0, (sockaddr*)&from, &len), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  ASSERT_EQ(sendto(raw, "pong!", 5, 0, (sockaddr*)&from, len), 5);

  ASSERT_EQ(ReceiveWithin(udp, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "pong!");
  IpAddress sender = SocketGetAddress(udp);
  EXPECT_EQ(sender.address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(sender.port), rawPort);
  EXPECT_STREQ(FormatIpAddress(&sender), "127.0.0.1");
  EXPECT_EQ(SocketReceive(udp, buf, sizeof buf, 0), -2);
  close(raw);
}

TEST_F(SocketTableTest, AddressTextsAndErrorText) {
  IpAddress a = {0, 0};
  const uint8_t octets[4] = {192, 168, 0, 1};
  memcpy(&a.address, octets, 4);
  EXPECT_STREQ(FormatIpAddress(&a), "192.168.0.1");

  IpAddress made = MakeIpAddress(10, 1, 2, 3, 80);
  EXPECT_EQ(made.address, 0x0A010203u);  // host order, unlike every other producer
  EXPECT_EQ(made.port, htons(80));
  IpAddress net = {htonl(0x7F000001), 0};
  EXPECT_EQ(IpAddressToHostOrder(&net), 0x7F000001u);

  SocketSetLastError(12);
  EXPECT_EQ(SocketErrorText(), "12 " + std::string(strerror(12)));
  SocketSetLastError(115);
  EXPECT_EQ(SocketGetLastError(), 115);
  EXPECT_EQ(SocketErrorText(), "115 " + std::string(strerror(115)));
}

TEST_F(SocketTableTest, ResolvesDottedQuadsWithoutLookupAndRefusesUnknownNames) {
  IpAddress a = ResolveHost("127.0.0.1", 8080);
  EXPECT_EQ(a.address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(a.port, htons(8080));
  IpAddress none = ResolveHost("no-such-host.invalid", 80);  // the test lookup answers no
  EXPECT_EQ(none.address, 0u);
  EXPECT_EQ(none.port, 0);
  IpAddress self = ResolveHost("", 7);  // this machine's first address
  EXPECT_NE(self.address, 0u);
  EXPECT_EQ(self.port, htons(7));
}

namespace {
// A stand-in resolver that fails with the code it is given, setting errno when given
// one and otherwise leaving it as it was.
int g_lookupCode = 0, g_lookupErrno = 0;
int FailingLookup(const char*, uint32_t* address) {
  *address = 0;
  if (g_lookupErrno) errno = g_lookupErrno;
  return g_lookupCode;
}
int NoLookup(const char*, uint32_t*) { return 0; }
}  // namespace

// A failed look-up says why in the last error, whatever errno held before.
TEST_F(SocketTableTest, AFailedLookUpGivesTheResolversReason) {
  struct Case {
    int code, setsErrno, want;
  } cases[] = {
      {0, 0, EHOSTUNREACH},          {EAI_NONAME, 0, EHOSTUNREACH}, {EAI_FAIL, 0, EHOSTUNREACH},
      {EAI_NODATA, 0, EHOSTUNREACH}, {1, 0, EHOSTUNREACH},  // "found" the address 0
      {EAI_AGAIN, 0, EAGAIN},        {EAI_MEMORY, 0, ENOMEM},       {EAI_SYSTEM, EMFILE, EMFILE},
      {EAI_SYSTEM, 0, EIO},          {EAI_SERVICE, 0, EINVAL},
  };
  SetHostLookup(FailingLookup);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g_lookupCode = c.code;
    g_lookupErrno = c.setsErrno;
    SocketSetLastError(EXDEV);
    errno = EAGAIN;  // stale, as a resolver without a network leaves it
    IpAddress a = ResolveHost("no-such-host.invalid", 80);
    EXPECT_EQ(a.address, 0u);
    EXPECT_EQ(a.port, 0);
    EXPECT_EQ(SocketGetLastError(), c.want) << SocketErrorText();
  }
  SetHostLookup(NoLookup);
}

TEST_F(SocketTableTest, LocalAddressListPutsTheLoopbackLastAndKeepsOnlyWholeEntries) {
  int count = 0;
  std::string list = GetLocalAddressText(&count, "|");
  ASSERT_GE(count, 1);
  ASSERT_GE(list.size(), 10u);
  EXPECT_EQ(list.substr(list.size() - 10), "127.0.0.1|");

  const uint32_t addresses[] = {htonl(INADDR_LOOPBACK), htonl(0x0A000005), htonl(0xC0A80A0B)};
  char out[64];
  EXPECT_EQ(FormatAddressList(addresses, 3, out, sizeof out, "|"), 3);
  EXPECT_STREQ(out, "10.0.0.5|192.168.10.11|127.0.0.1|");
  // Room for 20 characters: the second entry does not fit whole and is left out.
  EXPECT_EQ(FormatAddressList(addresses, 3, out, 21, "|"), 2);
  EXPECT_STREQ(out, "10.0.0.5|127.0.0.1|");
  EXPECT_EQ(FormatAddressList(addresses, 3, out, 9, "|"), 0);
  EXPECT_STREQ(out, "");
}

TEST_F(SocketTableTest, SlotNumbersOutOfRangeOrFreeAreRefused) {
  char buf[4];
  for (int slot : {-1, (int)kSocketSlots, 100000, 700}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(SocketSend(slot, "ab", 2, nullptr), -1);
    EXPECT_EQ(SocketReceive(slot, buf, 2, 0), -1);
    EXPECT_EQ(SocketReceive(slot, buf, 2, 1), -1);
    EXPECT_EQ(SocketAccept(slot, nullptr), -1);
    EXPECT_EQ(SocketReadable(slot), -1);
    EXPECT_EQ(SocketClose(slot), -1);
    SocketSetBlocking(slot, 1);
    IpAddress a = SocketGetAddress(slot);
    EXPECT_EQ(a.address, 0u);
    EXPECT_EQ(a.port, 0);
  }
  int udp = SocketOpenUdp(0);
  ASSERT_GE(udp, 0);
  EXPECT_EQ(SocketAccept(udp, nullptr), -1);  // a UDP slot cannot accept
  EXPECT_EQ(SocketGetLastError(), 0);
}

TEST_F(SocketTableTest, ConnectToAClosedPortFailsAndFreesItsSlot) {
  int before = SocketFindFreeSlot();
  IpAddress to = LoopbackAddress(ClosedPort());
  EXPECT_EQ(SocketConnectTcp(&to, 2000), -1);
  EXPECT_EQ(SocketGetLastError(), ECONNREFUSED);
  EXPECT_EQ(SocketFindFreeSlot(), before);
  IpAddress zero = {0, 0};
  EXPECT_EQ(SocketConnectTcp(&zero, 2000), -1);
}

TEST_F(SocketTableTest, AFullTableAnswersErrorTwelveEverywhere) {
  rlimit old;
  getrlimit(RLIMIT_NOFILE, &old);
  rlimit raised = old;
  if (raised.rlim_cur < 1200) raised.rlim_cur = raised.rlim_max < 1200 ? raised.rlim_max : 1200;
  setrlimit(RLIMIT_NOFILE, &raised);
  if (raised.rlim_cur < 1100) GTEST_SKIP() << "descriptor limit too low";

  int listenSlot = SocketListen(0);
  ASSERT_GE(listenSlot, 0);
  int port = ntohs(SocketGetAddress(listenSlot).port);
  int fds = OpenFdCount();
  std::vector<int> filled;
  for (int s; (s = SocketOpenUdp(0)) >= 0;) filled.push_back(s);
  EXPECT_EQ((int)filled.size(), kSocketSlots - 1);
  EXPECT_EQ(SocketGetLastError(), kSocketNoSlot);

  int waiting = Connect(port);  // queued on the listening socket
  ASSERT_GE(waiting, 0);
  IpAddress to = LoopbackAddress(port);
  SocketSetLastError(0);
  EXPECT_EQ(SocketConnectTcp(&to, 1000), -1);
  EXPECT_EQ(SocketGetLastError(), kSocketNoSlot);
  SocketSetLastError(0);
  EXPECT_EQ(SocketListen(0), -1);
  EXPECT_EQ(SocketGetLastError(), kSocketNoSlot);
  SocketSetLastError(0);
  EXPECT_EQ(SocketOpenUdp(0), -1);
  EXPECT_EQ(SocketGetLastError(), kSocketNoSlot);
  SocketSetLastError(0);
  ASSERT_EQ(SocketWaitReadable(listenSlot, 3000), 1);
  EXPECT_EQ(SocketAccept(listenSlot, nullptr), -1);
  EXPECT_EQ(SocketGetLastError(), kSocketNoSlot);
  EXPECT_TRUE(RecvUntilClosed(waiting, nullptr));  // the accepted connection was closed
  close(waiting);

  for (int s : filled) SocketClose(s);
  EXPECT_EQ(OpenFdCount(), fds);
  setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(SocketTableTest, TheLastShutdownClosesEverySlot) {
  SocketStartup();  // count 2
  ASSERT_NO_FATAL_FAILURE(ConnectSlotToRawPeer());
  SocketShutdown();
  EXPECT_EQ(SocketStartupCount(), 1);
  EXPECT_EQ(SocketSend(slot, "a", 1, nullptr), 1);  // still open
  SocketShutdown();
  EXPECT_EQ(SocketStartupCount(), 0);
  EXPECT_EQ(SocketSend(slot, "a", 1, nullptr), -1);
  std::string got;
  EXPECT_TRUE(RecvUntilClosed(peer, &got));
  EXPECT_EQ(got, "a");
  SocketShutdown();  // one more than the starts: stays at 0
  EXPECT_EQ(SocketStartupCount(), 0);
}

TEST_F(SocketTableTest, APeerThatNeverReadsEndsTheSendAtTheTimeOutWithoutSpinning) {
  SetSocketIoTimeout(300);
  ASSERT_NO_FATAL_FAILURE(ConnectSlotToRawPeer());  // peer never reads
  std::vector<char> big(24 << 20, 'x');
  double cpu0 = CpuSeconds();
  int64_t t0 = NowMs();
  EXPECT_EQ(SocketSend(slot, big.data(), (int)big.size(), nullptr), -1);
  int64_t wall = NowMs() - t0;
  double cpu = CpuSeconds() - cpu0;
  EXPECT_EQ(SocketGetLastError(), ETIMEDOUT);
  EXPECT_GE(wall, 250);
  EXPECT_LT(wall, 2000);
  EXPECT_LT(cpu * 1000, 0.5 * wall + 100);  // no busy loop on "try again"

  // Part of the send went: the stream would hold a cut message, so it is shut down. The
  // peer reads what went and then the close; the slot stays the caller's to close.
  std::string got;
  EXPECT_TRUE(RecvUntilClosed(peer, &got, 10000));
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), big.size());
  EXPECT_EQ(SocketReceive(slot, big.data(), 10, 0), 0);
  EXPECT_EQ(SocketClose(slot), 0);
  close(peer);
  close(rawListen);
  ASSERT_NO_FATAL_FAILURE(ConnectSlotToRawPeer());

  // A wait-all receive with part of its bytes there waits the time-out, then fails.
  ASSERT_TRUE(SendAll(peer, "abc", 3));
  char buf[10];
  ASSERT_EQ(SocketWaitReadable(slot, 3000), 1);
  cpu0 = CpuSeconds();
  t0 = NowMs();
  EXPECT_EQ(SocketReceive(slot, buf, 10, 1), -1);
  wall = NowMs() - t0;
  EXPECT_GE(wall, 250);
  EXPECT_LT(wall, 2000);
  EXPECT_LT((CpuSeconds() - cpu0) * 1000, 0.5 * wall + 50);
}

// Where the system refuses the user time-out the call says so and the slot, and every
// connection accepted on a refused listener, is marked for the rule by hand.
TEST_F(SocketTableTest, ARefusedUserTimeoutIsReportedAndMarksTheSlot) {
  int listen = SocketListen(0);
  ASSERT_GE(listen, 0);
  IpAddress to = LoopbackAddress(ntohs(SocketGetAddress(listen).port));
  EXPECT_EQ(SocketUserTimeout(listen, 20000), 1);
  int client = SocketConnectTcp(&to, 2000);
  int accepted = AcceptSlot(listen);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(SocketUserTimeout(client, 30000), 1);
  EXPECT_EQ(SocketGetUserTimeout(client), 30000);
  EXPECT_EQ(SocketGetUserTimeout(accepted), 20000);  // from the listener
  EXPECT_EQ(SocketUserTimeoutByHand(client), 0);
  EXPECT_EQ(SocketUserTimeoutByHand(accepted), 0);

  SetUserTimeoutRefused(true);
  int refusedListen = SocketListen(0);
  ASSERT_GE(refusedListen, 0);
  SocketSetLastError(0);
  EXPECT_EQ(SocketUserTimeout(refusedListen, 20000), 0);
  EXPECT_EQ(SocketGetLastError(), ENOPROTOOPT);
  EXPECT_EQ(SocketGetUserTimeout(refusedListen), 0);
  EXPECT_EQ(SocketUserTimeoutByHand(refusedListen), 1);
  to = LoopbackAddress(ntohs(SocketGetAddress(refusedListen).port));
  int refusedClient = SocketConnectTcp(&to, 2000);
  int refusedAccepted = AcceptSlot(refusedListen);
  ASSERT_GE(refusedAccepted, 0);
  EXPECT_EQ(SocketUserTimeout(refusedClient, 30000), 0);
  EXPECT_EQ(SocketGetUserTimeout(refusedClient), 0);
  EXPECT_EQ(SocketUserTimeoutByHand(refusedClient), 1);
  EXPECT_EQ(SocketGetUserTimeout(refusedAccepted), 0);
  EXPECT_EQ(SocketUserTimeoutByHand(refusedAccepted), 1);
  EXPECT_EQ(SocketUserTimeout(client, 0), 0);  // asking for none needs no hand
  EXPECT_EQ(SocketUserTimeoutByHand(client), 0);
  SetUserTimeoutRefused(false);

  EXPECT_EQ(SocketUserTimeout(refusedClient, 30000), 1);
  EXPECT_EQ(SocketUserTimeoutByHand(refusedClient), 0);
  SocketClose(refusedClient);
  int reused = SocketConnectTcp(&to, 2000);  // a new connection in the same slot
  EXPECT_EQ(reused, refusedClient);
  EXPECT_EQ(SocketUserTimeoutByHand(reused), 0);
  int udp = SocketOpenUdp(0);
  EXPECT_EQ(SocketUserTimeout(udp, 30000), 0);
  EXPECT_EQ(SocketUserTimeout(700, 30000), 0);  // free
  EXPECT_EQ(SocketUserTimeoutByHand(700), -1);
  EXPECT_EQ(SocketUserTimeoutByHand(-1), -1);
}

// The counts the rule by hand watches: bytes in flight are 0 when idle, above 0 and
// not falling while the peer reads nothing, 0 again once it has read all; the bytes
// written count every byte the stream took.
TEST_F(SocketTableTest, UnackedBytesCountWhatThePeerHasNotTaken) {
  ASSERT_NO_FATAL_FAILURE(ConnectSlotToRawPeer());
  const int small = 4096;
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  SocketBufferSizes(slot, small);
  EXPECT_EQ(SocketUnackedBytes(slot), 0);
  const uint32_t written = SocketBytesWritten(slot);
  std::vector<char> chunk(16384, 'u');
  int64_t pushed = 0;
  for (int64_t end = NowMs() + 3000; NowMs() < end;) {
    int n = SocketSendSome(slot, chunk.data(), (int)chunk.size());
    ASSERT_GE(n, 0);
    if (n == 0) break;  // the buffers on both sides are full
    pushed += n;
  }
  int unacked = SocketUnackedBytes(slot);
  EXPECT_GT(unacked, 0);
  EXPECT_LE(unacked, pushed);
  usleep(100 * 1000);
  EXPECT_EQ(SocketUnackedBytes(slot), unacked);
  std::string got;
  char buf[65536];
  for (int64_t end = NowMs() + 3000; (int64_t)got.size() < pushed && NowMs() < end;) {
    if (!WaitReadable(peer, 100)) continue;
    ssize_t n = recv(peer, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, (size_t)n);
  }
  EXPECT_EQ((int64_t)got.size(), pushed);
  EXPECT_TRUE(WaitFor([&] { return SocketUnackedBytes(slot) == 0; }));
  EXPECT_EQ(SocketBytesWritten(slot) - written, (uint32_t)pushed);
  EXPECT_EQ(SocketUnackedBytes(700), -1);
  EXPECT_EQ(SocketUnackedBytes(kSocketSlots), -1);
}

// Behind a peer that reads nothing, the system holds bytes unsent: SocketUnsentBytes
// counts them (they are part of SocketUnackedBytes), and a writer that writes only while
// fewer than 4 KiB are unsent keeps about that many there, where one that writes what the
// system takes leaves far more.
TEST_F(SocketTableTest, UnsentBytesCountWhatWaitsBehindAPeerThatDoesNotRead) {
  for (bool limited : {true, false}) {
    SCOPED_TRACE(limited);
    ASSERT_NO_FATAL_FAILURE(ConnectSlotToRawPeer());
    if (SocketUnsentBytes(slot) < 0) GTEST_SKIP() << "the system (or emulator) cannot tell";
    EXPECT_EQ(SocketUnsentBytes(slot), 0);
    if (limited) SocketUnsentLimit(slot, 4096);
    std::vector<char> piece(1024, 'n');
    for (int64_t end = NowMs() + 3000, idle = 0; NowMs() < end && idle < 3;) {
      int room = limited ? 4096 - SocketUnsentBytes(slot) : (int)piece.size();
      int n = room > 0 ? SocketSendSome(slot, piece.data(), std::min(room, (int)piece.size())) : 0;
      ASSERT_GE(n, 0);
      idle = n > 0 ? 0 : idle + 1;
      if (n == 0) usleep(20 * 1000);  // (what was sent reaches the peer's buffer)
    }
    int unsent = SocketUnsentBytes(slot);
    EXPECT_LE(unsent, SocketUnackedBytes(slot));
    if (limited) EXPECT_LE(unsent, 4096);
    else EXPECT_GT(unsent, 16 * 1024);
    close(peer);
    close(rawListen);
    peer = rawListen = -1;
    SocketClose(slot);
  }
  EXPECT_EQ(SocketUnsentBytes(700), -1);
}

TEST_F(SocketTableTest, ClosingASlotThatAnotherThreadIsSendingOnEndsThatSend) {
  SetSocketIoTimeout(3000);
  ASSERT_NO_FATAL_FAILURE(ConnectSlotToRawPeer());
  int fds = OpenFdCount();
  std::atomic<int> result{1};
  std::atomic<int32_t> took{0};  // 32 bits: lock-free on the console too
  std::thread sender([&] {
    std::vector<char> big(24 << 20, 'x');
    int64_t t0 = NowMs();
    result = SocketSend(slot, big.data(), (int)big.size(), nullptr);
    took = (int32_t)(NowMs() - t0);
  });
  usleep(100 * 1000);
  EXPECT_EQ(SocketClose(slot), 0);
  sender.join();
  EXPECT_EQ(result.load(), -1);
  EXPECT_LT(took.load(), 2500);
  EXPECT_EQ(OpenFdCount(), fds - 1);  // the descriptor went once the send let go of it
}

// 10,000 connect/send/close cycles from two threads: every descriptor comes back.
TEST_F(SocketTableTest, SoakOfConnectSendCloseCyclesLeaksNoDescriptor) {
  int listenSlot = SocketListen(0);
  ASSERT_GE(listenSlot, 0);
  int port = ntohs(SocketGetAddress(listenSlot).port);
  int fdsBefore = OpenFdCount();
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::atomic<int> accepted{0};
  const int kCycles = 10000, kThreads = 2;
  std::thread acceptor([&] {
    char buf[8];
    while (!done || accepted < kCycles) {
      if (SocketWaitReadable(listenSlot, 200) != 1) {
        if (done) break;
        continue;
      }
      int s = SocketAccept(listenSlot, nullptr);
      if (s < 0) continue;
      accepted++;
      SocketSetBlocking(s, 1);
      if (SocketReceive(s, buf, 4, 1) != 4) failures++;
      SocketClose(s);
    }
  });
  std::vector<std::thread> clients;
  int64_t t0 = NowMs();
  for (int k = 0; k < kThreads; k++)
    clients.emplace_back([&] {
      IpAddress to = LoopbackAddress(port);
      for (int i = 0; i < kCycles / kThreads; i++) {
        int s = SocketConnectTcp(&to, 2000);
        char c;
        if (s < 0 || SocketSend(s, "ping", 4, nullptr) != 4) failures++;
        // The server closes once it has the bytes.
        else if (SocketWaitReadable(s, 2000) != 1 || SocketReceive(s, &c, 1, 0) != 0) failures++;
        SocketClose(s);
      }
    });
  for (std::thread& t : clients) t.join();
  done = true;
  acceptor.join();
  int64_t ms = NowMs() - t0;
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(accepted.load(), kCycles);
  EXPECT_EQ(OpenFdCount(), fdsBefore);
  RecordProperty("cycles_ms", (int)ms);
  printf("soak: %d cycles in %lld ms, descriptors %d before and %d after\n", kCycles, (long long)ms, fdsBefore,
         OpenFdCount());
}
