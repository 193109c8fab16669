/*
 * Drives the file builtins a program calls against a scratch folder. They list folders and match
 * name patterns, sort string arrays with or without a compare routine, change and create folders,
 * test for files, copy, and run executables. Failures are reported through RuntimeErrorCode and
 * the error log. Copy and exec cases that write past a size limit, or that could run something,
 * run in a child so that limits and exits stay there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "builtins_fixture.h"
#include "core/error_state.h"
#include "files/error_log.h"
#include "files/file_builtins.h"

namespace {

// The tests expect folder.work to be the current directory at the start, as the GetCurrentDir
// checks below show.
struct FileBuiltins : ::testing::Test {
  BuiltinsFolder folder;
};

TEST_F(FileBuiltins, ListDirectoryGivesFoldersThenMatchingFilesSortedIgnoringCase) {
  WriteFileText(folder.File("b.PNG"), "b");
  WriteFileText(folder.File("a.png"), "a");
  WriteFileText(folder.File("readme"), "r");
  mkdir(folder.File("gfx").c_str(), 0755);
  RtArray<RtString> names;
  // The result packs two counts into one float: matching files plus 65536 times the folders, here
  // 2 + 3 × 65536. Folders come first (".", "..", "gfx"), then the files sorted ignoring case, so
  // readme is left out and b.PNG still matches.
  EXPECT_EQ(2.0f + 3.0f * 65536.0f, ListDirectory("*.png", names));
  ASSERT_EQ(5, names.extent0);
  const char* expected[] = {".", "..", "gfx", "a.png", "b.PNG"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(expected[i], names.At(i).c_str());
  // "*.*" also matches readme, which has no dot, so it counts three files against the same three
  // folders.
  EXPECT_EQ(3.0f + 3.0f * 65536.0f, ListDirectory("*.*", names));
}

TEST(FilePattern, MatchesStarsQuestionMarksAndLettersInAnyCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.png", "A.PNG", true},    {"*.png", "a.png.bak", false}, {"*", "", true},
      {"a**b", "axxb", true},      {"a*b*c", "abxbc", true},      {"a*b*c", "abxbd", false},
      {"?.txt", "x.txt", true},    {"?.txt", "..txt", false},     {"??", "x", false},
      {"*.*", "readme", true},     {"*x*", "readme", false},      {"rEaDmE", "README", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.match, MatchFilePattern(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST(SortStrings, SortsAnyOrderWithOrWithoutACompareRoutine) {
  const char* orders[][6] = {{"f", "e", "d", "c", "b", "a"}, {"a", "b", "c", "d", "e", "f"},
                             {"c", "a", "f", "a", "e", "b"}, {"b", "b", "b", "b", "b", "b"}};
  for (auto& order : orders) {
    RtString items[6];
    for (int i = 0; i < 6; i++) items[i] = order[i];
    // The range is first..last inclusive; with no routine the order must agree with strcmp, which
    // each adjacent pair is checked against.
    SortStringArray(items, 0, 5, nullptr);
    for (int i = 1; i < 6; i++) EXPECT_LE(strcmp(items[i - 1].c_str(), items[i].c_str()), 0);
  }
  RtString one[1] = {RtString("x")};
  // A range of one element must come back unchanged.
  SortStringArray(one, 0, 0, nullptr);
  EXPECT_STREQ("x", one[0].c_str());
}

// The compare routine returns a float sign, so strcasecmp is reduced to -1, 0 or 1.
static float IgnoringCase(const RtString& a, const RtString& b) {
  int r = strcasecmp(a.c_str(), b.c_str());
  return r < 0 ? -1.0f : (r > 0 ? 1.0f : 0.0f);
}

// The pivot is the element standing at the last place when it is compared, not a copy
// taken before the swaps: names equal but for case show the difference.
TEST(SortStrings, ThePivotIsTheElementAtTheLastPlace) {
  std::vector<RtString> items = {"B", "A", "a", "B", "a"};
  SortStringArray(items.data(), 0, 4, IgnoringCase);
  std::string got;
  for (const RtString& s : items) got += s.c_str();
  EXPECT_EQ("aAaBB", got);
  // Whatever the order, the result is sorted and keeps every element.
  uint32_t seed = 7;
  for (int round = 0; round < 300; round++) {
    std::vector<RtString> v;
    std::vector<std::string> want;
    int n = 1 + round % 23;
    for (int i = 0; i < n; i++) {
      // A fixed seed makes every round repeat the same inputs, and n runs from 1 to 23 so small
      // and odd sizes are covered.
      seed = seed * 1103515245u + 12345u;
      char text[2] = {(char)("aAbBcCdD"[(seed >> 16) % 8]), 0};
      v.emplace_back(text);
      want.push_back(text);
    }
    SortStringArray(v.data(), 0, n - 1, IgnoringCase);
    std::vector<std::string> have;
    for (int i = 0; i < n; i++) {
      have.push_back(v[i].c_str());
      if (i) {
        EXPECT_LE(strcasecmp(v[i - 1].c_str(), v[i].c_str()), 0) << round;
      }
    }
    // Sorting both lists with std::sort and comparing them proves that no element was lost or
    // duplicated.
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    EXPECT_EQ(want, have) << round;
  }
}

// Routines a program may hand in: inconsistent or not numbers at all. The sort must stay
// inside first..last (ASan sees any step outside) and keep every element.
static float AlwaysBelow(const RtString&, const RtString&) { return -1.0f; }
// 5e9 is larger than any 32-bit int, so a routine that converts the result must still stay in
// range.
static float AlwaysAbove(const RtString&, const RtString&) { return 5e9f; }
static float NotANumber(const RtString&, const RtString&) { return std::nanf(""); }
static float Fractions(const RtString& a, const RtString& b) {
  return strcmp(a.c_str(), b.c_str()) < 0 ? -0.5f : 0.5f;  // truncates to "equal"
}

TEST(SortStrings, BadCompareRoutinesStayInsideTheRange) {
  for (StringCompareFn fn : {AlwaysBelow, AlwaysAbove, NotANumber, Fractions}) {
    // The guard entries at indexes 0 and 6 lie outside the sorted range 1..5; they must be
    // untouched and the five letters must all remain.
    std::vector<RtString> items = {"guard", "d", "a", "c", "b", "e", "guard"};
    SortStringArray(items.data(), 1, 5, fn);
    EXPECT_STREQ("guard", items[0].c_str());
    EXPECT_STREQ("guard", items[6].c_str());
    std::vector<std::string> inside;
    for (int i = 1; i <= 5; i++) inside.push_back(items[i].c_str());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e"}), inside);
  }
}

TEST_F(FileBuiltins, CurrentDirectoryHasOneTrailingSlashAndNoLengthLimit) {
  // The root keeps its single slash instead of gaining a second one.
  ASSERT_EQ(1.0f, SetCurrentDir("/"));
  EXPECT_STREQ("/", GetCurrentDir().c_str());
  ASSERT_EQ(0, chdir(folder.work.path.c_str()));
  std::string deep = folder.work.path;
  // Each level is created in turn until the path passes 1500 characters, so GetCurrentDir must not
  // cut off a long path.
  while (deep.size() < 1500) {
    deep += "/folder_with_a_long_name";
    ASSERT_EQ(1.0f, MakeDirectory(deep.c_str()));
  }
  ASSERT_EQ(1.0f, SetCurrentDir(deep.c_str()));
  EXPECT_EQ(deep + "/", GetCurrentDir().c_str());
}

TEST_F(FileBuiltins, SetCurrentDirLogsAndReportsFailure) {
  mkdir(folder.File("Media").c_str(), 0755);
  // "media" differs from the folder "Media" only in case and fails, leaving the current directory
  // as it was.
  EXPECT_EQ(0.0f, SetCurrentDir("media"));  // the name as given: another letter case fails
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  EXPECT_EQ(folder.work.path + "/", GetCurrentDir().c_str());
  EXPECT_EQ(1.0f, SetCurrentDir("Media"));
  EXPECT_EQ(0, RuntimeErrorCode());
  EXPECT_EQ(folder.work.path + "/Media/", GetCurrentDir().c_str());
  EXPECT_EQ(0.0f, SetCurrentDir("nowhere"));
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  WriteFileText(folder.File("Media/plain"), "x");
  // "plain" is a file inside Media, which is now current, so the log must say "not a folder"
  // rather than "no such folder".
  EXPECT_EQ(0.0f, SetCurrentDir("plain"));
  // A failure says which folder was looked for, where, and why.
  const std::string media = folder.work.path + "/Media";
  std::string log = ReadFileText(ErrorLogPath());
  EXPECT_NE(std::string::npos,
            log.find("set cdir to: media\ncan't set cdir to: media (no such folder in " +
                     folder.work.path + ")\nset cdir to: Media\nset cdir to: nowhere\n"
                     "can't set cdir to: nowhere (no such folder in " + media + ")\n"
                     "set cdir to: plain\ncan't set cdir to: plain (not a folder in " + media + ")\n"))
      << log;
}

TEST_F(FileBuiltins, FileAndFolderTests) {
  WriteFileText(folder.File("Data.bin"), "12345");
  mkdir(folder.File("dir").c_str(), 0755);
  // DoesFileExist matches the name in any case, and GetFileSize sets the error code only when it
  // fails.
  EXPECT_EQ(1.0f, DoesFileExist("data.BIN"));
  EXPECT_EQ(0.0f, DoesFileExist("nothing"));
  EXPECT_EQ(5.0f, GetFileSize("Data.bin"));
  EXPECT_EQ(0, RuntimeErrorCode());
  EXPECT_EQ(0.0f, GetFileSize("nothing"));
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  // A folder is no readable file: it does not exist as a file and has no size.
  EXPECT_EQ(0.0f, DoesFileExist("dir"));
  EXPECT_EQ(0.0f, GetFileSize("dir"));
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  EXPECT_EQ(1.0f, DoesDirectoryExist(RtString("dir")));
  EXPECT_EQ(0.0f, DoesDirectoryExist("Data.bin"));
  // MakeDirectory reports 0 for a folder that already exists.
  EXPECT_EQ(0.0f, MakeDirectory("dir"));  // exists already
  EXPECT_EQ(1.0f, MakeDirectory("new"));
  EXPECT_EQ(1.0f, DoesDirectoryExist("new"));
  // DeleteFileNamed returns 0 on success and -1 once the file is gone.
  EXPECT_EQ(0, DeleteFileNamed("Data.bin"));
  EXPECT_EQ(-1, DeleteFileNamed("Data.bin"));
}

TEST_F(FileBuiltins, CopyFileCopiesAndNeverCostsTheDestinationOnAMissingSource) {
  std::string content;
  // Multiplying by 7 walks through every byte value, zero included, so a text-only copy would
  // differ.
  for (int i = 0; i < 10000; i++) content += (char)(i * 7);
  WriteFileText(folder.File("src.bin"), content);
  CopyFile("src.bin", "dst.bin");
  EXPECT_EQ(0, RuntimeErrorCode());
  EXPECT_EQ(content, ReadFileText(folder.File("dst.bin")));
  WriteFileText(folder.File("empty"), "");
  CopyFile("empty", "dst2.bin");
  // An empty source still creates an empty destination.
  EXPECT_TRUE(FileExists(folder.File("dst2.bin")));
  EXPECT_EQ("", ReadFileText(folder.File("dst2.bin")));

  // A missing source or a folder as the source must leave the earlier dst.bin byte for byte
  // intact.
  CopyFile("missing", "dst.bin");
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  EXPECT_EQ(content, ReadFileText(folder.File("dst.bin")));
  ASSERT_EQ(0, mkdir(folder.File("a_folder").c_str(), 0755));
  CopyFile("a_folder", "dst.bin");  // a folder is no source
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  EXPECT_EQ(content, ReadFileText(folder.File("dst.bin")));
}

TEST_F(FileBuiltins, CopyFileOntoItselfKeepsTheFileWhateverTheLetterCase) {
  // Larger than any stdio buffer, so nothing of the source is read ahead.
  std::string precious(100000, 'p');
  WriteFileText(folder.File("save.dat"), precious);
  // The same file reached under three spellings must not be truncated before it is read.
  for (const char* destination : {"save.dat", "SAVE.DAT", "./Save.dat"}) {
    CopyFile("save.dat", destination);
    EXPECT_EQ(0, RuntimeErrorCode()) << destination;
    EXPECT_EQ(precious, ReadFileText(folder.File("save.dat"))) << destination;
  }
}

TEST_F(FileBuiltins, CopyFileFailingMidwayRemovesTheDestinationAndSetsError3) {
  WriteFileText(folder.File("src.bin"), std::string(20000, 'x'));
  ChildResult r = RunInChild([] {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child; the child exits with RuntimeErrorCode so the parent can check it.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {9000, 9000};  // writes past 9000 bytes fail
    setrlimit(RLIMIT_FSIZE, &limit);
    CopyFile("src.bin", "dst.bin");
    _exit(RuntimeErrorCode());
  });
  EXPECT_EQ(kErrNoSuchFile, r.status);
  EXPECT_FALSE(FileExists(folder.File("dst.bin")));
}

TEST_F(FileBuiltins, CallExecutablePassesThePathAsTheOnlyArgumentWithoutAShell) {
  // A name a shell would split and run twice; exec takes it as one path.
  std::string program = folder.File("run me;touch hacked");
  // The script writes its argument count and $0 next to itself; "0" shows no argument was added,
  // and the full name shows it was not split at the semicolon.
  WriteFileText(program, "#!/bin/sh\necho \"$# $0\" > \"$(dirname \"$0\")/ran.txt\"\n");
  chmod(program.c_str(), 0755);
  ChildResult r = RunInChild([&] { CallExecutable(program.c_str()); });
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("0 " + program + "\n", ReadFileText(folder.File("ran.txt")));
  EXPECT_FALSE(FileExists(folder.File("hacked")));

  // A program that cannot be run leaves the caller running, with status 0, and logs "failed to
  // call:".
  ChildResult missing = RunInChild([&] { CallExecutable("no/such/program"); });
  EXPECT_EQ(0, missing.status);
  EXPECT_NE(std::string::npos, ReadFileText(ErrorLogPath()).find("failed to call: no/such/program\n"));
}

}  // namespace
