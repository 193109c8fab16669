// What the session delivers: every text a peer or the host's program sent reaches its
// player whole and in order, as long as the player's reader keeps up; nothing is lost
// because its sender left right after it, sent many at once, or the host shut down.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <memory>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_builtins.h"
#include "net/net_session.h"
#include "net/socket_table.h"
#include "attack_peers.h"
#include "host_fixture.h"
#include "net_test_peer.h"
#include "session_child.h"
#include "session_sim.h"

using namespace netpeer;

namespace {

// The packets in a string of bytes the host sent (a packet cut short at the end is left out).
std::vector<Packet> ParsePackets(std::string bytes) {
  std::vector<Packet> out;
  TakePackets(bytes, [&](const Packet& p) { out.push_back(p); });
  return out;
}

// A raw peer's reading side on a thread of its own: it reads as fast as the host writes
// and keeps the packets in the order they came, until the host closes or Stop.
// Given `takeBytes`, it takes that much at most every `everyMs` instead (a reader that keeps
// up at its own pace, its window opening in steps).
class Reader {
 public:
  explicit Reader(int fd, int takeBytes = 0, int everyMs = 0)
      : fd_(fd), takeBytes_(takeBytes), everyMs_(everyMs), thread_([this] { Run(); }) {}
  ~Reader() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_.size();
  }
  size_t Count(uint8_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Packet& p : packets_) n += p.type == type;
    return n;
  }
  // The last packet of this type (type 0 when none came).
  Packet Last(uint8_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = packets_.size(); i-- > 0;)
      if (packets_[i].type == type) return packets_[i];
    return Packet();
  }
  std::vector<Packet> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }
  std::vector<Packet> From(uint16_t sender) {
    std::vector<Packet> out;
    for (Packet& p : Packets())
      if (p.sender == sender) out.push_back(p);
    return out;
  }
  // When each packet came (NowMs), in the order of Packets().
  std::vector<int64_t> Times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  void Run() {
    std::string pending;
    std::vector<char> chunk(64 * 1024);
    int64_t due = NowMs();
    while (!stop_) {
      ssize_t k;
      if (takeBytes_ > 0) {  // (what is there at its time, up to takeBytes: the rest waits)
        int64_t wait = due - NowMs();
        if (wait > 0) {
          usleep((useconds_t)(wait < 20 ? wait : 20) * 1000);
          continue;
        }
        due += everyMs_;
        int took = 0;
        bool closed = false;
        for (;;) {
          k = recv(fd_, chunk.data(), (size_t)(takeBytes_ - took), MSG_DONTWAIT);
          if (k > 0) {
            pending.append(chunk.data(), (size_t)k);
            took += (int)k;
          }
          closed = k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
          if (k <= 0 || took == takeBytes_) break;
        }
        if (closed) break;
      } else {
        if (!WaitReadable(fd_, 20)) continue;
        k = recv(fd_, chunk.data(), chunk.size(), 0);
        if (k <= 0) break;  // closed
        pending.append(chunk.data(), (size_t)k);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      int64_t now = NowMs();
      TakePackets(pending, [&](const Packet& p) {
        packets_.push_back(p);
        times_.push_back(now);
      });
    }
  }
  int fd_;
  int takeBytes_, everyMs_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Packet> packets_;
  std::vector<int64_t> times_;
  std::thread thread_;
};

// Waits until count() reaches n, or nothing new came for idleMs, or maxMs passed: the
// count then (a delivery that stalls ends the wait early).
template <typename F>
size_t WaitForCount(F count, size_t n, int idleMs, int maxMs) {
  int64_t start = NowMs(), lastNew = start;
  size_t seen = count();
  while (seen < n && NowMs() - start < maxMs && NowMs() - lastNew < idleMs) {
    usleep(5000);
    size_t now = count();
    if (now != seen) lastNew = NowMs();
    seen = now;
  }
  return seen;
}

// Sends all the bytes within ms, however slowly the host takes them; false on an error or
// when time ran out.
bool SendWithin(int fd, const std::string& bytes, int ms) {
  int64_t end = NowMs() + ms;
  size_t at = 0;
  while (at < bytes.size()) {
    int64_t left = end - NowMs();
    if (left <= 0) return false;
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, (int)left) <= 0) continue;
    ssize_t k = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (k <= 0) return false;
    at += (size_t)k;
  }
  return true;
}

