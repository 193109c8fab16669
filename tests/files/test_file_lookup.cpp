/*
 * Covers case-insensitive lookup of paths and the fopen_case wrapper built on it. Only the last
 * path component is matched ignoring case; folder parts must match exactly. Write and append modes
 * create a file under the given spelling or reuse one that exists. Failures print request lines
 * that name the call and its mode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "archive_fixture.h"
#include "files/file_lookup.h"

TEST(FileLookup, FoldsOnlyTheLastComponent) {
  ArchiveFolder f;
  mkdir(f.work.File("Data").c_str(), 0755);
  WriteFileText(f.work.File("Data/Map.TXT"), "map");
  char out[kLookupPathSize];
  struct Case {
    const char* name;
    const char* found;  // null: not found
  } cases[] = {
      {"Data/Map.TXT", "Data/Map.TXT"},
      {"Data/map.txt", "Data/Map.TXT"},  // directory as given, entry's own spelling
      {"data/map.txt", nullptr},         // the directory part is not folded
      {"DATA/Map.TXT", nullptr},
      {"Data/map.tx", nullptr},
      {"DaTa", "Data"},                  // no '/': the entry's spelling, no "./" in front
  };
  for (const auto& c : cases) {
    // The result is 1 with the entry's own spelling in out, or 0 when nothing is found.
    int found = FindFileCaseInsensitive(c.name, out);
    EXPECT_EQ(found, c.found ? 1 : 0) << c.name;
    if (c.found && found) {
      EXPECT_STREQ(out, c.found) << c.name;
    }
  }
  std::string abs = f.work.File("data/MAP.txt");
  // Absolute paths follow the same rule: "data" is a folder part, so it is not folded.
  EXPECT_EQ(FindFileCaseInsensitive(abs.c_str(), out), 0);
  abs = f.work.File("Data/MAP.txt");
  ASSERT_EQ(FindFileCaseInsensitive(abs.c_str(), out), 1);
  EXPECT_EQ(std::string(out), f.work.File("Data/Map.TXT"));
  // A found path that does not fit the buffer is not found.
  EXPECT_EQ(FindFileCaseInsensitive("Data/map.txt", out, 5), 0);

  // ".." in the folder part is passed on as given, and only MAP.txt at the end is folded.
  FILE* fp = fopen_case("Data/../Data/MAP.txt", "rb");
  ASSERT_NE(fp, nullptr);
  char text[4] = {};
  EXPECT_EQ(fread(text, 1, 3, fp), 3u);
  EXPECT_STREQ(text, "map");
  fclose(fp);
}

TEST(FileLookup, WriteModesCreateTheSpellingGivenAndReuseAnExistingOne) {
  ArchiveFolder f;
  FILE* fp = fopen_case("NewFile.Dat", "wb");
  ASSERT_NE(fp, nullptr);
  fputs("one", fp);
  fclose(fp);
  EXPECT_TRUE(FileExists(f.work.File("NewFile.Dat")));
  // Appending under another spelling reaches the same file.
  fp = fopen_case("newfile.dat", "ab");
  ASSERT_NE(fp, nullptr);
  fputs("two", fp);
  fclose(fp);
  EXPECT_EQ(ReadFileText(f.work.File("NewFile.Dat")), "onetwo");
  EXPECT_FALSE(FileExists(f.work.File("newfile.dat")));
}

TEST(FileLookup, FailuresPrintTheirRequestLines) {
  ArchiveFolder f;
  mkdir(f.work.File("Dir").c_str(), 0755);
  ChildResult c = RunInChild([] {
    // Each exit code names the call that opened something it should not have.
    if (fopen_case("missing.bin", "rb")) _exit(2);
    if (fopen_case("no/such/dir/new.bin", "wb")) _exit(3);
    if (fopen_case("dir", "wb")) _exit(4);  // found as "Dir", a folder: cannot be written
    if (fopen_case(std::string(3000, 'x').c_str(), "rb")) _exit(5);
    _exit(0);
  });
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.out.find("request: fopen(\"missing.bin\", \"rb\") failed\n"), std::string::npos);
  // Write failures start with "wrt-request" and end with an extra blank line.
  EXPECT_NE(c.out.find("wrt-request: fopen(\"no/such/dir/new.bin\", \"wb\") failed\n\n"),
            std::string::npos);
  // When the folded name differs, the message shows both the name asked for and the entry it
  // opened.
  EXPECT_NE(c.out.find("request: fopen_case(\"dir\", \"wb\") opens \"Dir\": failed\n"),
            std::string::npos)
      << c.out;
}
