/*
 * Answers text queries about the device and its environment, and reads the battery level.
 * QueryPlatformValue upper-cases a copy of the key, matches it exactly against a fixed list and
 * hands each match to one helper. The helpers read console device files, the clock and environment
 * variables, and one of them creates a folder. Nothing is cached, so every query reads its source
 * again. The "BATTERY" key goes through the APM table, while ReadBatteryLevel reads the battery
 * devices instead.
 */
#include "core/platform_query.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "core/clocks.h"
#include "core/little_endian.h"
#include "core/project_settings.h"
#include "core/string_builtins.h"
#include "core/system_builtins.h"
#include "platform/device_files.h"

static RtString TimeText(bool universal) {
  time_t now = time(nullptr);
  struct tm t;
  // When the conversion fails the fields are zeroed, so the text reads "1900-01-00 00:00:00".
  if (!(universal ? gmtime_r(&now, &t) : localtime_r(&now, &t))) memset(&t, 0, sizeof t);
  char buf[64];
  snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return RtString(buf);
}

// The persistent device id: "/etc/devid" holds it as a little-endian word; a console
// without one gets a fresh number, stored when the file can be made.
static int32_t DeviceId() {
  float sum = MillisecondsSinceInit() + 424334080.0f;
  uint32_t candidate = (uint32_t)sum & 0xFFFFu;
  uint8_t word[4];
  int32_t n = ReadConsoleFile("/etc/devid", word, 4);
  // A readable file of four bytes or more gives the stored id, and a shorter one gives the fresh
  // number without being rewritten; only a file that cannot be read is created.
  if (n >= 0) {
    if (n < 4) return (int32_t)candidate;
    return (int32_t)LoadLe32(word);
  }
  // The stored word has zero upper bytes, so a later read gives the same value below 65536.
  const uint8_t stored[4] = {(uint8_t)candidate, (uint8_t)(candidate >> 8), 0, 0};
  CreateConsoleFile("/etc/devid", stored, 4);
  return (int32_t)candidate;
}

// The next blank-separated field of text, or false at the end.
static bool NextField(const char*& p, const char*& start, const char*& end) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') p++;
  if (!*p) return false;
  // start and end bound the field without terminating it; the number parsers stop at the following
  // blank by themselves.
  start = p;
  while (*p && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) p++;
  end = p;
  return true;
}

// "/proc/apm": driver version, BIOS version, flags, AC status (hex), battery status,
// battery flag (hex), percentage with '%', remaining time, unit. 100 unless the
// percentage field is reached.
static int32_t ApmBatteryPercent() {
  char text[512];
  // One byte is kept free for the terminator the parsers need.
  int32_t n = ReadConsoleFile("/proc/apm", text, (int32_t)sizeof text - 1);
  if (n < 0) return 100;
  text[n] = 0;
  const char* p = text;
  const char *start, *end;
  // Fields 3 and 5 must read as hexadecimal and field 6 is the percentage: "1.16 1.2 0x03 0x01
  // 0x00 0x01 85% -1 ?" answers 85, since strtoll stops at the '%'. A missing or unparsable field
  // answers 100.
  for (int field = 0; field < 7; field++) {
    if (!NextField(p, start, end)) return 100;
    if (field == 3 || field == 5 || field == 6) {
      char* stop;
      errno = 0;
      if (field == 6) {
        long long v = strtoll(start, &stop, 10);
        if (stop == start) return 100;
        if (v > INT32_MAX) v = INT32_MAX;
        if (v < INT32_MIN) v = INT32_MIN;
        return (int32_t)v;
      }
      strtoull(start, &stop, 16);
      if (stop == start) return 100;
    }
  }
  return 100;
}

int32_t ReadBatteryLevel() {
  uint8_t raw[4] = {0, 0, 0, 0};
  int32_t n = ReadConsoleFile("/dev/batt", raw, 2);
  if (n >= 0) {
    // A short read counts as 0 and so answers 0. Readings 679 to 745 map linearly: 712 gives (712
    // - 678) * 100 / 67 = 50.7, truncated to 50.
    uint32_t v = n == 2 ? LoadLe16(raw) : 0;
    if (v > 745) return 100;
    if (v <= 678) return 0;
    return (int32_t)((float)(v - 678) * 100.0f / 67.0f);
  }
  // The ADC device answers a state word and a word after it.
  uint32_t state = 3;
  // An unreadable or short ADC read keeps state 3, which answers 0.
  if (ReadConsoleFile("/dev/mmsp2adc", raw, 4) >= 2) state = LoadLe16(raw);
  switch (state) {
    case 0: return 100;
    case 1: return 67;
    case 2: return 33;
    default: return 0;
  }
}

// Compares exact length and bytes, case-sensitively, so callers change the case of the key first.
static bool TextIs(const RtString& key, const char* name) {
  size_t n = strlen(name);
  return key.length == n && memcmp(key.data, name, n) == 0;
}

static RtString LocaleCode() {
  RtString code = GetEnvironment(RtString("LANG"));  // unset or empty ends as "us"
  code.MakeLower();
  // These two are mapped before the cut to two letters, which would otherwise turn them into "en"
  // and then "us".
  if (TextIs(code, "eng") || TextIs(code, "english-uk")) code = "uk";
  code.Truncate(2);
  static const char* const kReplacements[][2] = {{"c", "us"},  {"el", "gr"}, {"du", "nl"},
                                                 {"am", "us"}, {"en", "us"}, {"ja", "jp"},
                                                 {"po", "pl"}};
  // Each entry maps a whole value: "cs" stays Czech, only "c" alone becomes "us".
  for (const auto& r : kReplacements)
    if (TextIs(code, r[0])) code = r[1];
  // A one-letter code other than "c", or an empty one, falls back to "us".
  return code.length == 2 ? code : RtString("us");
}

static RtString DocumentsFolder() {
  RtString home = GetEnvironment(RtString("HOME"));
  // An unset or empty HOME gives the literal "~", which is not expanded.
  return home.length ? home : RtString("~");
}

static RtString AppDataFolder() {
  RtString path = DocumentsFolder();
  path += "/.ostrane";
  struct stat st;
  // The folder is created only when it is missing or not a directory, and the path is returned
  // whether or not mkdir succeeds.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) mkdir(path.c_str(), 0755);
  return path;
}

void QueryPlatformValue(RtString& result, const RtString& key) {
  RtString k(key);
  k.MakeUpper();
  // An empty key answers the platform name.
  if (k.length == 0) result = "GP2X";
  else if (TextIs(k, "DEVICE")) result = "CAANOO";
  else if (k.length >= 6 && memcmp(k.data, "GLEXT:", 6) == 0) result = "0";
  else if (TextIs(k, "ID")) result = RtString(DeviceId());
  else if (TextIs(k, "TIME")) result = TimeText(false);
  else if (TextIs(k, "UTCTIME")) result = TimeText(true);
  else if (TextIs(k, "BATTERY")) result = RtString(ApmBatteryPercent());
  else if (TextIs(k, "COMPILED")) result = BuildDate();
  else if (TextIs(k, "HOSTID")) result = ProjectId();
  else if (TextIs(k, "VERSION")) result = ProjectVersion();
  else if (TextIs(k, "LOCALE")) result = LocaleCode();
  else if (TextIs(k, "DOCUMENTS")) result = DocumentsFolder();
  else if (TextIs(k, "APPDATA")) result = AppDataFolder();
  else if (TextIs(k, "TEMP")) result = "/mnt/sd";
  else result = "NO_DATA";
}

RtString QueryPlatformValue(const RtString& key) {
  RtString result;
  QueryPlatformValue(result, key);
  return result;
}