// Bytes a raw socket has not had acknowledged yet (sent or not).
int OutQueueBytes(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

// The i-th text of a burst: its number first, then filler up to size bytes (no zero byte:
// the host's program sends C strings).
std::string Numbered(int i, int size) {
  char number[16];
  snprintf(number, sizeof number, "%06d:", i);
  std::string text(number);
  text.resize((size_t)size, (char)('a' + i % 26));
  return text;
}

// The first place where the texts that came differ from those sent, or -1 when they agree
// as far as they came.
int FirstMisfit(const std::vector<Packet>& got, const std::vector<std::string>& want, uint16_t target,
                uint16_t sender) {
  for (size_t i = 0; i < got.size(); i++) {
    const Packet& p = got[i];
    if (i >= want.size() || p.type != kNetText || p.target != target || p.sender != sender || p.payload != want[i])
      return (int)i;
  }
  return -1;
}

class SessionDeliveryHost : public HostedSessionTest {};

class SessionDeliveryClient : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseNetSession();
    EXPECT_EQ(SocketStartupCount(), 0);
  }
};

// Asks the host's count of players over R's connection (R's reader takes the answers)
// until R's player is the only one, 2 s at most.
bool OnlyPlayerLeft(int rfd, uint16_t r, Reader& reader) {
  int64_t end = NowMs() + 2000;
  while (NowMs() < end) {
    size_t asked = reader.Count(kNetCount);
    if (!SendAll(rfd, MakePacket(kNetCount, 0, r))) return false;
    if (!WaitFor([&] { return reader.Count(kNetCount) > asked; }, 1000)) return false;
    if (PayloadWord(reader.Last(kNetCount)) == 1) return true;
    usleep(2000);
  }
  return false;
}

// A game's frames: every 5 ms it takes all the texts waiting for its player, until
// `want` came or none came for 1.5 s (8 s at most). The texts and their senders.
void TakeFrameByFrame(uint16_t player, size_t want, std::vector<std::string>* texts, std::vector<int>* senders) {
  int64_t start = NowMs(), lastNew = start;
  while (texts->size() < want && NowMs() - start < 8000 && NowMs() - lastNew < 1500) {
    usleep(5000);
    for (;;) {
      RtString m = NetSessionTakeMessage(player);
      if (m.length == 0) break;
      texts->push_back(m.c_str());
      senders->push_back(NetLastSenderId());
      lastNew = NowMs();
    }
  }
}

// The short texts of the frame tests: about 10 bytes each, numbered.
std::string Short(int i) {
  char text[16];
  snprintf(text, sizeof text, "short %04d", i);
  return text;
}

// The frame tests' check: all n short texts, in order, from one sender.
void ExpectShortTexts(const std::vector<std::string>& texts, const std::vector<int>& senders, int n, uint16_t from) {
  EXPECT_EQ(texts.size(), (size_t)n);
  for (size_t i = 0; i < texts.size(); i++) {
    if (texts[i] == Short((int)i) && senders[i] == from) continue;
    ADD_FAILURE() << "text " << i << " is \"" << texts[i] << "\" from " << senders[i];
    break;
  }
}

}  // namespace

