/*
 * Tests the string built-ins over RtString and plain text: forward and backward search with
 * clamped positions, replace-all, splitting into an RtArray, trimming, case change, number and
 * character conversion, URL encoding and wide text. The searches return zero-based byte indexes or
 * -1, and a long random run at the end checks both searches against std::string's find and rfind.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "core/string_builtins.h"

TEST(StringSearch, FindFrom) {
  RtString t("abcabc");
  // The start is a zero-based index: a start at or past the end gives -1, and a negative start
  // searches from 0.
  EXPECT_EQ(FindFrom(t, RtString("bc"), 2), 4);
  EXPECT_EQ(FindFrom(t, "bc", 0), 1);
  EXPECT_EQ(FindFrom("abcabc", "bc", 6), -1);
  EXPECT_EQ(FindFrom("abcabc", "bc", 99), -1);
  EXPECT_EQ(FindFrom("abcabc", "ab", -5), 0);  // never reads before the text
  // An empty pattern or empty text never matches.
  EXPECT_EQ(FindFrom(t, "", 0), -1);
  EXPECT_EQ(FindFrom(RtString(), "a", 0), -1);
}

TEST(StringSearch, FindLastUpTo) {
  // The third argument is the last index a match may start at, and -1 means the last possible
  // place, the text length minus the pattern length.
  EXPECT_EQ(FindLastUpTo(RtString("abcabc"), RtString("bc"), -1), 4);
  EXPECT_EQ(FindLastUpTo(RtString("abcabc"), "bc", 3), 1);
  // Matches may overlap: in "aaaa" the answer is 1 with limit 1 and 2 with no limit.
  EXPECT_EQ(FindLastUpTo(RtString("aaaa"), "aa", 1), 1);
  EXPECT_EQ(FindLastUpTo(RtString("aaaa"), "aa", -1), 2);
  EXPECT_EQ(FindLastUpTo(RtString("ab"), "abc", -1), -1);
  EXPECT_EQ(FindLastUpTo("xyz", RtString("q"), -1), -1);
  EXPECT_EQ(FindLastUpTo("", RtString("q"), 5), -1);
}

TEST(StringSearch, PlainTextPairsOfTheSystemList) {
  // Two plain texts pick their own overload (they were ambiguous), as does a plain text
  // with a string pattern.
  EXPECT_EQ(FindLastUpTo("abcabc", "bc", -1), 4);
  EXPECT_EQ(FindLastUpTo("aaaa", "aa", 1), 1);
  EXPECT_EQ(FindLastUpTo("ab", "abc", -1), -1);
  EXPECT_EQ(FindFrom("abcabc", RtString("bc"), 2), 4);
  EXPECT_EQ(FindFrom("abcabc", RtString("bc"), 6), -1);
}

TEST(StringReplace, ReplaceAll) {
  struct { const char *text, *find, *repl, *out; } cases[] = {
      {"aaa", "a", "b", "bbb"},     {"abab", "ab", "x", "xx"}, {"aaaa", "aa", "", ""},
      {"abc", "b", "bb", "abbc"},   {"abc", "", "x", "abc"},   {"", "a", "b", ""},
      {"xaxa", "a", "aa", "xaaxaa"}, {"hello", "ll", "LL", "heLLo"}, {"aXbXc", "X", "--", "a--b--c"},
  };
  for (auto& c : cases) {
    // Replacement runs left to right over the original text and never rescans what it inserted.
    // For example, "xaxa" with a→aa gives "xaaxaa", and "aaaa" with aa→"" gives empty text. An
    // empty find text returns the input unchanged.
    RtString r = ReplaceAll(RtString(c.text), RtString(c.find), RtString(c.repl));
    EXPECT_STREQ(r.data, c.out) << c.text << " " << c.find << " " << c.repl;
    EXPECT_EQ(r.length, strlen(c.out));
  }
  RtString same("aa");
  // One string passed as all three arguments must give back its own text.
  EXPECT_STREQ(ReplaceAll(same, same, same).data, "aa");
}

static std::vector<std::string> Fields(const RtArray<RtString>& a) {
  std::vector<std::string> v;
  // Fields are copied out by index up to extent0, the array's element count.
  for (int32_t i = 0; i < a.extent0; i++) v.push_back(a.data[i].data);
  return v;
}

TEST(StringSplit, Fields) {
  using V = std::vector<std::string>;
  struct { const char *text, *delims; int drop; V fields; } cases[] = {
      {"a,,b", ",", 0, {"a", "", "b"}},
      {",a", ",", 0, {"", "a"}},
      {"a,", ",", 0, {"a"}},
      {",,a,,b", ",", 1, {"a", "b"}},
      {",,a,,b,,", ",", 1, {"a", "b"}},
      {"a b;c", " ;", 0, {"a", "b", "c"}},
      {"a,b", "", 0, {"a,b"}},
      {"", ",", 0, {}},
      {",", ",", 0, {""}},
      {",,,", ",", 1, {}},
  };
  for (auto& c : cases) {
    RtArray<RtString> a;
    // Each character of the delimiter text splits. A leading delimiter adds an empty first field,
    // but a single trailing one adds none, and empty text gives no fields. With drop set, empty
    // fields are dropped, so runs of delimiters act as one. Empty delimiters keep the whole text
    // as one field.
    int32_t n = SplitToArray(RtString(c.text), a, RtString(c.delims), c.drop);
    EXPECT_EQ(n, (int32_t)c.fields.size()) << c.text;
    EXPECT_EQ(Fields(a), c.fields) << c.text;
  }
}

TEST(StringSplit, ReusesTheArrayAndTakesAnElementAsText) {
  RtArray<RtString> a;
  SplitToArray(RtString("0,1,2,3,4,5,6,7,8,9"), a, RtString(","), 0);
  EXPECT_EQ(a.extent0, 10);
  a.data[0] = RtString("x;y");
  // The text to split is an element of the target array, and the split must still give its two
  // fields, replacing the ten.
  EXPECT_EQ(SplitToArray(a.data[0], a, RtString(";"), 0), 2);
  EXPECT_EQ(a.extent0, 2);
  EXPECT_EQ(Fields(a), (std::vector<std::string>{"x", "y"}));
}

TEST(StringTrim, BothEnds) {
  RtString x("x");
  EXPECT_STREQ(TrimRight(RtString("xxabcxx"), x).data, "xxabc");
  EXPECT_STREQ(TrimLeft(RtString("xxabcxx"), x).data, "abcxx");
  // Trimming every character gives empty text with no block. An empty set trims nothing, and only
  // the named side is touched.
  EXPECT_EQ(TrimRight(RtString("xxx"), x).capacity, 0u);
  EXPECT_STREQ(TrimLeft(RtString("xxx"), x).data, "");
  EXPECT_STREQ(TrimLeft(RtString("abc"), RtString()).data, "abc");
  EXPECT_STREQ(TrimRight(RtString(" \tab \t"), RtString(" \t")).data, " \tab");
}

TEST(StringCase, LowerUpper) {
  // Only ASCII letters change case and the high byte is left alone. The copy functions leave the
  // source untouched, while MakeLower changes it in place.
  RtString s("MiXeD 123 \xC4");
  EXPECT_STREQ(ToLowerCopy(s).data, "mixed 123 \xC4");
  EXPECT_STREQ(ToUpperCopy(s).data, "MIXED 123 \xC4");
  EXPECT_STREQ(s.data, "MiXeD 123 \xC4");
  s.MakeLower();
  EXPECT_STREQ(s.data, "mixed 123 \xC4");
}

TEST(StringConvert, NumbersAndCharacters) {
  // Leading spaces are skipped and the number is read up to the first character that can't belong
  // to it, so text with no number gives 0.
  EXPECT_FLOAT_EQ(StringToFloat(RtString(" -2.5e1xyz")), -25.0f);
  EXPECT_EQ(StringToFloat(RtString("abc")), 0.0f);
  EXPECT_FLOAT_EQ(TextToFloat("0.1"), 0.1f);
  // The code is taken modulo 256, so 321 gives 'A'. Code 0 gives a one-byte string holding a zero
  // byte.
  RtString a = CharToString(321);
  EXPECT_STREQ(a.data, "A");
  EXPECT_EQ(a.length, 1u);
  RtString z = CharToString(0);
  EXPECT_EQ(z.length, 1u);
  EXPECT_EQ(z.data[0], 0);
  EXPECT_STREQ(CharToString('b').data, "b");
}

TEST(StringConvert, UrlEncode) {
  // Letters and digits pass. Everything else, '-' and '/' included, becomes '%' and two lower-case
  // hex digits, and bytes of 128 and above are first written as two-byte UTF-8.
  EXPECT_STREQ(UrlEncode(RtString("a b")).data, "a%20b");
  EXPECT_STREQ(UrlEncode(RtString("x/y-Z9")).data, "x%2fy%2dZ9");
  EXPECT_STREQ(UrlEncode(RtString("\xE9\xA0")).data, "%c3%a9%c2%a0");
  EXPECT_EQ(UrlEncode(RtString()).capacity, 0u);
}

TEST(StringConvert, WideText) {
  const wchar_t* w = ToWideText(RtString("hello"));
  EXPECT_EQ(std::wstring(w), L"hello");
  std::string longText(2000, 'q');
  w = ToWideText(RtString(longText.c_str()));
  // The wide copy holds at most 511 characters.
  EXPECT_EQ(wcslen(w), 511u);
  RtString back(L"wide");
  EXPECT_STREQ(back.data, "wide");
  RtString s;
  // AssignWide returns the number of characters stored, and a character the locale can't convert
  // is stored as '?'.
  EXPECT_EQ(s.AssignWide(L"abc"), 3);
  EXPECT_STREQ(s.data, "abc");
  EXPECT_EQ(s.AssignWide(L""), 0);
  EXPECT_EQ(s.AssignWide(L"a\x20AC"), 2);  // not convertible in the C locale
  EXPECT_STREQ(s.data, "a?");
}

TEST(StringSearch, AgreesWithAPlainSearch) {
  uint32_t seed = 99;
  // A fixed linear congruential generator makes the rounds repeatable. A two-letter alphabet and
  // short texts make overlapping matches and matches at the edges common.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 5000; round++) {
    std::string t, n;
    int tl = (int)(next() % 12), nl = 1 + (int)(next() % 3);
    for (int i = 0; i < tl; i++) t += (char)('a' + next() % 2);
    for (int i = 0; i < nl; i++) n += (char)('a' + next() % 2);
    // Starts and limits range from -1 to 12, past the end of every text, to exercise the clamping.
    int start = (int)(next() % 14) - 1, last = (int)(next() % 14) - 1;
    RtString rt(t.c_str()), rn(n.c_str());
    size_t f = t.find(n, start < 0 ? 0 : (size_t)start);
    ASSERT_EQ(FindFrom(rt, rn, start), f == std::string::npos ? -1 : (int32_t)f) << t << " " << n << " " << start;
    // A limit of -1 stands for the last place the pattern could start, and a negative result means
    // no such place exists.
    int lastPos = last < 0 ? (int)t.size() - (int)n.size() : last;
    size_t r = lastPos < 0 ? std::string::npos : t.rfind(n, (size_t)lastPos);
    ASSERT_EQ(FindLastUpTo(rt, rn, last), r == std::string::npos ? -1 : (int32_t)r) << t << " " << n << " " << last;
  }
}
