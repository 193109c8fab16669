/*
 * Tests QueryPlatformValue, which answers a text key regardless of its case. The answers cover
 * fixed device values, build texts, the locale from LANG, local and UTC times, a device id kept in
 * a console file, battery levels from device files, and folders under HOME. TempConsoleRoot points
 * console paths into a temporary directory, and ConsolePath and EnsureConsoleFolder map and create
 * files there, so each test sees only the files it writes. ScopedEnv puts environment variables
 * back when its scope ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <sys/stat.h>

#include "core/platform_query.h"
#include "core/project_settings.h"
#include "platform/console.h"
#include "test_support.h"

namespace {
// The reply is converted to std::string so that failed comparisons print readable text.
std::string Query(const char* key) { return QueryPlatformValue(RtString(key)).c_str(); }

// Sets (or unsets, for null) an environment variable for one scope.
struct ScopedEnv {
  std::string name, old;
  bool had;
  // Records whether the variable was set and its old value, so the destructor can restore either
  // state.
  ScopedEnv(const char* n, const char* value) : name(n) {
    const char* o = getenv(n);
    had = o != nullptr;
    if (had) old = o;
    if (value) setenv(n, value, 1); else unsetenv(n);
  }
  ~ScopedEnv() {
    if (had) setenv(name.c_str(), old.c_str(), 1); else unsetenv(name.c_str());
  }
};

// Writes a console file below the temporary root.
void PutConsoleFile(const char* consolePath, const std::string& bytes) {
  std::string p(consolePath);
  // The parent folder, the part before the last slash, is created first.
  EnsureConsoleFolder(p.substr(0, p.rfind('/')).c_str());
  ASSERT_TRUE(WriteFileText(ConsolePath(consolePath), bytes));
}

// Gives a 16-bit value as two bytes with the low byte first, the layout the battery tests write.
std::string Word16(unsigned v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }
}  // namespace

TEST(PlatformQuery, FixedAnswersAndBuildTexts) {
  TempConsoleRoot root;
  struct Case {
    const char* key;
    std::string want;
  } cases[] = {
      {"", "GP2X"},
      {"device", "CAANOO"},
      {"DeViCe", "CAANOO"},
      {"GLEXT:x", "0"},
      {"glext:GL_OES_whatever", "0"},
      {"GLEXT", "NO_DATA"},
      {"TEMP", "/mnt/sd"},
      {"nonsense", "NO_DATA"},
      {"DEVICE ", "NO_DATA"},
      {"COMPILED", BuildDate().c_str()},
      {"version", ProjectVersion().c_str()},
      {"HOSTID", ProjectId().c_str()},
  };
  // Keys must match whole: the empty key has its own answer, a trailing space gives NO_DATA, and
  // both GLEXT: keys here answer "0" while a bare GLEXT has no data.
  for (const Case& c : cases) EXPECT_EQ(Query(c.key), c.want) << "key '" << c.key << "'";
  EXPECT_FALSE(Query("VERSION").empty());

  RtString out("old");
  // The two-argument form replaces the existing string's old text with the answer.
  QueryPlatformValue(out, RtString("device"));
  EXPECT_STREQ(out.c_str(), "CAANOO");
}

TEST(PlatformQuery, LocaleFromLang) {
  struct Case {
    const char* lang;  // null: unset
    const char* want;
  } cases[] = {
      {nullptr, "us"}, {"de_DE.UTF-8", "de"}, {"ja_JP", "jp"}, {"c", "us"},   {"C", "us"},
      {"en_GB", "us"}, {"ENG", "uk"},         {"english-uk", "uk"}, {"x", "us"}, {"", "us"},
      {"el_GR", "gr"}, {"du", "nl"},          {"po", "pl"},  {"fr_FR", "fr"}, {"am", "us"},
      // Whole values only: a code that merely contains "c" or "en" keeps its letters.
      {"cs_CZ", "cs"}, {"ca_ES", "ca"},       {"cy_GB", "cy"}, {"sc", "sc"},  {"pt_PT", "pt"},
  };
  // LANG is set and restored within each iteration so that cases don't leak into one another.
  // Unset, empty or one-letter values give "us", as do "C" and "am".
  for (const Case& c : cases) {
    ScopedEnv env("LANG", c.lang);
    EXPECT_EQ(Query("LOCALE"), c.want) << (c.lang ? c.lang : "(unset)");
  }
}

TEST(PlatformQuery, TimeTextsHaveTheirFormat) {
  std::regex form("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  EXPECT_TRUE(std::regex_match(Query("TIME"), form)) << Query("TIME");
  EXPECT_TRUE(std::regex_match(Query("utctime"), form)) << Query("UTCTIME");
  {
    ScopedEnv tz("TZ", "UTC0");
    tzset();
    // With TZ at UTC, the local time must equal, to the minute, a UTC reading taken just before or
    // just after it, which covers a minute boundary falling between the calls.
    std::string before = Query("UTCTIME"), local = Query("TIME"), after = Query("UTCTIME");
    EXPECT_TRUE(local.substr(0, 16) == before.substr(0, 16) ||
                local.substr(0, 16) == after.substr(0, 16))
        << local << " vs " << before;
  }
  // Reapplies the restored TZ so that later tests see the original zone.
  tzset();
}

TEST(PlatformQuery, DeviceIdIsCreatedBelowTheConsoleRootAndRepeats) {
  TempConsoleRoot root;
  std::string file = root.dir.File("etc/devid");
  EXPECT_FALSE(FileExists(file));
  // The first ID query creates the four-byte file, and later queries with any case of the key read
  // the same number back.
  std::string first = Query("ID");
  ASSERT_TRUE(FileExists(file));
  EXPECT_EQ(ReadFileText(file).size(), 4u);
  long id = strtol(first.c_str(), nullptr, 10);
  EXPECT_GE(id, 0);
  EXPECT_LE(id, 0xFFFF);
  EXPECT_EQ(Query("id"), first);
  EXPECT_EQ(Query("ID"), first);
}

TEST(PlatformQuery, DeviceIdFromAnExistingFile) {
  TempConsoleRoot root;
  PutConsoleFile("/etc/devid", std::string("\x39\x30\x00\x00", 4));
  // An existing four-byte file supplies the id directly.
  EXPECT_EQ(Query("ID"), "12345");
  PutConsoleFile("/etc/devid", "\xff\xff\xff\xff");
  EXPECT_EQ(Query("ID"), "-1");  // a signed 32-bit number
  // A short file answers a fresh number and is never overwritten.
  PutConsoleFile("/etc/devid", "ab");
  long id = strtol(Query("ID").c_str(), nullptr, 10);
  EXPECT_LE(id, 0xFFFF);
  EXPECT_EQ(ReadFileText(root.dir.File("etc/devid")), "ab");
}

TEST(PlatformQuery, BatteryDeviceLevels) {
  struct Case {
    unsigned raw;
    int32_t want;
  } cases[] = {{700, 32}, {679, 1}, {745, 100}, {746, 100}, {678, 0}, {0, 0}, {0xFFFF, 100}};
  // The cases fit (raw − 678) × 100 / 67, truncated and clamped to 0..100; for example, 700 gives
  // 2200 / 67 = 32.
  for (const Case& c : cases) {
    TempConsoleRoot root;
    PutConsoleFile("/dev/batt", Word16(c.raw));
    EXPECT_EQ(ReadBatteryLevel(), c.want) << c.raw;
  }
  TempConsoleRoot root;
  PutConsoleFile("/dev/batt", "");
  EXPECT_EQ(ReadBatteryLevel(), 0);  // failed read: raw value 0
}

TEST(PlatformQuery, BatteryFromTheAdcState) {
  struct Case {
    std::string bytes;
    int32_t want;
  } cases[] = {
      {Word16(0) + Word16(77), 100}, {Word16(1) + Word16(0), 67}, {Word16(2) + Word16(0), 33},
      {Word16(3) + Word16(0), 0},    {Word16(9), 0},              {Word16(1), 67},
      {"", 0},                       {"\x01", 0},
  };
  for (const Case& c : cases) {
    TempConsoleRoot root;
    // The first 16-bit word of the ADC file picks the level: 0 gives 100, 1 gives 67, 2 gives 33,
    // and 3 or 9 give 0. Any second word is ignored, and fewer than two bytes give 0.
    PutConsoleFile("/dev/mmsp2adc", c.bytes);
    EXPECT_EQ(ReadBatteryLevel(), c.want) << c.bytes.size() << " bytes";
  }
  TempConsoleRoot root;
  EXPECT_EQ(ReadBatteryLevel(), 0);  // neither device
}

TEST(PlatformQuery, BatteryPercentFromApm) {
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"1.16 1.2 0x03 0x01 0xff 0x80 57% -1 ?\n", "57"},
      {"1.16 1.2 0x03 0x01 0xff 0x80 -1% -1 ?\n", "-1"},
      {"1.16 1.2 0x03 0x01 0xff 0x80 88", "88"},
      {"1.16 1.2 0x03 0x01 0xff 0x80 99999999999999999999% 1 min", "2147483647"},
      {"1.16 1.2 0x03 zz 0xff 0x80 57% -1 ?", "100"},
      {"1.16 1.2 0x03 0x01 0xff", "100"},
      {"", "100"},
      {std::string(4000, 'x') + " 1 2 3 4 5 6", "100"},
  };
  // The seventh field of the line is the percentage, with or without '%', and it is clamped to the
  // int32 range. A non-hex fourth field, too few fields, an empty or very long line, or a missing
  // file give 100.
  for (const Case& c : cases) {
    TempConsoleRoot root;
    PutConsoleFile("/proc/apm", c.text);
    EXPECT_EQ(Query("BATTERY"), c.want) << c.text.substr(0, 60);
  }
  TempConsoleRoot root;
  EXPECT_EQ(Query("battery"), "100");  // no file
}

TEST(PlatformQuery, DocumentsAndAppDataFollowHome) {
  TempDir home;
  {
    // With HOME set, APPDATA is a hidden folder under it that the first query creates and later
    // queries answer the same way.
    ScopedEnv env("HOME", home.path.c_str());
    EXPECT_EQ(Query("DOCUMENTS"), home.path);
    EXPECT_EQ(Query("appdata"), home.path + "/.ostrane");
    struct stat st;
    ASSERT_EQ(stat((home.path + "/.ostrane").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(Query("APPDATA"), home.path + "/.ostrane");
  }
  // An unset or empty HOME answers "~".
  ScopedEnv unset("HOME", nullptr);
  EXPECT_EQ(Query("DOCUMENTS"), "~");
  ScopedEnv empty("HOME", "");
  EXPECT_EQ(Query("DOCUMENTS"), "~");
}
