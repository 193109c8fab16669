#include <gtest/gtest.h>

#include "files/error_log.h"
#include "test_support.h"

TEST(ErrorLog, AppendsMessagesExactly) {
  TempConsoleRoot root;
  std::string log = root.SdFile("ErrorLog.txt");
  WriteErrorLog("a\n");
  WriteErrorLog("b\n");
  EXPECT_EQ(ReadFileText(log), "a\nb\n");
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
