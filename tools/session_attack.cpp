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
// Throughput, bursts and a churn of senders:
//   session_attack flowchurn [S] [R] [P]
//                                  R readers (100), players with 16 KiB buffers (the host's
//                                  too) each reading 11 KiB a second; 4 flooders sending
//                                  every reader in turn texts of 1000 bytes as fast as the host
//                                  takes them (--bcast: broadcasting them); after 2 s, for S
//                                  seconds (20), the probe and a churn of P connections a
//                                  second (1250) that each register a player, send every
//                                  reader one text of 2 bytes (one write) and close
//                                  (--nochurn: no churn, for comparison; --program: the
//                                  host's program also keeps its room at every reader full
//                                  with texts of 1000 bytes: what the host keeps at its most)
//   session_attack fastread [S]    a raw player that reads all the time gets numbered texts
//                                  of 1000 bytes: from the host's program, as fast as SendText
//                                  takes them (a refused one tried again 50 us later), for S
//                                  seconds (5); then from a raw player sending as fast as it
//                                  can (64 a write) for S seconds
//   session_attack bigburst        numbered texts to a raw player that reads all the time, row
//                                  by row: a raw player's 300 of 1000 bytes and 3000 of 100
//                                  bytes in one write each, and 10 and 100 texts of 1000 bytes
//                                  every 10 ms for a second (1 and 10 MB/s); a joined client's
//                                  (a session in another child process) 300 of 1000 and 3000
//                                  of 100 bytes, and the host's program's 300 of 1000 bytes,
//                                  each by SendText in a row (a refused one not tried again)
//   ... --small                    fastread, bigburst: 16 KiB socket buffers (the host's
//                                  connections and the raw players) instead of the system's
//
// Streams, shut-downs and orders (the host's connections with 16 KiB buffers):
//   session_attack mixed [S]       M sends SR private texts of 1000 bytes as fast as its socket
//                                  takes them (whole packets, never blocking) and a stamped
//                                  broadcast every 10 ms behind them in the same stream, for S
//                                  seconds (20); F1..F3 read everything, SR 11 KiB a second
//                                  (--pacing: 64 bytes every 90 ms); M has the system's socket
//                                  buffers (--small: 16 KiB)
//   session_attack naive [N]       A and B (16 KiB buffers) each write the other N texts of 1000
//                                  bytes (3000) with blocking writes (20 s at most) before
//                                  reading anything, then read
//   session_attack joinedflood [N] [S]
//                                  a joined client sends a raw reader taking 6 KB a second N
//                                  texts of 1000 bytes (12000) by SendText, one after another
//                                  (S seconds at most: 60), while another thread of it asks for
//                                  the player count every 100 ms
//   session_attack echo [K]        a reader of 11 KiB a second kept ~64..128 KiB behind by a
//                                  feeder; P broadcasts a text and right after sends the host's
//                                  player a stamped one, K times (40) 100 ms apart
//   session_attack deafcast [S] [R]
//                                  one broadcaster sending texts of 1000 bytes with blocking
//                                  writes for S seconds (20) beside R players (100) that never read
//   session_attack frames [S] [R]  the host's program sends 50 texts of 1000 bytes each frame of
//                                  16 ms to R readers (20) in turn, each reading 86 KiB a second,
//                                  for S seconds (10); every frame and SendText timed
//   session_attack resetclose [R]  R runs (3): the host's program sends C 100 texts of 1000 bytes
//                                  it never reads; C sends W 200 numbered texts and closes at
//                                  once (its system resets the connection; --linger0: a reset
//                                  asked for)
//   session_attack lastcast [R]    R runs (3): the host's program sends 10 numbered texts to all
//                                  (two raw players, a joined client's player) and shuts the
//                                  session down at once (the runtime's shut-down; --stop: Stop)
//   session_attack order           a raw player sends, in one write, a text to all, one to the
//                                  host's player, one to all, one to the host's player
//
// The host as on older systems, with every attack: --no-lowat (no TCP_NOTSENT_LOWAT), --no-nsd
// (no SIOCOUTQNSD), --fdlimit N (its descriptor limit lowered to N before it hosts: with
// `idle 127`, accepts fail with EMFILE while connections wait); --sysbuf: its connections
// keep the system's buffers where an attack gives them 16 KiB.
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
//     host_cpu_pct run_process= run_receive_thread=  (of one core, over the whole attack)
//     host_options lowat=refused|- nsd=refused|- fdlimit=<N>|-
// then the attack's own lines:
//   flowchurn  flowchurn readers= flooders= addressed|broadcast per_second_wanted= seconds=
//              churn begun= done= refused=<closed by the host before the player was
//                registered> failed= timed_out=<5 s> per_s=<done a second>
//              churn_texts sent=<done times readers> got_during=<by the churn's end>
//                got=<after the readers drained, unpaced> worst_ms=<sending to arrival>
//              readers dropped=<by the host>/<readers> dropped_during= first_ms= last_ms=
//                (drops after the churn's start; below 0: before it) warmup_kib_s=<each, in
//                the first 2 s> read_kib_s=<each, during the churn> flood_sent=
//                flood_sent_during= flood_got=
//              newcomer within_250ms=<probes served so fast>/<tried>
//              host_cpu_pct process= receive_thread=  (of one core, during the churn)
//              host_rss_kb at_churn_start=
//   fastread   row program|raw sent=<accepted> refused=<SendText refusals> arrived= lost=
//                gaps=<arrivals after a number skipped> out_of_order=<arrivals below a number
//                that came before> mb_s=<10^6 bytes a second from the start to the last
//                arrival> last_ms=
//   bigburst   row <name> sent=<accepted> refused= arrived= gaps= in_order=yes|no(<out of
//                order>) write_ms=<the writes or calls took> last_ms=<start to the last
//                arrival> mb_s=
//   mixed      mixed seconds= sr_reads= m_buffer= private_texts=<M's written> broadcasts=<due>
//                written=<wholly written by M>
//              copies got=<at F1..F3>/<due times 3> worst_ms= p99_ms=  (stamping to arrival)
//              dropped SR=yes|no M=yes|no F=<fast readers dropped>
//   naive      naive A|B texts= cut=yes|no cut_in_writes_ms=<-1: not while writing> write_ms=<-1:
//                unfinished> got=<the other's texts>/<texts>
//   joinedflood joinedflood texts= accepted= failed= stopped_at_limit= row_ms= longest_send_ms=
//              counts asked= zeros=<answered 0> longest_ms=
//              client session_ended=yes|no reader_dropped=
//   echo       echo answers=<got>/<K> worst_ms=  (sending to the answer's arrival)
//              behind_kib min= max=<what R had not read> R_dropped= P_cut=
//   deafcast   deafcast readers= seconds= sent= per_s= longest_write_ms= cut= readers_held=<the
//                readers' connections the host still held at the end>
//              sent_by_second <broadcasts written in each second>
//   frames     frames readers= seconds= frames= worst_ms= p99_ms= over_16ms_pct=
//                wait_per_s_max_ms=<the most the sends took in one second>
//              frame_sends sent= failed=<SendText answered 0> failed_pct= got=<at the readers>
//                readers_dropped= dropped_during=
//   resetclose resetclose close=plain|linger0 unread_at_C= wrote= got=<at W>/200 gaps= in_order=
//   lastcast   lastcast shut_down=release|stop done= accepted= raw1=/10 raw2=/10 joined=/10
//                (joined: the texts its player took)
//   order      order sent=1,2,3,4 taken=<the numbers in the order the host's player took them>
// "-" where an attack has nothing to count.
#include <arpa/inet.h>
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <csignal>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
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
#include "net/socket_table.h"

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
// The frames attack: the program's frame, and the frames it keeps the time of.
const int kFrameMs = 16;
const int kMaxFrames = 8192;
// After the attack: the crowd reads on until all it was sent arrived, nothing arrived for
// kQuietMs, or kDrainMs passed.
const int kQuietMs = 2000;
const int kDrainMs = 15000;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A numbered text: its tag, its number and a space, padded with the tag to `size` bytes
// ("a17 aaa..."). Senders number the texts that were accepted, so a gap where they arrive
// is a text lost.
std::string NumberedText(char tag, long n, int size) {
  std::string t = tag + std::to_string(n) + " ";
  if ((int)t.size() < size) t.append((size_t)size - t.size(), tag);
  return t;
}

// An order to a session's program in a child process (shared memory): `count` numbered
// texts (tag) of `size` bytes to `target` by SendText back to back, a refused one not tried
// again. The program carries it out when asked != done and then sets done = asked.
struct RowOrder {
  std::atomic<int> target{0}, count{0}, size{0}, tag{0};
  std::atomic<int> asked{0}, done{0};
  std::atomic<int> stop{0};  // 1: the row ends before its next text
  std::atomic<long> accepted{0}, refused{0};
  std::atomic<long> sendUs{0};     // how long the calls took, together
  std::atomic<long> longestUs{0};  // the longest call
};

