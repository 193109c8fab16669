// A session in a child process: a host, or a client of a host, with one player that
// sends every text it gets back to its sender. The child ends when the parent closes its
// pipe or ends it by pid. Fork it before the parent opens any socket slot.
#pragma once
#include <arpa/inet.h>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "net/net_builtins.h"
#include "net/net_session.h"

struct SessionChild {
  pid_t pid = -1;
  int life = -1;       // the parent's end of the pipe the child watches
  uint16_t player = 0;  // the child's echo player

  // host: hosts on port; else connects to 127.0.0.1:port. False when it did not start.
  bool Start(bool host, int port, const char* name, int idleSleepMs = 10) {
    int ready[2], lifePipe[2];
    if (pipe(ready) != 0 || pipe(lifePipe) != 0) return false;
    fflush(stdout);
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(ready[0]);
      close(lifePipe[1]);
      Run(host, port, name, idleSleepMs, ready[1], lifePipe[0]);
      _exit(0);
    }
    close(ready[1]);
    close(lifePipe[0]);
    life = lifePipe[1];
    pollfd p = {ready[0], POLLIN, 0};
    bool ok = poll(&p, 1, 8000) > 0 && read(ready[0], &player, 2) == 2 && player != 0;
    close(ready[0]);
    if (!ok) Stop();
    return ok;
  }

  // Ends the child by its pid and reaps it.
  void Stop() {
    if (life >= 0) close(life);
    life = -1;
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }

  ~SessionChild() { Stop(); }

 private:
  static void Run(bool host, int port, const char* name, int idleSleepMs, int ready, int life) {
    NetSession* s = CreateNetSession();
    s->selfAddress = htonl(INADDR_LOOPBACK);
    s->idleSleepMs = idleSleepMs;
    uint16_t id = 0;
    if (host ? s->Host(port) : s->Connect("127.0.0.1", port)) id = s->RegisterPlayer(name);
    if (write(ready, &id, 2) != 2 || id == 0) _exit(3);
    close(ready);
    for (;;) {
      pollfd p = {life, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) _exit(0);  // the parent went away
      RtString text = NetSessionTakeMessage(id);
      if (text.length > 0) {
        NetSessionSendText(id, NetLastSenderId(), text);
        continue;
      }
      usleep(200);
    }
  }
};
