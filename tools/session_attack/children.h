// Child processes that run a session (the host, a joined client): their start and end.
#pragma once
#include "attack_basics.h"

namespace attack_tool {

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
inline void EndChild(int* life, pid_t* pid) {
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

// A child's last act after its row (lastcast, farstop, leave): its session shut down at once
// (how 1: the runtime's shut-down, 2: Stop alone), *done set; then it waits for its life pipe
// to close (30 s at most) and ends.
[[noreturn]] inline void EndSessionAndChild(int how, NetSession* s, std::atomic<int>* done, int lifeFd) {
  if (how == 2) s->Stop();
  else ReleaseNetSession();
  *done = 1;
  pollfd p = {lifeFd, POLLIN, 0};
  poll(&p, 1, 30000);
  _exit(0);
}

}  // namespace attack_tool
