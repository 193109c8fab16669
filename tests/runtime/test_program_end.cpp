/*
 * Checks how the program ends, with each case in a child process so exits, atexit handlers and log
 * writes under a temporary console root stay apart. EndProgram prints the error code and exit only
 * once, and writes a line report when asked. Shut-down lines are logged only when a graphics
 * device check returns true, and shutdown steps run in a fixed order.
 */
#include <gtest/gtest.h>

#include "core/callbacks.h"
#include "core/error_state.h"
#include "core/program_end.h"
#include "core/project_settings.h"
#include "files/error_log.h"
#include "test_support.h"

TEST(ProgramEnd, ErrorCodePrintedInHexAndStatusIsZero) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    SetRuntimeError(kErrOutOfData);
    EndProgram();
  });
  EXPECT_EQ(r.status, 0);
  // 14 is the hex form of 20, which LastErrorText below names out of data.
  EXPECT_NE(r.out.find("OST Error: 14\n"), std::string::npos);
  EXPECT_NE(r.out.find("exit\n"), std::string::npos);
}

TEST(ProgramEnd, SecondCallReturnsAtOnce) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    // The atexit handler calls EndProgram a second time; exit must still be printed only once.
    atexit([] { EndProgram(); });  // the exit-time registration reaches EndProgram again
    EndProgram();
  });
  EXPECT_EQ(r.status, 0);
  size_t first = r.out.find("exit\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(r.out.find("exit\n", first + 1), std::string::npos);
}

TEST(ProgramEnd, DebugReportPrecedesShutDownLines) {
  TempConsoleRoot root;
  std::string log = root.SdFile("ErrorLog.txt");
  ChildResult r = RunInChild([] {
    ProjectSettings.debugReport = 1;
    SetCurrentLine(7, 120);
    SetRuntimeError(kErrNoSuchFile);
    SetGraphicsDeviceCheck([] { return true; });
    EndProgram();
  });
  EXPECT_EQ(r.status, 0);
  // The report lists the error code, the line before the current one, the current line, and the
  // first number given to SetCurrentLine. The shut-down lines follow because the device check
  // returns true.
  EXPECT_EQ(ReadFileText(log), "-End On Line\n3\n119\n120\n7\nShut down OST\nost is shut down\n");
}

TEST(ProgramEnd, DebugReportAtTheLowestLineWraps) {
  TempConsoleRoot root;
  std::string log = root.SdFile("ErrorLog.txt");
  ChildResult r = RunInChild([] {
    ProjectSettings.debugReport = 1;
    SetCurrentLine(0, INT32_MIN);
    SetRuntimeError(kErrOutOfBounds);
    SetGraphicsDeviceCheck(nullptr);
    EndProgram();
  });
  EXPECT_EQ(r.status, 0);
  // INT32_MIN minus one wraps to 2147483647, and with no device check the shut-down lines are
  // absent.
  EXPECT_EQ(ReadFileText(log), "-End On Line\n9\n2147483647\n-2147483648\n0\n");
}

TEST(ProgramEnd, ShutdownStepsRunInOrderOnce) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    SetGraphicsDeviceCheck([] { return true; });
    SetShutdownStep(kShutdownResolvers, [] { puts("resolvers"); });
    SetShutdownStep(kShutdownMusic, [] { puts("music"); });
    SetShutdownStep(kShutdownGraphicsDevice, [] {
      puts("device");
      SetGraphicsDeviceCheck(nullptr);
    });
    ShutdownRuntime();
    ShutdownRuntime();
    puts("done");
    _exit(0);
  });
  // Steps run music, device, resolvers whatever the registration order, and the second
  // ShutdownRuntime prints nothing.
  EXPECT_EQ(r.out, "music\ndevice\nresolvers\ndone\n");
}

TEST(Callbacks, MissingCallbackLines) {
  ChildResult r = RunInChild([] {
    CALLBYNAME(RtString("OST_ON_PAUSE"));
    CALLBYNAME(RtString("OST_ON_QUIT"));
    CALLBYNAME(RtString("ost_on_quit"));
    _exit(0);
  });
  // The upper-case OST_ON_QUIT call prints nothing, while OST_ON_PAUSE and the lower-case name
  // report failure.
  EXPECT_EQ(r.out,
            "CALLBYNAME \"OST_ON_PAUSE\" *** failed ***\n"
            "CALLBYNAME \"ost_on_quit\" *** failed ***\n");
}

TEST(ErrorState, LastErrorText) {
  struct { int code; const char* text; } cases[] = {
      {0, "0000 success"}, {20, "0020 out of data"}, {8, "0008 unknown error"}, {9, "0009 out of bounds"}};
  // Code 8 has no text of its own and reads as unknown error, and every code is printed four
  // digits wide.
  for (auto& c : cases) {
    SetRuntimeError(c.code);
    EXPECT_STREQ(LastErrorText().data, c.text);
  }
  // This test runs in the test process itself, so the error state is reset for the tests after it.
  ClearRuntimeErrorState();
}

TEST(CommandLine, JoinsArgumentsWithQuotes) {
  const char* three[] = {"/mnt/sd/game/zindo", "-x", "a b"};
  // The program name is always quoted, and other arguments only when they hold a space.
  EXPECT_STREQ(JoinCommandLine(3, three).data, "\"/mnt/sd/game/zindo\" -x \"a b\"");
  EXPECT_STREQ(JoinCommandLine(1, three).data, "\"/mnt/sd/game/zindo\"");
  EXPECT_STREQ(JoinCommandLine(0, three).data, "");
}
