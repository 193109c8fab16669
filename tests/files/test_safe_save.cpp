#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "builtins_fixture.h"
#include "files/config_store.h"
#include "files/line_table.h"
#include "files/safe_save.h"

namespace {

struct SafeSave : ::testing::Test {
  BuiltinsFolder folder;
};

TEST_F(SafeSave, ReplacesTheFileKeepingItsModeAndItsSpellingAndLeavesNoTemporaryFile) {
  WriteFileText(folder.File("Saved.TXT"), "old contents that are longer");
  chmod(folder.File("Saved.TXT").c_str(), 0640);
  ASSERT_EQ(1, ReplaceFileContents("saved.txt", "new", 3));
  EXPECT_EQ("new", ReadFileText(folder.File("Saved.TXT")));
  EXPECT_FALSE(FileExists(folder.File("saved.txt")));
  struct stat st;
  ASSERT_EQ(0, stat(folder.File("Saved.TXT").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  int entries = 0;
  DIR* dir = opendir(folder.work.path.c_str());
  while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
  closedir(dir);
  EXPECT_EQ(1, entries);  // no temporary file left behind
  ASSERT_EQ(1, ReplaceFileContents("fresh.txt", "", 0));
  EXPECT_TRUE(FileExists(folder.File("fresh.txt")));
}

// A folder the saving process may not write to: the old files stay whole and the
// console line is printed. A child running as root gives up root so the mode binds.
TEST_F(SafeSave, AFailedSaveLeavesTheOldFileWhole) {
  std::string ro = folder.File("ro");
  mkdir(ro.c_str(), 0755);
  WriteFileText(ro + "/keep.ini", "[k]\nv=old\n");
  WriteFileText(ro + "/keep.txt", "old line\n");
  chmod(ro.c_str(), 0555);
  chmod(folder.work.path.c_str(), 0755);
  ChildResult r = RunInChild([] {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    ConfigOpenFile("ro/keep.ini");
    ConfigSetValue("k", "v", "new");
    ConfigOpenFile("");
    LineTableSetLine("ro/keep.txt", 0u, "new line");
    GetLineTable().Open(nullptr);
    _exit(0);
  });
  chmod(ro.c_str(), 0755);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("[k]\nv=old\n", ReadFileText(ro + "/keep.ini"));
  EXPECT_EQ("old line\n", ReadFileText(ro + "/keep.txt"));
  EXPECT_NE(std::string::npos, r.out.find("can't write to file: ro/keep.ini\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("can't write to file: ro/keep.txt\n")) << r.out;
}

}  // namespace
