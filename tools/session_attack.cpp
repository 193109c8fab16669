// Attacks a session host on the loopback and measures what a well-behaved client sees
// meanwhile. The host runs in a child process whose program answers every text it gets
// (back to its sender); the attackers and the probe are plain sockets in this process.
//
//   session_attack idle [N]        N connections (127) that never send a byte
//   session_attack storm [N]       N connects and closes (10000), 200 in flight, FIN and RST
//   session_attack stall [N]       N registered players (100) that never read, one broadcaster
//   session_attack flood [N] [S]   N peers (126) broadcasting 1 KiB texts for S seconds (15)
//   ... --runs K                   repeat K times (sessions ended out of K)
//   ... --short                    storm: dead connections at 1 and 10 s only (not 60 s)
//
// Attacks on the host's policies, each for S seconds (10) beside a well-behaved pair (W1
// broadcasts a short text every 20 ms, W2 reads everything; 16 KiB socket buffers):
//   session_attack slow [S]        a player keeps ~150 KiB of answers to its own name asked
//                                  for and reads 8 KiB every 100 ms
//   session_attack burst [S]       the host's program sends W2 200 texts of 1000 bytes, each second
//   session_attack whole [S]       a player that never reads, a peer broadcasting 1 KiB texts
//   session_attack chatty [S]      260 playerless connections sending a packet every 50 ms,
//                                  each replaced once closed
//   session_attack emptied [S]     127 connections that registered a player and removed it
//   session_attack flood1 [S]      one peer broadcasting as fast as it can
//   session_attack cycle [S]       eight peers going behind in turn, over and over
//   session_attack behind [S]      a player sends the host's player a text (answered to it),
//                                  asks for ~130 KiB of answers and reads nothing; joins
//                                  again once dropped
//   session_attack flood2w [S]     a peer sends W2 texts of 1000 bytes as fast as it can while
//                                  W2 reads 400 KiB a second and a third player sends W2 a
//                                  text every 200 ms
//   session_attack onlookers [S]   127 connections that registered only a request player
//   session_attack vanish [N]      N players (126) in another network namespace get one
//                                  text each, then their link goes down (needs root and ip)
//
// The probe: connect, register, send one text to the host's player and wait for the
// answer (at most 5 s). Prints the probe's round trips, refusals, the host's connections,
// descriptors and resident memory before and 2 s after the attackers left.
#include <arpa/inet.h>
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../tests/net/attack_peers.h"
#include "net/net_builtins.h"
#include "net/net_session.h"

using namespace netpeer;

namespace {

bool EnterNetns(const char* name);

// --- The host: a child process whose one player answers every text. ---
struct Host {
  pid_t pid = -1;
  int life = -1;
  uint16_t player = 0;
  int port = 0;
  int bufferBytes = 0;  // the session's client connections' system buffers (0: the system's)
  const char* netns = nullptr;  // run in this network namespace

  bool Start() {
    port = ClosedPort();
    int ready[2], lifePipe[2];
    if (pipe(ready) != 0 || pipe(lifePipe) != 0) return false;
    fflush(stdout);
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(lifePipe[1]);
      Run(ready[1], lifePipe[0]);
    }
    close(ready[1]);
    close(lifePipe[0]);
    life = lifePipe[1];
    pollfd p = {ready[0], POLLIN, 0};
    bool ok = poll(&p, 1, 8000) > 0 && read(ready[0], &player, 2) == 2 && player != 0;
    close(ready[0]);
    return ok;
  }

