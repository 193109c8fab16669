// Attacks a session host on the loopback and measures what well-behaved clients see
// meanwhile. The host runs in a child process whose program answers every text it gets
// (back to its sender), asks for the player count every 100 ms and, for the policy attacks,
// sends W2 a timed text of 1000 bytes every 100 ms; every call it makes into the session
// is timed. The attackers, the probe and the well-behaved players are plain sockets in
// this process.
//
//   session_attack idle [N]        N connections (127) that never send a byte
//   session_attack storm [N]       N connects and closes (10000), 200 in flight, FIN and RST
//   session_attack stall [N] [S]   N registered players (100) that never read, one broadcaster
//   session_attack flood [N] [S]   N peers (126) broadcasting 1 KiB texts for S seconds (15)
//   ... --runs K                   repeat K times (sessions ended out of K)
//   ... --short                    storm: dead connections at 1 and 10 s only (not 60 s)
//
// Attacks on the host's policies, each for S seconds (10) beside a well-behaved crowd with
// 16 KiB socket buffers: W1 broadcasts a timed text every 20 ms, T sends W2 a timed text
// every 200 ms, W2 reads everything (unpaced unless said), and the host's program sends W2
// a timed text of 1000 bytes every 100 ms:
//   session_attack slow [S]        a player keeps ~150 KiB of answers to its own name asked
//                                  for and reads 8 KiB every 100 ms
//   session_attack burst [S]       the host's program sends W2 200 texts of 1000 bytes at
//                                  once, each second
//   session_attack hostburst [S]   the same while W2 reads 400 KiB a second
//   session_attack hostpace [S]    the host's program sends W2 200 texts of 1000 bytes a
//                                  second, one every 5 ms, while W2 reads 400 KiB a second
//   session_attack whole [S]       a player that never reads, a peer broadcasting 1 KiB texts
//   session_attack chatty [S]      260 playerless connections sending a packet every 50 ms,
//                                  each replaced once closed
//   session_attack chattyq [S]     the same, each registering its request player first and
//                                  saying hello as it, as a client's hello does
//   session_attack emptied [S]     127 connections that registered a player and removed it
//   session_attack flood1 [S]      one peer broadcasting as fast as it can
//   session_attack bcastflood [S]  one peer broadcasting 1000-byte texts as fast as it can
//                                  while readers take 64, 200 and 1000 KiB a second (W2 and
//                                  T unpaced)
//   session_attack cycle [S]       eight peers going behind in turn, over and over
//   session_attack behind [S]      a player sends the host's player a text (answered to it),
//                                  asks for ~130 KiB of answers and reads nothing; joins
//                                  again once dropped
//   session_attack flood2w [S]     a peer sends W2 texts of 1000 bytes as fast as it can while
//                                  W2 reads 400 KiB a second
//   session_attack split [N] [S]   N peers (2) do that while W2 reads 200 KiB a second
//   session_attack onlookers [S]   127 connections that registered only a request player
//   session_attack vanish [N]      N players (126) in another network namespace get one
//                                  text each, then their link goes down (needs root and ip)
//
// The probe (a newcomer): connect, register a request player and say hello as a client
// does, register a player, send one text to the host's player and wait for the answer (at
// most 5 s from the connect), every 300 ms during the attack. Each run ends with a
// summary block of short key=value lines:
//   summary <attack>
//     newcomer served=<answered>/<tried> max_ms=<longest round trip>
//     host_calls n=<calls> max_ms=<longest> send_ms= count_ms= take_ms= (longest of each
//                kind) over_100ms=<calls>
//     host_texts accepted=<sends of its own texts that returned 1> failed= delivered=
//                worst_ms=<call to arrival>   (the program's timed texts, all to W2)
//                [accepted_before_W2_dropped=<those accepted until then>]
//     echo accepted= failed=           (answers to texts the host's player got)
//     texts got=<T's texts at W2>/<due> worst_ms=
//     broadcasts got=<W1's at every other crowd member>/<due times members> worst_ms=
//                (due: every 20 ms for W1, 200 ms for T, counted on if the host dropped it)
//     dropped <crowd members the host dropped, name@ms after the start, or none>
//     host_rss_kb start= peak= after=  (after: 2 s after the attackers left)
//     host_dropped_texts=<the session's droppedTexts>
// "-" where an attack has nothing to count.
#include <arpa/inet.h>
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../tests/net/attack_peers.h"
#include "net/net_builtins.h"
#include "net/net_session.h"

