/*
 * Tests RtString, a string with a length and a capacity whose empty state points at the shared
 * EmptyStringLiteral with capacity 0 and no block. Appends, assigns and searches must work even
 * when their source text lies inside the string's own block, which may move during the call. The
 * file also checks the free helpers for substrings, byte search, URL decoding and character sets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "core/rt_string.h"

TEST(RtString, ReserveGrowsJustPastTheRequest) {
  // Capacity is the request plus two, rounded up to a multiple of four: 3 gives 8, 7 gives 12 and
  // 63 gives 68.
  struct { uint32_t n, cap; } cases[] = {{1, 4}, {2, 4}, {3, 8}, {6, 8}, {7, 12}, {63, 68}};
  for (auto& c : cases) {
    RtString s;
    s.Reserve(c.n, 0);
    EXPECT_EQ(s.capacity, c.cap) << c.n;
  }
  RtString e;
  // Reserving nothing leaves the shared literal in place.
  e.Reserve(0, 1);
  EXPECT_EQ(e.data, EmptyStringLiteral);
  EXPECT_EQ(e.capacity, 0u);
}

TEST(RtString, EmptyStringsShareTheLiteral) {
  // Building from "", copying an empty string and appending empty text all keep the shared literal
  // rather than allocating.
  RtString a(""), b(a), c;
  c.Append("");
  c.Append(a);
  for (RtString* s : {&a, &b, &c}) {
    EXPECT_EQ(s->data, EmptyStringLiteral);
    EXPECT_EQ(s->capacity, 0u);
  }
  c.Clear();  // clearing an empty string frees nothing
  EXPECT_EQ(c.data, EmptyStringLiteral);
  EXPECT_EQ(EmptyStringLiteral[0], 0);
}

TEST(RtString, AppendCharTakesABlockEveryFourthByte) {
  RtString s;
  const char* last = s.data;
  int grows = 0;
  for (int i = 1; i <= 12; i++) {
    // Under the capacity rule a 4-byte block holds three characters and the terminator, so growth
    // comes at the first character and whenever the length reaches a multiple of four.
    s.AppendChar('a');
    if (s.data != last) {
      EXPECT_TRUE(i == 1 || i % 4 == 0) << i;
      grows++;
      last = s.data;
    }
  }
  EXPECT_EQ(grows, 4);
}

TEST(RtString, SelfAppendAndAssign) {
  RtString ab("ab");
  // Self-append doubles the text and keeps a terminator after it, and self-assign leaves it
  // unchanged.
  ab.Append(ab);
  EXPECT_STREQ(ab.data, "abab");
  EXPECT_EQ(ab.length, 4u);
  EXPECT_EQ(ab.data[4], 0);
  ab.Assign(ab);
  EXPECT_STREQ(ab.data, "abab");

  RtString three("abc"), empty;
  // Assigning empty text empties the string in place rather than switching to the shared literal;
  // "abc" had reserved 8 bytes.
  three.Assign(empty);
  EXPECT_EQ(three.length, 0u);
  EXPECT_EQ(three.data[0], 0);
  EXPECT_EQ(three.capacity, 8u);  // the block stays
}

TEST(RtString, AssignFromOwnTextAndExact) {
  RtString s("hello world");
  // The source points into the string's own block, and the assign must still produce "world".
  s.AssignCStringSwap(s.data + 6);
  EXPECT_STREQ(s.data, "world");
  // AssignTextExact sizes the block to the text plus its terminator, 4 bytes for "abc", and empty
  // text gives the shared literal.
  s.AssignTextExact("abc");
  EXPECT_EQ(s.capacity, 4u);
  s.AssignTextExact("");
  EXPECT_EQ(s.data, EmptyStringLiteral);
}

TEST(RtString, Substring) {
  RtString src("abcdef");
  struct { int start, count; const char* text; } cases[] = {
      {2, 3, "cde"}, {4, 10, "ef"}, {2, -1, "cdef"}, {6, 1, ""}, {-1, 2, ""}, {0, 0, ""}, {0, 0x7fffffff, "abcdef"}};
  // Out-of-range starts give empty text, and a count that is negative or runs past the end takes
  // the rest. Every empty result has no block.
  for (auto& c : cases) {
    RtString r = Substring(src, c.start, c.count);
    EXPECT_STREQ(r.data, c.text) << c.start << "," << c.count;
    if (!*c.text) {
      EXPECT_EQ(r.capacity, 0u);
    }
  }
}

TEST(RtString, FindBytes) {
  const char* h = "abcabc";
  EXPECT_EQ(FindBytes(h, 0, "x", 1), 0);
  EXPECT_EQ(FindBytes(h, 6, "cab", 3), 2);
  EXPECT_EQ(FindBytes(h, 6, "abd", 3), -1);
  EXPECT_EQ(FindBytes(h, 6, "abcabc", 6), 0);
  // An empty needle gives -1, and so does a needle longer than the given haystack length, even
  // when the bytes beyond it would continue the match.
  EXPECT_EQ(FindBytes(h, 6, "", 0), -1);
  EXPECT_EQ(FindBytes(h, 3, "abca", 4), -1);
  EXPECT_EQ(FindBytes(h, 6, "c", 1), 2);
  // Against a plain search over many shapes.
  const char* hay = "aabaaabbabababbbaaabab";
  uint32_t n = (uint32_t)strlen(hay);
  for (uint32_t s = 0; s < n; s++)
    for (uint32_t m = 1; s + m <= n; m++) {
      std::string needle(hay + s, m);
      int32_t want = (int32_t)std::string(hay).find(needle);
      // Every substring of the haystack is searched and must give std::string::find's first index.
      ASSERT_EQ(FindBytes(hay, n, needle.data(), m), want) << needle;
    }
}

TEST(RtString, LengthFixes) {
  RtString s;
  char* p = s.GetBuffer(6);
  // The whole block is filled including its last byte, so UpdateLength must stop at capacity − 1
  // and write a terminator there.
  memset(p, 'x', s.capacity);
  s.UpdateLength();
  EXPECT_EQ(s.length, s.capacity - 1);
  EXPECT_EQ(s.data[s.capacity - 1], 0);

  RtString t("abcd");
  for (int n : {4, 9, -1}) {
    // Truncate only shortens: a length at or past the current one, or a negative one, leaves the
    // text as it was.
    t.Truncate(n);
    EXPECT_STREQ(t.data, "abcd");
  }
  t.Truncate(2);
  EXPECT_STREQ(t.data, "ab");

  struct { const char* in; const char* out; } trims[] = {{"abc\r\n", "abc"}, {"abc ", "abc "}, {"\n\t\r", ""}};
  for (auto& c : trims) {
    RtString u(c.in);
    // Only trailing control characters go, so a trailing space stays.
    u.TrimTrailingControl();
    EXPECT_STREQ(u.data, c.out);
  }
}

TEST(RtString, Decoders) {
  // '+' becomes a space. Two-byte UTF-8 escapes collapse to a single byte, a three-byte one
  // becomes a space, and a cut-off escape at the end is dropped.
  EXPECT_STREQ(DecodeUrlText(RtString("a+b%41%zz")).data, "a bAz");
  EXPECT_STREQ(DecodeUrlText(RtString("%C3%A9")).data, "\xE9");
  EXPECT_STREQ(DecodeUrlText(RtString("%E2%82%AC")).data, " ");
  EXPECT_STREQ(DecodeUrlText(RtString("ab%")).data, "ab");
  EXPECT_STREQ(DecodeUrlText(RtString("%4")).data, "");
  // FindAnyOf returns a pointer to the first character that is in the set, or null when either
  // text is empty.
  EXPECT_STREQ(FindAnyOf("hello", "lo"), "llo");
  EXPECT_EQ(FindAnyOf("", "lo"), nullptr);
  EXPECT_EQ(FindAnyOf("hello", ""), nullptr);
}

TEST(RtString, GrowthPastTheLimitFailsCleanly) {
  RtString s("abc");
  // A request too large for a 32-bit capacity throws std::bad_alloc and leaves the old text
  // intact.
  EXPECT_THROW(s.Reserve(0xFFFFFFFFu, 1), std::bad_alloc);
  EXPECT_STREQ(s.data, "abc");
}

TEST(RtString, TextFromItsOwnBlockIsSafe) {
  RtString s("abcdef");
  s.Append(s.data + 3);  // grows: the block moves under the text
  EXPECT_STREQ(s.data, "abcdefdef");
  s.AppendBytes(s.data, 2);
  EXPECT_STREQ(s.data, "abcdefdefab");
  // An exact assign from a suffix of the string's own text gives a 3-byte block for "ab".
  s.AssignTextExact(s.data + 9);
  EXPECT_STREQ(s.data, "ab");
  EXPECT_EQ(s.capacity, 3u);
}