// A client that leaves right after speaking: its last texts and its broadcast still reach
// a reader, whether it says goodbye and closes at once, or breaks the protocol right after
// them (the whole packets before the bad header count; the host drops it at the header).
TEST_F(SessionDeliveryHost, LastWordsOfAClientThatLeavesAtOnceStillArrive) {
  struct Ending {
    const char* name;
    int texts;
    bool breaksProtocol;  // a header announcing 2000 payload bytes instead of a goodbye
  } endings[] = {
      {"3 texts, remove, close", 3, false},
      {"40 texts, remove, close", 40, false},
      {"3 texts, then a bad header", 3, true},
  };
  const int kRounds = 20;

  int rfd = Join();
  uint16_t r = RegisterRaw(rfd, "R");
  ASSERT_NE(r, 0);
  Reader reader(rfd);

  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    size_t before = reader.Count(kNetText);
    std::vector<uint16_t> senders;
    std::vector<std::vector<std::string>> wants;
    for (int round = 0; round < kRounds; round++) {
      int c = Join();
      uint16_t me = RegisterRaw(c, "L" + std::to_string(round));
      ASSERT_NE(me, 0);
      std::vector<std::string> want;
      std::string words;
      for (int i = 0; i < e.texts; i++) {
        want.push_back("round " + std::to_string(round) + " text " + std::to_string(i));
        words += MakePacket(kNetText, r, me, want.back());
      }
      want.push_back("round " + std::to_string(round) + " to all");
      words += MakePacket(kNetText, kNetAllPlayers, me, want.back());
      words += e.breaksProtocol ? MakePacket(kNetText, r, me, "", 2000) : MakePacket(kNetRemove, 0, me);
      ASSERT_TRUE(SendAll(c, words));  // one write
      if (e.breaksProtocol) ClosedByPeer(c, 1000);  // the host hangs up on the bad header
      close(c);
      senders.push_back(me);
      wants.push_back(want);
      // The next client registers once the host is done with this one (its broadcast has
      // only R to reach).
      EXPECT_TRUE(OnlyPlayerLeft(rfd, r, reader)) << "round " << round;
    }
    size_t total = kRounds * (size_t)(e.texts + 1);
    size_t arrived = WaitForCount([&] { return reader.Count(kNetText) - before; }, total, 500, 5000);
    int whole = 0, firstBad = -1;
    for (int round = 0; round < kRounds; round++) {
      std::vector<Packet> got = reader.From(senders[round]);
      bool ok = got.size() == wants[round].size() && FirstMisfit(got, wants[round], r, senders[round]) < 0;
      whole += ok;
      if (!ok && firstBad < 0) firstBad = round;
    }
    printf("last words (%s): %zu of %zu texts arrived, %d of %d rounds whole\n", e.name, arrived, total, whole,
           kRounds);
    EXPECT_EQ(arrived, total);
    EXPECT_EQ(whole, kRounds) << "first round not whole: " << firstBad;
    if (firstBad >= 0) {
      std::vector<Packet> got = reader.From(senders[firstBad]);
      EXPECT_EQ(got.size(), wants[firstBad].size()) << "round " << firstBad;
      EXPECT_EQ(FirstMisfit(got, wants[firstBad], r, senders[firstBad]), -1) << "round " << firstBad;
    }
  }
  reader.Stop();
  close(rfd);
}

// A client sends a reader 200 texts and closes while texts of the host's program wait
// unread in its socket, and more of them at the host: its system resets the connection, and
// the host's next write to it fails. The reader takes 1 MB a second: it keeps up, so the
// client's texts past its share there wait in the host's socket when the reset comes. They
// are still read out of it and delivered, in order. (What the client's system had not sent
// yet is lost with the reset: it closes once all has gone.)
TEST_F(SessionDeliveryHost, AClientThatResetsStillHasAllItSentDelivered) {
  uint16_t h = s->RegisterPlayer("H");
  ASSERT_NE(h, 0);
  auto smallBuffer = [&](int bytes) {  // a raw connection with a small receive buffer
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in to = Loopback(port);
    EXPECT_EQ(connect(fd, (sockaddr*)&to, sizeof to), 0);
    return fd;
  };
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    int rfd = smallBuffer(16 * 1024);
    uint16_t r = RegisterRaw(rfd, "R" + std::to_string(round));
    int c = smallBuffer(4096);  // (the host's texts wait at the host too)
    uint16_t me = RegisterRaw(c, "C" + std::to_string(round));
    ASSERT_TRUE(r && me);
    std::atomic<bool> stop{false};
    std::string taken;
    std::thread reader([&] {  // 10 KiB every 10 ms
      std::vector<char> chunk(10240);
      while (!stop) {
        usleep(10000);
        ssize_t k = recv(rfd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (k > 0) taken.append(chunk.data(), (size_t)k);
      }
    });
    for (int i = 0; i < 20; i++) EXPECT_EQ(s->SendText(h, me, std::string(1000, 'u').c_str()), 1);
    std::vector<std::string> want;
    std::string words;
    for (int i = 0; i < 200; i++) {
      want.push_back(Numbered(round * 1000 + i, 500));
      words += MakePacket(kNetText, r, me, want.back());
    }
    ASSERT_TRUE(SendWithin(c, words, 3000));
    EXPECT_TRUE(WaitFor([&] { return OutQueueBytes(c) == 0; }, 1000)) << "not all of it went";
    close(c);  // (unread bytes: the system resets the connection)
    size_t got = 0;
    WaitFor([&] { return s->CountPlayers() == 2; }, 3000);  // (C's player gone: H and R left)
    usleep(300000);  // (R takes what waits for it)
    stop = true;
    reader.join();
    std::vector<Packet> packets = ParsePackets(taken);
    std::vector<Packet> mine;
    for (const Packet& p : packets)
      if (p.sender == me) mine.push_back(p);
    got = mine.size();
    printf("a client that reset: %zu of %zu texts arrived, %u dropped in all\n", got, want.size(), s->droppedTexts.load());
    EXPECT_EQ(got, want.size());
    EXPECT_EQ(FirstMisfit(mine, want, r, me), -1);
    close(rfd);
  }
}

