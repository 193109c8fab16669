// The desktop build's video driver: the X display or the dummy driver, never a terminal one.
#include <gtest/gtest.h>

#include <SDL.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx2d/video_start.h"
#include "test_support.h"

namespace {

// In a child: starts video with the given SDL_VIDEODRIVER (null: unset) and DISPLAY, and
// prints what it got and how many times the X display was asked.
[[noreturn]] void StartAndSay(const char* driver, const std::string& display) {
  setenv("DISPLAY", display.c_str(), 1);
  if (driver) setenv("SDL_VIDEODRIVER", driver, 1); else unsetenv("SDL_VIDEODRIVER");
  const int result = StartSdl(SDL_INIT_VIDEO);
  char name[64] = "";
  SDL_VideoDriverName(name, sizeof name);
  const char* left = getenv("SDL_VIDEODRIVER");
  printf("result=%d driver=%s env=%s tries=%d\n", result, name, left ? left : "(unset)",
         XDisplayTries());
  SDL_Quit();
  _exit(0);
}

ChildResult StartWith(const char* driver, const std::string& display = AbsentDisplay()) {
  TempConsoleRoot root;
  return RunInChild([&] { StartAndSay(driver, display); });
}

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(file.c_str(), X_OK) == 0) return file;
    start = end + 1;
  }
  return "";
}

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Ends a process this test started: politely, then for good after 5 s.
void EndProcess(pid_t pid) {
  kill(pid, SIGTERM);
  const auto start = std::chrono::steady_clock::now();
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (MsSince(start) > 5000) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    usleep(5000);
  }
}

// Reads exactly n bytes within the time left; false on end, error or time-out.
bool ReadFully(int fd, unsigned char* to, size_t n, std::chrono::steady_clock::time_point until) {
  for (size_t got = 0; got < n;) {
    const double left = std::chrono::duration<double, std::milli>(until - std::chrono::steady_clock::now()).count();
    pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, (int)left + 1) != 1) return false;
    const ssize_t r = read(fd, to + got, n - got);
    if (r <= 0) return false;
    got += (size_t)r;
  }
  return true;
}

// Turns one X client away as a server does: reads its whole connection setup, then answers
// "failed" with a reason. (Closing before the client has written would end it by SIGPIPE,
// which is not what a server that refuses does.)
void TurnAway(int connection) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  unsigned char head[12];
  if (!ReadFully(connection, head, sizeof head, until)) return;
  const bool little = head[0] == 'l';
  auto card16 = [&](int at) { return little ? head[at] | head[at + 1] << 8 : head[at] << 8 | head[at + 1]; };
  const size_t rest = (size_t)((card16(6) + 3) / 4 * 4 + (card16(8) + 3) / 4 * 4);
  std::string skip(rest, '\0');
  if (rest && !ReadFully(connection, (unsigned char*)&skip[0], rest, until)) return;
  const char reason[] = "busy";  // 4 bytes: no padding
  unsigned char reply[8 + 4] = {0, (unsigned char)(sizeof reason - 1)};
  const int major = 11, units = 1;
  reply[2] = (unsigned char)(little ? major : 0);
  reply[3] = (unsigned char)(little ? 0 : major);
  reply[6] = (unsigned char)(little ? units : 0);
  reply[7] = (unsigned char)(little ? 0 : units);
  memcpy(reply + 8, reason, 4);
  (void)!write(connection, reply, sizeof reply);  // a client already gone reads nothing
}

