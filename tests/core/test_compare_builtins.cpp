/*
 * Tests the comparison and helper built-ins. It covers RtString compared with texts and with
 * numbers, case-insensitive wildcard matching checked against a recursive reference, signed
 * modulo, first character codes, box overlap, the current font number and the command-line copy.
 * It also covers the search for the first free file channel among the eight channels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/compare_builtins.h"
#include "core/current_font.h"
#include "core/error_state.h"
#include "core/project_settings.h"
#include "files/channel_queries.h"
#include "files/file_channels.h"
#include "files/file_stream.h"
#include "test_support.h"

// Texts compare byte by byte as unsigned values, and a proper prefix sorts first. CompareTexts
// answers exactly -1, 0 or 1, while only the sign of StringCompare is checked.
TEST(Compare, TextsByBytes) {
  RtString abc("abc"), abd("abd"), ab("ab");
  EXPECT_EQ(abc < abd, 1);
  EXPECT_EQ(ab < abc, 1);
  EXPECT_EQ(abc > ab, 1);
  EXPECT_EQ(abc == "abc", 1);
  EXPECT_EQ("abc" == abc, 1);
  EXPECT_EQ(abc != "abc", 0);
  EXPECT_EQ(abc <= abc, 1);
  EXPECT_EQ("abd" >= abc, 1);
  EXPECT_EQ(RtString("\xE9") > RtString("z"), 1);  // bytes compare unsigned
  EXPECT_EQ(CompareTexts("abc", "abd"), -1);
  EXPECT_EQ(CompareTexts("b", "a"), 1);
  EXPECT_EQ(CompareTexts("", ""), 0);
  EXPECT_LT(StringCompare(abc, "abd"), 0);
  EXPECT_EQ(StringCompare(abc, "abc"), 0);
}

// A text's value is its leading number: "12abc" reads as 12, and "abc" with no leading number
// reads as 0.
TEST(Compare, TextWithNumber) {
  RtString abc("abc"), twelve("12abc"), tenth("0.1"), half("0.5");
  EXPECT_EQ(abc == 0, 1);
  EXPECT_EQ(abc == 0.0f, 1);
  EXPECT_EQ(twelve == 12, 1);
  EXPECT_EQ(12 == twelve, 1);
  EXPECT_EQ(twelve > 11, 1);
  EXPECT_EQ(13 >= twelve, 1);
  EXPECT_EQ(twelve != 12, 0);
  // The text's value is a float: 0.1 equals the float 0.1, not the double.
  EXPECT_EQ(tenth == 0.1f, 1);
  EXPECT_EQ(tenth == 0.1, 0);
  EXPECT_EQ(tenth == (double)0.1f, 1);
  EXPECT_EQ(0.5 == half, 1);
  EXPECT_EQ(half < 0.6f, 1);
  EXPECT_EQ(0.4 <= half, 1);
  // Three-way: -1 when the number is greater than the text's value.
  EXPECT_EQ(CompareTextNumber(half, 1.0f), -1);
  EXPECT_EQ(CompareTextNumber(half, 0.0f), 1);
  EXPECT_EQ(CompareTextNumber(half, 0.5f), 0);
  EXPECT_EQ(CompareTextNumber(twelve, 12), 0);
  EXPECT_EQ(CompareTextNumber("7", 9), -1);
  EXPECT_EQ(CompareTextNumber("0.1", 0.1), 1);  // the text is .1f, above the double .1
  // A value past 32 bits saturates the same on every target.
  EXPECT_EQ(RtString("99999999999") == INT32_MAX, 1);
  EXPECT_EQ(RtString("-99999999999") == INT32_MIN, 1);
}

TEST(Wildcard, Matches) {
  struct { const char *pattern, *name; int match; } cases[] = {
      {"*.txt", "READ.TXT", 1}, {"a?c", "ABC", 1}, {"a?c", "a.c", 0}, {"abc*", "abc", 1},
      {"*.*", "noext", 1},      {"?x", ".x", 0},   {"", "", 1},       {"", "a", 0},
      {"*", "", 1},             {"*", "a.b.c", 1}, {"a*b*c", "aXbYbZc", 1}, {"a*b", "aXbYc", 0},
      {"*.txt", "a.txt.bak", 0}, {"**x", "yyx", 1}, {"data?.bin", "DATA7.BIN", 1}, {"abc", "ab", 0},
  };
  // The cases fix the rules: letters match without regard to case, and '?' matches any character
  // except '.'. The pattern "*.*" matches a name with no dot, and "*.txt" fails on "a.txt.bak"
  // because the whole name must match.
  for (auto& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The result takes the sign of the dividend: -7 mod 3 is -1 and 7 mod -3 is 1. A divisor of 0
// gives 0, and INT32_MIN mod -1 gives 0 as well.
TEST(SmallBuiltins, IntModAndFirstChar) {
  EXPECT_EQ(IntMod(-7, 3), -1);
  EXPECT_EQ(IntMod(7, -3), 1);
  EXPECT_EQ(IntMod(5, 0), 0);
  EXPECT_EQ(IntMod(5, -1), 0);
  EXPECT_EQ(IntMod(INT32_MIN, -1), 0);
  EXPECT_EQ(FirstCharCode(RtString("\xFFz")), 255);
  EXPECT_EQ(FirstCharCode(RtString()), 0);
}

// The arguments are x, y, width and height of each box. Boxes that only share an edge (x 0..9 and
// 10..14) do not overlap. The last case expects overlap even where x plus width passes INT32_MAX.
TEST(SmallBuiltins, BoxesOverlap) {
  struct { int b[8]; int overlap; } cases[] = {
      {{0, 0, 10, 10, 9, 9, 5, 5}, 1},     // touching corner cells
      {{0, 0, 10, 10, 10, 0, 5, 5}, 0},    // side by side
      {{5, 5, 0, 0, 5, 5, 1, 1}, 1},       // a zero size is the one cell
      {{5, 5, -3, -3, 3, 3, 1, 1}, 1},     // negative sizes span back: 3..5
      {{5, 5, -3, -3, 2, 2, 1, 1}, 0},
      {{0, 0, 2, 2, 0, 5, 2, 2}, 0},       // apart on y only
      {{INT32_MAX, 0, INT32_MAX, 1, INT32_MAX, 0, 1, 1}, 1},
  };
  for (auto& c : cases)
    EXPECT_EQ(BoxesOverlap(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5], c.b[6], c.b[7]), c.overlap);
}

TEST(SmallBuiltins, FontNumberAndCommandLine) {
  ClearRuntimeErrorState();
  SetCurrentFont(3);
  EXPECT_EQ(GetCurrentFont(), 3u);
  SetCurrentLine(0, 42);
  SetCurrentFont(32);  // error 7, nothing else changes, the program goes on
  EXPECT_EQ(RuntimeErrorCode(), kErrOutOfMemory);
  EXPECT_EQ(g_RtError.errorLine, 42);
  EXPECT_EQ(GetCurrentFont(), 3u);
  SetCurrentFont(0);
  ClearRuntimeErrorState();

  SetCommandLineText("\"/mnt/sd/game/zindo\" -x");
  RtString copy = CommandLineCopy();
  EXPECT_STREQ(copy.data, "\"/mnt/sd/game/zindo\" -x");
  EXPECT_NE(copy.data, GetCommandLineText().data);
  SetCommandLineText("");
}

// Plain recursive reference of the same rules.
static bool WildRef(const char* p, const char* n) {
  if (*p == '*') return WildRef(p + 1, n) || (*n && WildRef(p, n + 1));
  if (!*n) return !*p;
  if (!*p) return false;
  char a = (*p >= 'A' && *p <= 'Z') ? (char)(*p + 32) : *p, b = (*n >= 'A' && *n <= 'Z') ? (char)(*n + 32) : *n;
  if (*p == '?' ? *n == '.' : a != b) return false;
  return WildRef(p + 1, n + 1);
}

TEST(Wildcard, AgreesWithAPlainReference) {
  const char pat[] = "aA.*?b";
  const char nam[] = "aAb.";
  uint32_t seed = 12345;
  // A linear congruential step that keeps the upper 16 bits. The fixed seed makes every run draw
  // the same patterns.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 20000; round++) {
    char p[8], n[8];
    int pl = (int)(next() % 7), nl = (int)(next() % 7);
    for (int i = 0; i < pl; i++) p[i] = pat[next() % 6];
    for (int i = 0; i < nl; i++) n[i] = nam[next() % 4];
    p[pl] = n[nl] = 0;
    // "*.*" is skipped because MatchWildcard accepts any name for it, while the reference would
    // demand a dot.
    if (strcmp(p, "*.*") == 0) continue;
    ASSERT_EQ(MatchWildcard(p, n), WildRef(p, n) ? 1 : 0) << p << " / " << n;
  }
}

TEST(SmallBuiltins, FirstFreeChannel) {
  TempConsoleRoot root;
  TempDir dir;
  for (uint32_t c = 0; c < 8; c++) CloseFileChannel(c);
  EXPECT_EQ(FirstFreeChannel(), 0);
  ASSERT_EQ(ChannelOpen(0, RtString(dir.File("a.bin").c_str()), 0), 1);
  EXPECT_EQ(FirstFreeChannel(), 1);
  // A channel reading a memory block has no file handle and is still taken.
  static const uint8_t block[16] = {0};
  // A memory-backed stream with no file handle must still count as taken, so channel 2 is next.
  FileChannelStream(1)->mem = block;
  FileChannelStream(1)->size = sizeof block;
  EXPECT_EQ(FirstFreeChannel(), 2);
  for (uint32_t c = 2; c < 8; c++) ASSERT_EQ(ChannelOpen(c, RtString(dir.File("f" + std::to_string(c)).c_str()), 0), 1);
  EXPECT_EQ(FirstFreeChannel(), -1);
  CloseFileChannel(5);
  EXPECT_EQ(FirstFreeChannel(), 5);
  // All channels are closed and the error state cleared, so later tests start with no open
  // channels.
  for (uint32_t c = 0; c < 8; c++) CloseFileChannel(c);
  ClearRuntimeErrorState();
}
