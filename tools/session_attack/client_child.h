// A joined client: a session in another child process, driven through shared memory.
#pragma once
#include "attack_basics.h"
#include "children.h"
#include "row_order.h"

namespace attack_tool {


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
  // The attack's: after the row, the session is shut down at once (1: the runtime's
  // shut-down, 2: Stop alone); the child's: 1 once it was.
  std::atomic<int> leaveAfterRow{0};
  std::atomic<int> left{0};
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
  // address: the host's, as the client connects to it (a far link's 10.9.0.X).
  bool Start(int port, const std::vector<int>& closeInChild, const char* address = "127.0.0.1") {
    void* m = mmap(nullptr, sizeof(ClientShare), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    share = new (m) ClientShare();
    return StartChild(&pid, &life, &player, [&](int ready, int lifeFd) {
      for (int fd : closeInChild) close(fd);
      Run(address, port, ready, lifeFd);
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

  [[noreturn]] void Run(const char* address, int port, int ready, int lifeFd) {
    NetSession* s = CreateNetSession();
    uint16_t id = 0;
    if (s->Connect(address, port)) id = s->RegisterPlayer("C");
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
      if (o->asked != o->done) {
        SendRow(*o, [&](const std::string& text) {
          return NetSessionSendText(id, (uint16_t)o->target.load(), RtString(text.c_str())) != 0;
        });
        if (sh->leaveAfterRow) EndSessionAndChild(sh->leaveAfterRow, s, &sh->left, lifeFd);
      }
      RtString text = NetSessionTakeMessage(id);
      if (text.length == 0) usleep(200);
      else if (sh->tag && text.c_str()[0] == (char)sh->tag) sh->tagged++;
    }
    NetSessionRemovePlayer(id);
    _exit(0);  // (the counting thread ends with the process)
  }
};

}  // namespace attack_tool