  // True while the child runs (its session ends the child with status 4).
  bool Alive(int* status = nullptr) {
    int st = 0;
    if (pid <= 0) return false;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      if (status) *status = st;
      pid = -1;
      return false;
    }
    return true;
  }

  void Stop() {
    if (life >= 0) close(life);
    life = -1;
    if (pid > 0) {
      int st;
      for (int i = 0; i < 100 && waitpid(pid, &st, WNOHANG) == 0; i++) usleep(20000);
      if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
      }
    }
    pid = -1;
  }

  int Sockets() const { return CountFds(true); }
  int Fds() const { return CountFds(false); }
  long RssKb() const {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    fclose(f);
    return kb;
  }

 private:
  int CountFds(bool socketsOnly) const {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/fd", (int)pid);
    DIR* d = opendir(path);
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (!socketsOnly) {
        n++;
        continue;
      }
      char link[600], target[256];
      snprintf(link, sizeof link, "%s/%s", path, e->d_name);
      ssize_t k = readlink(link, target, sizeof target - 1);
      if (k > 0) {
        target[k] = 0;
        n += strncmp(target, "socket:", 7) == 0;
      }
    }
    closedir(d);
    return n;
  }

  [[noreturn]] void Run(int ready, int lifeFd) {
    if (netns) EnterNetns(netns);
    NetSession* s = CreateNetSession();
    s->selfAddress = htonl(INADDR_LOOPBACK);
    s->socketBufferBytes = bufferBytes;
    uint16_t id = 0;
    if (s->Host(port)) id = s->RegisterPlayer("H");
    if (write(ready, &id, 2) != 2 || id == 0) _exit(3);
    close(ready);
    long answered = 0, failed = 0;
    for (;;) {
      pollfd p = {lifeFd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) break;
      if (!s->IsRunning()) {
        fprintf(stderr, "host: the session ended (%ld answers, %ld failed sends)\n", answered, failed);
        _exit(4);
      }
      RtString text = NetSessionTakeMessage(id);
      if (text.length > 0) {
        int32_t sender = NetLastSenderId();
        if (strncmp(text.c_str(), "burst ", 6) == 0) {  // that many texts of 1000 bytes back
          std::string big(1000, 'h');
          for (int i = atoi(text.c_str() + 6); i > 0; i--)
            if (NetSessionSendText(id, sender, RtString(big.c_str()))) answered++;
            else failed++;
          continue;
        }
        if (strncmp(text.c_str(), "w ", 2) == 0 || strncmp(text.c_str(), "x", 1) == 0) continue;  // taken
        if (NetSessionSendText(id, sender, text)) answered++;
        else failed++;
        continue;
      }
      usleep(200);
    }
    fprintf(stderr, "host: %ld answers, %ld failed sends\n", answered, failed);
    _exit(0);
  }
};

