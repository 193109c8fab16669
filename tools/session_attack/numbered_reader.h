// A raw player that reads all the time and counts numbered texts.
#pragma once
#include "attack_basics.h"
#include "raw_peers.h"

namespace attack_tool {

// A raw registered player that reads all the time (its own thread; or at most `take` bytes
// every everyMs when take is set) and keeps, per tag, what numbered texts arrived: how many,
// how many after a gap (a number skipped) and how many out of order (a number below one that
// came before), the bytes, and the first and last arrival.
struct NumberedReader {
  struct Row {
    long arrived = 0, gaps = 0, outOfOrder = 0, next = 0;
    long long bytes = 0;
    int64_t firstUs = 0, lastUs = 0;
  };
  int fd = -1;
  uint16_t id = 0;
  std::mutex lock;
  Row rows[128];  // by tag
  int64_t lastUs = 0;  // the last byte
  std::atomic<bool> closed{false};
  std::atomic<bool> stop{false};
  std::thread thread;
  long take = 0;  // set before it joins
  int everyMs = 0;

  bool Join(int port, int buffer) {
    fd = SmallPlayer(port, "reader", &id, buffer);
    return Started();
  }
  // At `at`, with a receive buffer of rcvbuf bytes (0: the system's).
  bool Join(const PeerAddress& at, int port, int rcvbuf) {
    fd = JoinAt(at, port, "reader", &id, rcvbuf);
    return Started();
  }
  bool Started() {
    if (fd < 0) return false;
    SetNonBlocking(fd);
    lastUs = NowUs();
    thread = std::thread([this] { Loop(); });
    return true;
  }
  void Finish() { EndReader(stop, thread, fd); }
  Row Get(char tag) {
    std::lock_guard<std::mutex> hold(lock);
    return rows[(uint8_t)tag & 127];
  }
  // Waits until `want` texts of the tag arrived, nothing arrived for quietMs, or limitMs
  // passed: the row then.
  Row Await(char tag, long want, int quietMs, int limitMs) {
    int64_t from = NowUs();
    for (;;) {
      Row r;
      int64_t last;
      {
        std::lock_guard<std::mutex> hold(lock);
        r = rows[(uint8_t)tag & 127];
        last = std::max(lastUs, from);
      }
      int64_t now = NowUs();
      if (r.arrived >= want || now - last > quietMs * 1000LL || now - from > limitMs * 1000LL || closed) return r;
      usleep(5000);
    }
  }
  void Loop() {
    std::vector<char> buf(256 * 1024);
    std::string in;
    size_t at = 0;  // taken apart up to here
    int64_t nextTakeMs = NowMs();
    while (!stop) {
      long most = 1L << 30;  // what it may read now
      if (take > 0) {
        int64_t wait = nextTakeMs - NowMs();
        if (wait > 0) {
          usleep((useconds_t)std::min<int64_t>(wait, 10) * 1000);
          continue;
        }
        nextTakeMs = std::max(nextTakeMs + everyMs, NowMs() - 1000);  // (late: a second's catching up at most)
        most = take;
      } else {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
      }
      bool open = true;
      long got = 0;
      while (most > 0) {
        ssize_t k = recv(fd, buf.data(), (size_t)std::min<long>(most, (long)buf.size()), MSG_DONTWAIT);
        if (k > 0) {
          in.append(buf.data(), (size_t)k);
          got += k;
          most -= k;
          if (in.size() - at > (4u << 20)) break;  // take these apart first
          continue;
        }
        open = k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
      }
      if (got == 0 && open) continue;
      int64_t now = NowUs();
      std::lock_guard<std::mutex> hold(lock);
      lastUs = now;
      while (in.size() - at >= 7) {
        const uint8_t* q = (const uint8_t*)in.data() + at;
        uint16_t length = LoadLe16(q + 1);
        if (in.size() - at < 7u + length) break;
        if (q[0] == 3 && length >= 2) {
          Row& r = rows[q[7] & 127];
          long n = atol(std::string((const char*)q + 8, std::min<size_t>(length - 1, 12)).c_str());
          if (r.arrived == 0) r.firstUs = now;
          r.lastUs = now;
          r.arrived++;
          r.bytes += 7 + length;
          if (n > r.next) r.gaps++;
          if (n < r.next) r.outOfOrder++;
          else r.next = n + 1;
        }
        at += 7u + length;
      }
      in.erase(0, at);
      at = 0;
      if (!open) {
        closed = true;
        break;
      }
    }
  }
};

// MB (10^6 bytes) a second over the time from `fromUs` to the last arrival.
inline double MbPerSecond(const NumberedReader::Row& r, int64_t fromUs) {
  return r.arrived ? r.bytes / (double)std::max<int64_t>(1, r.lastUs - fromUs) : 0;
}
// The ms from `fromUs` to the last arrival (-1: none arrived).
inline double LastMs(const NumberedReader::Row& r, int64_t fromUs) { return r.arrived ? (r.lastUs - fromUs) / 1000.0 : -1; }

}  // namespace attack_tool
