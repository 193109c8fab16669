/*
 * Tests how the executable's path is found. FindExecutablePathFrom tries the link path first, then
 * a second path resolved through realpath, and falls back to "./" when neither gives a result.
 * DirectoryOfPath cuts the text at its last slash or backslash.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/exe_path.h"
#include "test_support.h"

TEST(ExePath, ProcLinkWins) {
  TempDir dir;
  std::string link = dir.File("exe");
  ASSERT_EQ(symlink("/mnt/sd/game/zindo", link.c_str()), 0);
  // The link's target text is returned as is, even though nothing exists at that path.
  RtString path = FindExecutablePathFrom(link.c_str(), "/bin/sh");
  EXPECT_STREQ(path.data, "/mnt/sd/game/zindo");
  EXPECT_STREQ(DirectoryOfPath(path).data, "/mnt/sd/game");
}

TEST(ExePath, FallsBackToUnderscoreThenDotSlash) {
  TempDir dir;
  std::string target = dir.File("zindo");
  ASSERT_TRUE(WriteFileText(target, "x"));
  RtString viaEnv = FindExecutablePathFrom(dir.File("missing-link").c_str(), target.c_str());
  char* real = realpath(target.c_str(), nullptr);
  EXPECT_STREQ(viaEnv.data, real);
  free(real);

  // Null or missing inputs give "./", whose directory is ".".
  RtString none = FindExecutablePathFrom(nullptr, nullptr);
  EXPECT_STREQ(none.data, "./");
  EXPECT_STREQ(DirectoryOfPath(none).data, ".");
  EXPECT_STREQ(FindExecutablePathFrom(nullptr, dir.File("nope").c_str()).data, "./");
}

TEST(ExePath, DirectoryCut) {
  // A path with no separator comes back whole, a trailing slash is the one cut, and a single
  // leading slash leaves empty text.
  struct { const char* path; const char* dir; } cases[] = {
      {"zindo", "zindo"}, {"a\\b\\c.exe", "a\\b"}, {"/x/y/", "/x/y"}, {"/zindo", ""}};
  for (auto& c : cases) EXPECT_STREQ(DirectoryOfPath(RtString(c.path)).data, c.dir) << c.path;
}

TEST(ExePath, OwnExecutableIsFound) {
  RtString path = FindExecutablePath();
  // The default probe is compared with the kernel's own link resolved through realpath.
  char* real = realpath("/proc/self/exe", nullptr);
  EXPECT_STREQ(path.data, real);
  free(real);
}
