// Files an attacker or a damaged card hands the loaders: special files, endless files,
// oversized files, and texts that a saved file could not give back the same.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "builtins_fixture.h"
#include "core/error_state.h"
#include "files/config_store.h"
#include "files/file_builtins.h"
#include "files/file_channels.h"
#include "files/file_resolver.h"
#include "files/file_stream.h"
#include "files/line_table.h"
#include "files/safe_save.h"

namespace {

struct HostileFiles : StoresTest {
  // A FIFO with no writer, a folder, a symlink loop and a link to an endless device.
  void MakeSpecialFiles() {
    ASSERT_EQ(0, mkfifo(folder.File("fifo").c_str(), 0644));
    ASSERT_EQ(0, mkdir(folder.File("folder").c_str(), 0755));
    ASSERT_EQ(0, symlink("loop_b", folder.File("loop_a").c_str()));
    ASSERT_EQ(0, symlink("loop_a", folder.File("loop_b").c_str()));
    ASSERT_EQ(0, symlink("/dev/zero", folder.File("zero").c_str()));
  }
};

// Each reader answers "no such file" at once; before, opening the FIFO waited for a
// writer forever and the endless device was read forever. The alarm turns a hang into
// a failure.
TEST_F(HostileFiles, SpecialFilesAreRefusedByEveryReaderWithoutBlocking) {
  MakeSpecialFiles();
  ChildResult r = RunInChild([] {
    alarm(20);
    int step = 10;
    for (const char* name : {"fifo", "folder", "loop_a", "zero"}) {
      FileStream s = {};
      if (s.OpenRead(name)) _exit(step);
      if (DoesFileExist(name) != 0.0f) _exit(step + 1);
      if (GetFileSize(name) != 0.0f || RuntimeErrorCode() != kErrNoSuchFile) _exit(step + 2);
      if (ChannelOpen(0, name, 1) != 0 || RuntimeErrorCode() != kErrNoSuchFile) _exit(step + 3);
      ConfigOpenFile(name);
      if (RuntimeErrorCode() != kErrNoSuchFile) _exit(step + 4);
      ConfigOpenFile("");
      RtString out;
      if (LineTableGetLine(name, 0u, out) != 3.0f || strcmp(out.c_str(), "NO_FILE") != 0) _exit(step + 5);
      step += 10;
    }
    // An archive path that is a FIFO: the member is simply not found.
    SetArchiveFiles("fifo", "fifo");
    char path[kResolvedPathSize];
    if (ResolveFilePath(g_DataResolver, "member.txt", path, 1)) _exit(60);
    _exit(0);
  });
  EXPECT_EQ(0, r.status) << "signal " << r.signal << "\n" << r.out;
}

TEST_F(HostileFiles, AFileReadOfZeroBytesAnswers0OnlyForFiles) {
  WriteFileText(folder.File("f.bin"), "abc");
  FileStream s = {};
  ASSERT_EQ(1, s.OpenRead("f.bin"));
  char buf[4];
  EXPECT_EQ(0, s.Read(buf, 0));
  s.Close();
  static const uint8_t block[3] = {1, 2, 3};
  s.mem = block;
  s.size = 3;
  EXPECT_EQ(1, s.Read(buf, 0));  // memory: a read at or before the end gives 1
}

TEST_F(HostileFiles, ConfigLoadFailuresSetError3AndNeverCostTheFile) {
  ConfigOpenFile("missing.ini");  // missing: error 3, and a later set creates the file
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  EXPECT_EQ(1, ConfigSetValue("s", "k", "v"));
  ConfigOpenFile("");
  EXPECT_EQ(0, RuntimeErrorCode());
  EXPECT_EQ("[s]\r\nk=v\r\n", ReadFileText(folder.File("missing.ini")));

  // Longer than a configuration file may be: not read, and not written over.
  std::string big = "[big]\r\n" + std::string(kConfigMaxBytes, 'x') + "=1\r\n";
  WriteFileText(folder.File("big.ini"), big);
  ConfigOpenFile("big.ini");
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  EXPECT_STREQ("d", ConfigGetValue("big", "x", "d").c_str());
  ConfigSetValue("s", "k", "v");
  ConfigOpenFile("");
  EXPECT_EQ(big, ReadFileText(folder.File("big.ini")));

  WriteFileText(folder.File("ok.ini"), "[a]\nb=c\n");
  ConfigOpenFile("ok.ini");
  EXPECT_EQ(0, RuntimeErrorCode());
  EXPECT_STREQ("c", ConfigGetValue("a", "b", "").c_str());
}

// What the text form cannot give back is refused and leaves the store as it was.
TEST_F(HostileFiles, ConfigValuesCannotAddLinesOrChangeOnTheWayBack) {
  ConfigOpenFile("game.ini");
  const std::string tooLong(1021, 'v');
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  };
  const Case refused[] = {
      {"s", "k", "x\r\n[evil]\r\ninjected=1"},
      {"s", "k", "x\ny"},
      {"s", "[k", "1"},
      {"s", ";k", "1"},
      {"s", "a=b", "1"},
      {"s", "a b", "1"},
      {"s", "k\r", "1"},
      {"a b", "k", "1"},
      {"a=b", "k", "1"},
      {"a\nb", "k", "1"},
      {"s", "k", " leading blank"},
      {"s", "k", "\tleading tab"},
      {"s", "k", "trailing tab\t"},
      {"s", "k", "trailing CR\r"},
      {"s", "k", std::string("nul\0inside", 10)},
      {"s", "k", tooLong},
  };
  for (const Case& c : refused) {
    RtString value;
    value.AppendBytes(c.value.data(), (uint32_t)c.value.size());
    EXPECT_EQ(0, ConfigSetValue(c.section, c.key, value)) << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(0, GetConfigStore().changed);
    EXPECT_TRUE(GetConfigStore().sections.empty());
  }
  const Case kept[] = {
      {"plain", "k", "v"},
      {"plain", "spaces", "inner  and trailing  "},
      {"plain", "eq", "a=b=c"},
      {"plain", "cr", "a\rb"},
      {"a]", "k", "closing bracket in the name"},
      {"[b", "k", "opening bracket in the name"},
      {"plain", "k[", "bracket later in the key"},
      {"plain", "long", std::string(1017, 'z')},
      {"", "nameless", "the section without a name, set last"},
  };
  for (const Case& c : kept) EXPECT_EQ(1, ConfigSetValue(c.section, c.key, c.value.c_str())) << c.key;
  ConfigOpenFile("");
  std::string text = ReadFileText(folder.File("game.ini"));
  EXPECT_EQ(std::string::npos, text.find("[evil]"));
  ConfigOpenFile("game.ini");
  EXPECT_EQ(0, RuntimeErrorCode());
  for (const Case& c : kept)
    EXPECT_EQ(c.value, ConfigGetValue(c.section, c.key, "missing").c_str()) << c.key << "\n" << text;
  EXPECT_EQ(4u, GetConfigStore().sections.size());
}

