// A video start that fails leaves nothing to play: the game says why once, shuts down
// and ends with a non-zero status instead of running on without a screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support.h"

TEST(NoVideo, AFailedVideoModeEndsTheGameOnceWithSdlsReason) {
  if (access("zindo", X_OK) != 0) GTEST_SKIP() << "the game is not built beside the tests";
  TempDir root;
  const std::string display = AbsentDisplay();
  const std::string command =
      "exec " + OwnProgramCommand("zindo") + " >'" + root.path + "/out' 2>&1";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("OST_CONSOLE_ROOT", root.path.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("OST_EXIT_WAIT_MS", "0", 1);
    unsetenv("OST_QUIT_AFTER_STARTUP");
    execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Bounded: a game that runs on without a screen is killed and the test fails.
  const double limit = Emulated() ? 120.0 : 20.0;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  bool ended = false;
  while (!(ended = waitpid(pid, &status, WNOHANG) == pid)) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string out = ReadFileText(root.File("out"));
  const std::string log = ReadFileText(root.File("mnt/sd/ErrorLog.txt"));
  ASSERT_TRUE(ended) << "still running " << limit << " s after its start\n" << out.substr(0, 2000);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << out;
  EXPECT_NE(WEXITSTATUS(status), 0) << out;
  // Once on the console and once in the log, with SDL's reason.
  const std::string reason = "SetVideoMode failed: No available video device\n";
  EXPECT_EQ(Occurrences(out, "SetVideoMode failed"), 1u) << out;
  EXPECT_EQ(Occurrences(out, reason), 1u) << out;
  EXPECT_EQ(Occurrences(log, "SetVideoMode failed"), 1u) << log;
  EXPECT_EQ(Occurrences(log, reason), 1u) << log;
  EXPECT_EQ(Occurrences(out, "SDL_GetVideoSurface == NULL"), 0u) << out;
  // The shut-down of the program end, and its last line.
  EXPECT_NE(log.find("Shut down OST\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ost is shut down\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Init Finalized"), std::string::npos) << log;
  EXPECT_NE(out.find("exit\n"), std::string::npos) << out;
}
