// Peers for the attacks on a session host, shared by the attack test and
// tools/session_attack: players with small socket buffers, a well-behaved pair whose
// broadcasts are timed, and the attackers' loops. Loopback only, every wait bounded.
#pragma once
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net_test_peer.h"

namespace netpeer {

const int kSmallBuffer = 16 * 1024;

// A raw player with small socket buffers (buffer 0: the system's), registered; blocking
// sends bounded by 2 s.
inline int SmallPlayer(int port, const std::string& name, uint16_t* id, int buffer = kSmallBuffer,
                       bool query = false) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  }
  timeval limit = {2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in a = Loopback(port);
  *id = 0;
  if (connect(fd, (sockaddr*)&a, sizeof a) == 0) *id = RegisterRaw(fd, name, query);
  if (*id == 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A small player with the longest name (127 characters of c): each answer to a request
// for its own name (type 103) is 134 bytes.
inline int LongNamePlayer(int port, char c, uint16_t* id) { return SmallPlayer(port, std::string(127, c), id); }

// Takes the whole packets at the front of `in`; calls f for each.
template <typename F>
void TakePackets(std::string& in, F f) {
  size_t used = 0;
  while (in.size() - used >= 7) {
    const uint8_t* b = (const uint8_t*)in.data() + used;
    uint16_t length = LoadLe16(b + 1);
    if (in.size() - used < 7u + length) break;
    Packet p;
    p.type = b[0];
    p.length = length;
    p.target = LoadLe16(b + 3);
    p.sender = LoadLe16(b + 5);
    p.payload.assign((const char*)b + 7, length);
    f(p);
    used += 7u + length;
  }
  in.erase(0, used);
}

// Reads what fd has now into in: false once the peer closed it.
inline bool ReadNow(int fd, std::string& in) {
  char buf[16384];
  for (;;) {
    ssize_t k = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (k > 0) {
      in.append(buf, (size_t)k);
      continue;
    }
    return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Reads at most `most` bytes that fd has now into in: false once the peer closed it.
inline bool ReadSome(int fd, std::string& in, long most) {
  char buf[16384];
  while (most > 0) {
    ssize_t k = recv(fd, buf, (size_t)std::min<long>(most, (long)sizeof buf), MSG_DONTWAIT);
    if (k <= 0) return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    in.append(buf, (size_t)k);
    most -= k;
  }
  return true;
}

// A text that carries the time it was made ("<text> @<NowMs()>", padded with `pad` to
// `length` bytes when length is given), and the time since then of a text that carries one
// (0 without).
inline std::string StampedText(const std::string& text, size_t length = 0, char pad = ' ') {
  std::string t = text + " @" + std::to_string(NowMs()) + " ";
  if (t.size() < length) t.append(length - t.size(), pad);
  return t;
}
inline int64_t StampedAge(const std::string& payload) {
  size_t at = payload.find(" @");
  return at == std::string::npos ? 0 : NowMs() - atoll(payload.c_str() + at + 2);
}

// A well-behaved pair of small players: W1 broadcasts "w <n>" texts, `together` at once
// every periodMs (catchUp: a late send is made up for, keeping the rate), W2 (and W1)
// read everything (W2 at most w2ReadRate bytes a second when set); W2's time from send to
// arrival is kept, and its texts from others beginning "t " counted. burst: W2 asks the host's
// player for "burst 200" every second (a host program that answers it with 200 texts of
// 1000 bytes); hostTextsWanted: the texts of 1000 bytes from the host's player that W2
// waits for at the end.
struct WellBehavedPair {
  int together = 1, periodMs = 20;
  bool catchUp = true, burst = false;
  std::atomic<long> w2ReadRate{0};  // (may be set while it runs)
  // With w2ReadRate: the most W2 may read at once after a while with little to read
  // (0: no limit, what it did not read then it may read later all at once).
  std::atomic<long> w2ReadBurst{0};
  int w1 = -1, w2 = -1;
  uint16_t id1 = 0, id2 = 0;
  uint16_t host = 0;
  std::atomic<long> hostTextsWanted{0};
  std::atomic<long> othersWanted{0};  // the texts beginning "t " W2 waits for at the end  // (long: no 64-bit atomics on the console's processor)
  std::atomic<bool> stop{false};
  std::thread thread;
  // The thread's, read after Finish:
  long sent = 0, got = 0, hostTexts = 0, others = 0;
  int64_t worst = 0;
  int64_t worstStamped = 0;  // the longest way of the host's and others' StampedText texts
  bool dropped1 = false, dropped2 = false;

  bool Join(int port, uint16_t hostPlayer) {
    host = hostPlayer;
    w1 = SmallPlayer(port, "W1", &id1);
    w2 = SmallPlayer(port, "W2", &id2);
    return w1 >= 0 && w2 >= 0;
  }
  void Start() {
    thread = std::thread([this] { Loop(); });
  }
  void Loop() {
    std::vector<int64_t> sentAt;
    std::string in1, in2;
    int64_t next = NowMs(), nextBurst = NowMs() + 500, stopped = 0, rateFrom = 0;
    long w2Read = 0, forgone = 0;
    for (;;) {
      int64_t now = NowMs();
      if (stop && stopped == 0) stopped = now;
      bool done = got == sent && hostTexts >= hostTextsWanted && others >= othersWanted;
      if (stopped && (done || now - stopped > 3000 || dropped2)) break;
      if (!stopped && now >= next && !dropped1) {
        // (More than one at once: the others wait in the host's buffer while the first is handled.)
        std::string texts;
        for (int i = 0; i < together; i++) {
          sentAt.push_back(now);
          texts += MakePacket(3, 0xFFFF, id1, "w " + std::to_string(sent + i));
        }
        if (SendAll(w1, texts)) sent += together;
        else dropped1 = true;
        next = (catchUp ? next : now) + periodMs;
      }
      if (burst && !stopped && now >= nextBurst && !dropped2) {
        if (SendAll(w2, MakePacket(3, host, id2, "burst 200"))) hostTextsWanted += 200;
        nextBurst += 1000;
      }
      pollfd p[2] = {{w1, POLLIN, 0}, {w2, POLLIN, 0}};
      poll(p, 2, 5);
      if (!dropped1 && !ReadNow(w1, in1)) dropped1 = true;
      long rate = w2ReadRate;
      if (rate > 0) {
        if (rateFrom == 0) rateFrom = now;
        long allowed = 4096 + (long)((now - rateFrom) * rate / 1000) - w2Read - forgone;
        long most = w2ReadBurst;
        if (most > 0 && allowed > most) {
          forgone += allowed - most;
          allowed = most;
        }
        if (!dropped2 && allowed > 0) {
          size_t before = in2.size();
          if (!ReadSome(w2, in2, allowed)) dropped2 = true;
          w2Read += (long)(in2.size() - before);
        }
      } else if (!dropped2 && !ReadNow(w2, in2)) {
        dropped2 = true;
      }
      in1.clear();
      TakePackets(in2, [&](const Packet& q) {
        if (q.type != 3) return;
        if (q.sender == id1 && q.payload.compare(0, 2, "w ") == 0) {
          long seq = atol(q.payload.c_str() + 2);
          if (seq >= 0 && seq < (long)sentAt.size()) {
            worst = std::max(worst, NowMs() - sentAt[seq]);
            got++;
          }
        } else if (q.sender == host && q.length == 1000) {
          hostTexts++;
          worstStamped = std::max(worstStamped, StampedAge(q.payload));
        } else if (q.payload.compare(0, 2, "t ") == 0) {
          others++;
          worstStamped = std::max(worstStamped, StampedAge(q.payload));
        }
      });
    }
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
    close(w1);
    close(w2);
  }
};

// The slow reader, on a LongNamePlayer: keeps some 150 KiB of answers to its own name
// asked for and not yet read (the systems hold 64 or so), and reads 8 KiB every 100 ms.
// Runs until stop, or until the host drops it (true). *taken: the bytes it read.
inline bool RunSlowReader(int fd, uint16_t id, const std::atomic<bool>& stop, long* taken) {
  std::string ask;
  for (int i = 0; i < 61; i++) ask += MakePacket(103, 0, id, Word(id));  // 8 KiB of answers
  const long kAnswers = 61 * 134, kOutstanding = 150 * 1024;
  long asked = 0;
  *taken = 0;
  bool gone = false;
  std::vector<char> sink(8192);
  while (!stop && !gone) {
    for (; !gone && asked - *taken < kOutstanding; asked += kAnswers) gone = !SendAll(fd, ask);
    usleep(100 * 1000);
    ssize_t k = recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
    if (k > 0) *taken += k;
    gone = gone || k == 0 || (k < 0 && errno != EAGAIN);
  }
  return gone;
}

// One of the peers going behind in turn, on a LongNamePlayer: after turn * 20 ms, asks
// for 118 KiB of answers, leaves them unread for 80 ms (behind), reads for 80 ms and asks
// again, until stop or the host closes it. The rounds it finished.
inline long RunGoingBehind(int fd, uint16_t id, int turn, const std::atomic<bool>& stop) {
  std::string ask, in;
  for (int k = 0; k < 900; k++) ask += MakePacket(103, 0, id, Word(id));  // 118 KiB of answers
  usleep((useconds_t)turn * 20 * 1000);
  long rounds = 0;
  while (!stop) {
    if (!SendAll(fd, ask)) return rounds;
    usleep(80 * 1000);  // the answers pile up: behind
    int64_t until = NowMs() + 80;
    while (!stop && NowMs() < until) {
      in.clear();
      if (!ReadNow(fd, in)) return rounds;
      usleep(1000);
    }
    rounds++;
  }
  return rounds;
}

// A broadcaster that reads everything and sends `texts` (whole packets) over and over,
// a piece every 0.5 ms without waiting, until stop or the host closes it (true).
// *sent: the times all of `texts` went out.
inline bool RunBroadcaster(int fd, const std::string& texts, const std::atomic<bool>& stop, long* sent) {
  std::string in;
  size_t at = 0;
  *sent = 0;
  while (!stop) {
    in.clear();
    if (!ReadNow(fd, in)) return true;
    ssize_t k = send(fd, texts.data() + at, texts.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (k > 0 && (at = (at + (size_t)k) % texts.size()) == 0) ++*sent;
    usleep(500);
  }
  return false;
}

// A player that sends `to` the texts "t 0", "t 1", ... (StampedText) one every periodMs,
// `count` in all, and reads everything it gets meanwhile and after, until stop or the host
// closes it (true). *sent: the texts sent so far.
inline bool RunTextingPlayer(int fd, uint16_t id, uint16_t to, int count, int periodMs, const std::atomic<bool>& stop,
                             std::atomic<int>* sent) {
  std::string in;
  int64_t next = NowMs();
  while (!stop) {
    if (*sent < count && NowMs() >= next) {
      if (!SendAll(fd, MakePacket(3, to, id, StampedText("t " + std::to_string(sent->load()))))) return true;
      ++*sent;
      next += periodMs;
    }
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 5);
    in.clear();
    if (!ReadNow(fd, in)) return true;
  }
  return false;
}

// A player that reads only `bytes` every periodMs: it always takes a little, so it never
// stands still, but far less than it is sent. Runs until stop or the host closes it (true).
inline bool RunTrickleReader(int fd, long bytes, int periodMs, const std::atomic<bool>& stop) {
  std::string in;
  while (!stop) {
    usleep((useconds_t)periodMs * 1000);
    in.clear();
    if (!ReadSome(fd, in, bytes)) return true;
  }
  return false;
}

}  // namespace netpeer