TEST_F(HostileFiles, LineTableLinesComeBackUnshiftedAfterAWriteBack) {
  const std::string full(1023, 'x');
  const char* texts[] = {"first", full.c_str(), "a\r\nb", "c\nd", "e\rf", "last"};
  for (uint32_t i = 0; i < 6; i++) LineTableSetLine("t.txt", i, texts[i]);
  RtString before[6];
  for (uint32_t i = 0; i < 6; i++) LineTableGetLine("t.txt", i, before[i]);
  EXPECT_EQ(1023u, before[1].length);
  EXPECT_STREQ("a", before[2].c_str());  // a line ends at its first line break
  EXPECT_STREQ("c", before[3].c_str());
  EXPECT_STREQ("e", before[4].c_str());
  GetLineTable().Open(nullptr);  // written back and emptied
  for (uint32_t i = 0; i < 6; i++) {
    RtString after;
    EXPECT_EQ(0.0f, LineTableGetLine("t.txt", i, after));
    EXPECT_STREQ(before[i].c_str(), after.c_str()) << i;
  }
  RtString after;
  LineTableGetLine("t.txt", 6u, after);
  EXPECT_STREQ("NO_DATA", after.c_str());
}

// A set line and a write-back lose nothing of the file: lines after line 255 are
// written back as they were, and lines longer than a slot keep every byte.
TEST_F(HostileFiles, ALineTableWriteBackKeepsEveryByteOfTheFile) {
  std::string original, rest;
  for (int i = 0; i < 300; i++) (i < 256 ? original : rest) += "line " + std::to_string(i) + "\n";
  original += rest;
  WriteFileText(folder.File("long.txt"), original);
  LineTableSetLine("long.txt", 1u, "changed");
  GetLineTable().Open(nullptr);
  std::string text = ReadFileText(folder.File("long.txt"));
  EXPECT_EQ(0u, text.find("line 0\r\nchanged\r\nline 2\r\n"));
  ASSERT_GE(text.size(), rest.size());
  EXPECT_EQ(rest, text.substr(text.size() - rest.size()));

  std::string wide;
  for (int i = 0; i < 3000; i++) wide += (char)('a' + i % 26);
  wide[1022] = '\r';  // a CR where a slot would end
  WriteFileText(folder.File("wide.txt"), "top\n" + wide + "\nend\n");
  LineTableSetLine("wide.txt", 0u, "TOP");
  GetLineTable().Open(nullptr);
  EXPECT_EQ(0u, ReadFileText(folder.File("wide.txt")).find("TOP\r\n"));
  // Loaded again, the pieces of the long line join up to the whole line.
  LineTable& table = GetLineTable();
  ASSERT_EQ(0.0f, table.Open("wide.txt"));
  std::string joined;
  int32_t i = 1;
  for (; i <= table.lastLine && strcmp(table.lines[i], "end") != 0; i++) joined += table.lines[i];
  EXPECT_EQ(wide, joined);
  EXPECT_STREQ("end", table.lines[i]);
}