bool Connects(const sockaddr_un& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = fd >= 0 && connect(fd, (const sockaddr*)&address, sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

// A local display with no server socket has no server to wait for: one try, then the
// dummy driver. A display over TCP keeps its tries (a port of ours that refuses).
TEST(VideoStart, ALocalDisplayWithoutItsSocketIsAskedOnce) {
  const std::string absent = AbsentDisplay();  // ":n"
  for (const std::string& display : {absent, "unix" + absent, absent + ".0"}) {
    ChildResult r = StartWith(nullptr, display);
    ASSERT_EQ(r.status, 0) << display << r.out << r.err;
    EXPECT_NE(r.out.find("driver=dummy env=(unset) tries=1\n"), std::string::npos)
        << display << ": " << r.out;
  }
  const int refuser = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // bound, not listening
  ASSERT_GE(refuser, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(refuser, (sockaddr*)&a, sizeof a), 0);
  ASSERT_EQ(getsockname(refuser, (sockaddr*)&a, &len), 0);
  const int port = ntohs(a.sin_port);
  if (port >= 6000) {  // display n is port 6000 + n
    const std::string display = "127.0.0.1:" + std::to_string(port - 6000);
    ChildResult r = StartWith(nullptr, display);
    EXPECT_NE(r.out.find("driver=dummy env=(unset) tries=5\n"), std::string::npos)
        << display << ": " << r.out;
  }
  close(refuser);
}

// A display server that turns the program away (as one that is resetting does) and is
// ready a moment later: the program tries again and gets its window. The test's own
// socket stands at the display's place and turns the first try away; then Xvfb starts.
TEST(VideoStart, ADisplayThatTurnsTheProgramAwayIsTriedAgain) {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
  if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
  // A display number nobody uses: no X server's lock or socket, and a lock of our own
  // (held until the test ends: runs of this test side by side take different numbers).
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  int listener = -1, claim = -1;
  std::string display;
  for (int n = 4911; n < 5111 && listener < 0; ++n) {
    if (claim >= 0) close(claim);
    claim = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);  // a name without a file
    sockaddr_un own = {};
    own.sun_family = AF_UNIX;
    const int length = snprintf(own.sun_path + 1, sizeof own.sun_path - 1, "ost_test_display_%d", n);
    if (bind(claim, (sockaddr*)&own, (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0)
      continue;
    if (FileExists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", n);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener, (sockaddr*)&address, sizeof address) != 0 || listen(listener, 4) != 0) {
      close(listener);
      listener = -1;
    }
    display = ":" + std::to_string(n);
  }
  ASSERT_GE(listener, 0) << "no free display number";
  TempConsoleRoot root;
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(listener);
    close(out[0]);
    dup2(out[1], 1);
    setvbuf(stdout, nullptr, _IONBF, 0);
    StartAndSay(nullptr, display);
  }
  close(out[1]);
  // The first try is turned away.
  pollfd p = {listener, POLLIN, 0};
  const bool asked = poll(&p, 1, 5000) == 1;
  if (asked) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection >= 0) {
      TurnAway(connection);
      close(connection);
    }
  }
  close(listener);
  unlink(address.sun_path);
  pid_t server = -1;
  double readyMs = -1;
  if (asked) {
    TempDir logs;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string log = logs.File("xvfb.log");
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const char* argv[] = {"Xvfb", display.c_str(), "-nolisten", "tcp", "-noreset", nullptr};
    const int spawned =
        posix_spawn(&server, xvfb.c_str(), &files, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) server = -1;
    // When the server takes clients, within 5 s.
    const auto start = std::chrono::steady_clock::now();
    while (server > 0 && readyMs < 0 && MsSince(start) < 5000) {
      if (Connects(address)) readyMs = MsSince(start);
      else usleep(2000);
    }
  }
  // The child ends within 10 s.
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  int status = 0;
  while (!(ended = waitpid(child, &status, WNOHANG) == child) && MsSince(start) < 10000)
    usleep(5000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, (size_t)got);
  close(out[0]);
  if (server > 0) EndProcess(server);
  close(claim);
  ASSERT_TRUE(asked) << "the program never asked the display";
  ASSERT_GT(server, 0) << "Xvfb did not start";
  ASSERT_TRUE(ended) << "the program's start did not end";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the program's start ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
      << ", status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ": " << text;
  if (text.find("driver=x11") == std::string::npos && (readyMs < 0 || readyMs > 600))
    GTEST_SKIP() << "Xvfb took " << readyMs << " ms to take clients: the last try comes 750 ms "
                 << "after the first (" << text << ")";
  EXPECT_NE(text.find("driver=x11"), std::string::npos)
      << "Xvfb took clients after " << readyMs << " ms: " << text;
  EXPECT_EQ(text.find("tries=1\n"), std::string::npos) << text;
}

TEST(VideoStart, WithoutADisplayTheDummyDriverRunsAndSaysSo) {
  ChildResult r = StartWith(nullptr);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Once, with the display's name and SDL's reason ("No available video device").
  const std::string head =
      std::string(kNoDisplayLine) + "; X display \"" + AbsentDisplay() + "\": ";
  ASSERT_EQ(r.out.find(head), 0u) << r.out;
  EXPECT_GT(r.out.find('\n'), head.size()) << r.out;
  EXPECT_EQ(r.out.find(kNoDisplayLine, 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result=0 driver=dummy env=(unset) tries=1"), std::string::npos) << r.out;
}

TEST(VideoStart, AnExplicitDriverIsRespected) {
  ChildResult r = StartWith("dummy");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(kNoDisplayLine), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result=0 driver=dummy env=dummy"), std::string::npos) << r.out;
  // A driver that cannot start is SDL's failure, not replaced behind the user's back.
  r = StartWith("no_such_driver");
  EXPECT_EQ(r.out.find(kNoDisplayLine), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result=-1"), std::string::npos) << r.out;
}