// A player M writes a slow reader S (11 KiB a second) private texts of 1000 bytes as fast as
// its socket takes them, and a broadcast every 10 ms in the same stream; three readers take
// everything. S paces M at the keep-up rate until it lags (its look's worth of lag, under
// 2 s), then paces nobody: past its limit M's texts to it are dropped, and every broadcast
// reaches each fast reader within 2.5 s (it waits behind M's texts to S meanwhile; held for
// good, they would not come at all).
TEST_F(SessionDeliveryHost, AMixedSendersBroadcastsDoNotWaitBehindItsTextsToASlowReader) {
  const int kBroadcasts = 200;
  int sfd = Join();
  uint16_t sr = RegisterRaw(sfd, "S");
  std::vector<int> fast;
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < 3; i++) {
    fast.push_back(Join());
    ASSERT_NE(RegisterRaw(fast.back(), "F" + std::to_string(i)), 0);
    readers.emplace_back(new Reader(fast.back()));
  }
  int mfd = socket(AF_INET, SOCK_STREAM, 0);
  int buffer = 64 * 1024;
  setsockopt(mfd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  sockaddr_in to = Loopback(port);
  ASSERT_EQ(connect(mfd, (sockaddr*)&to, sizeof to), 0);
  uint16_t m = RegisterRaw(mfd, "M");
  ASSERT_TRUE(sr && m);
  std::atomic<bool> stop{false};
  std::thread slow([&] {  // S: 1100 bytes every 100 ms
    std::vector<char> chunk(1100);
    while (!stop) {
      usleep(100000);
      (void)recv(sfd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    }
  });
  int flags = fcntl(mfd, F_GETFL);
  fcntl(mfd, F_SETFL, flags | O_NONBLOCK);
  std::string pending, filler(1000, 'p');
  int sentBroadcasts = 0;
  int64_t next = NowMs();
  while (sentBroadcasts < kBroadcasts) {
    if (NowMs() >= next) {  // the broadcast goes behind what this side has not written yet
      char text[32];
      snprintf(text, sizeof text, "b %d %lld", sentBroadcasts++, (long long)NowMs());
      pending += MakePacket(kNetText, kNetAllPlayers, m, text);
      next += 10;
    }
    if (pending.empty()) pending = MakePacket(kNetText, sr, m, filler);
    ssize_t k = send(mfd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (k > 0) pending.erase(0, (size_t)k);
    else if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) FAIL() << "M was cut";
    else usleep(200);
  }
  fcntl(mfd, F_SETFL, flags);
  ASSERT_TRUE(SendWithin(mfd, pending, 3000));  // (the last broadcast)
  int64_t worst = 0;
  size_t arrived = 0;
  for (auto& r : readers) {
    WaitForCount([&] { return r->Count(kNetText); }, kBroadcasts, 1000, 3000);
    std::vector<Packet> got = r->Packets();
    std::vector<int64_t> at = r->Times();
    for (size_t i = 0; i < got.size(); i++) {
      long long sentAt = 0;
      int n = 0;
      if (got[i].sender != m || sscanf(got[i].payload.c_str(), "b %d %lld", &n, &sentAt) != 2) continue;
      arrived++;
      worst = at[i] - sentAt > worst ? at[i] - sentAt : worst;
    }
  }
  stop = true;
  slow.join();
  printf("mixed sender: %zu of %d broadcast copies arrived, the latest %lld ms after it was sent\n", arrived,
         3 * kBroadcasts, (long long)worst);
  EXPECT_EQ(arrived, 3u * kBroadcasts);
  EXPECT_LE(worst, 2500);
  for (auto& r : readers) r->Stop();
  for (int fd : fast) close(fd);
  close(mfd);
  close(sfd);
}

// A sender writes a long burst to one player at once; the player's connection reads all the
// time, so every text reaches it, in order, however fast the burst came.
TEST_F(SessionDeliveryHost, ABurstReachesAReaderThatKeepsUpWholeAndInOrder) {
  struct Burst {
    int count, size;
  } bursts[] = {{300, 1000}, {1000, 400}, {3000, 100}};

  for (const Burst& b : bursts) {
    SCOPED_TRACE(std::to_string(b.count) + " texts of " + std::to_string(b.size) + " bytes");
    int rfd = Join(), sfd = Join();
    uint16_t r = RegisterRaw(rfd, "R"), from = RegisterRaw(sfd, "S");
    ASSERT_TRUE(r && from);
    Reader reader(rfd);

    std::vector<std::string> want;
    std::string burst;
    for (int i = 0; i < b.count; i++) {
      want.push_back(Numbered(i, b.size));
      burst += MakePacket(kNetText, r, from, want.back());
    }
    int64_t t0 = NowMs();
    EXPECT_TRUE(SendWithin(sfd, burst, 10000));  // one write
    size_t arrived = WaitForCount([&] { return reader.Count(); }, want.size(), 1000, 10000);
    printf("burst of %d texts of %d bytes: %zu arrived in %lld ms\n", b.count, b.size, arrived,
           (long long)(NowMs() - t0));
    std::vector<Packet> got = reader.Packets();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(FirstMisfit(got, want, r, from), -1) << "texts out of order or changed";
    reader.Stop();
    close(sfd);
    close(rfd);
  }
}

// The same to a reader of 400 KB a second (4 KB every 10 ms): it keeps up, so the burst
// arrives whole, whatever the system tells of what it holds unsent (older systems wake no
// thread at a mark, and the oldest tell only what it holds and how many packets are in
// flight).
TEST_F(SessionDeliveryHost, ABurstReachesAReaderOf400KBASecondWholeOnEverySystem) {
#if defined(__arm__)
  // (The console's build runs here under qemu-arm, about ten times slower than native: the
  // host's passes then take longer than a reader's real-time pace allows for. The desktop
  // build runs the same code through the same seams.)
  GTEST_SKIP() << "a real-time pace under emulation";
#endif
  struct System {
    const char* name;
    bool limitRefused, countRefused;
  } systems[] = {{"as it is", false, false},
                 {"no wake-up at the mark, unsent counted", true, false},
                 {"no wake-up at the mark, packets in flight told", true, true}};
  const int kTexts = 600;
  struct Restore {
    ~Restore() {
      SetUnsentLimitRefused(false);
      SetUnsentCountRefused(false);
    }
  } restore;
  for (const System& sys : systems) {
    SCOPED_TRACE(sys.name);
    SetUnsentLimitRefused(sys.limitRefused);
    SetUnsentCountRefused(sys.countRefused);
    int rfd = Join(), sfd = Join();
    uint16_t r = RegisterRaw(rfd, "R"), from = RegisterRaw(sfd, "S");
    ASSERT_TRUE(r && from);
    Reader reader(rfd, 4000, 10);
    uint32_t droppedBefore = s->droppedTexts;

    std::vector<std::string> want;
    std::string burst;
    for (int i = 0; i < kTexts; i++) {
      want.push_back(Numbered(i, 1000));
      burst += MakePacket(kNetText, r, from, want.back());
    }
    int64_t t0 = NowMs();
    EXPECT_TRUE(SendWithin(sfd, burst, 10000));
    size_t arrived = WaitForCount([&] { return reader.Count(kNetText); }, want.size(), 1500, 15000);
    printf("%s: %zu of %d texts arrived in %lld ms\n", sys.name, arrived, kTexts, (long long)(NowMs() - t0));
    std::vector<Packet> got;
    for (const Packet& p : reader.Packets())
      if (p.type == kNetText) got.push_back(p);
    EXPECT_EQ(got.size(), want.size()) << "the burst to a reader that keeps up was cut";
    EXPECT_EQ(FirstMisfit(got, want, r, from), -1) << "texts out of order or changed";
    EXPECT_EQ(s->droppedTexts - droppedBefore, 0u);
    reader.Stop();
    close(sfd);
    close(rfd);
  }
}

// The host's program sends texts to a remote player faster than its connection takes them;
// its reader keeps up, so every send is taken and every text arrives, in order.
TEST_F(SessionDeliveryHost, TheHostsProgramBurstsToAReaderThatKeepsUp) {
  const int kTexts = 100;
  uint16_t h = s->RegisterPlayer("H");
  int rfd = Join();
  uint16_t r = RegisterRaw(rfd, "R");
  ASSERT_TRUE(h && r);
  Reader reader(rfd);

  std::vector<std::string> want;
  int accepted = 0, firstRefused = -1;
  int64_t t0 = NowMs();
  for (int i = 0; i < kTexts; i++) {
    want.push_back(Numbered(i, 1000));
    int sent = s->SendText(h, r, want.back().c_str());
    accepted += sent == 1;
    if (sent != 1 && firstRefused < 0) firstRefused = i;
  }
  int64_t sendMs = NowMs() - t0;
  size_t arrived = WaitForCount([&] { return reader.Count(); }, (size_t)accepted, 1000, 10000);
  printf("host's program: %d of %d sends taken (first refused: %d) in %lld ms, %zu arrived\n", accepted, kTexts,
         firstRefused, (long long)sendMs, arrived);
  EXPECT_EQ(accepted, kTexts) << "first refused: " << firstRefused;
  std::vector<Packet> got = reader.Packets();
  EXPECT_EQ(got.size(), (size_t)kTexts);
  EXPECT_EQ(FirstMisfit(got, want, r, h), -1) << "texts out of order or changed";
  reader.Stop();
  close(rfd);
}

// 1000 short texts at once to the host's own player, taken frame by frame by the program:
// every one of them, in order.
TEST_F(SessionDeliveryHost, AThousandShortTextsReachTheHostsPlayerFrameByFrame) {
  const int kTexts = 1000;
  uint16_t h = s->RegisterPlayer("H");
  int fd = Join();
  uint16_t from = RegisterRaw(fd, "S");
  ASSERT_TRUE(h && from);
  std::string burst;
  for (int i = 0; i < kTexts; i++) burst += MakePacket(kNetText, h, from, Short(i));
  ASSERT_TRUE(SendWithin(fd, burst, 3000));  // one write

  std::vector<std::string> texts;
  std::vector<int> senders;
  TakeFrameByFrame(h, kTexts, &texts, &senders);
  printf("host's player: %zu of %d short texts taken\n", texts.size(), kTexts);
  ExpectShortTexts(texts, senders, kTexts, from);
  close(fd);
}

// The same into the player of a client session (this process) of a host in a child process.
TEST_F(SessionDeliveryClient, AThousandShortTextsReachAClientsPlayerFrameByFrame) {
  const int kTexts = 1000;
  int port = ClosedPort();
  SessionChild host;  // (forked before this process opens any socket slot)
  ASSERT_TRUE(host.Start(true, port, "H"));
  NetSession* s = CreateNetSession();
  s->requestTries = 150;
  ASSERT_EQ(s->Connect("127.0.0.1", port), 1);
  uint16_t p = s->RegisterPlayer("P");
  ASSERT_NE(p, 0);

  int fd = Connect(port);
  ASSERT_GE(fd, 0);
  uint16_t from = RegisterRaw(fd, "S");
  ASSERT_NE(from, 0);
  std::string burst;
  for (int i = 0; i < kTexts; i++) burst += MakePacket(kNetText, p, from, Short(i));
  ASSERT_TRUE(SendWithin(fd, burst, 3000));  // one write

  std::vector<std::string> texts;
  std::vector<int> senders;
  TakeFrameByFrame(p, kTexts, &texts, &senders);
  printf("client's player: %zu of %d short texts taken\n", texts.size(), kTexts);
  ExpectShortTexts(texts, senders, kTexts, from);
  close(fd);
  host.Stop();
}

// The host's program sends its last texts and the runtime shuts down at once: the texts
// still reach their players before their connections close, and shutting down takes
// little longer for it.
TEST_F(SessionDeliveryHost, ShutDownLetsTheLastTextsOut) {
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "ReleaseNetSession" : "Stop");
    if (!release) {  // a fresh session: the first case released the fixture's
      ASSERT_NO_FATAL_FAILURE(StartHost());
    }
    uint16_t h = s->RegisterPlayer("H");
    int afd = Join(), bfd = Join();
    uint16_t a = RegisterRaw(afd, "A"), b = RegisterRaw(bfd, "B");
    ASSERT_TRUE(h && a && b);

    EXPECT_EQ(s->SendText(h, a, "last words to A"), 1);
    EXPECT_EQ(s->SendText(h, kNetAllPlayers, "last words to all"), 1);
    int64_t t0 = NowMs();
    if (release) ReleaseNetSession();
    else s->Stop();
    int64_t shutMs = NowMs() - t0;

    std::string gotA, gotB;
    EXPECT_TRUE(RecvUntilClosed(afd, &gotA, 3000)) << "A's connection still open";
    EXPECT_TRUE(RecvUntilClosed(bfd, &gotB, 3000)) << "B's connection still open";
    std::vector<Packet> pa = ParsePackets(gotA), pb = ParsePackets(gotB);
    printf("shut down by %s in %lld ms: A got %zu texts, B got %zu\n", release ? "ReleaseNetSession" : "Stop",
           (long long)shutMs, pa.size(), pb.size());
    EXPECT_LT(shutMs, 1500);
    EXPECT_EQ(FirstMisfit(pa, {"last words to A", "last words to all"}, a, h), -1);
    EXPECT_EQ(pa.size(), 2u);
    EXPECT_EQ(FirstMisfit(pb, {"last words to all"}, b, h), -1);
    EXPECT_EQ(pb.size(), 1u);
    close(afd);
    close(bfd);
  }
}

