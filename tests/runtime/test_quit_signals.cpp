// SIGTERM and SIGINT end the program through its shut-down at any moment after the
// handlers are installed, start-up included.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/error_state.h"
#include "core/program_end.h"
#include "core/project_settings.h"
#include "core/quit_request.h"
#include "runtime/frame.h"
#include "runtime/program_entry.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

bool ShutDownLogged(const std::string& log) {
  return log.find("Shut down OST\n") != std::string::npos &&
         log.find("ost is shut down\n") != std::string::npos;
}

// Processes that keep every core busy while they live.
struct BusyLoad {
  std::vector<pid_t> pids;
  explicit BusyLoad(int count) {
    for (int i = 0; i < count; i++) {
      pid_t pid = fork();
      if (pid == 0) {
        alarm(900);  // never outlives a test run that lost it
        for (volatile unsigned long n = 0;; n++) {
        }
      }
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

struct GameRun {
  pid_t pid = -1;
  Clock::time_point started;
};

// Starts the game (through the emulator in a cross build) with its console root in
// root and its console output in root/out.
GameRun StartGame(const std::string& root, bool quitAfterStartup) {
  GameRun run;
  const std::string command = "exec " + OwnProgramCommand("zindo") + " >'" + root + "/out' 2>&1";
  run.started = Clock::now();
  run.pid = fork();
  if (run.pid == 0) {
    // The signals as a fresh session has them: caught by default, not blocked.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setenv("OST_CONSOLE_ROOT", root.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("OST_EXIT_WAIT_MS", "0", 1);
    if (quitAfterStartup) setenv("OST_QUIT_AFTER_STARTUP", "1", 1);
    else unsetenv("OST_QUIT_AFTER_STARTUP");
    execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
    _exit(127);
  }
  return run;
}

// Waits up to limit seconds; the wait status, or -1 (the game is then killed).
int WaitFor(pid_t pid, double limit) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (SecondsSince(start) > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int TrialCount() {
  const char* env = getenv("OST_SIGNAL_TRIALS");
  if (env && atoi(env) > 0) return atoi(env);
  return Emulated() ? 4 : 20;
}

}  // namespace

// A signal that arrives before SDL starts is kept until the shut-down can run, and SDL
// keeps our handlers instead of installing its own.
TEST(QuitSignals, ASignalBeforeSdlStartsEndsStartUpThroughTheShutDown) {
  for (int sig : {SIGTERM, SIGINT}) {
    TempConsoleRoot root;
    ChildResult r = RunInChild([sig] {
      signal(sig, SIG_DFL);
      InstallQuitSignalHandlers();
      raise(sig);
      SetupProject();
      InitRuntime(0, 0, "signals");
      printf("start-up went on\n");
    });
    EXPECT_EQ(r.status, 0) << sig << r.out << r.err;
    EXPECT_EQ(r.out.find("start-up went on"), std::string::npos) << r.out;
    const std::string log = ReadFileText(root.SdFile("ErrorLog.txt"));
    EXPECT_TRUE(ShutDownLogged(log)) << log;
    EXPECT_EQ(log.find("Init Finalized"), std::string::npos) << log;
  }
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    InstallQuitSignalHandlers();
    SetupProject();
    InitRuntime(0, 0, "signals");
    struct sigaction now = {};
    sigaction(SIGTERM, nullptr, &now);
    printf("handler kept=%d\n", now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
    raise(SIGTERM);
    showscreen();
    printf("still running\n");
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("handler kept=1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("still running"), std::string::npos) << r.out;
  EXPECT_TRUE(ShutDownLogged(ReadFileText(root.SdFile("ErrorLog.txt"))));
}

// An ignored signal (as a shell gives background jobs) stays ignored.
TEST(QuitSignals, AnIgnoredSignalStaysIgnored) {
  ChildResult r = RunInChild([] {
    signal(SIGINT, SIG_IGN);
    InstallQuitSignalHandlers();
    raise(SIGINT);
    _exit(QuitRequested() ? 1 : 0);
  });
  EXPECT_EQ(r.status, 0);
}

// The game itself, signalled at random moments of its start-up while other processes
// keep the processors busy: every run ends through the shut-down with status 0. The first
// run is signalled as soon as the error log appears, in the runtime's own start-up: at
// least one run must end there. OST_SIGNAL_TRIALS sets the number of runs.
TEST(QuitSignals, TheGameEndsCleanlyWhenSignalledAtAnyMomentOfStartUp) {
  if (access("zindo", X_OK) != 0) GTEST_SKIP() << "the game is not built beside the tests";
  BusyLoad load(2);
  const double limit = Emulated() ? 120.0 : 30.0;
  // How long a start-up takes here: the random moments cover it and a little more.
  double startup = 0;
  {
    TempDir root;
    GameRun run = StartGame(root.path, true);
    const int status = WaitFor(run.pid, limit);
    startup = SecondsSince(run.started);
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << ReadFileText(root.File("out"));
  }
  // Squared, the moments fall more often early, into the runtime's own start-up.
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  auto moment = [&](std::mt19937& r) {
    const double u = uniform(r);
    return u * u * startup * 1.25;
  };
  std::vector<double> delays;
  int duringStartUp = 0;  // runs signalled before start-up finished
  std::string slowestStep;
  const int trials = TrialCount();
  for (int i = 0; i < trials; i++) {
    SCOPED_TRACE("run " + std::to_string(i));
    TempDir root;
    const std::string log = root.File("mnt/sd/ErrorLog.txt");
    GameRun run = StartGame(root.path, false);
    // The handlers are in place before the log's first line.
    while (access(log.c_str(), F_OK) != 0 && SecondsSince(run.started) < limit)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double delay = moment(random);
    if (i > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    const int sig = i % 2 ? SIGINT : SIGTERM;
    const Clock::time_point sent = Clock::now();
    kill(run.pid, sig);
    const int status = WaitFor(run.pid, limit);
    delays.push_back(SecondsSince(sent));
    const std::string text = ReadFileText(log);
    duringStartUp += text.find("Init Finalized") == std::string::npos;
    if (delays.back() >= *std::max_element(delays.begin(), delays.end())) {
      // The step the slowest run was signalled in: the log line before the shut-down.
      const std::string head = text.substr(0, text.find("Shut down OST\n"));
      const size_t cut = head.size() < 2 ? std::string::npos : head.rfind('\n', head.size() - 2);
      slowestStep = head.substr(cut == std::string::npos ? 0 : cut + 1);
      if (!slowestStep.empty() && slowestStep.back() == '\n') slowestStep.pop_back();
    }
    ASSERT_NE(status, -1) << "still running " << limit << " s after the signal\n" << text;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_TRUE(ShutDownLogged(text)) << text;
    EXPECT_NE(ReadFileText(root.File("out")).find("exit\n"), std::string::npos);
  }
  EXPECT_GE(duringStartUp, 1) << "no run was signalled during the runtime's start-up";
  std::sort(delays.begin(), delays.end());
  printf("%d runs (%d during the runtime's start-up), start-up %.0f ms: signal to exit median "
         "%.0f ms, worst %.0f ms (after \"%s\")\n",
         trials, duringStartUp, startup * 1000, delays[delays.size() / 2] * 1000,
         delays.back() * 1000, slowestStep.c_str());
}
