// Raw loopback peers for the network tests: plain BSD sockets on 127.0.0.1, ports chosen
// by the system, every wait bounded.
#pragma once
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "core/little_endian.h"

namespace netpeer {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline sockaddr_in Loopback(int port) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline int PortOf(int fd) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(fd, (sockaddr*)&a, &len);
  return ntohs(a.sin_port);
}

// A listening socket on 127.0.0.1 and a port the system picks.
inline int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(0);
  if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  *port = PortOf(fd);
  return fd;
}

// A port nobody listens on (bound once by us, then released).
inline int ClosedPort() {
  int port = 0;
  int fd = Listen(&port);
  close(fd);
  return port;
}

inline bool WaitReadable(int fd, int ms) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

inline int Accept(int listenFd, int ms = 3000) {
  if (!WaitReadable(listenFd, ms)) return -1;
  return accept(listenFd, nullptr, nullptr);
}

inline int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

inline bool SendAll(int fd, const void* bytes, size_t n) {
  const char* p = (const char*)bytes;
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
  }
  return true;
}
inline bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

// Reads exactly n bytes within ms; false on close, error or time-out.
inline bool RecvExact(int fd, void* out, size_t n, int ms = 3000) {
  char* p = (char*)out;
  int64_t end = NowMs() + ms;
  while (n > 0) {
    int64_t left = end - NowMs();
    if (left <= 0 || !WaitReadable(fd, (int)left)) return false;
    ssize_t k = recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
  }
  return true;
}

// Reads until the peer closes (true) or ms pass (false).
inline bool RecvUntilClosed(int fd, std::string* got, int ms = 3000) {
  int64_t end = NowMs() + ms;
  char buf[4096];
  for (;;) {
    int64_t left = end - NowMs();
    if (left <= 0 || !WaitReadable(fd, (int)left)) return false;
    ssize_t k = recv(fd, buf, sizeof buf, 0);
    if (k == 0) return true;
    if (k < 0) return errno == ECONNRESET;
    if (got) got->append(buf, (size_t)k);
  }
}

// Closes with a reset instead of an orderly close.
inline void Reset(int fd) {
  linger l = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

// A storm of connects: `total` to the port, at most `inFlight` under way at once, each
// closed as soon as it is made, every second one with a reset; until all are made or the
// deadline passes (NowMs; 0 none). Answers the connects made; *failed counts those the
// system refused.
inline int ConnectStorm(int port, int total, int inFlight, int64_t deadline = 0, int* failed = nullptr) {
  sockaddr_in a = Loopback(port);
  std::vector<int> flight;
  std::vector<pollfd> p;
  int started = 0, done = 0;
  while (done < total && (deadline == 0 || NowMs() < deadline)) {
    while ((int)flight.size() < inFlight && started < total) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(fd, (sockaddr*)&a, sizeof a);
      flight.push_back(fd);
      started++;
    }
    p.clear();
    for (int fd : flight) p.push_back({fd, POLLOUT, 0});
    poll(p.data(), p.size(), 100);
    for (size_t i = flight.size(); i-- > 0;) {
      if (!p[i].revents) continue;
      if (failed) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(flight[i], SOL_SOCKET, SO_ERROR, &err, &len);
        *failed += err != 0;
      }
      if (done++ & 1) Reset(flight[i]);
      else close(flight[i]);
      flight[i] = flight.back();
      flight.pop_back();
    }
  }
  for (int fd : flight) close(fd);
  return done;
}

inline int OpenFdCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n - 1;  // the listing's own descriptor
}

inline double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Polls cond every 5 ms for at most ms.
template <typename F>
bool WaitFor(F cond, int ms = 3000) {
  int64_t end = NowMs() + ms;
  while (!cond()) {
    if (NowMs() >= end) return false;
    usleep(5000);
  }
  return true;
}


// The session's packets, spoken by hand.
struct Packet {
  uint8_t type = 0;
  uint16_t length = 0, target = 0, sender = 0;
  std::string payload;
};

inline std::string Word(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }

inline std::string MakePacket(uint8_t type, uint16_t target, uint16_t sender, const std::string& payload = "",
                              int length = -1) {
  uint16_t n = (uint16_t)(length >= 0 ? length : (int)payload.size());
  return std::string(1, (char)type) + Word(n) + Word(target) + Word(sender) + payload;
}

inline bool ReadPacket(int fd, Packet* p, int ms = 3000) {
  uint8_t h[7];
  if (!RecvExact(fd, h, 7, ms)) return false;
  p->type = h[0];
  p->length = LoadLe16(h + 1);
  p->target = LoadLe16(h + 3);
  p->sender = LoadLe16(h + 5);
  p->payload.assign(p->length, '\0');
  return p->length == 0 || RecvExact(fd, &p->payload[0], p->length, ms);
}

inline uint16_t PayloadWord(const Packet& p) {
  return p.payload.size() >= 2 ? LoadLe16((const uint8_t*)p.payload.data()) : 0;
}

// A registration as a client's receive thread sends it.
inline std::string RegisterPacket(const std::string& name, bool query) {
  std::string payload(136, '\0');
  payload[0] = payload[1] = payload[2] = payload[3] = (char)0xFF;
  payload[4] = (char)0xFE;
  payload[5] = (char)0xFF;
  payload[6] = query ? 1 : 0;
  payload.replace(8, name.size() < 127 ? name.size() : 127, name.substr(0, 127));
  return MakePacket(1, 0, 0, payload);
}

// Registers a player over a raw connection: its id, or 0.
inline uint16_t RegisterRaw(int fd, const std::string& name, bool query = false) {
  if (!SendAll(fd, RegisterPacket(name, query))) return 0;
  Packet p;
  if (!ReadPacket(fd, &p) || p.type != 2 || p.sender != 0) return 0;
  return p.target;
}

// True when nothing arrives on fd within ms.
inline bool Silent(int fd, int ms) { return !WaitReadable(fd, ms); }

// True once the peer has closed fd (reads and drops whatever comes first).
inline bool ClosedByPeer(int fd, int ms = 3000) { return RecvUntilClosed(fd, nullptr, ms); }

}  // namespace netpeer
