#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "builtins_fixture.h"
#include "files/config_store.h"
#include "files/line_table.h"
#include "files/safe_save.h"

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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

// The temporary is private while it is written, whatever the target's mode and the
// umask; the target's mode (or a new file's, 0666 less the umask) comes with the rename.
TEST_F(SafeSave, TheTemporaryIsPrivateWhileWrittenAndTakesTheTargetsModeAtTheRename) {
  struct Case {
    mode_t umask;
    int targetMode;  // -1: no file yet
    mode_t after;
  } cases[] = {
      {022, 0600, 0600}, {022, -1, 0644}, {077, -1, 0600}, {002, 0664, 0664}, {077, 0755, 0755},
  };
  mode_t old = umask(022);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string name = "private" + std::to_string(n++) + ".txt";
    if (c.targetMode >= 0) {
      WriteFileText(folder.File(name), "old");
      chmod(folder.File(name).c_str(), (mode_t)c.targetMode);
    }
    umask(c.umask);
    SaveTemp temp;
    ASSERT_TRUE(SaveTempOpen(name.c_str(), &temp));
    ASSERT_TRUE(SaveTempWrite(&temp, "secret", 6));
    // What anyone looking into the folder finds meanwhile.
    std::vector<std::string> temporaries;
    const std::string prefix = SaveTempPrefix(name.c_str());
    DIR* dir = opendir(folder.work.path.c_str());
    while (dirent* e = readdir(dir))
      if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) temporaries.push_back(folder.File(e->d_name));
    closedir(dir);
    ASSERT_EQ(1u, temporaries.size());
    struct stat st;
    ASSERT_EQ(0, stat(temporaries[0].c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(6, st.st_size);
    ASSERT_TRUE(SaveTempCommit(&temp));
    ASSERT_EQ(0, stat(folder.File(name).c_str(), &st));
    EXPECT_EQ(c.after, st.st_mode & 07777);
    EXPECT_EQ("secret", ReadFileText(folder.File(name)));
  }
  umask(old);
  int entries = 0;
  DIR* dir = opendir(folder.work.path.c_str());
  while (dirent* e = readdir(dir)) entries += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
  closedir(dir);
  EXPECT_EQ(n, entries);  // the targets alone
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

// Two threads saving one configuration file at once: neither sweeps the other's
// temporary away as a stale one, every save succeeds and the file is always one of them.
TEST_F(SafeSave, TwoThreadsSavingOneConfigurationFileBothSucceed) {
  std::string texts[2];
  std::atomic<int> failures{0}, saves{0};
  auto saver = [&](int who) {
    ConfigDocument doc;
    doc.Load("shared.ini");
    ConfigSection section;
    section.name = who ? "second" : "first";
    for (int i = 0; i < 2000; i++) section.pairs.push_back({RtString(("key" + std::to_string(i)).c_str()), RtString("value of the saver")});
    doc.sections.push_back(std::move(section));
    texts[who] = doc.Text().c_str();
    for (int64_t end = NowMs() + 250; NowMs() < end;) {
      doc.changed = 1;
      if (doc.Save() != 1) failures++;
      saves++;
    }
    doc.changed = 0;
  };
  testing::internal::CaptureStdout();
  std::thread a(saver, 0), b(saver, 1);
  a.join();
  b.join();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, failures.load()) << "of " << saves.load() << " saves: " << out.substr(0, 200);
  std::string now = ReadFileText(folder.File("shared.ini"));
  EXPECT_TRUE(now == texts[0] || now == texts[1]);
  int entries = 0;
  DIR* dir = opendir(folder.work.path.c_str());
  while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.' || strncmp(e->d_name, ".ost-save-", 10) == 0;
  closedir(dir);
  EXPECT_EQ(1, entries);
}

// A temporary that someone holds locked is a live save and stays; an unlocked one of
// the same target is stale and goes.
TEST_F(SafeSave, OnlyUnlockedTemporariesAreSweptAway) {
  const std::string prefix = SaveTempPrefix("held.txt");
  const std::string live = folder.File(prefix + "Live01"), stale = folder.File(prefix + "Stal01");
  WriteFileText(live, "live");
  WriteFileText(stale, "stale");
  int fd = open(live.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  ASSERT_EQ(1, ReplaceFileContents("held.txt", "new", 3));
  EXPECT_TRUE(FileExists(live));
  EXPECT_FALSE(FileExists(stale));
  close(fd);
  ASSERT_EQ(1, ReplaceFileContents("held.txt", "newer", 5));
  EXPECT_FALSE(FileExists(live));
  EXPECT_EQ("newer", ReadFileText(folder.File("held.txt")));
}

}  // namespace