TEST_F(HostileFiles, ALineTableWithAnEmptyNameHoldsNoDataWithoutAnError) {
  RtString out;
  EXPECT_EQ(0.0f, LineTableGetLine("", 0u, out));
  EXPECT_STREQ("NO_DATA", out.c_str());
  EXPECT_EQ(0, RuntimeErrorCode());
}

// A save killed midway leaves its temporary file; the next save of that file removes
// the temporaries of its own name and leaves everything else alone.
TEST_F(HostileFiles, ASaveRemovesItsOwnStaleTemporaries) {
  WriteFileText(folder.File("save.ini"), "old");
  const std::string mine = SaveTempPrefix("save.ini"), other = SaveTempPrefix("other.ini");
  ASSERT_NE(mine, other);
  const std::string stale[] = {mine + "Ab12Cd", mine + "zzzzzz", ".ost-save-QwErTy"};
  const std::string keep[] = {other + "Zz99Yy", ".ost-save-notours.txt", mine + "toolong1", "save.ini.bak"};
  for (const std::string& n : stale) WriteFileText(folder.File(n), "stale");
  for (const std::string& n : keep) WriteFileText(folder.File(n), "keep");
  ASSERT_EQ(1, ReplaceFileContents("save.ini", "new", 3));
  EXPECT_EQ("new", ReadFileText(folder.File("save.ini")));
  for (const std::string& n : stale) EXPECT_FALSE(FileExists(folder.File(n))) << n;
  for (const std::string& n : keep) EXPECT_TRUE(FileExists(folder.File(n))) << n;
}

// A save killed at any point leaves the old or the new file whole, and at most the
// temporaries that the next save removes.
TEST_F(HostileFiles, SavesKilledMidwayLeaveTheFileWholeAndTheirLitterIsCleared) {
  const std::string big(200000, 'n');
  WriteFileText(folder.File("table.txt"), "old");
  for (int round = 0; round < 20; round++) {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) ReplaceFileContents("table.txt", big.data(), (uint32_t)big.size());
    }
    usleep(2000 + 500 * round);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    std::string now = ReadFileText(folder.File("table.txt"));
    EXPECT_TRUE(now == "old" || now == big) << round;
  }
  ASSERT_EQ(1, ReplaceFileContents("table.txt", "final", 5));
  int temporaries = 0;
  DIR* dir = opendir(folder.work.path.c_str());
  while (dirent* e = readdir(dir)) temporaries += strncmp(e->d_name, ".ost-save-", 10) == 0;
  closedir(dir);
  EXPECT_EQ(0, temporaries);
}

}  // namespace