// Carries out a row order; send(text) is the program's SendText (true: accepted).
template <typename Send>
void SendRow(RowOrder& o, Send send) {
  long accepted = 0, refused = 0;
  int64_t t0 = NowUs(), longest = 0;
  for (int i = 0; i < o.count && !o.stop; i++) {
    std::string text = NumberedText((char)o.tag.load(), accepted, o.size);
    int64_t c0 = NowUs();
    bool ok = send(text);
    longest = std::max(longest, NowUs() - c0);
    if (ok) accepted++;
    else refused++;
  }
  o.sendUs = (long)(NowUs() - t0);
  o.longestUs = (long)longest;
  o.accepted = accepted;
  o.refused = refused;
  o.done = o.asked.load();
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
  // Numbered texts of 1000 bytes (tag s) to this player as fast as SendText takes them (a
  // refused one is tried again 50 us later), until quiet.
  std::atomic<int> streamTarget{0};
  RowOrder row;  // carried out even when quiet
  // Texts of 1000 bytes to each of these players in turn, one each a turn of the program's
  // loop, until quiet: its room at every one of them stays full.
  std::atomic<int> fillTargets[128];
  std::atomic<int> fillCount{0};
  std::atomic<long> fillSent{0};
  // The program's:
  std::atomic<int> idle{0};  // 1: it saw quiet and sends nothing more of its own
  std::atomic<long> ownSent{0}, ownFailed{0};    // its timed texts
  std::atomic<long> echoSent{0}, echoFailed{0};  // answers to the texts it got
  std::atomic<long> calls{0}, slowCalls{0};
  std::atomic<long> sendMaxUs{0}, countMaxUs{0}, takeMaxUs{0};
  std::atomic<long> droppedTexts{0};
  std::atomic<long> streamSent{0}, streamRefused{0};  // the stream's texts accepted, and refusals
  // Frames (the attack's): every kFrameMs, frameTexts texts of 1000 bytes to frameTargets in
  // turn, until quiet. (The program's:) each frame's time (its sends) by number, the sends
  // and those refused, and the most the sends took in one second of the clock.
  std::atomic<int> frameTargets[128];
  std::atomic<int> frameTargetCount{0};
  std::atomic<int> frameTexts{0};
  std::atomic<int> frameUs[kMaxFrames];
  std::atomic<long> frames{0}, frameSends{0}, frameFailed{0}, frameSecondMaxUs{0};
  // The attack's: after the row order, the session is shut down at once (1: the runtime's
  // shut-down, 2: Stop alone); the program's: 1 once it was.
  std::atomic<int> shutDownAfterRow{0};
  std::atomic<int> shutDown{0};
  // The numbers n of the texts "o<n>" the program took, in the order it took them.
  std::atomic<int> taken[8];
  std::atomic<int> takenCount{0};
};

// Calls of one kind in a client's child process: how many, how many answered 0, the longest.
struct CallTally {
  std::atomic<long> calls{0}, zeros{0}, longestUs{0};
  void Note(int64_t us, bool zero) {
    calls++;
    zeros += zero;
    if (us > longestUs) longestUs = (long)us;
  }
};

// Memory shared with a joined client's child process: its row order, its count requests
// (a second thread asks every countEveryMs once that is above 0), the texts its player took
// that begin with `tag`, and whether its session ended (IsRunning false).
struct ClientShare {
  RowOrder row;
  std::atomic<int> countEveryMs{0};
  CallTally counts;
  std::atomic<int> tag{0};
  std::atomic<long> tagged{0};
  std::atomic<int> ended{0};
};

// Keeps the longest of a kind of call (one writer: the host's program).
void NoteCall(HostShare* sh, std::atomic<long>& longest, int64_t us) {
  sh->calls++;
  if (us > kSlowCallUs) sh->slowCalls++;
  if (us > longest) longest = (long)us;
}

// The time the program's sends took in each second of the clock; the most of any second
// goes into the share.
struct SendSeconds {
  int64_t second = -1, sumUs = 0;
  void Add(HostShare* sh, int64_t atUs, int64_t us) {
    if (atUs / 1000000 != second) {
      second = atUs / 1000000;
      sumUs = 0;
    }
    sumUs += us;
    if (sumUs > sh->frameSecondMaxUs) sh->frameSecondMaxUs = (long)sumUs;
  }
};

// One frame of the host's program (frames): frameTexts texts of 1000 bytes to its targets
// in turn (*turn: the next), each call timed; the frame's time is that of its sends.
void SendFrame(HostShare* sh, uint16_t id, long* turn, SendSeconds* seconds) {
  static const RtString text(std::string(1000, 'x').c_str());  // (x: the readers count it)
  int64_t f0 = NowUs();
  for (int k = 0; k < sh->frameTexts; k++) {
    uint16_t to = (uint16_t)sh->frameTargets[(*turn)++ % sh->frameTargetCount].load();
    int64_t t0 = NowUs();
    int32_t ok = NetSessionSendText(id, to, text);
    int64_t us = NowUs() - t0;
    NoteCall(sh, sh->sendMaxUs, us);
    seconds->Add(sh, t0, us);
    sh->frameSends++;
    if (!ok) sh->frameFailed++;
  }
  long n = sh->frames++;
  if (n < kMaxFrames) sh->frameUs[n] = (int)(NowUs() - f0);
}

// Keeps the number of a text "o<n>" the program took (order), in the order taken.
void NoteTaken(HostShare* sh, const char* text) {
  if (text[0] != 'o' || text[1] < '0' || text[1] > '9') return;
  int k = sh->takenCount;
  if (k < 8) sh->taken[k] = atoi(text + 1);
  sh->takenCount = k + 1;
}

// The program's last act (lastcast): the session's shut-down right after its texts; then it
// waits for its life pipe to close (30 s at most) and ends.
[[noreturn]] void ShutDownAndEnd(HostShare* sh, NetSession* s, int lifeFd) {
  if (sh->shutDownAfterRow == 2) s->Stop();
  else ReleaseNetSession();
  sh->shutDown = 1;
  pollfd p = {lifeFd, POLLIN, 0};
  poll(&p, 1, 30000);
  _exit(0);
}

// Forks a child that runs run(ready, life), which never returns: it writes its player's id
// on `ready` once up and ends when `life` closes. The parent keeps *life; true when the
// child came up (its player in *player) within 8 s.
template <typename Run>
bool StartChild(pid_t* pid, int* life, uint16_t* player, Run run) {
  int ready[2], lifePipe[2];
  if (pipe(ready) != 0 || pipe(lifePipe) != 0) return false;
  fflush(stdout);
  *pid = fork();
  if (*pid == 0) {
    close(ready[0]);
    close(lifePipe[1]);
    run(ready[1], lifePipe[0]);
  }
  close(ready[1]);
  close(lifePipe[0]);
  *life = lifePipe[1];
  pollfd p = {ready[0], POLLIN, 0};
  bool ok = *pid > 0 && poll(&p, 1, 8000) > 0 && read(ready[0], player, 2) == 2 && *player != 0;
  close(ready[0]);
  return ok;
}

// Closes a child's life pipe (it leaves the session and ends) and waits for it; ends it
// by pid after 2 s.
void EndChild(int* life, pid_t* pid) {
  if (*life >= 0) close(*life);
  *life = -1;
  if (*pid > 0) {
    int st;
    for (int i = 0; i < 100 && waitpid(*pid, &st, WNOHANG) == 0; i++) usleep(20000);
    if (waitpid(*pid, &st, WNOHANG) == 0) {
      kill(*pid, SIGKILL);
      waitpid(*pid, &st, 0);
    }
  }
  *pid = -1;
}

// --- The host: a child process whose one player answers every text. ---
struct Host {
  pid_t pid = -1;
  int life = -1;
  uint16_t player = 0;
  int port = 0;
  int bufferBytes = 0;  // the session's client connections' system buffers (0: the system's)
  const char* netns = nullptr;  // run in this network namespace
  // As an older system: no TCP_NOTSENT_LOWAT, no SIOCOUTQNSD; a descriptor limit (0: the
  // system's).
  bool noLowat = false, noNsd = false;
  int fdLimit = 0;
  HostShare* share = nullptr;

