/*
 * Checks the error log kept on the SD card of a temporary console root. Messages are appended byte
 * for byte, and an existing log under another letter case is reused. Writes into a folder that
 * cannot exist give up after a fixed number of tries without stopping the program. Load failures
 * are logged with a reason worked out from the path itself. Calls that may print or exit run in a
 * child through RunInChild, whose captured output and status are checked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "files/error_log.h"
#include "test_support.h"

TEST(ErrorLog, AppendsMessagesExactly) {
  TempConsoleRoot root;
  std::string log = root.SdFile("ErrorLog.txt");
  WriteErrorLog("a\n");
  WriteErrorLog("b\n");
  EXPECT_EQ(ReadFileText(log), "a\nb\n");
  // A null message is logged as the text NULL and an empty one adds nothing, so the log grows by
  // exactly those four bytes.
  WriteErrorLog(nullptr);
  WriteErrorLog("");
  EXPECT_EQ(ReadFileText(log), "a\nb\nNULL");
  RemoveErrorLog();
  EXPECT_FALSE(FileExists(log));
}

TEST(ErrorLog, ExistingLogInAnotherCaseReceivesTheMessages) {
  TempConsoleRoot root;
  WriteFileText(root.SdFile("errorlog.TXT"), "old\n");
  WriteErrorLog("new\n");
  EXPECT_EQ(ReadFileText(root.SdFile("errorlog.TXT")), "old\nnew\n");
  EXPECT_FALSE(FileExists(root.SdFile("ErrorLog.txt")));
}

TEST(ErrorLog, UnwritableFolderDropsTheMessageAfterFiveTries) {
  TempConsoleRoot root;
  // "/mnt/sd" is a plain file here, so nothing can be created below it.
  std::string sd = root.dir.path + "/mnt/sd";
  // With the sd folder replaced by a plain file, every create below it fails: the child's output
  // must hold exactly five fopen request lines, and the later printf shows that WriteErrorLog
  // returned.
  ASSERT_EQ(system(("rm -rf '" + sd + "'").c_str()), 0);
  ASSERT_TRUE(WriteFileText(sd, "not a folder"));
  ChildResult c = RunInChild([] {
    WriteErrorLog("lost\n");
    printf("went on\n");
  });
  EXPECT_EQ(c.status, 99);
  size_t lines = 0;
  for (size_t at = 0; (at = c.out.find("wrt-request: fopen(", at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(lines, 5u) << c.out;
  EXPECT_NE(c.out.find("went on\n"), std::string::npos);
  EXPECT_EQ(ReadFileText(sd), "not a folder");
}

TEST(ErrorLog, LoadFailuresSayWhy) {
  TempConsoleRoot root;
  TempDir dir;
  WriteFileText(dir.File("bad.png"), "not a picture");
  mkdir(dir.File("folder").c_str(), 0700);
  mkfifo(dir.File("fifo").c_str(), 0600);
  symlink("loop", dir.File("loop").c_str());  // a symlink to itself: never opens
  struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {"", "no such file"},
      {dir.File("missing.png"), "no such file"},
      {dir.File("bad.png/x"), "no such file"},
      {dir.File("bad.png"), "damaged, or not in a format it reads"},
      {"mem://12345", "damaged, or not in a format it reads"},
      {dir.File("folder"), "a folder, not a file"},
      {dir.File("fifo"), "not a regular file"},
      {dir.File("loop"), "unreadable: "},
  };
  for (auto& c : cases) {
    // rfind at position 0 only checks that the reason starts with the expected text, because the
    // loop case carries more text after "unreadable: ".
    EXPECT_EQ(LoadFailureReason(c.path.c_str()).rfind(c.reason, 0), 0u)
        << c.path << ": " << LoadFailureReason(c.path.c_str());
  }
  EXPECT_EQ(LoadFailureReason(nullptr), "no such file");
  LogLoadFailure("image", "gfx/plane.png", nullptr);
  LogLoadFailure("sound", "sfx/blast01.wav", dir.File("bad.png").c_str());
  EXPECT_EQ(ReadFileText(root.SdFile("ErrorLog.txt")),
            "can't load image: gfx/plane.png (no such file)\n"
            "can't load sound: sfx/blast01.wav (damaged, or not in a format it reads)\n");
}
