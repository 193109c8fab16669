/*
 * Tests the line-table builtins, which read and write single lines of text files by index through
 * the shared table returned by GetLineTable(). Each call returns 0 on success, 3 when the file is
 * missing and 7 for an index out of range, and leaves the matching code in RuntimeErrorCode(). A
 * changed file is written back with CRLF endings when the table is opened on another name or on
 * nullptr. Writing a line past the end fills the gap with empty lines, and unprintable lines read
 * back as "NO_DATA".
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "builtins_fixture.h"
#include "core/error_state.h"
#include "files/line_table.h"

namespace {

struct LineTables : ::testing::Test {
  BuiltinsFolder folder;
  // Opening nullptr writes back and drops whatever file an earlier test left in the shared table,
  // so each test starts from disk.
  void SetUp() override { GetLineTable().Open(nullptr); }
  void TearDown() override { GetLineTable().Open(nullptr); }
};

TEST_F(LineTables, SettingALineOfANewFileWritesTheEmptyLinesBeforeIt) {
  EXPECT_EQ(0.0f, LineTableSetLine("new.txt", 5u, "five"));
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());  // the missing file's error stays set
  // Opening another name writes the changed table back first, which is why new.txt exists on disk
  // afterwards.
  EXPECT_EQ(3.0f, GetLineTable().Open("other.txt"));
  EXPECT_EQ("\r\n\r\n\r\n\r\n\r\nfive\r\n", ReadFileText(folder.File("new.txt")));
}

TEST_F(LineTables, GetsAnswerTextNoDataOrNoFile) {
  WriteFileText(folder.File("t.txt"), "zero\n  \n\x01\x02\nlast");
  RtString s;
  EXPECT_EQ(0.0f, LineTableGetLine("t.txt", 0u, s));
  EXPECT_STREQ("zero", s.c_str());
  EXPECT_EQ(0.0f, LineTableGetLine("t.txt", 1u, s));
  EXPECT_STREQ("  ", s.c_str());  // blanks stay, only bytes below 32 go
  EXPECT_EQ(0.0f, LineTableGetLine("t.txt", 2u, s));
  EXPECT_STREQ("NO_DATA", s.c_str());
  EXPECT_EQ(0.0f, LineTableGetLine("t.txt", 3u, s));
  EXPECT_STREQ("last", s.c_str());
  EXPECT_EQ(0.0f, LineTableGetLine("t.txt", 4u, s));  // past the end
  EXPECT_STREQ("NO_DATA", s.c_str());
  EXPECT_EQ(0, RuntimeErrorCode());
  // Index 256 is rejected with 7 and the out-of-memory code, while index 4 only reads past the end
  // and returns 0.
  EXPECT_EQ(7.0f, LineTableGetLine("t.txt", 256u, s));
  EXPECT_STREQ("NO_DATA", s.c_str());
  EXPECT_EQ(kErrOutOfMemory, RuntimeErrorCode());
  EXPECT_EQ(7.0f, LineTableGetLine("t.txt", -1.0f, s));
  EXPECT_EQ(3.0f, LineTableGetLine("gone.txt", 0u, s));
  EXPECT_STREQ("NO_FILE", s.c_str());
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
}

TEST_F(LineTables, NumbersGoInAndOutAsText) {
  EXPECT_EQ(0.0f, LineTableSetLineNumber("n.txt", 1.9f, 2.5f));  // line 1
  EXPECT_EQ(0.0f, LineTableSetLine("n.txt", 0.0f, "17 apples"));
  int32_t i = 0;
  float f = 0;
  LineTableGetLineInteger("n.txt", 0u, i);
  EXPECT_EQ(17, i);
  LineTableGetLineNumber("n.txt", 1u, f);
  EXPECT_EQ(2.5f, f);
  LineTableGetLineInteger("n.txt", 9u, i);  // "NO_DATA" reads as 0
  EXPECT_EQ(0, i);
  EXPECT_EQ(7.0f, LineTableSetLine("n.txt", 300u, "x"));
  // Writes n.txt back so the file text can be compared.
  GetLineTable().Open(nullptr);
  EXPECT_EQ("17 apples\r\n2.5\r\n", ReadFileText(folder.File("n.txt")));
  WriteFileText(folder.File("big.txt"), "99999999999\n-99999999999\n");
  LineTableGetLineInteger("big.txt", 0u, i);  // held to the 32-bit range on every target
  EXPECT_EQ(INT32_MAX, i);
  LineTableGetLineInteger("big.txt", 1u, i);
  EXPECT_EQ(INT32_MIN, i);
}

TEST_F(LineTables, ChangedFilesAreWrittenBackWithCrLfAndOtherCaseCountsAsAnotherFile) {
  WriteFileText(folder.File("three.txt"), "a\nb\nc\n");
  LineTableSetLine("three.txt", 1u, "B");
  RtString s;
  // The table is keyed by the exact spelling, so THREE.TXT is a different table: three.txt is
  // written back before it loads.
  LineTableGetLine("THREE.TXT", 1u, s);  // another name: written back, loaded again
  EXPECT_STREQ("B", s.c_str());
  EXPECT_EQ("a\r\nB\r\nc\r\n", ReadFileText(folder.File("three.txt")));
  std::string overlong(2000, 'w');
  LineTableSetLine("three.txt", 0u, overlong.c_str());
  LineTableGetLine("three.txt", 0u, s);
  // A stored line is held to 1023 bytes, so the 2000-byte line reads back 1023 bytes long.
  EXPECT_EQ(1023u, s.length);
}

TEST_F(LineTables, ANameTooLongToHoldIsNoFileAndNothingIsWrittenUnderItsStart) {
  // Folders make the name's first 1023 bytes a path that could be written.
  std::string path;
  for (int k = 0; k < 4; k++) {
    path += std::string(200, (char)('a' + k)) + "/";
    ASSERT_EQ(0, mkdir(path.c_str(), 0755));
  }
  // cut is exactly 1023 bytes, the part of the name that could be held, and every folder on its
  // path exists.
  std::string cut = path + std::string(1023 - path.size(), 'f');
  std::string name = cut + "_more.txt";
  RtString s;
  EXPECT_EQ(3.0f, LineTableGetLine(name.c_str(), 0u, s));
  EXPECT_STREQ("NO_FILE", s.c_str());
  LineTableSetLine(name.c_str(), 0u, "x");
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  GetLineTable().Open(nullptr);
  struct stat st;
  // The truncated name must not have been created by the write-back.
  EXPECT_NE(0, stat(cut.c_str(), &st));
}

TEST_F(LineTables, ArchivedTablesRead) {
  UseTestArchive(folder, {{"scores.txt", "100\r\n90\r\n"}});
  RtString s;
  EXPECT_EQ(0.0f, LineTableGetLine("scores.txt", 1u, s));
  EXPECT_STREQ("90", s.c_str());
}

}  // namespace