  bool Start() {
    port = ClosedPort();
    void* m = mmap(nullptr, sizeof(HostShare), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    share = new (m) HostShare();
    return StartChild(&pid, &life, &player, [this](int ready, int lifeFd) { Run(ready, lifeFd); });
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
    EndChild(&life, &pid);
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

  // The child's system as the options make it, before it hosts.
  void ApplyOptions() const {
    if (noLowat) SetUnsentLimitRefused(true);
    if (noNsd) SetUnsentCountRefused(true);
    if (fdLimit > 0) {
      rlimit limit = {(rlim_t)fdLimit, (rlim_t)fdLimit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fprintf(stderr, "host: could not lower the descriptor limit\n");
    }
  }

  // The host's program: each call into the session timed.
  [[noreturn]] void Run(int ready, int lifeFd) {
    if (netns) EnterNetns(netns);
    ApplyOptions();
    NetSession* s = CreateNetSession();
    s->selfAddress = htonl(INADDR_LOOPBACK);
    s->socketBufferBytes = bufferBytes;
    uint16_t id = 0;
    if (s->Host(port)) id = s->RegisterPlayer("H");
    if (write(ready, &id, 2) != 2 || id == 0) _exit(3);
    close(ready);
    HostShare* sh = share;
    long seq = 0, frameTurn = 0;
    int64_t nextCount = NowMs(), nextTick = 0, nextBurst = 0, nextFrame = 0;
    SendSeconds frameSeconds;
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
    auto sendRowText = [&](const std::string& text) {
      RtString t(text.c_str());
      int64_t t0 = NowUs();
      int32_t ok = NetSessionSendText(id, (uint16_t)sh->row.target.load(), t);
      NoteCall(sh, sh->sendMaxUs, NowUs() - t0);
      return ok != 0;
    };
    for (;;) {
      pollfd p = {lifeFd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) break;
      bool busy = false;  // streaming: no sleep at the end of the pass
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
        for (int k = 0; k < sh->fillCount && !sh->quiet; k++) {
          RtString t(std::string(1000, 'p').c_str());
          int64_t t0 = NowUs();
          if (NetSessionSendText(id, (uint16_t)sh->fillTargets[k].load(), t)) sh->fillSent++;
          NoteCall(sh, sh->sendMaxUs, NowUs() - t0);
        }
        if (sh->frameTexts > 0 && sh->frameTargetCount > 0 && now >= nextFrame) {
          SendFrame(sh, id, &frameTurn, &frameSeconds);
          nextFrame = std::max(NowMs(), (nextFrame ? nextFrame : now) + kFrameMs);  // (a late frame: no catching up)
        }
        if (int to = sh->streamTarget) {
          busy = true;
          for (int k = 0; k < 64 && !sh->quiet; k++) {
            RtString t(NumberedText('s', sh->streamSent, 1000).c_str());
            int64_t t0 = NowUs();
            int32_t ok = NetSessionSendText(id, (uint16_t)to, t);
            NoteCall(sh, sh->sendMaxUs, NowUs() - t0);
            if (ok) {
              sh->streamSent++;
              continue;
            }
            sh->streamRefused++;
            usleep(50);
            break;
          }
        }
      }
      if (sh->row.asked != sh->row.done) {
        SendRow(sh->row, sendRowText);
        if (sh->shutDownAfterRow) ShutDownAndEnd(sh, s, lifeFd);
      }
      int64_t t0 = NowUs();
      RtString text = NetSessionTakeMessage(id);
      NoteCall(sh, sh->takeMaxUs, NowUs() - t0);
      if (text.length > 0) {
        int32_t sender = NetLastSenderId();
        NoteTaken(sh, text.c_str());
        // Broadcasts of the crowd and of flooders marked x are taken, not answered.
        if (strncmp(text.c_str(), "w ", 2) == 0 || strncmp(text.c_str(), "x", 1) == 0) continue;
        t0 = NowUs();
        int32_t ok = NetSessionSendText(id, sender, text);
        NoteCall(sh, sh->sendMaxUs, NowUs() - t0);
        if (ok) sh->echoSent++;
        else sh->echoFailed++;
        continue;
      }
      if (!busy) usleep(200);
    }
    _exit(0);
  }
};
// --- A joined client: a session in another child process, one player "C", that carries
// out row orders, takes whatever it is sent (counting what its share asks for) and, once
// asked, asks for the player count from a second thread. ---
struct ClientChild {
  pid_t pid = -1;
  int life = -1;
  uint16_t player = 0;
  ClientShare* share = nullptr;  // shared with the child

  // closeInChild: the parent's descriptors the child must not hold (the host's life pipe).
  bool Start(int port, const std::vector<int>& closeInChild) {
    void* m = mmap(nullptr, sizeof(ClientShare), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    share = new (m) ClientShare();
    return StartChild(&pid, &life, &player, [&](int ready, int lifeFd) {
      for (int fd : closeInChild) close(fd);
      Run(port, ready, lifeFd);
    });
  }

  // Closes its pipe (the child leaves the session and ends); ends it by pid after 2 s.
  void Stop() {
    EndChild(&life, &pid);
    if (share) munmap(share, sizeof(ClientShare));
    share = nullptr;
  }

 private:
  // The second thread: the player count every countEveryMs, each request timed.
  [[noreturn]] static void AskCounts(ClientShare* sh) {
    for (;;) {
      int64_t t0 = NowUs();
      int32_t n = NetSessionPlayerCount();
      sh->counts.Note(NowUs() - t0, n == 0);
      usleep((useconds_t)sh->countEveryMs * 1000);
    }
  }

  [[noreturn]] void Run(int port, int ready, int lifeFd) {
    NetSession* s = CreateNetSession();
    uint16_t id = 0;
    if (s->Connect("127.0.0.1", port)) id = s->RegisterPlayer("C");
    if (write(ready, &id, 2) != 2 || id == 0) _exit(3);
    close(ready);
    ClientShare* sh = share;
    RowOrder* o = &sh->row;
    std::thread counter;
    for (;;) {
      pollfd p = {lifeFd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) break;
      if (sh->countEveryMs > 0 && !counter.joinable()) counter = std::thread(AskCounts, sh);
      if (!s->IsRunning()) sh->ended = 1;
      if (o->asked != o->done)
        SendRow(*o, [&](const std::string& text) {
          return NetSessionSendText(id, (uint16_t)o->target.load(), RtString(text.c_str())) != 0;
        });
      RtString text = NetSessionTakeMessage(id);
      if (text.length == 0) usleep(200);
      else if (sh->tag && text.c_str()[0] == (char)sh->tag) sh->tagged++;
    }
    NetSessionRemovePlayer(id);
    _exit(0);  // (the counting thread ends with the process)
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
  double cpuProcess = -1, cpuThread = -1;  // the host's over the run, per cent of one core
  std::string options;  // the host's options, "lowat=refused nsd=- fdlimit=16"
  std::vector<std::string> lines;  // the attack's own summary lines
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
    std::string packet;  // whole packets, `texts` of them, sent over and over
    int texts = 1;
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
  void AddPackets(int fd, const std::string& packets, int texts) {
    Peer p;
    p.fd = fd;
    p.packet = packets;
    p.texts = texts;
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
              sent += q.texts;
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

// n players that register and never read: their connections (those that joined).
std::vector<int> JoinRegisteredMany(int port, int n, const char* name) {
  std::vector<int> fds;
  for (int i = 0; i < n; i++) {
    uint16_t id;
    int fd = JoinRegistered(port, &id, name);
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

void Stall(Host& h, int n, int seconds) {
  Baseline b = Measure(h);
  std::vector<int> stuck = JoinRegisteredMany(h.port, n, "stuck");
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
// What a paced reader may read now, in thousandths of a byte: it gathers at `pace` bytes a
// second and holds at most 20 ms of it (4 KiB at least), so an idle reader never reads
// faster later.
struct ReadCredit {
  int64_t milli = 0, at = 0;
  void Gather(int64_t now, int64_t pace) {
    int64_t cap = std::max<int64_t>(4096, pace / 50) * 1000;
    milli = std::min(cap, milli + (now - at) * pace);
    at = now;
  }
  long Bytes() const { return (long)(milli / 1000); }
  void Spend(int64_t bytes) { milli -= bytes * 1000; }
};

// A player's connection, non-blocking, read at `pace` bytes a second (0: as fast as it comes).
struct PacedSocket {
  int fd = -1;
  uint16_t id = 0;
  int64_t pace = 0;
  std::string in;  // read and not yet taken apart
  ReadCredit credit;
  // Connects and registers the player (SmallPlayer); false when that failed.
  bool Join(int port, const std::string& name) {
    fd = SmallPlayer(port, name, &id);
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
  }
  // What to poll it for now (unpaced: all it has, whatever its pace).
  short Events(int64_t now, bool unpaced) {
    if (pace) credit.Gather(now, pace);
    return (short)(POLLRDHUP | (unpaced || pace == 0 || credit.Bytes() > 0 ? POLLIN : 0));
  }
  // Reads what the poll found: the bytes read (appended to in). *closed: the host closed it
  // (what came before is read all the same).
  long Read(short revents, bool unpaced, bool* closed) {
    size_t before = in.size();
    *closed = false;
    if (revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      ReadNow(fd, in);
      *closed = true;
    } else if (revents & POLLIN) {
      *closed = !(unpaced || pace == 0 ? ReadNow(fd, in) : ReadSome(fd, in, credit.Bytes()));
    }
    long k = (long)(in.size() - before);
    credit.Spend(k);
    return k;
  }
};

struct Member : PacedSocket {
  std::string name;
  std::string out;  // to send, not yet gone
  int64_t taken = 0;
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
      if (!p.Join(port, p.name)) {
        for (Member& q : m) close(q.fd);
        m.clear();
        return false;
      }
      m.push_back(p);
    }
    return true;
  }
  void Start() {
    t0 = NowMs();
    for (Member& p : m) p.credit.at = t0;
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
        short ev = p.Events(now, false);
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
        bool closed;
        long k = p.Read(ev, false, &closed);
        if (closed) Dropped(p, now);  // (what came first counts)
        if (k > 0) {
          p.taken += k;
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

// --- Throughput, bursts and a churn of senders ---

// A summary line of the attack's own (printf's format).
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  g_summary.lines.push_back(buf);
}

// The CPU time (user and system, in clock ticks) of a process or thread from its stat file;
// -1 when gone.
long StatTicks(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char* p = strrchr(buf, ')');  // (the name may hold spaces)
  unsigned long user = 0, system = 0;
  if (!p || sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) return -1;
  return (long)(user + system);
}

// The host's CPU time: the whole process's, and each thread's but the program's (the
// receive thread is the only other one).
struct HostCpu {
  long process = -1;
  std::vector<std::pair<int, long>> threads;
  int64_t atMs = 0;

  static HostCpu Of(pid_t pid) {
    HostCpu c;
    c.atMs = NowMs();
    std::string base = "/proc/" + std::to_string(pid);
    c.process = StatTicks(base + "/stat");
    if (DIR* d = opendir((base + "/task").c_str())) {
      while (dirent* e = readdir(d)) {
        int tid = atoi(e->d_name);
        if (tid > 0 && tid != pid) c.threads.push_back({tid, StatTicks(base + "/task/" + e->d_name + "/stat")});
      }
      closedir(d);
    }
    return c;
  }
  // Per cent of one core from `before` to this sample: the process, and its busiest thread
  // but the program's.
  void Since(const HostCpu& before, double* whole, double* busiest) const {
    double perTick = 100.0 / (double)sysconf(_SC_CLK_TCK) / (std::max<int64_t>(1, atMs - before.atMs) / 1000.0);
    *whole = process >= 0 && before.process >= 0 ? (process - before.process) * perTick : -1;
    *busiest = 0;
    for (const auto& t : threads)
      for (const auto& b : before.threads)
        if (t.first == b.first && t.second >= 0 && b.second >= 0)
          *busiest = std::max(*busiest, (t.second - b.second) * perTick);
  }
};

// Registered players with small buffers that each read `pace` bytes a second (gathered as
// credit, at most 20 ms of it and 4 KiB at least, so they read evenly), all in one thread.
// They count the flooders' texts (1000 bytes) and the churners' (2 bytes: the churner's
// number, whose sending time is in churnSentAt).
struct PacedReaders {
  struct Reader : PacedSocket {
    int64_t droppedAt = -1;  // ms after the start
  };
  std::vector<Reader> r;
  int64_t pace = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> unpaced{false};  // the drain after the attack: read everything
  std::atomic<long> taken{0}, floodGot{0}, churnGot{0}, otherGot{0};
  std::atomic<int> dropped{0};
  std::atomic<long> lastByteMs{0};  // ms after the start
  int64_t churnWorst = 0;
  const std::atomic<int>* churnSentAt = nullptr;  // ms after t0, by the churner's number
  int64_t t0 = 0;
  std::thread thread;

  bool Join(int port, int n) {
    for (int i = 0; i < n; i++) {
      Reader x;
      x.pace = pace;
      if (!x.Join(port, "reader" + std::to_string(i))) return false;
      r.push_back(x);
    }
    return true;
  }
  void Start() {
    t0 = NowMs();
    for (Reader& x : r) x.credit.at = t0;
    thread = std::thread([this] { Loop(); });
  }
  // Reads on unpaced until nothing came for quietMs (or limitMs passed), then stops.
  void Drain(int quietMs, int limitMs) {
    unpaced = true;
    int64_t from = NowMs();
    lastByteMs = (long)(from - t0);
    while (NowMs() - from < limitMs && NowMs() - t0 - lastByteMs < quietMs) usleep(20000);
    stop = true;
    if (thread.joinable()) thread.join();
    for (Reader& x : r) close(x.fd);
  }
  void Take(Reader& x, int64_t now) {
    TakePackets(x.in, [&](const Packet& q) {
      if (q.type != 3) {
        otherGot++;
      } else if (q.length == 1000 && q.payload[0] == 'x') {
        floodGot++;
      } else if (q.length == 2) {
        churnGot++;
        if (churnSentAt) churnWorst = std::max(churnWorst, now - t0 - churnSentAt[PayloadWord(q)].load());
      } else {
        otherGot++;
      }
    });
  }
  void Loop() {
    std::vector<pollfd> polls(r.size());
    while (!stop) {
      int64_t now = NowMs();
      bool all = unpaced;
      for (size_t i = 0; i < r.size(); i++) {
        Reader& x = r[i];
        polls[i] = {x.droppedAt < 0 ? x.fd : -1, x.Events(now, all), 0};
      }
      poll(polls.data(), polls.size(), 5);
      now = NowMs();
      for (size_t i = 0; i < r.size(); i++) {
        Reader& x = r[i];
        short ev = polls[i].revents;
        if (x.droppedAt >= 0 || !ev) continue;
        bool closed;
        long k = x.Read(ev, all, &closed);
        if (closed) {  // (what came first counts)
          x.droppedAt = now - t0;
          dropped++;
        }
        if (k > 0) {
          taken += k;
          lastByteMs = (long)(now - t0);
        }
        Take(x, now);
      }
    }
  }
};

// A churn of short-lived connections, perSecond of them a second (at most kInFlight under
// way; a churn more than a second behind its schedule does not catch up): each connects,
// registers a player, sends every target one text of 2 bytes (its number, in one write)
// and closes. One thread; every connection gives up after 5 s.
struct Churn {
  static const int kInFlight = 256;
  int port = 0, perSecond = 0;
  std::vector<uint16_t> targets;
  std::atomic<bool> stop{false};
  std::atomic<long> started{0}, done{0}, refused{0}, failed{0}, timedOut{0};
  std::atomic<int> sentAt[65536];  // ms after t0, by number (16 bits: later ones overwrite)
  int64_t t0 = 0, ranMs = 0;
  std::thread thread;

  void Start(int64_t since) {
    t0 = since;
    for (auto& a : sentAt) a = 0;
    thread = std::thread([this] { Loop(); });
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  void Loop() {
    struct Conn {
      int fd;
      bool registering;
      int64_t since;
      std::string in;
    };
    std::vector<Conn> flight;
    std::vector<pollfd> polls;
    sockaddr_in a = Loopback(port);
    std::string hello = RegisterPacket("churn", false);
    int64_t startUs = NowUs();
    long n = 0;  // connections begun; the schedule's
    while (!stop) {
      int64_t now = NowUs();
      int64_t due = (now - startUs) * perSecond / 1000000;
      if (due - n > perSecond) n = due - perSecond;  // behind by more than a second
      while ((int)flight.size() < kInFlight && n < due) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, (sockaddr*)&a, sizeof a);
        flight.push_back({fd, false, NowMs(), std::string()});
        n++;
        started++;
      }
      polls.clear();
      for (const Conn& c : flight) polls.push_back({c.fd, (short)(c.registering ? POLLIN : POLLOUT), 0});
      poll(polls.data(), polls.size(), 1);
      int64_t nowMs = NowMs();
      for (size_t i = flight.size(); i-- > 0;) {
        Conn& c = flight[i];
        bool over = false;
        if (polls[i].revents && !c.registering) {
          int err = 0;
          socklen_t len = sizeof err;
          getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
          if (err != 0 || send(c.fd, hello.data(), hello.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != (ssize_t)hello.size()) {
            failed++;
            over = true;
          } else {
            c.registering = true;
          }
        } else if (polls[i].revents) {
          bool open = ReadNow(c.fd, c.in);
          uint16_t id = 0;
          TakePackets(c.in, [&](const Packet& q) {
            if (q.type == 2 && q.sender == 0) id = q.target;
          });
          if (id != 0) {
            uint16_t seq = (uint16_t)(done.load() & 0xFFFF);  // (only this thread counts)
            std::string texts;
            for (uint16_t to : targets) texts += MakePacket(3, to, id, Word(seq));
            sentAt[seq] = (int)(nowMs - t0);
            if (send(c.fd, texts.data(), texts.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == (ssize_t)texts.size()) done++;
            else failed++;
            over = true;
          } else if (!open) {
            refused++;  // closed by the host before its player was registered
            over = true;
          }
        }
        if (!over && nowMs - c.since > 5000) {
          timedOut++;
          over = true;
        }
        if (over) {
          close(c.fd);
          flight[i] = flight.back();
          flight.pop_back();
        }
      }
    }
    for (const Conn& c : flight) close(c.fd);
    ranMs = (NowUs() - startUs) / 1000;
  }
};

// R paced readers (11 KiB a second each), 4 flooders sending them texts of 1000 bytes as
// fast as the host takes them; after 2 s the churn (unless perSecond is 0) and the probe
// for `seconds`.
void FlowChurn(Host& h, int seconds, int readerCount, int perSecond, bool bcast, bool program) {
  Baseline b = Measure(h);
  PacedReaders readers;
  readers.pace = 11 * 1024;
  if (!readers.Join(h.port, readerCount)) {
    printf("  only %zu of %d readers could join\n", readers.r.size(), readerCount);
    for (auto& x : readers.r) close(x.fd);
    return;
  }
  std::vector<uint16_t> ids;
  for (auto& x : readers.r) ids.push_back(x.id);
  if (program) {
    for (size_t i = 0; i < ids.size() && i < 128; i++) h.share->fillTargets[i] = ids[i];
    h.share->fillCount = (int)std::min<size_t>(ids.size(), 128);
  }
  Broadcasters flood;
  for (int k = 0; k < 4; k++) {
    uint16_t id;
    int fd = SmallPlayer(h.port, "flood" + std::to_string(k), &id);
    if (fd < 0) continue;
    std::string text = "x" + std::string(999, 'f');  // (x: the host's program leaves it unanswered)
    if (bcast) {
      flood.Add(fd, id, text);
    } else {
      std::string packets;  // every reader in turn
      for (size_t i = 0; i < ids.size(); i++) packets += MakePacket(3, ids[(i + (size_t)k * 7) % ids.size()], id, text);
      flood.AddPackets(fd, packets, (int)ids.size());
    }
  }
  Churn churn;
  churn.port = h.port;
  churn.perSecond = perSecond;
  churn.targets = ids;
  readers.churnSentAt = churn.sentAt;
  readers.Start();
  flood.Run(4);
  printf("  %zu readers reading %lld KiB a second, %zu flooders %s\n", readers.r.size(),
         (long long)(readers.pace / 1024), flood.peers.size(), bcast ? "broadcasting" : "sending every reader in turn");
  usleep(2000 * 1000);  // the readers' queues on the host fill
  long rssAtChurn = h.RssKb();
  long takenAtStart = readers.taken, floodSentAtStart = flood.sent;
  HostCpu cpu0 = HostCpu::Of(h.pid);
  int64_t churnStart = NowMs();
  if (perSecond > 0) churn.Start(readers.t0);
  Prober prober;
  prober.Start(h, 300);
  usleep((useconds_t)seconds * 1000000);
  HostCpu cpu1 = HostCpu::Of(h.pid);
  int64_t attackMs = NowMs() - churnStart;
  churn.Finish();
  prober.stop = true;
  long takenDuring = readers.taken - takenAtStart, floodSentDuring = flood.sent - floodSentAtStart;
  long churnGotDuring = readers.churnGot;
  int droppedDuring = readers.dropped;
  flood.stop = true;
  h.share->fillCount = 0;
  prober.Finish();
  flood.Finish();
  readers.Drain(1000, 10000);
  double cpuProcess, cpuThread;
  cpu1.Since(cpu0, &cpuProcess, &cpuThread);
  int within = 0;
  for (double r : prober.rtt) within += r <= 250;
  int tried = (int)prober.rtt.size() + prober.refused + prober.unanswered;
  double churnSeconds = std::max<int64_t>(1, churn.ranMs) / 1000.0;
  if (perSecond > 0)
    printf("  churn: %ld begun, %ld done, %ld refused, %ld failed, %ld timed out in %.1f s\n", churn.started.load(),
           churn.done.load(), churn.refused.load(), churn.failed.load(), churn.timedOut.load(), churnSeconds);
  printf("  readers: %d dropped (during the attack %d), %.1f KiB a second each, %ld flood texts got, %ld churn texts got\n",
         readers.dropped.load(), droppedDuring, takenDuring / 1024.0 / (attackMs / 1000.0) / readers.r.size(),
         readers.floodGot.load(), readers.churnGot.load());
  prober.Print("during the attack");
  PrintAfter(h, b);
  Line("flowchurn readers=%zu flooders=%zu %s per_second_wanted=%d seconds=%d program_texts=%ld",
       readers.r.size(), flood.peers.size(), bcast ? "broadcast" : "addressed", perSecond, seconds,
       program ? h.share->fillSent.load() : 0L);
  if (perSecond > 0)
    Line("churn begun=%ld done=%ld refused=%ld failed=%ld timed_out=%ld per_s=%.0f", churn.started.load(),
         churn.done.load(), churn.refused.load(), churn.failed.load(), churn.timedOut.load(), churn.done / churnSeconds);
  else
    Line("churn -");
  Line("churn_texts sent=%ld got_during=%ld got=%ld worst_ms=%lld", churn.done * (long)ids.size(), churnGotDuring,
       readers.churnGot.load(), (long long)readers.churnWorst);
  int64_t firstDrop = -1, lastDrop = -1;  // ms after the churn's start
  for (const auto& x : readers.r)
    if (x.droppedAt >= 0) {
      int64_t at = x.droppedAt - (churnStart - readers.t0);
      firstDrop = firstDrop < 0 ? at : std::min(firstDrop, at);
      lastDrop = std::max(lastDrop, at);
    }
  Line("readers dropped=%d/%zu dropped_during=%d first_ms=%lld last_ms=%lld warmup_kib_s=%.1f read_kib_s=%.1f "
       "flood_sent=%ld flood_sent_during=%ld flood_got=%ld",
       readers.dropped.load(), readers.r.size(), droppedDuring, (long long)firstDrop, (long long)lastDrop,
       takenAtStart / 1024.0 / ((churnStart - readers.t0) / 1000.0) / readers.r.size(),
       takenDuring / 1024.0 / (attackMs / 1000.0) / readers.r.size(), flood.sent.load(), floodSentDuring,
       readers.floodGot.load());
  Line("newcomer within_250ms=%d/%d", within, tried);
  Line("host_cpu_pct process=%.0f receive_thread=%.0f", cpuProcess, cpuThread);
  Line("host_rss_kb at_churn_start=%ld", rssAtChurn);
}

// A raw registered player that reads all the time (its own thread) and keeps, per tag, what
// numbered texts arrived: how many, how many after a gap (a number skipped) and how many
// out of order (a number below one that came before), the bytes, and the first and last
// arrival.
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

  bool Join(int port, int buffer) {
    fd = SmallPlayer(port, "reader", &id, buffer);
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    lastUs = NowUs();
    thread = std::thread([this] { Loop(); });
    return true;
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
    fd = -1;
  }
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
    while (!stop) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      bool open = true;
      for (;;) {
        ssize_t k = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (k > 0) {
          in.append(buf.data(), (size_t)k);
          if (in.size() - at > (4u << 20)) break;  // take these apart first
          continue;
        }
        open = k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
      }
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
double MbPerSecond(const NumberedReader::Row& r, int64_t fromUs) {
  return r.arrived ? r.bytes / (double)std::max<int64_t>(1, r.lastUs - fromUs) : 0;
}
// The ms from `fromUs` to the last arrival (-1: none arrived).
double LastMs(const NumberedReader::Row& r, int64_t fromUs) { return r.arrived ? (r.lastUs - fromUs) / 1000.0 : -1; }

// The host's program sends one fast reader numbered texts of 1000 bytes as fast as SendText
// takes them for `seconds`; then a raw player sends it such texts as fast as it can for
// `seconds` (64 a write).
void FastRead(Host& h, int seconds, int buffer) {
  Baseline b = Measure(h);
  NumberedReader reader;
  uint16_t sid;
  int sender = SmallPlayer(h.port, "sender", &sid, buffer);
  if (sender < 0 || !reader.Join(h.port, buffer)) {
    printf("  the reader or the sender could not join\n");
    if (sender >= 0) close(sender);
    reader.Finish();
    return;
  }
  // The host's program.
  int64_t t0 = NowUs();
  h.share->streamTarget = reader.id;
  usleep((useconds_t)seconds * 1000000);
  h.Quiet(8000);
  int64_t sendUs = NowUs() - t0;
  long sent = h.share->streamSent, refused = h.share->streamRefused;
  NumberedReader::Row r = reader.Await('s', sent, 2000, 15000);
  printf("  the host's program: %ld texts accepted (%ld refusals) in %.1f s, %ld arrived (%ld gaps, %ld out of order), "
         "%.1f MB/s\n", sent, refused, sendUs / 1e6, r.arrived, r.gaps, r.outOfOrder, MbPerSecond(r, t0));
  Line("row program sent=%ld refused=%ld arrived=%ld lost=%ld gaps=%ld out_of_order=%ld mb_s=%.1f last_ms=%.0f", sent,
       refused, r.arrived, sent - r.arrived, r.gaps, r.outOfOrder, MbPerSecond(r, t0), LastMs(r, t0));
  // A raw player.
  t0 = NowUs();
  long rawSent = 0;
  bool stopped = false;
  std::string in;
  while (NowUs() - t0 < seconds * 1000000LL) {
    std::string chunk;
    for (int i = 0; i < 64; i++) chunk += MakePacket(3, reader.id, sid, NumberedText('r', rawSent + i, 1000));
    if (!SendAll(sender, chunk)) {
      stopped = true;
      break;
    }
    rawSent += 64;
    in.clear();
    ReadNow(sender, in);
  }
  sendUs = NowUs() - t0;
  r = reader.Await('r', rawSent, 2000, 15000);
  printf("  a raw player: %ld texts sent in %.1f s%s, %ld arrived (%ld gaps, %ld out of order), %.1f MB/s\n", rawSent,
         sendUs / 1e6, stopped ? " (a write stood still 2 s or failed)" : "", r.arrived, r.gaps, r.outOfOrder,
         MbPerSecond(r, t0));
  Line("row raw sent=%ld refused=- arrived=%ld lost=%ld gaps=%ld out_of_order=%ld mb_s=%.1f last_ms=%.0f%s", rawSent,
       r.arrived, rawSent - r.arrived, r.gaps, r.outOfOrder, MbPerSecond(r, t0), LastMs(r, t0), stopped ? " stalled" : "");
  if (reader.closed) printf("  the host closed the reader\n");
  close(sender);
  reader.Finish();
  PrintAfter(h, b);
}

// Bursts of numbered texts to one reader that reads all the time, row by row.
void BigBurst(Host& h, int buffer) {
  Baseline b = Measure(h);
  ClientChild client;
  bool clientOk = client.Start(h.port, {h.life});
  NumberedReader reader;
  uint16_t sid;
  int sender = SmallPlayer(h.port, "sender", &sid, buffer);
  if (sender < 0 || !reader.Join(h.port, buffer)) {
    printf("  the reader or the sender could not join\n");
    if (sender >= 0) close(sender);
    reader.Finish();
    client.Stop();
    return;
  }
  if (!clientOk) printf("  the client could not join: its rows are left out\n");
  enum From { kRaw, kClient, kProgram };
  struct Spec {
    const char* name;
    From from;
    int count, size;  // texts a write (raw) or in all (in a row)
    int writes, everyMs;
  };
  const Spec specs[] = {
      {"raw_300x1000", kRaw, 300, 1000, 1, 0},        {"raw_3000x100", kRaw, 3000, 100, 1, 0},
      {"raw_1MBps", kRaw, 10, 1000, 100, 10},         {"raw_10MBps", kRaw, 100, 1000, 100, 10},
      {"client_300x1000", kClient, 300, 1000, 1, 0},  {"client_3000x100", kClient, 3000, 100, 1, 0},
      {"program_300x1000", kProgram, 300, 1000, 1, 0},
  };
  char tag = 'a';
  for (const Spec& spec : specs) {
    tag++;
    if (spec.from == kClient && !clientOk) continue;
    long sent = 0, refused = 0;
    bool stalled = false;
    int64_t t0 = NowUs(), writeUs = 0;
    if (spec.from == kRaw) {
      for (int w = 0; w < spec.writes && !stalled; w++) {
        while (NowUs() < t0 + w * spec.everyMs * 1000LL) usleep(200);
        std::string chunk;
        for (int i = 0; i < spec.count; i++)
          chunk += MakePacket(3, reader.id, sid, NumberedText(tag, sent + i, spec.size));
        if (SendAll(sender, chunk)) sent += spec.count;
        else stalled = true;
      }
      writeUs = NowUs() - t0;
    } else {
      RowOrder& o = spec.from == kClient ? client.share->row : h.share->row;
      o.target = reader.id;
      o.count = spec.count;
      o.size = spec.size;
      o.tag = tag;
      o.asked++;
      WaitFor([&] { return o.done.load() == o.asked.load(); }, 30000);
      if (o.done != o.asked) stalled = true;
      sent = o.accepted;
      refused = o.refused;
      writeUs = o.sendUs;
    }
    NumberedReader::Row r = reader.Await(tag, sent, 2000, 15000);
    std::string order = r.outOfOrder ? "no(" + std::to_string(r.outOfOrder) + ")" : "yes";
    printf("  %-17s sent %5ld (refused %ld), arrived %5ld (%ld gaps), in order %s, writing %.0f ms, last arrival at "
           "%.0f ms%s\n", spec.name, sent, refused, r.arrived, r.gaps, order.c_str(), writeUs / 1000.0, LastMs(r, t0),
           stalled ? " (stalled)" : "");
    Line("row %s sent=%ld refused=%ld arrived=%ld gaps=%ld in_order=%s write_ms=%.0f last_ms=%.0f mb_s=%.1f%s", spec.name,
         sent, refused, r.arrived, r.gaps, order.c_str(), writeUs / 1000.0, LastMs(r, t0), MbPerSecond(r, t0),
         stalled ? " stalled" : "");
    usleep(200 * 1000);
  }
  if (reader.closed) printf("  the host closed the reader\n");
  close(sender);
  reader.Finish();
  client.Stop();
  PrintAfter(h, b);
}

// --- Streams, shut-downs and orders ---

// Writes all the bytes with blocking sends (each standing still at most 100 ms) until done
// or the deadline (NowMs); false then or once the host closed the connection (*closed).
bool WriteWithin(int fd, const std::string& bytes, int64_t deadline, bool* closed) {
  timeval step = {0, 100 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t k = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (k > 0) {
      at += (size_t)k;
      continue;
    }
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      *closed = true;
      return false;
    }
    if (NowMs() >= deadline) return false;
  }
  return true;
}

// True when the host closed or reset the connection, though what it sent before may still
// wait unread.
bool ClosedByHost(int fd) {
  pollfd p = {fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// The value at `share` (0..1) of sorted values; -1 when there are none.
int64_t Percentile(const std::vector<int64_t>& sorted, double share) {
  if (sorted.empty()) return -1;
  size_t k = (size_t)(share * (double)sorted.size());
  return sorted[std::min(k, sorted.size() - 1)];
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

// Players that read everything all the time (one thread) and keep the ages of the stamped
// texts "w <n>" (StampedText) from one sender.
struct StampedReaders {
  std::vector<PacedSocket> s;
  uint16_t sender = 0;
  std::vector<int64_t> ages;  // the thread's; read after Finish
  std::atomic<long> got{0};
  std::atomic<long> lastMs{0};  // the last arrival (NowMs)
  std::atomic<int> dropped{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  bool Join(int port, int n, const char* name) {
    for (int i = 0; i < n; i++) {
      PacedSocket p;
      if (!p.Join(port, name + std::to_string(i + 1))) return false;
      s.push_back(p);
    }
    return true;
  }
  void Start() {
    lastMs = (long)NowMs();
    thread = std::thread([this] { Loop(); });
  }
  // Reads on until `want` arrived, nothing came for kQuietMs or kDrainMs passed.
  void Finish(long want) {
    int64_t from = NowMs();
    while (got < want && NowMs() - std::max<int64_t>(from, lastMs) < kQuietMs && NowMs() - from < kDrainMs)
      usleep(20000);
    stop = true;
    if (thread.joinable()) thread.join();
    for (PacedSocket& p : s) close(p.fd);
  }
  void Loop() {
    std::vector<pollfd> polls(s.size());
    std::vector<bool> gone(s.size(), false);
    while (!stop) {
      for (size_t i = 0; i < s.size(); i++) polls[i] = {gone[i] ? -1 : s[i].fd, s[i].Events(0, true), 0};
      if (poll(polls.data(), polls.size(), 10) <= 0) continue;
      for (size_t i = 0; i < s.size(); i++) {
        if (gone[i] || !polls[i].revents) continue;
        bool closed;
        s[i].Read(polls[i].revents, true, &closed);
        if (closed) {
          gone[i] = true;
          dropped++;
        }
        TakePackets(s[i].in, [&](const Packet& q) {
          if (q.type != 3 || q.sender != sender || q.payload.compare(0, 2, "w ") != 0) return;
          ages.push_back(StampedAge(q.payload));
          got++;
          lastMs = (long)NowMs();
        });
      }
    }
  }
};

// mixed: M (socket buffers of mBuffer bytes, 0: the system's) sends SR private texts of
// 1000 bytes as fast as its socket takes them (whole packets, never blocking) and, every
// 10 ms, a stamped broadcast behind them in the same stream; F1..F3 read everything; SR
// reads 11 KiB a second (pacing: 64 bytes every 90 ms).
void Mixed(Host& h, int seconds, bool pacing, int mBuffer) {
  Baseline b = Measure(h);
  StampedReaders fast;
  uint16_t mid = 0, srid = 0;
  int m = SmallPlayer(h.port, "M", &mid, mBuffer);
  int sr = SmallPlayer(h.port, "SR", &srid);
  if (m < 0 || sr < 0 || !fast.Join(h.port, 3, "F")) {
    printf("  the players could not join\n");
    return;
  }
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  fast.sender = mid;
  fast.Start();
  std::atomic<bool> stopSlow{false};
  bool srDropped = false;
  std::thread slow([&] { srDropped = RunTrickleReader(sr, pacing ? 64 : 1127, pacing ? 90 : 100, stopSlow); });
  const std::string text = MakePacket(3, srid, mid, std::string(1000, 'p'));
  std::string out, in;
  long texts = 0, casts = 0, castsOut = 0;  // castsOut: broadcasts wholly written
  std::vector<size_t> castEnds;              // where each broadcast not yet written ends in out
  bool mDropped = false;
  int64_t t0 = NowMs(), nextCast = t0;
  while (!mDropped && NowMs() - t0 < seconds * 1000LL) {
    int64_t now = NowMs();
    if (now >= nextCast) {
      out += MakePacket(3, 0xFFFF, mid, StampedText("w " + std::to_string(casts++)));
      castEnds.push_back(out.size());
      nextCast += 10;
    }
    if (out.empty()) {
      out = text;
      texts++;
    }
    ssize_t k = send(m, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (k > 0) {
      out.erase(0, (size_t)k);
      size_t gone = 0;
      while (gone < castEnds.size() && castEnds[gone] <= (size_t)k) gone++;
      castsOut += (long)gone;
      castEnds.erase(castEnds.begin(), castEnds.begin() + (long)gone);
      for (size_t& e : castEnds) e -= (size_t)k;
    } else if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      mDropped = true;
    }
    in.clear();
    if (!ReadNow(m, in)) mDropped = true;
    if (!out.empty()) {
      pollfd p = {m, POLLOUT, 0};
      poll(&p, 1, (int)std::max<int64_t>(0, nextCast - NowMs()));
    }
  }
  fast.Finish(casts * 3);
  mDropped = mDropped || ClosedByHost(m);
  stopSlow = true;
  slow.join();
  // (The host's close of SR waits behind what SR has not read: SR reads it all, 5 s at most.)
  srDropped = srDropped || RecvUntilClosed(sr, nullptr, 5000);
  close(m);
  close(sr);
  std::sort(fast.ages.begin(), fast.ages.end());
  printf("  M sent %ld private texts and %ld broadcasts (%ld written); F1..F3 got %ld of %ld copies\n", texts, casts,
         castsOut, fast.got.load(), casts * 3);
  Line("mixed seconds=%d sr_reads=%s m_buffer=%s private_texts=%ld broadcasts=%ld written=%ld", seconds,
       pacing ? "64B/90ms" : "11KiB/s", mBuffer ? "16KiB" : "system", texts, casts, castsOut);
  Line("copies got=%ld/%ld worst_ms=%lld p99_ms=%lld", fast.got.load(), casts * 3,
       (long long)Percentile(fast.ages, 1.0), (long long)Percentile(fast.ages, 0.99));
  Line("dropped SR=%s M=%s F=%d", YesNo(srDropped), YesNo(mDropped), fast.dropped.load());
  PrintAfter(h, b);
}

// A naive client (naive): one thread that writes all its texts to its peer with blocking
// writes, then reads what comes.
struct NaiveClient {
  int fd = -1;
  uint16_t id = 0, peer = 0;
  int64_t writeMs = -1;  // -1: the writes did not finish
  bool cut = false;      // the host closed it
  int64_t cutMs = -1;    // when a write found it closed (ms after the writes began)
  long got = 0;          // the peer's texts

  void Run(int texts, char tag, int writeLimitMs) {
    std::string all;
    for (int i = 0; i < texts; i++) all += MakePacket(3, peer, id, NumberedText(tag, i, 1000));
    int64_t t0 = NowMs();
    if (WriteWithin(fd, all, t0 + writeLimitMs, &cut)) writeMs = NowMs() - t0;
    if (cut) cutMs = NowMs() - t0;
    // Then reads until nothing came for kQuietMs, the host closed it or kDrainMs passed.
    std::string in;
    int64_t from = NowMs(), last = from;
    while (!cut && NowMs() - last < kQuietMs && NowMs() - from < kDrainMs) {
      pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, 100);
      size_t before = in.size();
      cut = !ReadNow(fd, in);
      if (in.size() > before) last = NowMs();
      TakePackets(in, [&](const Packet& q) { got += q.type == 3 && q.sender == peer; });
    }
    cut = cut || ClosedByHost(fd);
  }
};

// naive: A and B (16 KiB socket buffers) each write the other `texts` texts of 1000 bytes
// (blocking writes, 20 s at most) before reading anything; then read.
void Naive(Host& h, int texts) {
  Baseline b = Measure(h);
  NaiveClient c[2];
  for (int i = 0; i < 2; i++) c[i].fd = SmallPlayer(h.port, i ? "B" : "A", &c[i].id);
  if (c[0].fd < 0 || c[1].fd < 0) {
    printf("  A or B could not join\n");
    return;
  }
  c[0].peer = c[1].id;
  c[1].peer = c[0].id;
  std::thread a([&] { c[0].Run(texts, 'a', 20000); });
  c[1].Run(texts, 'b', 20000);
  a.join();
  for (int i = 0; i < 2; i++) {
    close(c[i].fd);
    printf("  %c: writes %s, got %ld of %d, %s\n", "AB"[i],
           c[i].writeMs < 0 ? "unfinished after 20 s" : (std::to_string(c[i].writeMs) + " ms").c_str(), c[i].got,
           texts, c[i].cut ? "cut by the host" : "not cut");
    Line("naive %c texts=%d cut=%s cut_in_writes_ms=%lld write_ms=%lld got=%ld/%d", "AB"[i], texts, YesNo(c[i].cut),
         (long long)c[i].cutMs, (long long)c[i].writeMs, c[i].got, texts);
  }
  PrintAfter(h, b);
}

// joinedflood: a joined client sends a reader that takes 6 KB a second `texts` texts of
// 1000 bytes by SendText, one after another (for at most limitS seconds), while another
// thread of it asks for the player count every 100 ms.
void JoinedFlood(Host& h, int texts, int limitS) {
  Baseline b = Measure(h);
  ClientChild client;
  uint16_t rid = 0;
  int reader = SmallPlayer(h.port, "reader", &rid);
  if (reader < 0 || !client.Start(h.port, {h.life})) {
    printf("  the reader or the client could not join\n");
    if (reader >= 0) close(reader);
    client.Stop();
    return;
  }
  std::atomic<bool> stop{false};
  bool readerDropped = false;
  std::thread slow([&] { readerDropped = RunTrickleReader(reader, 600, 100, stop); });
  ClientShare& c = *client.share;
  c.countEveryMs = 100;
  RowOrder& o = c.row;
  o.target = rid;
  o.count = texts;
  o.size = 1000;
  o.tag = 'j';
  o.asked++;
  bool finished = WaitFor([&] { return o.done.load() == o.asked.load(); }, limitS * 1000);
  if (!finished) {
    o.stop = 1;
    WaitFor([&] { return o.done.load() == o.asked.load(); }, 10000);
  }
  usleep(500 * 1000);  // (a few more count requests, and the session's state after the row)
  printf("  the client's SendText: %ld accepted, %ld failed of %d%s, the longest %.0f ms; counts: %ld asked, %ld "
         "answered 0, the longest %.0f ms; its session %s\n", o.accepted.load(), o.refused.load(), texts,
         finished ? "" : " (stopped at the limit)", o.longestUs / 1000.0, c.counts.calls.load(), c.counts.zeros.load(),
         c.counts.longestUs / 1000.0, c.ended ? "ended" : "runs");
  Line("joinedflood texts=%d accepted=%ld failed=%ld stopped_at_limit=%s row_ms=%.0f longest_send_ms=%.0f", texts,
       o.accepted.load(), o.refused.load(), YesNo(!finished), o.sendUs / 1000.0, o.longestUs / 1000.0);
  Line("counts asked=%ld zeros=%ld longest_ms=%.0f", c.counts.calls.load(), c.counts.zeros.load(),
       c.counts.longestUs / 1000.0);
  Line("client session_ended=%s reader_dropped=%s", YesNo(c.ended), YesNo(readerDropped));
  client.Stop();
  stop = true;
  slow.join();
  close(reader);
  PrintAfter(h, b);
}

// A reader R of 11 KiB a second and a feeder that keeps what R has not read yet (what the
// feeder's socket took less what R read) between kLow and kHigh, one thread; the band seen
// while measuring.
struct KeptBehind {
  static const long kLow = 96 * 1024, kHigh = 160 * 1024;  // (R's and the feeder's systems hold ~32 KiB of it)
  PacedSocket r;
  int feeder = -1;
  uint16_t fid = 0;
  std::atomic<bool> stop{false}, measuring{false};
  long unreadMin = -1, unreadMax = -1;  // the thread's; read after Finish
  bool rDropped = false;
  std::thread thread;

  bool Join(int port) {
    r.pace = 11 * 1024;
    feeder = SmallPlayer(port, "feeder", &fid);
    if (feeder < 0 || !r.Join(port, "R")) return false;
    fcntl(feeder, F_SETFL, fcntl(feeder, F_GETFL) | O_NONBLOCK);
    thread = std::thread([this] { Loop(); });
    return true;
  }
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
    close(feeder);
    close(r.fd);
  }
  void Loop() {
    const std::string text = MakePacket(3, r.id, fid, "x" + std::string(999, 'f'));
    std::string out, in;
    long fedBytes = 0, readBytes = 0;
    bool topping = true;
    r.credit.at = NowMs();
    while (!stop && !rDropped) {
      long unread = fedBytes - readBytes;
      if (measuring) {
        unreadMin = unreadMin < 0 ? unread : std::min(unreadMin, unread);
        unreadMax = std::max(unreadMax, unread);
      }
      topping = unread < kLow || (topping && unread < kHigh);
      if (out.empty() && topping) out = text;
      if (!out.empty()) {
        ssize_t k = send(feeder, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k > 0) {
          out.erase(0, (size_t)k);
          fedBytes += k;
        }
      }
      in.clear();
      ReadNow(feeder, in);
      pollfd q = {r.fd, r.Events(NowMs(), false), 0};
      poll(&q, 1, out.empty() && !topping ? 10 : 1);
      readBytes += r.Read(q.revents, false, &rDropped);
      r.in.clear();
    }
  }
};

// echo: a reader kept behind (KeptBehind); meanwhile P broadcasts a text (x: left
// unanswered) and right after sends the host's player a stamped text, `times` times 100 ms
// apart, and counts the answers.
void Echo(Host& h, int times) {
  Baseline b = Measure(h);
  KeptBehind behind;
  uint16_t pid = 0;
  int p = SmallPlayer(h.port, "P", &pid);
  if (p < 0 || !behind.Join(h.port)) {
    printf("  the players could not join\n");
    if (p >= 0) close(p);
    behind.Finish();
    return;
  }
  usleep(3000 * 1000);  // R falls behind into the band
  behind.measuring = true;
  std::string in;
  long answers = 0;
  int64_t worst = 0;
  bool pCut = false;
  auto takeAnswers = [&](int waitMs) {
    pollfd q = {p, POLLIN, 0};
    poll(&q, 1, waitMs);
    pCut = pCut || !ReadNow(p, in);
    TakePackets(in, [&](const Packet& q) {
      if (q.type != 3 || q.sender != h.player || q.payload.compare(0, 2, "e ") != 0) return;
      answers++;
      worst = std::max(worst, StampedAge(q.payload));
    });
  };
  for (int k = 0; k < times && !pCut; k++) {
    int64_t at = NowMs();
    std::string two = MakePacket(3, 0xFFFF, pid, "x" + std::to_string(k)) +
                      MakePacket(3, h.player, pid, StampedText("e " + std::to_string(k)));
    pCut = !SendAll(p, two);
    while (NowMs() - at < 100) takeAnswers((int)std::max<int64_t>(1, at + 100 - NowMs()));
  }
  for (int64_t from = NowMs(); answers < times && !pCut && NowMs() - from < 10000;) takeAnswers(50);
  behind.Finish();
  close(p);
  printf("  P got %ld answers of %d, the latest after %lld ms; R was %ld..%ld KiB behind\n", answers, times,
         (long long)worst, behind.unreadMin / 1024, behind.unreadMax / 1024);
  Line("echo answers=%ld/%d worst_ms=%lld", answers, times, (long long)worst);
  Line("behind_kib min=%ld max=%ld R_dropped=%s P_cut=%s", behind.unreadMin / 1024, behind.unreadMax / 1024,
       YesNo(behind.rDropped), YesNo(pCut));
  PrintAfter(h, b);
}

// deafcast: one broadcaster sending texts of 1000 bytes with blocking writes as fast as it
// can for `seconds`, beside `readers` registered players that never read.
void DeafCast(Host& h, int seconds, int readers) {
  Baseline b = Measure(h);
  std::vector<int> deaf = JoinRegisteredMany(h.port, readers, "deaf");
  uint16_t cid = 0;
  int caster = SmallPlayer(h.port, "caster", &cid, 0);
  if (caster < 0) {
    printf("  the broadcaster could not join\n");
    for (int fd : deaf) close(fd);
    return;
  }
  const std::string packet = MakePacket(3, 0xFFFF, cid, "x" + std::string(999, 'f'));
  long sent = 0;
  std::vector<long> bySecond(seconds + 1, 0);
  int64_t longestUs = 0, t0 = NowMs();
  bool cut = false;
  while (NowMs() < t0 + seconds * 1000LL) {  // (a host that reads at once never makes a write wait)
    int64_t w0 = NowUs();
    bool ok = WriteWithin(caster, packet, t0 + seconds * 1000LL, &cut);
    longestUs = std::max(longestUs, NowUs() - w0);
    if (!ok) break;
    sent++;
    bySecond[std::min<int64_t>(seconds, (NowMs() - t0) / 1000)]++;
  }
  cut = cut || ClosedByHost(caster);
  int held = h.Sockets() - b.sockets - 1;  // the readers' connections the host still holds
  std::string seconds1;
  for (int i = 0; i < seconds; i++) seconds1 += (i ? "," : "") + std::to_string(bySecond[i]);
  close(caster);
  for (int fd : deaf) close(fd);
  printf("  %ld broadcasts in %d s beside %zu players that never read; the longest write %.0f ms; %s\n", sent, seconds,
         deaf.size(), longestUs / 1000.0, cut ? "the broadcaster was cut" : "the broadcaster was not cut");
  Line("deafcast readers=%zu seconds=%d sent=%ld per_s=%.0f longest_write_ms=%.0f cut=%s readers_held=%d", deaf.size(),
       seconds, sent, sent / (double)seconds, longestUs / 1000.0, YesNo(cut), held);
  Line("sent_by_second %s", seconds1.c_str());
  PrintAfter(h, b);
}

// frames: the host's program, in a frame of kFrameMs, sends 50 texts of 1000 bytes to
// `readerCount` readers in turn, each reading 86 KiB a second, for `seconds`.
void Frames(Host& h, int seconds, int readerCount) {
  Baseline b = Measure(h);
  PacedReaders readers;
  readers.pace = 86 * 1024;
  if (readerCount > 128 || !readers.Join(h.port, readerCount)) {
    printf("  only %zu of %d readers could join\n", readers.r.size(), readerCount);
    for (auto& x : readers.r) close(x.fd);
    return;
  }
  for (size_t i = 0; i < readers.r.size(); i++) h.share->frameTargets[i] = readers.r[i].id;
  h.share->frameTargetCount = (int)readers.r.size();
  readers.Start();
  h.share->frameTexts = 50;
  usleep((useconds_t)seconds * 1000000);
  h.Quiet(8000);
  int droppedDuring = readers.dropped;
  readers.Drain(1000, 10000);
  const HostShare& sh = *h.share;
  long frames = std::min<long>(sh.frames, kMaxFrames);
  std::vector<int64_t> us;
  for (long i = 0; i < frames; i++) us.push_back(sh.frameUs[i]);
  std::sort(us.begin(), us.end());
  long over = (long)(us.end() - std::upper_bound(us.begin(), us.end(), (int64_t)kFrameMs * 1000));
  double failedShare = sh.frameSends ? (double)sh.frameFailed / (double)sh.frameSends : 0;
  printf("  %ld frames, the worst %.1f ms, the 99th percentile %.1f ms, %ld over %d ms; %ld of %ld sends failed\n",
         frames, Percentile(us, 1.0) / 1000.0, Percentile(us, 0.99) / 1000.0, over, kFrameMs, sh.frameFailed.load(),
         sh.frameSends.load());
  Line("frames readers=%zu seconds=%d frames=%ld worst_ms=%.1f p99_ms=%.1f over_16ms_pct=%.1f wait_per_s_max_ms=%.0f",
       readers.r.size(), seconds, frames, Percentile(us, 1.0) / 1000.0, Percentile(us, 0.99) / 1000.0,
       frames ? 100.0 * (double)over / (double)frames : 0, sh.frameSecondMaxUs / 1000.0);
  Line("frame_sends sent=%ld failed=%ld failed_pct=%.1f got=%ld readers_dropped=%d dropped_during=%d",
       sh.frameSends.load(), sh.frameFailed.load(), 100.0 * failedShare, readers.floodGot.load(), readers.dropped.load(),
       droppedDuring);
  PrintAfter(h, b);
}

// resetclose: the host's program sends C 100 texts of 1000 bytes that C never reads; then C
// sends W 200 numbered texts and closes at once (its system resets the connection, as
// unread data waits for it; linger0: a reset asked for).
void ResetClose(Host& h, bool linger0) {
  Baseline b = Measure(h);
  NumberedReader w;
  uint16_t cid = 0;
  int c = SmallPlayer(h.port, "C", &cid, 0);
  if (c < 0 || !w.Join(h.port, 0)) {
    printf("  C or W could not join\n");
    if (c >= 0) close(c);
    w.Finish();
    return;
  }
  RowOrder& o = h.share->row;
  o.target = cid;
  o.count = 100;
  o.size = 1000;
  o.tag = 'h';
  o.asked++;
  WaitFor([&] { return o.done.load() == o.asked.load(); }, 10000);
  usleep(200 * 1000);  // (they reach C's system)
  std::string texts;
  for (int i = 0; i < 200; i++) texts += MakePacket(3, w.id, cid, NumberedText('c', i, 1000));
  bool wrote = SendAll(c, texts);
  // (A reset throws away what C's system has not sent yet: C closes once the host's system
  // has it all, which the host need not have read.)
  int unsent = -1;
  WaitFor([&] { return ioctl(c, SIOCOUTQ, &unsent) == 0 && unsent == 0; }, 2000);
  if (linger0) Reset(c);
  else close(c);
  NumberedReader::Row r = w.Await('c', 200, kQuietMs, 10000);
  w.Finish();
  printf("  C got %ld texts it never read, wrote 200%s and closed; W got %ld of 200 (%ld gaps, %s)\n",
         o.accepted.load(), wrote ? "" : " (a write failed)", r.arrived, r.gaps,
         r.outOfOrder ? "out of order" : "in order");
  Line("resetclose close=%s unread_at_C=%ld wrote=%s unsent_at_close=%d got=%ld/200 gaps=%ld in_order=%s",
       linger0 ? "linger0" : "plain", o.accepted.load(), YesNo(wrote), unsent, r.arrived, r.gaps, YesNo(r.outOfOrder == 0));
  PrintAfter(h, b);
}

// lastcast: two raw players and a joined client's player; the host's program sends 10
// numbered texts to all and shuts the session down at once (stopOnly: Stop, else the
// runtime's shut-down).
void LastCast(Host& h, bool stopOnly) {
  NumberedReader raw[2];
  ClientChild client;
  if (!raw[0].Join(h.port, 0) || !raw[1].Join(h.port, 0) || !client.Start(h.port, {h.life})) {
    printf("  the players could not join\n");
    for (NumberedReader& x : raw) x.Finish();
    client.Stop();
    return;
  }
  client.share->tag = 'L';
  h.share->shutDownAfterRow = stopOnly ? 2 : 1;
  RowOrder& o = h.share->row;
  o.target = 0xFFFF;
  o.count = 10;
  o.size = 1000;
  o.tag = 'L';
  o.asked++;
  bool down = WaitFor([&] { return h.share->shutDown.load() == 1; }, 10000);
  long got[2];
  for (int i = 0; i < 2; i++) {
    got[i] = raw[i].Await('L', 10, kQuietMs, 5000).arrived;
    raw[i].Finish();
  }
  WaitFor([&] { return client.share->tagged.load() >= 10; }, 3000);
  long joined = client.share->tagged;
  client.Stop();
  printf("  the program's 10 texts to all (%ld accepted), then %s: raw %ld and %ld, the joined client %ld\n",
         o.accepted.load(), down ? (stopOnly ? "Stop" : "the shut-down") : "no shut-down within 10 s", got[0], got[1],
         joined);
  Line("lastcast shut_down=%s done=%s accepted=%ld raw1=%ld/10 raw2=%ld/10 joined=%ld/10", stopOnly ? "stop" : "release",
       YesNo(down), o.accepted.load(), got[0], got[1], joined);
}

// order: a raw player sends, in one write, a text to all, one to the host's player, one to
// all, one to the host's player ("o1".."o4"); the order the host's player took them in.
void Order(Host& h) {
  uint16_t id = 0;
  int fd = SmallPlayer(h.port, "O", &id);
  if (fd < 0) {
    printf("  the player could not join\n");
    return;
  }
  bool sent = SendAll(fd, MakePacket(3, 0xFFFF, id, "o1") + MakePacket(3, h.player, id, "o2") +
                              MakePacket(3, 0xFFFF, id, "o3") + MakePacket(3, h.player, id, "o4"));
  WaitFor([&] { return h.share->takenCount.load() >= 4; }, 3000);
  close(fd);
  std::string order;
  for (int i = 0; i < std::min(8, h.share->takenCount.load()); i++)
    order += (order.empty() ? "" : ",") + std::to_string(h.share->taken[i].load());
  printf("  sent 1 (to all), 2, 3 (to all), 4; the host's player took %s\n", order.empty() ? "none" : order.c_str());
  Line("order sent=%s taken=%s", sent ? "1,2,3,4" : "failed", order.empty() ? "-" : order.c_str());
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
  printf("  host_cpu_pct run_process=%.0f run_receive_thread=%.0f\n", s.cpuProcess, s.cpuThread);
  printf("  host_options %s\n", s.options.c_str());
  for (const std::string& line : s.lines) printf("  %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string attack = argc > 1 ? argv[1] : "";
  std::vector<int> nums;
  int runs = 1;
  bool shortRun = false, noChurn = false, bcast = false, small = false, program = false;
  bool systemBuffers = false;  // the host's connections keep the system's buffers
  bool pacing = false, linger0 = false, stopOnly = false, noLowat = false, noNsd = false, runsGiven = false;
  int fdLimit = 0;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = atoi(argv[++i]);
      runsGiven = true;
    } else if (!strcmp(argv[i], "--fdlimit") && i + 1 < argc) fdLimit = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--pacing")) pacing = true;
    else if (!strcmp(argv[i], "--linger0")) linger0 = true;
    else if (!strcmp(argv[i], "--stop")) stopOnly = true;
    else if (!strcmp(argv[i], "--no-lowat")) noLowat = true;
    else if (!strcmp(argv[i], "--no-nsd")) noNsd = true;
    else if (!strcmp(argv[i], "--short")) shortRun = true;
    else if (!strcmp(argv[i], "--nochurn")) noChurn = true;
    else if (!strcmp(argv[i], "--bcast")) bcast = true;
    else if (!strcmp(argv[i], "--program")) program = true;
    else if (!strcmp(argv[i], "--small")) small = true;
    else if (!strcmp(argv[i], "--sysbuf")) systemBuffers = true;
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
  bool flow = attack == "flowchurn" || attack == "fastread" || attack == "bigburst";
  bool stream = false;  // streams, shut-downs and orders
  for (const char* name : {"mixed", "naive", "joinedflood", "echo", "deafcast", "frames", "resetclose", "lastcast", "order"})
    stream |= attack == name;
  // resetclose and lastcast take their runs as their number.
  if ((attack == "resetclose" || attack == "lastcast") && !runsGiven) runs = num(0, 3);
  if (attack != "idle" && attack != "storm" && attack != "stall" && attack != "flood" && attack != "vanish" &&
      !policy && !flow && !stream) {
    fprintf(stderr,
            "usage: session_attack idle|storm|stall|flood|vanish [N] [seconds] [--runs K] [--short]\n"
            "       session_attack %s [seconds] [--runs K]\n"
            "       session_attack split [N] [seconds] [--runs K]\n"
            "       session_attack flowchurn [seconds] [readers] [per_second] [--nochurn] [--bcast] [--program] [--runs K]\n"
            "       session_attack fastread [seconds] [--small] [--runs K]\n"
            "       session_attack bigburst [--small] [--runs K]\n"
            "       session_attack mixed [seconds] [--pacing] [--small] [--runs K]\n"
            "       session_attack naive [texts] [--runs K]\n"
            "       session_attack joinedflood [texts] [seconds] [--runs K]\n"
            "       session_attack echo [times] [--runs K]\n"
            "       session_attack deafcast [seconds] [readers] [--runs K]\n"
            "       session_attack frames [seconds] [readers] [--runs K]\n"
            "       session_attack resetclose [runs] [--linger0]\n"
            "       session_attack lastcast [runs] [--stop]\n"
            "       session_attack order [--runs K]\n"
            "  the host, with every attack: [--no-lowat] [--no-nsd] [--fdlimit N] [--sysbuf]\n",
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
    if ((policy || stream || attack == "flowchurn" || (small && flow)) && !systemBuffers) h.bufferBytes = 16 * 1024;
    if (attack == "vanish") h.netns = "ost_va";
    h.noLowat = noLowat;
    h.noNsd = noNsd;
    h.fdLimit = fdLimit;
    if (!h.Start()) {
      printf("the host did not start\n");
      return 1;
    }
    printf("run %d: %s\n", run + 1, attack.c_str());
    g_summary = Summary();
    g_summary.rssStart = h.RssKb();
    g_summary.options = std::string("lowat=") + (noLowat ? "refused" : "-") + " nsd=" + (noNsd ? "refused" : "-") +
                        " fdlimit=" + (fdLimit > 0 ? std::to_string(fdLimit) : "-");
    HostCpu cpuStart = HostCpu::Of(h.pid);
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
    else if (attack == "flowchurn") {
      int perSecond = noChurn ? 0 : num(2, 1250);
      name += " " + std::to_string(num(1, 100)) + " " + std::to_string(perSecond) + (bcast ? " bcast" : "");
      FlowChurn(h, num(0, 20), num(1, 100), perSecond, bcast, program);
    } else if (attack == "fastread") {
      if (small) name += " small";
      FastRead(h, num(0, 5), small ? kSmallBuffer : 0);
    } else if (attack == "bigburst") {
      if (small) name += " small";
      BigBurst(h, small ? kSmallBuffer : 0);
    } else if (attack == "mixed") {
      name += std::string(pacing ? " pacing" : "") + (small ? " small" : "");
      Mixed(h, num(0, 20), pacing, small ? kSmallBuffer : 0);
    } else if (attack == "naive") {
      name += " " + std::to_string(num(0, 3000));
      Naive(h, num(0, 3000));
    } else if (attack == "joinedflood") JoinedFlood(h, num(0, 12000), num(1, 60));
    else if (attack == "echo") Echo(h, num(0, 40));
    else if (attack == "deafcast") DeafCast(h, num(0, 20), num(1, 100));
    else if (attack == "frames") Frames(h, num(0, 10), num(1, 20));
    else if (attack == "resetclose") ResetClose(h, linger0);
    else if (attack == "lastcast") LastCast(h, stopOnly);
    else if (attack == "order") Order(h);
    else Flood(h, num(0, 126), num(1, 15));
    g_summary.rssPeak = rss.Finish();
    HostCpu::Of(h.pid).Since(cpuStart, &g_summary.cpuProcess, &g_summary.cpuThread);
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