using namespace netpeer;

namespace {

bool EnterNetns(const char* name);

// A call of the host's program that takes longer than this is counted apart (the goal).
const int kSlowCallUs = 100 * 1000;
// The host's program: its timed texts to W2 (as big as the flooders'), and how often it
// asks for the player count.
const int kTickMs = 100;
const int kTickBytes = 1000;
const int kCountEveryMs = 100;
// After the attack: the crowd reads on until all it was sent arrived, nothing arrived for
// kQuietMs, or kDrainMs passed.
const int kQuietMs = 2000;
const int kDrainMs = 15000;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Memory shared with the host's child process (anonymous, mapped before the fork): what
// the attack asks of the host's program, and what the program measured. (long: no
// 64-bit atomics on the console.)
struct HostShare {
  // The attack's:
  std::atomic<int> tickTarget{0};   // a timed text "h <n>" (StampedText) to this player every kTickMs
  std::atomic<int> burstTarget{0};  // burstCount timed texts of 1000 bytes to it every burstEveryMs
  std::atomic<int> burstCount{0};
  std::atomic<int> burstEveryMs{1000};
  std::atomic<int> quiet{0};  // 1: the program sends nothing more of its own
  // The program's:
  std::atomic<int> idle{0};  // 1: it saw quiet and sends nothing more of its own
  std::atomic<long> ownSent{0}, ownFailed{0};    // its timed texts
  std::atomic<long> echoSent{0}, echoFailed{0};  // answers to the texts it got
  std::atomic<long> calls{0}, slowCalls{0};
  std::atomic<long> sendMaxUs{0}, countMaxUs{0}, takeMaxUs{0};
  std::atomic<long> droppedTexts{0};
};

// Keeps the longest of a kind of call (one writer: the host's program).
void NoteCall(HostShare* sh, std::atomic<long>& longest, int64_t us) {
  sh->calls++;
  if (us > kSlowCallUs) sh->slowCalls++;
  if (us > longest) longest = (long)us;
}

// --- The host: a child process whose one player answers every text. ---
struct Host {
  pid_t pid = -1;
  int life = -1;
  uint16_t player = 0;
  int port = 0;
  int bufferBytes = 0;  // the session's client connections' system buffers (0: the system's)
  const char* netns = nullptr;  // run in this network namespace
  HostShare* share = nullptr;

