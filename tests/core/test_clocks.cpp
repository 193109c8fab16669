#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "core/clocks.h"
#include "core/system_builtins.h"
#include "test_support.h"

static double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

TEST(Clocks, FirstCallIsZeroAndFrameTimeStartsAtOne) {
  ChildResult c = RunInChild([] {
    if (MillisecondsSinceStart() != 0.0f) _exit(2);
    RestartClockBase();  // start-up
    if (LastFrameMilliseconds() != 1.0f) _exit(3);
    if (MillisecondsSinceInit() < 0.0f) _exit(4);
    WaitMilliseconds(30);
    StartFrameClock();  // one frame end
    float frame = LastFrameMilliseconds();
    if (frame < 29.0f) _exit(5);  // no upper bound: a busy machine may stall us
    _exit(0);
  });
  EXPECT_EQ(c.status, 0);
}

TEST(Clocks, SleepResumesAfterASignal) {
  ChildResult c = RunInChild([] {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = [](int) {};
    sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: nanosleep is interrupted
    itimerval timer = {};
    timer.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    double start = NowMs();
    int rc = SleepMilliseconds(120);
    double took = NowMs() - start;
    _exit(rc == 0 && took >= 115.0 ? 0 : 2);
  });
  EXPECT_EQ(c.status, 0);
}

TEST(SystemBuiltins, ShellCommandInTheBackgroundGetsAnAmpersand) {
  TempDir dir;
  std::string marker = dir.File("done");
  RtString command(("sleep 5 && touch '" + marker + "' 2>/dev/null").c_str());
  static int active = 1, clears = 0;
  SetDeviceActiveHooks([] { return active; }, [](int on) { clears += !on; active = on; });
  float status = -1;
  double start = NowMs();
  EXPECT_EQ(RunShellCommand(command, 0.0f, 0.0f, &status), 1.0f);
  EXPECT_LT(NowMs() - start, 4000.0);  // returned while the command still runs
  EXPECT_FALSE(FileExists(marker));
  EXPECT_EQ(std::string(command.c_str()), "sleep 5 && touch '" + marker + "' 2>/dev/null &");
  EXPECT_EQ(status, 0.0f);
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(active, 1);  // restored
  RtString waiting("exit 3");
  RunShellCommand(waiting, 1.0f, 0.0f, &status);
  EXPECT_STREQ(waiting.c_str(), "exit 3");
  EXPECT_EQ(status, 3.0f * 256.0f);  // the raw system() status
  SetDeviceActiveHooks(nullptr, nullptr);
}

TEST(SystemBuiltins, EnvironmentKeepsItsOwnCopy) {
  RtString name("OST_TEST_VARIABLE");
  EXPECT_EQ(PutEnvironment(name, RtString("one")), 0);
  EXPECT_STREQ(name.c_str(), "OST_TEST_VARIABLE=one");
  EXPECT_GE(name.capacity, 1025u);
  name.Clear();  // the caller's string goes away; the variable stays
  EXPECT_STREQ(GetEnvironment(RtString("OST_TEST_VARIABLE")).c_str(), "one");
  EXPECT_STREQ(GetEnvironment(RtString("OST_NOT_SET_ANYWHERE")).c_str(), "");
  std::string all = GetEnvironment(RtString()).c_str();
  EXPECT_NE(all.find("OST_TEST_VARIABLE=one\n"), std::string::npos);
  unsetenv("OST_TEST_VARIABLE");
}

TEST(SystemBuiltins, SmallHelpers) {
  RtString path("a\\b\\c.txt");
  EXPECT_EQ(ForwardSlashes(path), 9);
  EXPECT_STREQ(path.c_str(), "a/b/c.txt");
  RtString empty;
  EXPECT_EQ(ForwardSlashes(empty), 0);
  EXPECT_EQ(StringByteLength("abc"), 3u);
  EXPECT_EQ(CompareNoCase("Hello", "hELLO"), 0.0f);
  EXPECT_LT(CompareNoCase("a", "B"), 0.0f);
  EXPECT_EQ(SquareRoot(9.0f), 3.0f);
  EXPECT_NEAR(NaturalLog(2.718281828f), 1.0f, 1e-6);
}

TEST(SystemBuiltins, StdinLineAndConsoleText) {
  TempDir dir;
  WriteFileText(dir.File("in"), "first line\nno end");
  std::string in = dir.File("in");
  ChildResult c = RunInChild([&] {
    if (!freopen(in.c_str(), "r", stdin)) _exit(2);
    RtString a = ReadStdinLine(), b = ReadStdinLine(), d = ReadStdinLine();
    PrintText(a);
    PrintText(RtString("|"));
    PrintText(b);
    PrintDebugText(RtString(d.IsEmpty() ? "empty" : "not empty"));
    _exit(0);
  });
  EXPECT_EQ(c.out, "first line|no end");
  EXPECT_EQ(c.err, "empty");
}

TEST(Clocks, FirstCallAnswersZeroEvenWhenTheTicksAreZero) {
  // SDL's tick count is 0 in the millisecond SDL_Init runs; the epoch is then 0 too.
  ChildResult c = RunInChild([] {
    static uint32_t ticks = 0;
    SetTickSource([] { return ticks; });
    if (MillisecondsSinceStart() != 0.0f) _exit(2);
    ticks = 5;
    if (MillisecondsSinceStart() != 5.0f) _exit(3);
    _exit(0);
  });
  EXPECT_EQ(c.status, 0);
}

// Hours into a run the ms since start no longer fit a float whole (2^24 ms, 4.7 hours),
// and the tick count wraps at 2^32: a busy wait still waits its whole milliseconds and the
// frame time is still the ticks between two frame starts. The tick source moves on by one
// at every read, so a wait of ms ends after exactly ms ticks; one that spins on is ended
// by the source after 1000 reads.
TEST(Clocks, WaitsAndFrameTimesStayWholeHoursIntoARunAndOverTheTickWrap) {
  const uint32_t starts[] = {1000, (1u << 24) + 1, (1u << 25) + 3, 0xFFFFFFFFu - 2};
  for (uint32_t start : starts) {
    ChildResult c = RunInChild([start] {
      static uint32_t ticks, reads;
      SetTickSource([] {
        if (++reads > 1000) _exit(9);  // spins on
        return ticks++;
      });
      MillisecondsSinceStart();  // the epoch: tick 0
      RestartClockBase();
      ticks = start;
      StartFrameClock();
      uint32_t before = ticks;
      WaitMilliseconds(5);
      uint32_t waited = ticks - before - 1;  // (the read that ends it comes after the 5th tick)
      ticks += 11;
      StartFrameClock();
      float frame = LastFrameMilliseconds();
      printf("waited %u ticks, frame %.1f ms", waited, frame);
      _exit(waited == 5 && frame == 5.0f + 11.0f + 2.0f ? 0 : 3);
    });
    EXPECT_EQ(c.status, 0) << "start " << start << ": " << c.out;
  }
}
