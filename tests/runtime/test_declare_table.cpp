/*
 * Runs declare binding in a child process, so exits and files under a temporary console root stay
 * apart from the test. Each case checks what is printed and what ErrorLog.txt receives when a
 * module or entry cannot be resolved.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/declare_table.h"
#include "files/error_log.h"
#include "test_support.h"

TEST(Declare, NoDeclarationsWriteNothing) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    BindAllDeclares();
    exit(0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(FileExists(root.SdFile("ErrorLog.txt")));
}

TEST(Declare, EveryEntryIsReportedAndItsSlotStaysNull) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    void* a = (void*)1;
    void* b = (void*)2;
    // RegisterDeclare returns the entry's 1-based number and clears the slot at once.
    if (RegisterDeclare("User32.DLL", "MessageBoxA", &a) != 1 || a) exit(1);
    if (RegisterDeclare("kernel32", "Sleep", &b) != 2 || b) exit(2);
    BindAllDeclares();
    exit(a || b ? 3 : 0);
  });
  EXPECT_EQ(r.status, 0);
  // Module names are reported lower-cased, and the log gets a header line before the first report.
  EXPECT_EQ(r.out, "DECLARE module not found: user32.dll\nDECLARE module not found: kernel32\n");
  EXPECT_EQ(ReadFileText(root.SdFile("ErrorLog.txt")),
            "Delay load DLLs\nDECLARE module not found: user32.dll\nDECLARE module not found: kernel32\n");
}

TEST(Declare, KnownModuleWithoutTheEntry) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    DeclareTable& t = GetDeclareTable();
    static int marker;
    // A handle named libm makes the module count as loaded, so only the entry lookup can fail;
    // LibM still matches it.
    t.moduleHandles.Append(&marker);
    t.moduleNames.Append(RtString("libm"));
    void* slot = (void*)1;
    BindDeclareEntry("LibM", "cosf", &slot);
    exit(slot ? 1 : 0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "DECLARE entry not found: cosf\n");
  EXPECT_EQ(ReadFileText(root.SdFile("ErrorLog.txt")), "DECLARE entry not found: cosf\nCan't find \"cosf\" in LibM\n");
}
