// The running runtime: start-up order, frame end, pause state, program end.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <unistd.h>

#include "core/callbacks.h"
#include "core/error_state.h"
#include "runtime/frame.h"
#include "core/program_end.h"
#include "runtime/program_entry.h"
#include "core/project_settings.h"
#include "files/file_resolver.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/screen_buffer.h"
#include "platform/console.h"
#include "test_support.h"

namespace {

// Splits on newlines and drops them. A final newline adds no empty line, so "a\n\nb\n" gives "a",
// "", "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Every start-up test begins here. Clearing the error state after InitRuntime keeps an error state
// left by start-up out of the test's own checks.
void StartRuntime() {
  SetupProject();
  InitRuntime(0, 0, GetApplicationName().data);
  ClearRuntimeErrorState();
}

// Counted by the table's pause and resume entries; PauseCallbacksOnChangesOnly reads them after
// its SetPaused calls.
int g_pauseCalls, g_resumeCalls;
// Named callbacks for the quit, pause and resume hooks; the null pair closes the table.
const NamedCallback kCountingCallbacks[] = {
    {[] { printf("quit callback\n"); }, "OST_ON_QUIT"},
    {[] { g_pauseCalls++; }, "OST_ON_PAUSE"},
    {[] { g_resumeCalls++; }, "OST_ON_RESUME"},
    {nullptr, nullptr}};

}  // namespace

TEST(Startup, LogsEveryStepInOrderAndSetsUpTheRuntime) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    StartRuntime();
    char cwd[4096];
    // A failed getcwd ends the child with status 2, which the status check then reports.
    if (!getcwd(cwd, sizeof cwd)) _exit(2);
    // The executable's directory is the text before the last slash of its resolved path. Start-up
    // is expected to make it the working directory and the archive both resolvers read.
    char* exe = realpath("/proc/self/exe", nullptr);
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    printf("cwd-ok=%d\n", dir == cwd);
    printf("data=%d music=%d\n", strcmp(g_DataResolver->archivePath, exe) == 0,
           strcmp(g_MusicResolver->archivePath, exe) == 0);
    printf("menu-stops=%d\n", ConsoleMenuStopRequests());
    printf("device=%d\n", g_GraphicsDevice != nullptr);
    _exit(0);
  });
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("cwd-ok=1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("data=1 music=1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("menu-stops=1"), std::string::npos) << r.out;

  std::vector<std::string> log = Lines(ReadFileText(root.SdFile("ErrorLog.txt")));
  ASSERT_FALSE(log.empty());
  // The start-up's own step lines, in order; the device's lines stand between "rbow init"
  // and "Cptn".
  const char* steps[] = {"Start new log...", "timer", "rbow", "rbow init", "Cptn", "Network",
                         "Input", "Window mode", "Create DXin", "reptr", "getexe", "cd"};
  // The search resumes after each match, so the steps must appear in this order, with any other
  // lines allowed between them.
  size_t at = 0;
  for (const char* step : steps) {
    while (at < log.size() && log[at] != step) at++;
    ASSERT_LT(at, log.size()) << "missing or out of order: " << step;
  }
  EXPECT_EQ(log.front(), "Start new log...");
  EXPECT_EQ(log.back(), "Init Finalized");
  // Position of the first line equal to the argument, or log.size() when there is none.
  auto index = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  EXPECT_LT(index("rbow init"), index("SDL_init video"));
  EXPECT_LT(index("OGRB init [OK]"), index("Cptn"));
  EXPECT_NE(ReadFileText(root.SdFile("ErrorLog.txt")).find("set cdir to: "), std::string::npos);
}

// Counts this process's task entries, skipping "." and "..". A directory that cannot be opened
// gives 0.
static int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(Startup, StartsNoThreadBesideTheAudioOne) {
  // An idle title must not cost a thread that wakes every millisecond (SDL's timer thread).
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    const int before = ThreadCount();
    StartRuntime();
    printf("threads=%d before=%d\n", ThreadCount(), before);
    // Status 2 when start-up left more than one new thread.
    _exit(ThreadCount() <= before + 1 ? 0 : 2);
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Startup, EndLogsTheShutDownAndCallsQuitOnce) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    SetNamedCallbackTable(kCountingCallbacks);
    StartRuntime();
    // With debugReport on, the end writes the "-End On Line" report, which must come before the
    // shut-down lines.
    ProjectSettings.debugReport = 1;
    EndProgram();
  });
  EXPECT_EQ(r.status, 0);
  size_t first = r.out.find("quit callback");
  ASSERT_NE(first, std::string::npos);
  // A second "quit callback" after the first would mean the quit hook ran twice.
  EXPECT_EQ(r.out.find("quit callback", first + 1), std::string::npos);
  std::string log = ReadFileText(root.SdFile("ErrorLog.txt"));
  size_t report = log.find("-End On Line\n0\n-1\n0\n0\n");
  size_t shut = log.find("Shut down OST\n");
  size_t done = log.find("ost is shut down\n");
  ASSERT_NE(report, std::string::npos) << log;
  ASSERT_NE(shut, std::string::npos);
  ASSERT_NE(done, std::string::npos);
  EXPECT_LT(report, shut);
  EXPECT_LT(shut, done);
  // Nothing may follow the last shut-down line in the log.
  EXPECT_EQ(log.size(), done + strlen("ost is shut down\n"));
}

TEST(Frame, PauseCallbacksOnChangesOnly) {
  ChildResult r = RunInChild([] {
    SetNamedCallbackTable(kCountingCallbacks);
    // Repeated values change nothing, so these four calls give one pause and one resume: "1 1".
    SetPaused(1);
    SetPaused(1);
    SetPaused(0);
    SetPaused(0);
    printf("%d %d\n", g_pauseCalls, g_resumeCalls);
    _exit(0);
  });
  EXPECT_EQ(r.out, "1 1\n");
}

TEST(Frame, RunningRuntimePresentsFramesAndIdles) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    StartRuntime();
    uint32_t before = FramesPresented;
    // Applying a screen size is expected to present five frames here, and the idle loop to make 15
    // passes.
    ApplyScreenSize(640, 480);
    printf("frames=%u\n", FramesPresented - before);
    IdleUntilInput();
    printf("passes=%d\n", LastIdlePasses);
    // A pixel drawn before showscreen reaches the video surface.
    g_Screen.colourBuffer[7 * g_Screen.screenWidth + 5] = 0xF800;
    showscreen();
    SDL_Surface* video = SDL_GetVideoSurface();
    SDL_LockSurface(video);
    // Pitch is in bytes and pixels are 2 bytes, so row 7 starts 7 * pitch/2 elements in; 0xF800 is
    // full red in RGB565.
    uint16_t pixel = ((uint16_t*)video->pixels)[7 * (video->pitch / 2) + 5];
    SDL_UnlockSurface(video);
    printf("pixel=%04x\n", pixel);
    _exit(0);
  });
  EXPECT_NE(r.out.find("frames=5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("passes=15"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pixel=f800"), std::string::npos) << r.out;
}

TEST(Frame, QuitEventEndsWithErrorCodeZero) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    StartRuntime();
    // A pending error (5) must not turn the quit into an error exit: the status stays 0 and no
    // "OST Error" appears.
    SetRuntimeError(5);
    SDL_Event quit;
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // showscreen handles the pushed SDL_QUIT and ends the program, so "still running" never
    // prints.
    showscreen();
    printf("still running\n");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("still running"), std::string::npos);
  EXPECT_EQ(r.out.find("OST Error"), std::string::npos);
  EXPECT_NE(r.out.find("exit"), std::string::npos);
}