// The host's own player taking whole texts, 647 B at least every step (1 to 10 ms), so that
// it keeps up, while four senders flood it and four burst to it: the senders it paces are
// read together at K, and what the others refill of its queue as it takes never lets a held
// one's part of the queue grow to its share (where its texts are dropped, counted, at a
// player that keeps up: over 200 of the first flooder's were, while each sender had 64 KiB of
// the queue to itself before it was held).
TEST(SessionDeliveryFed, TheHostsPlayerThatKeepsUpLosesNothingOfFloodsBesideBursts) {
  using namespace sessionsim;
  Scenario s;
  s.seed = 4251;
  s.peers = 9;
  s.durationMs = 12000;
  s.ownLink = 0;
  s.ownPlayer = true;
  s.plans.resize(9);
  PeerPlan& own = s.plans[0];
  own.reads = Reads::kOwnQueue;
  own.takeEveryMs = 2;
  own.takeBytes = 647;
  struct Sender {
    Sends sends;
    int rate, textBytes, count, forMs;
  };
  const Sender senders[] = {{Sends::kFloodOne, 137000, 895, 0, 4300}, {Sends::kFloodOne, 25000, 868, 0, 7750},
                            {Sends::kFloodOne, 18700, 622, 0, 6050},  {Sends::kFloodOne, 27000, 776, 0, 1900},
                            {Sends::kBurst, 0, 966, 132, 0},          {Sends::kBurst, 0, 458, 276, 0},
                            {Sends::kBurst, 0, 691, 184, 0},          {Sends::kBurst, 0, 486, 260, 0}};
  for (int c = 1; c < 9; c++) {
    const Sender& x = senders[c - 1];
    PeerPlan& p = s.plans[(size_t)c];
    p.reads = Reads::kFast;
    SendsTo(p, x.sends, 0, x.textBytes, 1000, 1000 + x.forMs);
    p.rate = x.rate;
    p.count = x.count;
  }
  s.connections = s.peers;
  SessionSim sim(s);
  ExpectNoFailures(sim.Run());
  EXPECT_LE(sim.KeepsUpFrom(0), 1000) << "the host's player is not judged to keep up: the case shows nothing";
  for (int c = 1; c < 9; c++) EXPECT_EQ(sim.TextsLost(c, 0), 0) << "of connection " << c;
}