// Moves the calling thread (and what it opens from then on) into a network namespace.
bool EnterNetns(const char* name) {
  std::string path = std::string("/run/netns/") + name;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// --- Raw peers ---
int ConnectNonBlocking(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a = Loopback(port);
  connect(fd, (sockaddr*)&a, sizeof a);
  return fd;
}

bool WaitConnected(int fd, int ms) {
  pollfd p = {fd, POLLOUT, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  int err = 0;
  socklen_t len = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  return err == 0;
}

// Reads packets from a blocking-style fd until one matches, dropping others; deadline.
bool ReadUntil(int fd, int64_t deadline, uint8_t type, uint16_t sender, Packet* out, bool* closed) {
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    Packet p;
    uint8_t h[7];
    if (!RecvExact(fd, h, 7, (int)left)) {
      char c;
      *closed = recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
      return false;
    }
    p.type = h[0];
    p.length = LoadLe16(h + 1);
    p.target = LoadLe16(h + 3);
    p.sender = LoadLe16(h + 5);
    p.payload.assign(p.length, '\0');
    if (p.length && !RecvExact(fd, &p.payload[0], p.length, (int)std::max<int64_t>(1, deadline - NowMs())))
      return false;
    if (p.type == type && p.sender == sender) {
      *out = p;
      return true;
    }
  }
}

// One probe: its round trip in ms, or -1 (refused: the host closed it), -2 (no answer).
double Probe(const Host& host, int limitMs = 5000) {
  int64_t t0 = NowMs();
  int64_t deadline = t0 + limitMs;
  int fd = ConnectNonBlocking(host.port);
  if (!WaitConnected(fd, limitMs)) {
    close(fd);
    return -2;
  }
  int fl = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  bool closed = false;
  Packet p;
  double result = -2;
  static std::atomic<int> serial{0};
  std::string text = "probe " + std::to_string(serial++);
  if (SendAll(fd, RegisterPacket("probe", false)) && ReadUntil(fd, deadline, 2, 0, &p, &closed)) {
    uint16_t me = p.target;
    if (SendAll(fd, MakePacket(3, host.player, me, text))) {
      for (;;) {
        if (!ReadUntil(fd, deadline, 3, host.player, &p, &closed)) break;
        if (p.payload == text) {
          result = (double)(NowMs() - t0);
          break;
        }
      }
    }
  }
  if (result < 0 && closed) result = -1;
  close(fd);
  return result;
}

// Probes every periodMs until stop; keeps the round trips.
struct Prober {
  std::vector<double> rtt;
  int refused = 0, unanswered = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  void Start(const Host& host, int periodMs) {
    thread = std::thread([this, &host, periodMs] {
      while (!stop) {
        int64_t t0 = NowMs();
        double r = Probe(host);
        if (r == -1) refused++;
        else if (r < 0) unanswered++;
        else rtt.push_back(r);
        while (!stop && NowMs() - t0 < periodMs) usleep(10000);
      }
    });
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  void Print(const char* what) const {
    std::vector<double> r = rtt;
    std::sort(r.begin(), r.end());
    printf("  probe %s: %zu answered, %d refused, %d without answer", what, r.size(), refused, unanswered);
    if (!r.empty())
      printf("; round trip median %.0f ms, max %.0f ms", r[r.size() / 2], r.back());
    printf("\n");
  }
};

// Registers a player on a fresh connection: the fd (non-blocking) and id, or fd -1.
int JoinRegistered(int port, uint16_t* id, const char* name) {
  int fd = Connect(port);
  if (fd < 0) return -1;
  *id = RegisterRaw(fd, name);
  if (*id == 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Peers that send whole broadcast texts as fast as the host takes them and read
// everything (reading = false: never read).
struct Broadcasters {
  struct Peer {
    int fd;
    std::string packet;
    size_t at = 0;
    bool dropped = false;
  };
  std::vector<Peer> peers;
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::vector<std::thread> threads;
  bool reading = true;

  void Add(int fd, uint16_t id) {
    Peer p;
    p.fd = fd;
    p.packet = MakePacket(3, 0xFFFF, id, std::string(1024, 'b'));
    peers.push_back(p);
  }
  void Run(int threadCount) {
    int per = ((int)peers.size() + threadCount - 1) / threadCount;
    for (int k = 0; k * per < (int)peers.size(); k++)
      threads.emplace_back([this, k, per] { Loop(k * per, std::min((int)peers.size(), (k + 1) * per)); });
  }
  void Loop(int from, int to) {
    std::vector<pollfd> p;
    std::vector<char> sink(1 << 16);
    while (!stop) {
      p.clear();
      for (int i = from; i < to; i++)
        p.push_back({peers[i].dropped ? -1 : peers[i].fd, (short)(POLLOUT | (reading ? POLLIN : 0)), 0});
      if (poll(p.data(), p.size(), 50) <= 0) continue;
      for (int i = from; i < to; i++) {
        Peer& q = peers[i];
        short ev = p[i - from].revents;
        if (q.dropped || !ev) continue;
        if (reading && (ev & (POLLIN | POLLHUP | POLLERR))) {
          for (;;) {
            ssize_t k = recv(q.fd, sink.data(), sink.size(), MSG_DONTWAIT);
            if (k > 0) continue;
            if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) q.dropped = true;
            break;
          }
        }
        if (!q.dropped && (ev & POLLOUT)) {
          for (;;) {
            ssize_t k = send(q.fd, q.packet.data() + q.at, q.packet.size() - q.at, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (k < 0) {
              if (errno != EAGAIN && errno != EWOULDBLOCK) q.dropped = true;
              break;
            }
            q.at += (size_t)k;
            if (q.at == q.packet.size()) {
              q.at = 0;
              sent++;
            }
          }
        }
      }
    }
  }
  int Dropped() const {
    int n = 0;
    for (const Peer& q : peers) n += q.dropped;
    return n;
  }
  void Finish() {
    stop = true;
    for (std::thread& t : threads) t.join();
    threads.clear();
    for (Peer& q : peers) close(q.fd);
  }
};

struct Baseline {
  int sockets, fds;
  long rss;
};

Baseline Measure(const Host& h) { return Baseline{h.Sockets(), h.Fds(), h.RssKb()}; }

// After the attackers left: descriptors and memory against the start, at 2 s.
void PrintAfter(const Host& h, const Baseline& b) {
  int64_t t0 = NowMs();
  int64_t back = -1;
  while (NowMs() - t0 < 2000) {
    if (back < 0 && h.Fds() == b.fds) back = NowMs() - t0;
    usleep(20000);
  }
  Baseline a = Measure(h);
  printf("  host after 2 s: %d descriptors (start %d, back after %lld ms), %ld kB resident (start %ld)\n", a.fds,
         b.fds, (long long)back, a.rss, b.rss);
}

void Idle(Host& h, int n) {
  Baseline b = Measure(h);
  std::vector<int> fds;
  for (int i = 0; i < n; i++) {
    int fd = ConnectNonBlocking(h.port);
    fds.push_back(fd);
    if (i % 8 == 7) usleep(15000);  // the listening backlog is short: let the host accept
  }
  // Until the host has taken them in (a short listening queue drops and retries some).
  int want = b.sockets + std::min(n, 127);
  for (int64_t t0 = NowMs(); NowMs() - t0 < 8000 && h.Sockets() < want;) usleep(50000);
  printf("  %d idle connections open; host holds %d sockets (start %d)\n", n, h.Sockets(), b.sockets);
  int64_t start = NowMs();
  for (int t : {0, 10, 30}) {
    while (NowMs() < start + t * 1000) usleep(50000);
    double r = Probe(h);
    printf("  probe at %2d s: %s", t, r >= 0 ? "ok" : r == -1 ? "refused" : "no answer");
    if (r >= 0) printf(" in %.0f ms", r);
    printf("; host holds %d sockets\n", h.Sockets());
  }
  for (int fd : fds) close(fd);
  PrintAfter(h, b);
}

void Storm(Host& h, int total, bool shortRun) {
  Baseline b = Measure(h);
  Prober prober;
  prober.Start(h, 300);
  int started = 0, done = 0, failed = 0;
  struct Flight {
    int fd;
    bool reset;
  };
  std::vector<Flight> flights;
  int64_t t0 = NowMs();
  while (done < total) {
    while ((int)flights.size() < 200 && started < total) {
      flights.push_back({ConnectNonBlocking(h.port), (started & 1) != 0});
      started++;
    }
    std::vector<pollfd> p;
    for (Flight& f : flights) p.push_back({f.fd, POLLOUT, 0});
    poll(p.data(), p.size(), 100);
    for (size_t i = flights.size(); i-- > 0;) {
      if (!p[i].revents) continue;
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(flights[i].fd, SOL_SOCKET, SO_ERROR, &err, &len);
      failed += err != 0;
      if (flights[i].reset) Reset(flights[i].fd);
      else close(flights[i].fd);
      flights[i] = flights.back();
      flights.pop_back();
      done++;
    }
  }
  int64_t ms = NowMs() - t0;
  prober.Finish();
  printf("  %d connects and closes in %lld ms (%d connects failed)\n", total, (long long)ms, failed);
  prober.Print("during the storm");
  int64_t end = NowMs();
  for (int t : shortRun ? std::vector<int>{1, 10} : std::vector<int>{1, 10, 60}) {
    while (NowMs() < end + t * 1000) usleep(50000);
    printf("  dead connections at %2d s: %d\n", t, h.Sockets() - b.sockets);
  }
  double r = Probe(h);
  printf("  probe after: %s\n", r >= 0 ? "ok" : "failed");
  PrintAfter(h, b);
}

void Stall(Host& h, int n, int seconds) {
  Baseline b = Measure(h);
  std::vector<int> stuck;
  for (int i = 0; i < n; i++) {
    uint16_t id;
    int fd = JoinRegistered(h.port, &id, "stuck");
    if (fd >= 0) stuck.push_back(fd);
  }
  Broadcasters sender;
  uint16_t id;
  int fd = JoinRegistered(h.port, &id, "sender");
  if (fd < 0) {
    printf("  the sender could not join\n");
    return;
  }
  sender.Add(fd, id);
  printf("  %zu players that never read, one broadcaster\n", stuck.size());
  Prober prober;
  sender.Run(1);
  prober.Start(h, 300);
  usleep((useconds_t)seconds * 1000000);
  prober.Finish();
  int held = h.Sockets() - b.sockets;
  sender.Finish();
  printf("  %ld texts broadcast in %d s; the host still holds %d of the %zu stuck connections\n",
         sender.sent.load(), seconds, held - 1, stuck.size());
  prober.Print("during the stall");
  for (int f : stuck) close(f);
  PrintAfter(h, b);
}

void Flood(Host& h, int n, int seconds) {
  Baseline b = Measure(h);
  Broadcasters peers;
  int refused = 0;
  for (int i = 0; i < n; i++) {
    uint16_t id;
    int fd = JoinRegistered(h.port, &id, "flood");
    if (fd >= 0) peers.Add(fd, id);
    else refused++;
  }
  printf("  %zu peers broadcasting (%d could not join) for %d s\n", peers.peers.size(), refused, seconds);
  Prober prober;
  peers.Run(4);
  prober.Start(h, 300);
  usleep((useconds_t)seconds * 1000000);
  prober.Finish();
  int dropped = peers.Dropped();
  peers.Finish();
  printf("  %ld texts broadcast; %d peers dropped by the host\n", peers.sent.load(), dropped);
  prober.Print("during the flood");
  int64_t t0 = NowMs();
  double r = -2;
  while (r < 0 && NowMs() - t0 < 30000 && h.Alive()) r = Probe(h, 1000);
  printf("  after the flood: %s", r >= 0 ? "the session serves" : h.Alive() ? "no answer" : "the session ended");
  printf(" (%lld ms after the peers left)\n", (long long)(NowMs() - t0));
  if (h.Alive()) PrintAfter(h, b);
}

// --- Attacks on the host's policies ---

// The well-behaved pair: W1 broadcasts a short text every 20 ms, keeping the rate.
void PrintPair(const WellBehavedPair& p) {
  printf("  well-behaved broadcasts: %ld of %ld arrived (%.1f%%), worst %lld ms; W1 %s, W2 %s\n", p.got, p.sent,
         p.sent ? 100.0 * p.got / p.sent : 0.0, (long long)p.worst, p.dropped1 ? "dropped" : "kept",
         p.dropped2 ? "dropped" : "kept");
  if (p.hostTextsWanted) printf("  the host's texts to W2: %ld of %ld arrived\n", p.hostTexts, p.hostTextsWanted.load());
}

// The attackers: threads and sockets, stopped together.
struct Attackers {
  std::atomic<bool> stop{false};
  std::atomic<long> count{0};
  std::atomic<long> droppedAt{0};  // ms (no 64-bit atomics on the console)
  std::vector<std::thread> threads;
  std::vector<int> fds;
  std::mutex lock;
  void Finish() {
    stop = true;
    for (std::thread& t : threads) t.join();
    threads.clear();
    for (int fd : fds)
      if (fd >= 0) close(fd);
    fds.clear();
  }
};

void StartSlow(const Host& h, Attackers& a) {
  uint16_t id;
  int fd = LongNamePlayer(h.port, 's', &id);
  if (fd < 0) return;
  a.fds.push_back(fd);
  a.threads.emplace_back([&a, fd, id] {
    int64_t t0 = NowMs();
    long taken;
    if (RunSlowReader(fd, id, a.stop, &taken)) a.droppedAt = NowMs() - t0;
    a.count = taken;
  });
}

// Eight peers that each, in turn, ask for 118 KiB of answers, leave them unread for 80 ms
// (going behind), then read for 80 ms and ask again.
void StartCycle(const Host& h, Attackers& a) {
  for (int i = 0; i < 8; i++) {
    uint16_t id;
    int fd = LongNamePlayer(h.port, 'c', &id);
    if (fd < 0) continue;
    a.fds.push_back(fd);
    a.threads.emplace_back([&a, fd, id, i] { a.count += RunGoingBehind(fd, id, i, a.stop); });
  }
}

void StartWhole(const Host& h, Attackers& a) {
  uint16_t id;
  int stuck = SmallPlayer(h.port, "stuck", &id, 4096);
  int flood = SmallPlayer(h.port, "flood", &id);
  if (stuck < 0 || flood < 0) return;
  a.fds.push_back(stuck);
  a.fds.push_back(flood);
  a.threads.emplace_back([&a, flood, id] {
    std::string text = MakePacket(3, 0xFFFF, id, "x" + std::string(1023, 'f'));
    int64_t t0 = NowMs();
    long sent;
    if (RunBroadcaster(flood, text, a.stop, &sent)) a.droppedAt = NowMs() - t0;
    a.count = sent;
  });
}

void StartChatty(const Host& h, Attackers& a, int n) {
  for (int i = 0; i < n; i++) a.fds.push_back(ConnectNonBlocking(h.port));
  int port = h.port;
  a.threads.emplace_back([&a, n, port] {
    std::string hello = MakePacket(104, 0, 0), in;
    while (!a.stop) {
      for (int i = 0; i < n; i++) {
        int& fd = a.fds[i];
        bool open = send(fd, hello.data(), hello.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 || errno == EAGAIN ||
                    errno == ENOTCONN;
        if (open && ReadNow(fd, in)) continue;
        close(fd);
        fd = ConnectNonBlocking(port);
        a.count++;
      }
      in.clear();
      usleep(50 * 1000);
    }
  });
}

// n connections that each register a player: "gone", every second one a request player,
// removed again at once (emptied), or a request player "query" that stays (onlookers).
void StartRegistered(const Host& h, Attackers& a, int n, bool emptied) {
  for (int i = 0; i < n; i++) {
    int fd = Connect(h.port);
    if (fd < 0) continue;
    uint16_t id = RegisterRaw(fd, emptied ? "gone" : "query", emptied ? (i & 1) : true);
    if (id == 0 || (emptied && !SendAll(fd, MakePacket(4, 0, id)))) {
      close(fd);
      continue;
    }
    a.fds.push_back(fd);
    a.count++;
  }
}

void StartFlood1(const Host& h, Attackers& a, Broadcasters& b) {
  uint16_t id;
  int fd = JoinRegistered(h.port, &id, "flood");
  if (fd < 0) return;
  b.Add(fd, id);
  b.Run(1);
}

// A player that sends the host's player a text (which the host's program answers to it),
// then asks for ~130 KiB of answers to its own name and reads nothing; when dropped it
// joins again. count: the times it joined.
void StartBehind(const Host& h, Attackers& a) {
  int port = h.port;
  uint16_t host = h.player;
  a.threads.emplace_back([&a, port, host] {
    while (!a.stop) {
      uint16_t id;
      int fd = LongNamePlayer(port, 'b', &id);
      if (fd < 0) break;
      a.count++;
      // A text for the host's player first (it is read before the answers pile up), then
      // the requests; nothing of it read.
      std::string ask = MakePacket(3, host, id, "behind");
      for (int i = 0; i < 1000; i++) ask += MakePacket(103, 0, id, Word(id));
      bool open = SendAll(fd, ask);
      while (open && !a.stop) {
        usleep(100 * 1000);
        open = SendAll(fd, MakePacket(3, host, id, "behind"));
      }
      close(fd);
    }
  });
}

// A peer sending W2 texts of 1000 bytes as fast as it can, and a third player sending W2
// "t <n>" every 200 ms. count: the third player's texts sent.
void StartFloodToW2(const Host& h, Attackers& a, WellBehavedPair& pair) {
  pair.w2ReadRate = 400 * 1024;
  uint16_t floodId, thirdId;
  int flood = SmallPlayer(h.port, "flood", &floodId);
  int third = SmallPlayer(h.port, "third", &thirdId);
  if (flood < 0 || third < 0) return;
  a.fds.push_back(flood);
  a.fds.push_back(third);
  uint16_t w2 = pair.id2;
  a.threads.emplace_back([&a, flood, floodId, w2] {
    std::string burst, in;
    for (int i = 0; i < 16; i++) burst += MakePacket(3, w2, floodId, std::string(1000, 'f'));
    int64_t t0 = NowMs();
    while (!a.stop && ReadNow(flood, in) && SendAll(flood, burst)) in.clear();
    if (!a.stop) a.droppedAt = NowMs() - t0;
  });
  a.threads.emplace_back([&a, &pair, third, thirdId, w2] {
    std::string in;
    for (long i = 0; !a.stop; i++) {
      if (!SendAll(third, MakePacket(3, w2, thirdId, "t " + std::to_string(i)))) break;
      a.count++;
      pair.othersWanted = a.count.load();
      ReadNow(third, in);
      in.clear();
      usleep(200 * 1000);
    }
  });
}

void Policy(Host& h, const std::string& attack, int seconds) {
  Baseline b = Measure(h);
  WellBehavedPair pair;
  pair.burst = attack == "burst";
  if (!pair.Join(h.port, h.player)) {
    printf("  the well-behaved pair could not join\n");
    return;
  }
  pair.Start();
  Attackers a;
  Broadcasters flood;
  if (attack == "slow") StartSlow(h, a);
  else if (attack == "whole") StartWhole(h, a);
  else if (attack == "cycle") StartCycle(h, a);
  else if (attack == "chatty") StartChatty(h, a, 260);
  else if (attack == "emptied") StartRegistered(h, a, 127, true);
  else if (attack == "flood1") StartFlood1(h, a, flood);
  else if (attack == "behind") StartBehind(h, a);
  else if (attack == "flood2w") StartFloodToW2(h, a, pair);
  else if (attack == "onlookers") StartRegistered(h, a, 127, false);
  Prober prober;
  prober.Start(h, 300);
  usleep((useconds_t)seconds * 1000000);
  prober.Finish();
  pair.Finish();
  a.Finish();
  if (!flood.peers.empty()) {
    printf("  the flooder sent %ld texts%s\n", flood.sent.load(), flood.Dropped() ? " and was dropped" : "");
    flood.Finish();
  }
  if (attack == "slow")
    printf("  the slow reader took %ld bytes; %s\n", a.count.load(),
           a.droppedAt ? ("dropped after " + std::to_string(a.droppedAt) + " ms").c_str() : "never dropped");
  if (attack == "whole")
    printf("  the broadcaster sent %ld texts; %s\n", a.count.load(),
           a.droppedAt ? ("closed after " + std::to_string(a.droppedAt) + " ms").c_str() : "never closed");
  if (attack == "chatty") printf("  %ld playerless connections replaced\n", a.count.load());
  if (attack == "emptied") printf("  %ld connections registered and removed their player\n", a.count.load());
  if (attack == "behind") printf("  the peer behind joined %ld times\n", a.count.load());
  if (attack == "flood2w")
    printf("  the third player's texts to W2: %ld of %ld arrived; the flooder %s\n", pair.others, a.count.load(),
           a.droppedAt ? ("was closed after " + std::to_string(a.droppedAt) + " ms").c_str() : "stayed");
  if (attack == "onlookers") printf("  %ld onlookers joined\n", a.count.load());
  prober.Print("during the attack");
  PrintPair(pair);
  PrintAfter(h, b);
}

// Two network namespaces of our own joined by a veth pair: the host in ost_va
// (10.231.0.1), the players that vanish in ost_vb (10.231.0.2). Nothing outside them changes.
bool SetUpNetns() {
  const char* steps[] = {
      "ip netns add ost_va", "ip netns add ost_vb",
      "ip link add va0 netns ost_va type veth peer name vb0 netns ost_vb",
      "ip -n ost_va addr add 10.231.0.1/24 dev va0", "ip -n ost_vb addr add 10.231.0.2/24 dev vb0",
      "ip -n ost_va link set va0 up", "ip -n ost_vb link set vb0 up", "ip -n ost_va link set lo up",
      "ip -n ost_vb link set lo up"};
  for (const char* step : steps)
    if (system(step) != 0) {
      fprintf(stderr, "failed: %s\n", step);
      return false;
    }
  return true;
}

void TearDownNetns() {
  if (system("ip netns del ost_va 2>/dev/null; ip netns del ost_vb 2>/dev/null") != 0) {
  }
}

// n players join from ost_vb; a player in ost_va broadcasts one text right after ost_vb's
// link went down, so every vanished player has data in flight. Then a newcomer is probed
// every second until it is served: the vanished players' places are free again.
void Vanish(Host& h, int n) {
  Baseline b = Measure(h);
  int vanished = 0;
  std::vector<int> fds;
  std::thread joiners([&] {
    if (!EnterNetns("ost_vb")) return;
    sockaddr_in a = Loopback(h.port);
    a.sin_addr.s_addr = inet_addr("10.231.0.1");
    for (int i = 0; i < n; i++) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(fd, (sockaddr*)&a, sizeof a) != 0 || RegisterRaw(fd, "gone") == 0) {
        close(fd);
        continue;
      }
      fds.push_back(fd);
      vanished++;
    }
  });
  joiners.join();
  int64_t t0 = 0, freeAt = -1;
  long sockets = 0;
  std::thread inHost([&] {
    if (!EnterNetns("ost_va")) return;
    uint16_t id;
    int w = JoinRegistered(h.port, &id, "W");
    if (system("ip -n ost_vb link set vb0 down") != 0) printf("  could not take the link down\n");
    t0 = NowMs();
    if (w >= 0) SendAll(w, MakePacket(3, 0xFFFF, id, "x to the vanished"));
    printf("  %d players vanished with a text in flight; the last place is held by a player\n", vanished);
    fflush(stdout);
    while (NowMs() - t0 < 120000) {
      int64_t at = NowMs();
      double r = Probe(h, 1000);
      if (r >= 0) {
        freeAt = NowMs() - t0;
        break;
      }
      while (NowMs() - at < 1000) usleep(20000);
    }
    sockets = h.Sockets();
    if (w >= 0) close(w);
  });
  inHost.join();
  if (freeAt >= 0) printf("  a newcomer was served %.1f s after the link went down\n", freeAt / 1000.0);
  else printf("  no newcomer was served within 120 s\n");
  printf("  the host held %ld sockets then (start %d)\n", sockets, b.sockets);
  for (int fd : fds) close(fd);
  PrintAfter(h, b);
}

}  // namespace

int main(int argc, char** argv) {
  std::string attack = argc > 1 ? argv[1] : "";
  std::vector<int> nums;
  int runs = 1;
  bool shortRun = false;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--short")) shortRun = true;
    else nums.push_back(atoi(argv[i]));
  }
  auto num = [&](size_t k, int d) { return k < nums.size() ? nums[k] : d; };
  bool policy = attack == "slow" || attack == "burst" || attack == "whole" || attack == "chatty" ||
                attack == "emptied" || attack == "flood1" || attack == "cycle" || attack == "behind" ||
                attack == "flood2w" || attack == "onlookers";
  if (attack != "idle" && attack != "storm" && attack != "stall" && attack != "flood" && attack != "vanish" &&
      !policy) {
    fprintf(stderr,
            "usage: session_attack idle|storm|stall|flood|slow|burst|whole|chatty|emptied|flood1|cycle|behind|flood2w|onlookers|vanish [N] "
            "[seconds] [--runs K] [--short]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (attack == "vanish" && !SetUpNetns()) {
    TearDownNetns();
    return 1;
  }
  int ended = 0;
  for (int run = 0; run < runs; run++) {
    Host h;
    if (policy) h.bufferBytes = 16 * 1024;
    if (attack == "vanish") h.netns = "ost_va";
    if (!h.Start()) {
      printf("the host did not start\n");
      return 1;
    }
    printf("run %d: %s\n", run + 1, attack.c_str());
    if (attack == "idle") Idle(h, num(0, 127));
    else if (attack == "storm") Storm(h, num(0, 10000), shortRun);
    else if (attack == "stall") Stall(h, num(0, 100), num(1, 10));
    else if (policy) Policy(h, attack, num(0, 10));
    else if (attack == "vanish") Vanish(h, num(0, 126));
    else Flood(h, num(0, 126), num(1, 15));
    int status = 0;
    if (!h.Alive(&status)) {
      ended++;
      printf("  the host's session ended (status %d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    h.Stop();
  }
  printf("sessions ended: %d of %d\n", ended, runs);
  if (attack == "vanish") TearDownNetns();
  return 0;
}
