/*
 * Tests the configuration store. It loads an INI file into sections of key and value pairs, and
 * lookups ignore case. Changes are written back with CR LF line ends when another file is opened.
 * An empty value deletes a key and an empty key deletes a section. Archive members load but are
 * never saved. Each test starts and ends with ConfigOpenFile(""), so no state carries over between
 * tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins_fixture.h"
#include "files/config_store.h"

namespace {

struct ConfigStore : ::testing::Test {
  BuiltinsFolder folder;
  void SetUp() override { ConfigOpenFile(""); }
  void TearDown() override { ConfigOpenFile(""); }
  std::string Get(const char* section, const char* key) {
    return ConfigGetValue(section, key, "<none>").c_str();
  }
};

TEST_F(ConfigStore, LoadsSectionsPairsAndTheLineRules) {
  WriteFileText(folder.File("game.ini"),
                "[A]\nx=1\n[B]\n[a]\ny=2\n"
                "  ; a comment line\n"
                "[My Section]\n"
                "key = value \r\n"
                "empty=\n"
                "\tspaced   =   far\r\n"
                "no equals here\n"
                "[]\n"
                "after=empty name\n");
  ConfigOpenFile("GAME.INI");
  ConfigDocument& doc = GetConfigStore();
  ASSERT_EQ(3u, doc.sections.size());  // B has no pairs and is dropped
  EXPECT_STREQ("A", doc.sections[0].name.c_str());
  EXPECT_STREQ("a", doc.sections[1].name.c_str());
  // A section name ends at its first space, so "[My Section]" is stored as "My".
  EXPECT_STREQ("My", doc.sections[2].name.c_str());
  // Sections compare ignoring case and only the first match is ever found, so the
  // second section "a" is shadowed by "A".
  EXPECT_EQ("1", Get("a", "X"));
  EXPECT_EQ("<none>", Get("a", "y"));
  EXPECT_STREQ("y", doc.sections[1].pairs[0].key.c_str());
  EXPECT_STREQ("2", doc.sections[1].pairs[0].value.c_str());
  // The value keeps its trailing space but loses the CR. Spaces around the key and after "=" are
  // trimmed, which turns "spaced   =   far" into "far".
  EXPECT_EQ("value ", Get("my", "key"));
  // "empty=" stores no pair; the section's three pairs are key, spaced and after.
  EXPECT_EQ("<none>", Get("My", "empty"));
  EXPECT_EQ("far", Get("My", "spaced"));
  EXPECT_EQ("empty name", Get("My", "after"));  // "[]" is ignored, the section goes on
  EXPECT_EQ(3u, doc.sections[2].pairs.size());
}

TEST_F(ConfigStore, ChangesAreWrittenWithCrLfWhenAnotherFileIsOpened) {
  WriteFileText(folder.File("first.ini"), "; from another tool\n[video]\nmode=1\nscale=2\n");
  ConfigOpenFile("first.ini");
  ConfigSetValue("video", "MODE", "3");
  ConfigSetValue("sound", "volume", "0.5");
  ConfigSetValue("video", "scale", "");  // deletes the key
  ConfigSetValue("sound", "unset", "");  // nothing to delete, nothing added
  EXPECT_EQ("3", Get("video", "mode"));
  ConfigOpenFile("second.ini");
  // The comment line is dropped. Keys keep the case they were first stored with ("mode", not
  // "MODE"), and sections are written in stored order.
  EXPECT_EQ("[video]\r\nmode=3\r\n[sound]\r\nvolume=0.5\r\n", ReadFileText(folder.File("first.ini")));
  EXPECT_FALSE(FileExists(folder.File("second.ini")));  // nothing changed: nothing written

  // second.ini opened empty. This change is saved when the empty name is opened next.
  ConfigSetValue("s", "k", "v");
  ConfigOpenFile("");
  EXPECT_EQ("[s]\r\nk=v\r\n", ReadFileText(folder.File("second.ini")));
}

TEST_F(ConfigStore, AnEmptyKeyDeletesTheSectionAndTheLastTakesItsPlace) {
  ConfigOpenFile("sections.ini");
  ConfigSetValue("one", "k", "1");
  ConfigSetValue("two", "k", "2");
  ConfigSetValue("three", "k", "3");
  // Deleting "one" moves the last section, "three", into its slot, so the order becomes three,
  // two.
  ConfigSetValue("ONE", "", "");
  ConfigDocument& doc = GetConfigStore();
  ASSERT_EQ(2u, doc.sections.size());
  EXPECT_STREQ("three", doc.sections[0].name.c_str());
  EXPECT_STREQ("two", doc.sections[1].name.c_str());
  EXPECT_EQ("<none>", Get("one", "k"));
}

TEST_F(ConfigStore, ArchiveMembersLoadAndAreNeverWrittenBack) {
  UseTestArchive(folder, {{"packed.ini", "[p]\nq=r\n"}});
  ConfigOpenFile("packed.ini");
  EXPECT_EQ("r", Get("p", "q"));
  EXPECT_EQ(0, strncmp(GetConfigStore().fileName.c_str(), "mem://", 6));
  ConfigSetValue("p", "q", "changed");
  ConfigOpenFile("");
  EXPECT_FALSE(FileExists(folder.File("packed.ini")));
}

}  // namespace