  bool Start() {
    port = ClosedPort();
    void* m = mmap(nullptr, sizeof(HostShare), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    share = new (m) HostShare();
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

  // Asks the program to stop its own texts and waits (at most ms) until it has.
  bool Quiet(int ms) {
    share->quiet = 1;
    return WaitFor([this] { return share->idle.load() == 1 || pid <= 0; }, ms);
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

  void Release() {
    if (share) munmap(share, sizeof(HostShare));
    share = nullptr;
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

  // The host's program: each call into the session timed.
  [[noreturn]] void Run(int ready, int lifeFd) {
    if (netns) EnterNetns(netns);
    NetSession* s = CreateNetSession();
    s->selfAddress = htonl(INADDR_LOOPBACK);
    s->socketBufferBytes = bufferBytes;
    uint16_t id = 0;
    if (s->Host(port)) id = s->RegisterPlayer("H");
    if (write(ready, &id, 2) != 2 || id == 0) _exit(3);
    close(ready);
    HostShare* sh = share;
    long seq = 0;
    int64_t nextCount = NowMs(), nextTick = 0, nextBurst = 0;
    // One timed text of the program's own ("h <n>", stamped, padded to size).
    auto sendOwn = [&](uint16_t to, int size) {
      std::string text = StampedText("h " + std::to_string(seq++), (size_t)size, 'h');
      RtString t(text.c_str());
      int64_t t0 = NowUs();
      int32_t ok = NetSessionSendText(id, to, t);
      NoteCall(sh, sh->sendMaxUs, NowUs() - t0);
      if (ok) sh->ownSent++;
      else sh->ownFailed++;
    };
    for (;;) {
      pollfd p = {lifeFd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) break;
      sh->droppedTexts = (long)s->droppedTexts.load();
      if (!s->IsRunning()) {
        fprintf(stderr, "host: the session ended\n");
        _exit(4);
      }
      int64_t now = NowMs();
      if (now >= nextCount) {
        int64_t t0 = NowUs();
        NetSessionPlayerCount();
        NoteCall(sh, sh->countMaxUs, NowUs() - t0);
        nextCount = NowMs() + kCountEveryMs;
      }
      if (sh->quiet) {
        sh->idle = 1;
      } else {
        if (int to = sh->tickTarget) {
          if (nextTick == 0) nextTick = now;
          if (now >= nextTick) {
            sendOwn((uint16_t)to, kTickBytes);
            nextTick += kTickMs;
            if (nextTick < now - 1000) nextTick = now;  // (long held up: no catching up by the second)
          }
        }
        if (int to = sh->burstTarget) {
          if (nextBurst == 0) nextBurst = now + 500;
          if (now >= nextBurst) {
            for (int i = sh->burstCount; i > 0 && !sh->quiet; i--) sendOwn((uint16_t)to, 1000);
            nextBurst += sh->burstEveryMs;
            if (nextBurst < now - 1000) nextBurst = now;  // (long held up: no catching up by the second)
          }
        }
      }
      int64_t t0 = NowUs();
      RtString text = NetSessionTakeMessage(id);
      NoteCall(sh, sh->takeMaxUs, NowUs() - t0);
      if (text.length > 0) {
        int32_t sender = NetLastSenderId();
        // Broadcasts of the crowd and of flooders marked x are taken, not answered.
        if (strncmp(text.c_str(), "w ", 2) == 0 || strncmp(text.c_str(), "x", 1) == 0) continue;
        t0 = NowUs();
        int32_t ok = NetSessionSendText(id, sender, text);
        NoteCall(sh, sh->sendMaxUs, NowUs() - t0);
        if (ok) sh->echoSent++;
        else sh->echoFailed++;
        continue;
      }
      usleep(200);
    }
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

// What a run measured, for its summary block (filled by the attack as it goes).
struct Summary {
  int probes = 0, served = 0;
  double probeMax = -1;
  long rssStart = -1, rssPeak = -1, rssAfter = -1;
  bool crowd = false;  // the policy attacks' crowd ran
  long hostDelivered = 0, hostAcceptedAtDrop = -1, thirdSent = 0, thirdGot = 0, bcastWanted = 0, bcastGot = 0;
  int64_t hostWorst = 0, thirdWorst = 0, bcastWorst = 0;
  std::string dropped;  // crowd members dropped, "W2@654 r64@927"
};
Summary g_summary;

// A probe's result into the summary: its round trip in ms, or below 0 (not served).
void NoteProbe(double r) {
  g_summary.probes++;
  if (r < 0) return;
  g_summary.served++;
  g_summary.probeMax = std::max(g_summary.probeMax, r);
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
  // As a client starts: its request player, the hello, then its own player.
  bool hello = SendAll(fd, RegisterPacket("query", true)) && ReadUntil(fd, deadline, 2, 0, &p, &closed) &&
               SendAll(fd, MakePacket(104, 0, p.target)) && ReadUntil(fd, deadline, 104, 0, &p, &closed);
  if (hello && SendAll(fd, RegisterPacket("probe", false)) && ReadUntil(fd, deadline, 2, 0, &p, &closed)) {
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
    for (double t : rtt) NoteProbe(t);
    for (int i = 0; i < refused + unanswered; i++) NoteProbe(-1);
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

  void Add(int fd, uint16_t id, const std::string& text = std::string(1024, 'b')) {
    Peer p;
    p.fd = fd;
    p.packet = MakePacket(3, 0xFFFF, id, text);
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
  g_summary.rssAfter = a.rss;
  printf("  host after 2 s: %d descriptors (start %d, back after %lld ms), %ld kB resident (start %ld)\n", a.fds,
         b.fds, (long long)back, a.rss, b.rss);
}

// The host's resident memory every 100 ms while an attack runs: the peak.
struct RssSampler {
  std::atomic<bool> stop{false};
  std::atomic<long> peak{-1};
  std::thread thread;
  void Start(const Host& h) {
    thread = std::thread([this, &h] {
      while (!stop) {
        long kb = h.RssKb();
        if (kb > peak) peak = kb;
        usleep(100 * 1000);
      }
    });
  }
  long Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
    return peak;
  }
};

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
    NoteProbe(r);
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
  int failed = 0;
  int64_t t0 = NowMs();
  ConnectStorm(h.port, total, 200, 0, &failed);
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

// Timed texts of one kind that reached a crowd member: how many, and the longest time from
// their sending to their arrival.
struct Tally {
  long got = 0;
  int64_t worst = 0;
  void Add(int64_t ageMs) {
    got++;
    worst = std::max(worst, ageMs);
  }
};

// A well-behaved player: reads what it is sent (at most pace bytes a second when pace > 0)
// and counts the timed texts it gets (StampedText): W1's broadcasts "w <n>", the host's
// program's texts "h <n>" and T's texts "t <n>".
struct Member {
  std::string name;
  int fd = -1;
  uint16_t id = 0;
  int64_t pace = 0;
  std::string in, out;  // read and not yet taken apart; to send, not yet gone
  int64_t taken = 0;
  // Paced: what it may read now, in thousandths of a byte; it gathers at pace and holds
  // at most 20 ms of it (4 KiB at least), so an idle reader never reads faster later.
  int64_t creditMilli = 0, creditAt = 0;
  int64_t droppedAt = -1;  // ms after the crowd began
  Tally bcast, host, third;
  long others = 0;  // other texts (flooders', answers)
};

// The well-behaved crowd, one thread: W1 broadcasts every 20 ms (a late send is made up
// for), T sends W2 a text every 200 ms, and everyone reads. Sends never block the thread.
struct Crowd {
  std::vector<Member> m;  // W1, W2, T, then the paced readers
  uint16_t hostPlayer = 0;
  long w1Sent = 0, tSent = 0;  // texts W1 and T were due to send (sent unless dropped)
  int64_t t0 = 0;
  std::atomic<bool> stop{false};      // no more sending
  std::atomic<long> hostWanted{-1};   // the host's accepted texts to W2: the drain may end
  HostShare* share = nullptr;         // the host's program's figures
  long hostAcceptedAtDrop = -1;       // its texts to W2 accepted until W2 was dropped
  std::thread thread;
  const char* drainEnd = "";  // why the reading after the attack ended: all arrived, quiet, limit
  int64_t drainMs = 0;

  // w2Pace and readers in bytes a second.
  bool Join(int port, uint16_t host, HostShare* sh, int64_t w2Pace, const std::vector<int64_t>& readers) {
    hostPlayer = host;
    share = sh;
    std::vector<std::string> names = {"W1", "W2", "T"};
    std::vector<int64_t> paces = {0, w2Pace, 0};
    for (int64_t r : readers) {
      names.push_back("r" + std::to_string(r / 1024));
      paces.push_back(r);
    }
    for (size_t i = 0; i < names.size(); i++) {
      Member p;
      p.name = names[i];
      p.pace = paces[i];
      p.fd = SmallPlayer(port, p.name, &p.id);
      if (p.fd < 0) {
        for (Member& q : m) close(q.fd);
        m.clear();
        return false;
      }
      fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
      m.push_back(p);
    }
    return true;
  }
  void Start() {
    t0 = NowMs();
    for (Member& p : m) p.creditAt = t0;
    thread = std::thread([this] { Loop(); });
  }
  // Stops the sending; the members read on until everything arrived (the host's texts:
  // hostAccepted of them), nothing arrived for kQuietMs or kDrainMs passed.
  void Finish(long hostAccepted) {
    stop = true;
    hostWanted = hostAccepted;
    if (thread.joinable()) thread.join();
    for (Member& p : m) close(p.fd);
  }

  bool AllArrived() const {
    for (size_t i = 1; i < m.size(); i++) {
      const Member& p = m[i];
      if (p.droppedAt >= 0) continue;
      if (p.bcast.got < w1Sent) return false;
      if (i == 1 && (p.third.got < tSent || p.host.got < hostWanted)) return false;
    }
    return true;
  }

  void Take(Member& p) {
    TakePackets(p.in, [&](const Packet& q) {
      if (q.type != 3) return;
      const char* s = q.payload.c_str();
      bool timed = q.payload.size() > 2 && s[1] == ' ' && q.payload.find(" @") != std::string::npos;
      int64_t age = StampedAge(q.payload);
      if (timed && s[0] == 'w' && q.sender == m[0].id) p.bcast.Add(age);
      else if (timed && s[0] == 'h' && q.sender == hostPlayer) p.host.Add(age);
      else if (timed && s[0] == 't' && q.sender == m[2].id) p.third.Add(age);
      else p.others++;
    });
  }

  void Dropped(Member& p, int64_t now) {
    if (&p == &m[1] && p.droppedAt < 0) hostAcceptedAtDrop = share->ownSent;
    p.droppedAt = now - t0;
    p.out.clear();
  }

  void Loop() {
    int64_t nextW = t0, nextT = t0 + 100, drainFrom = 0, lastByte = t0;
    std::vector<pollfd> polls(m.size());
    for (;;) {
      int64_t now = NowMs();
      if (drainFrom == 0 && hostWanted >= 0) drainFrom = lastByte = now;
      if (drainFrom) {
        drainEnd = AllArrived() ? "all" : now - lastByte > kQuietMs ? "quiet" : now - drainFrom > kDrainMs ? "limit" : "";
        drainMs = now - drainFrom;
        if (*drainEnd) break;
      }
      // (A sender that was dropped still counts the texts it was due to send.)
      if (!stop && now >= nextW) {
        std::string text = StampedText("w " + std::to_string(w1Sent++));
        if (m[0].droppedAt < 0) m[0].out += MakePacket(3, 0xFFFF, m[0].id, text);
        nextW += 20;
      }
      if (!stop && now >= nextT) {
        std::string text = StampedText("t " + std::to_string(tSent++));
        if (m[2].droppedAt < 0) m[2].out += MakePacket(3, m[1].id, m[2].id, text);
        nextT += 200;
      }
      for (size_t i = 0; i < m.size(); i++) {
        Member& p = m[i];
        short ev = POLLRDHUP;
        if (p.pace) {
          int64_t cap = std::max<int64_t>(4096, p.pace / 50) * 1000;
          p.creditMilli = std::min(cap, p.creditMilli + (now - p.creditAt) * p.pace);
          p.creditAt = now;
        }
        if (p.pace == 0 || p.creditMilli >= 1000) ev |= POLLIN;
        if (!p.out.empty()) ev |= POLLOUT;
        polls[i] = {p.droppedAt < 0 ? p.fd : -1, ev, 0};
      }
      poll(polls.data(), polls.size(), 5);
      now = NowMs();
      for (size_t i = 0; i < m.size(); i++) {
        Member& p = m[i];
        short ev = polls[i].revents;
        if (p.droppedAt >= 0) continue;
        if (!p.out.empty()) {
          ssize_t k = send(p.fd, p.out.data(), p.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          if (k > 0) p.out.erase(0, (size_t)k);
          else if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Dropped(p, now);
        }
        size_t before = p.in.size();
        if (ev & (POLLRDHUP | POLLHUP | POLLERR)) {  // the host closed it: what came first counts
          ReadNow(p.fd, p.in);
          Dropped(p, now);
        } else if (ev & POLLIN) {
          if (!(p.pace ? ReadSome(p.fd, p.in, (long)(p.creditMilli / 1000)) : ReadNow(p.fd, p.in))) Dropped(p, now);
        }
        if (p.in.size() > before) {
          p.taken += (int64_t)(p.in.size() - before);
          p.creditMilli -= (int64_t)(p.in.size() - before) * 1000;
          lastByte = now;
        }
        Take(p);
      }
    }
  }

  // One line a member; the crowd's figures into the summary.
  void Report() {
    Summary& s = g_summary;
    s.crowd = true;
    printf("  crowd drain_ms=%lld ended=%s\n", (long long)drainMs, drainEnd);
    for (size_t i = 0; i < m.size(); i++) {
      const Member& p = m[i];
      printf("  member %s pace_kib=%lld dropped_ms=%s", p.name.c_str(), (long long)(p.pace / 1024),
             p.droppedAt < 0 ? "-" : std::to_string(p.droppedAt).c_str());
      if (i == 0) printf(" due=%ld", w1Sent);
      if (i == 2) printf(" due=%ld", tSent);
      if (i > 0) {
        printf(" bcast=%ld/%ld bcast_worst_ms=%lld", p.bcast.got, w1Sent, (long long)p.bcast.worst);
        s.bcastWanted += w1Sent;
        s.bcastGot += p.bcast.got;
        s.bcastWorst = std::max(s.bcastWorst, p.bcast.worst);
      }
      if (i == 1)
        printf(" host=%ld host_worst_ms=%lld third=%ld/%ld third_worst_ms=%lld", p.host.got, (long long)p.host.worst, p.third.got,
               tSent, (long long)p.third.worst);
      printf(" other=%ld bytes=%lld\n", p.others, (long long)p.taken);
      if (p.droppedAt >= 0)
        s.dropped += (s.dropped.empty() ? "" : " ") + p.name + "@" + std::to_string(p.droppedAt);
    }
    s.hostDelivered = m[1].host.got;
    s.hostAcceptedAtDrop = hostAcceptedAtDrop;
    s.hostWorst = m[1].host.worst;
    s.thirdSent = tSent;
    s.thirdGot = m[1].third.got;
    s.thirdWorst = m[1].third.worst;
  }
};

// The attackers: threads and sockets, stopped together.
struct Attackers {
  std::atomic<bool> stop{false};
  std::atomic<long> count{0};
  std::atomic<long> droppedAt{0};  // ms (no 64-bit atomics on the console)
  std::atomic<int> closed{0};      // attackers the host closed
  std::atomic<long> joined{0};     // request players registered (chattyq)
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

// n connections sending a hello every 50 ms, each replaced once closed. query: each first
// registers its request player, as a client's hello does, and says hello as it.
void StartChatty(const Host& h, Attackers& a, int n, bool query) {
  for (int i = 0; i < n; i++) a.fds.push_back(ConnectNonBlocking(h.port));
  int port = h.port;
  a.threads.emplace_back([&a, n, port, query] {
    std::string ask = RegisterPacket("query", true);
    std::vector<std::string> in(n);
    std::vector<int> state(n, 0);  // query: 0 to register, 1 asked, else the request player's id
    while (!a.stop) {
      for (int i = 0; i < n; i++) {
        int& fd = a.fds[i];
        std::string packet = MakePacket(104, 0, query && state[i] > 1 ? (uint16_t)state[i] : 0);
        if (query && state[i] == 0) packet = ask;
        bool skip = query && state[i] == 1;
        ssize_t k = skip ? 0 : send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k > 0 && query && state[i] == 0) state[i] = 1;
        bool open = k >= 0 || errno == EAGAIN || errno == ENOTCONN;
        if (open && ReadNow(fd, in[i])) {
          TakePackets(in[i], [&](const Packet& q) {
            if (q.type == 2 && state[i] == 1) {
              state[i] = q.target;
              a.joined++;
            }
          });
          if (!query) in[i].clear();
          continue;
        }
        close(fd);
        fd = ConnectNonBlocking(port);
        in[i].clear();
        state[i] = 0;
        a.count++;
      }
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

// n peers sending W2 texts of 1000 bytes as fast as they can (blocking sends, 2 s at most
// each, resumed where they stopped), reading everything. count: their texts sent.
void StartSplit(const Host& h, Attackers& a, uint16_t w2, int n) {
  for (int i = 0; i < n; i++) {
    uint16_t id;
    int fd = SmallPlayer(h.port, "flood", &id);
    if (fd < 0) continue;
    a.fds.push_back(fd);
    a.threads.emplace_back([&a, fd, id, w2] {
      std::string burst, in;
      for (int k = 0; k < 16; k++) burst += MakePacket(3, w2, id, std::string(1000, 'f'));
      size_t at = 0;
      int64_t t0 = NowMs();
      while (!a.stop) {
        in.clear();
        bool open = ReadNow(fd, in);
        ssize_t k = open ? send(fd, burst.data() + at, burst.size() - at, MSG_NOSIGNAL) : -1;
        if (k > 0) {
          a.count += (long)((at + (size_t)k) / 1007 - at / 1007);
          at = (at + (size_t)k) % burst.size();
        } else if (!open || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          if (a.closed++ == 0) a.droppedAt = NowMs() - t0;
          break;
        }
      }
    });
  }
}

// One peer with small buffers broadcasting texts of 1000 bytes (marked x: the host's
// program does not answer them) as fast as the host takes them, reading everything.
void StartBcastFlood(const Host& h, Broadcasters& b) {
  uint16_t id;
  int fd = SmallPlayer(h.port, "flood", &id);
  if (fd < 0) return;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  b.Add(fd, id, "x" + std::string(999, 'f'));
  b.Run(1);
}

void Policy(Host& h, const std::string& attack, int seconds, int n) {
  Baseline b = Measure(h);
  int64_t w2Pace = attack == "split" ? 200 * 1024 : attack == "flood2w" || attack == "hostburst" || attack == "hostpace"
                     ? 400 * 1024
                     : 0;
  std::vector<int64_t> readers;
  if (attack == "bcastflood") readers = {64 * 1024, 200 * 1024, 1000 * 1024};
  Crowd crowd;
  if (!crowd.Join(h.port, h.player, h.share, w2Pace, readers)) {
    printf("  the well-behaved crowd could not join\n");
    return;
  }
  uint16_t w2 = crowd.m[1].id;
  h.share->tickTarget = w2;
  if (attack == "burst" || attack == "hostburst") {
    h.share->burstCount = 200;
    h.share->burstTarget = w2;
  } else if (attack == "hostpace") {
    h.share->burstCount = 1;
    h.share->burstEveryMs = 5;
    h.share->burstTarget = w2;
  }
  crowd.Start();
  Attackers a;
  Broadcasters flood;
  if (attack == "slow") StartSlow(h, a);
  else if (attack == "whole") StartWhole(h, a);
  else if (attack == "cycle") StartCycle(h, a);
  else if (attack == "chatty") StartChatty(h, a, 260, false);
  else if (attack == "chattyq") StartChatty(h, a, 260, true);
  else if (attack == "emptied") StartRegistered(h, a, 127, true);
  else if (attack == "flood1") StartFlood1(h, a, flood);
  else if (attack == "behind") StartBehind(h, a);
  else if (attack == "flood2w") StartSplit(h, a, w2, 1);
  else if (attack == "split") StartSplit(h, a, w2, n);
  else if (attack == "bcastflood") StartBcastFlood(h, flood);
  else if (attack == "onlookers") StartRegistered(h, a, 127, false);
  Prober prober;
  prober.Start(h, 300);
  usleep((useconds_t)seconds * 1000000);
  // Everyone stops at once (a probe under way finishes after the attackers left).
  prober.stop = true;
  crowd.stop = true;
  flood.stop = true;
  h.share->quiet = 1;
  a.Finish();
  if (!flood.peers.empty()) {
    printf("  the flooder sent %ld texts%s\n", flood.sent.load(), flood.Dropped() ? " and was dropped" : "");
    flood.Finish();
  }
  prober.Finish();
  bool quiet = h.Quiet(8000);
  crowd.Finish(h.share->ownSent);
  if (!quiet) printf("  the host's program was still sending 8 s after the attack\n");
  if (attack == "slow")
    printf("  the slow reader took %ld bytes; %s\n", a.count.load(),
           a.droppedAt ? ("dropped after " + std::to_string(a.droppedAt) + " ms").c_str() : "never dropped");
  if (attack == "whole")
    printf("  the broadcaster sent %ld texts; %s\n", a.count.load(),
           a.droppedAt ? ("closed after " + std::to_string(a.droppedAt) + " ms").c_str() : "never closed");
  if (attack == "chatty" || attack == "chattyq")
    printf("  %ld playerless connections replaced, %ld request players registered\n", a.count.load(), a.joined.load());
  if (attack == "emptied") printf("  %ld connections registered and removed their player\n", a.count.load());
  if (attack == "behind") printf("  the peer behind joined %ld times\n", a.count.load());
  if (attack == "flood2w" || attack == "split")
    printf("  flooders=%d texts_sent=%ld closed=%d first_closed_ms=%ld\n",
           attack == "split" ? n : 1, a.count.load(), a.closed.load(), a.closed ? a.droppedAt.load() : -1L);
  if (attack == "onlookers") printf("  %ld onlookers joined\n", a.count.load());
  prober.Print("during the attack");
  crowd.Report();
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

// The run's summary block (see the top of the file); the host's figures from its share.
void PrintSummary(const std::string& attack, const HostShare& sh) {
  const Summary& s = g_summary;
  printf("summary %s\n", attack.c_str());
  printf("  newcomer served=%d/%d max_ms=%.0f\n", s.served, s.probes, s.probeMax);
  printf("  host_calls n=%ld max_ms=%.1f send_ms=%.1f count_ms=%.1f take_ms=%.1f over_100ms=%ld\n", sh.calls.load(),
         std::max({sh.sendMaxUs.load(), sh.countMaxUs.load(), sh.takeMaxUs.load()}) / 1000.0,
         sh.sendMaxUs / 1000.0, sh.countMaxUs / 1000.0, sh.takeMaxUs / 1000.0, sh.slowCalls.load());
  if (s.crowd) {
    printf("  host_texts accepted=%ld failed=%ld delivered=%ld worst_ms=%lld", sh.ownSent.load(), sh.ownFailed.load(),
           s.hostDelivered, (long long)s.hostWorst);
    if (s.hostAcceptedAtDrop >= 0) printf(" accepted_before_W2_dropped=%ld", s.hostAcceptedAtDrop);
    printf("\n");
  } else {
    printf("  host_texts -\n");
  }
  printf("  echo accepted=%ld failed=%ld\n", sh.echoSent.load(), sh.echoFailed.load());
  if (s.crowd) {
    printf("  texts got=%ld/%ld worst_ms=%lld\n", s.thirdGot, s.thirdSent, (long long)s.thirdWorst);
    printf("  broadcasts got=%ld/%ld worst_ms=%lld\n", s.bcastGot, s.bcastWanted, (long long)s.bcastWorst);
    printf("  dropped %s\n", s.dropped.empty() ? "none" : s.dropped.c_str());
  } else {
    printf("  texts -\n  broadcasts -\n  dropped -\n");
  }
  printf("  host_rss_kb start=%ld peak=%ld after=%ld\n", s.rssStart, s.rssPeak, s.rssAfter);
  printf("  host_dropped_texts=%ld\n", sh.droppedTexts.load());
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
  // The attacks on the host's policies ("split" takes N as well), in the usage's order.
  const char* const kPolicyAttacks[] = {"slow",  "burst",      "hostburst", "hostpace", "whole",   "chatty",
                                        "chattyq", "emptied",  "flood1",    "bcastflood", "cycle", "behind",
                                        "flood2w", "onlookers", "split"};
  bool policy = false;
  std::string policyNames;
  for (const char* name : kPolicyAttacks) {
    policy |= attack == name;
    if (strcmp(name, "split") != 0) policyNames += (policyNames.empty() ? "" : "|") + std::string(name);
  }
  if (attack != "idle" && attack != "storm" && attack != "stall" && attack != "flood" && attack != "vanish" &&
      !policy) {
    fprintf(stderr,
            "usage: session_attack idle|storm|stall|flood|vanish [N] [seconds] [--runs K] [--short]\n"
            "       session_attack %s [seconds] [--runs K]\n"
            "       session_attack split [N] [seconds] [--runs K]\n",
            policyNames.c_str());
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
    g_summary = Summary();
    g_summary.rssStart = h.RssKb();
    RssSampler rss;
    rss.Start(h);
    std::string name = attack;
    if (attack == "idle") Idle(h, num(0, 127));
    else if (attack == "storm") Storm(h, num(0, 10000), shortRun);
    else if (attack == "stall") Stall(h, num(0, 100), num(1, 10));
    else if (attack == "split") {
      name += " " + std::to_string(num(0, 2));
      Policy(h, attack, num(1, 10), num(0, 2));
    } else if (policy) Policy(h, attack, num(0, 10), 0);
    else if (attack == "vanish") Vanish(h, num(0, 126));
    else Flood(h, num(0, 126), num(1, 15));
    g_summary.rssPeak = rss.Finish();
    int status = 0;
    if (!h.Alive(&status)) {
      ended++;
      printf("  the host's session ended (status %d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    h.Stop();
    PrintSummary(name, *h.share);
    h.Release();
  }
  printf("sessions ended: %d of %d\n", ended, runs);
  if (attack == "vanish") TearDownNetns();
  return 0;
}
