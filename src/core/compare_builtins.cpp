/*
 * Compares runtime text with text or numbers and provides small built-ins. Text against text uses
 * strcmp. Text against a number converts the text with TextToFloat or TextToInt and compares
 * numerically. The operators answer 0 or 1 as int32_t. Alongside sit a case-folding wildcard
 * match, a modulo that answers 0 for divisors 0 and -1, box overlap with signed sizes, and the
 * first byte's code.
 */
#include "core/compare_builtins.h"

#include <cstring>

#include "core/error_state.h"
#include "core/project_settings.h"
#include "core/string_builtins.h"

// --- text with text -------------------------------------------------------------------

static inline int32_t Sign(int v) { return (v > 0) - (v < 0); }

// CompareTexts folds strcmp to -1, 0 or 1; StringCompare returns strcmp's raw value.
int32_t CompareTexts(const char* a, const char* b) { return Sign(strcmp(a, b)); }
int32_t StringCompare(const RtString& a, const char* b) { return strcmp(a.data, b); }

// --- text with number -----------------------------------------------------------------

template <typename N>
static inline int32_t ThreeWay(N textValue, N number) {
  // The answer is from the text's side: "5" against 3 gives 1.
  if (number > textValue) return -1;
  if (number < textValue) return 1;
  return 0;
}

int32_t CompareTextNumber(const char* text, float value) { return ThreeWay(TextToFloat(text), value); }
// The text is parsed as a float and only then widened, so its precision is a float's.
int32_t CompareTextNumber(const char* text, double value) { return ThreeWay((double)TextToFloat(text), value); }
int32_t CompareTextNumber(const char* text, int32_t value) { return ThreeWay(TextToInt(text), value); }
int32_t CompareTextNumber(const RtString& text, float value) { return CompareTextNumber(text.data, value); }
int32_t CompareTextNumber(const RtString& text, int32_t value) { return CompareTextNumber(text.data, value); }

// The six operators of a pair, given the two operands as comparable values A and B.
#define OST_DEFINE_COMPARISONS(L, R, A, B)                                  \
  int32_t operator==(L a, R b) { return (A) == (B); }                      \
  int32_t operator!=(L a, R b) { return (A) != (B); }                      \
  int32_t operator<(L a, R b) { return (A) < (B); }                        \
  int32_t operator>(L a, R b) { return (A) > (B); }                        \
  int32_t operator<=(L a, R b) { return (A) <= (B); }                      \
  int32_t operator>=(L a, R b) { return (A) >= (B); }

// Each text pair compares strcmp's result with 0, so "abc" < "abd" holds because strcmp is
// negative.
OST_DEFINE_COMPARISONS(const RtString&, const RtString&, strcmp(a.data, b.data), 0)
OST_DEFINE_COMPARISONS(const RtString&, const char*, strcmp(a.data, b), 0)
OST_DEFINE_COMPARISONS(const char*, const RtString&, strcmp(a, b.data), 0)
OST_DEFINE_COMPARISONS(const RtString&, float, TextToFloat(a.data), b)
OST_DEFINE_COMPARISONS(float, const RtString&, a, TextToFloat(b.data))
OST_DEFINE_COMPARISONS(const RtString&, double, (double)TextToFloat(a.data), b)
OST_DEFINE_COMPARISONS(double, const RtString&, a, (double)TextToFloat(b.data))
OST_DEFINE_COMPARISONS(const RtString&, int32_t, TextToInt(a.data), b)
OST_DEFINE_COMPARISONS(int32_t, const RtString&, a, TextToInt(b.data))
#undef OST_DEFINE_COMPARISONS

// --- small built-ins ------------------------------------------------------------------

static inline char FoldAZ(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

int32_t MatchWildcard(const char* pattern, const char* name) {
  // "*.*" matches every name, even one with no dot, which the general loop would reject.
  if (strcmp(pattern, "*.*") == 0) return 1;
  const char* p = pattern;
  const char* n = name;
  const char* starPattern = nullptr;  // the pattern just after the last run of '*'
  const char* starName = nullptr;     // where that run's match currently ends
  while (*n) {
    // On a run of '*', the loop remembers the pattern after the run and the name position. A later
    // mismatch restarts from there one name character further on.
    if (*p == '*') {
      while (*p == '*') p++;
      if (!*p) return 1;
      starPattern = p;
      starName = n;
      continue;
    }
    // '?' matches any single character except '.'. Only A to Z are folded, so other bytes must
    // match exactly.
    if (*p && ((*p == '?' && *n != '.') || (*p != '?' && FoldAZ(*p) == FoldAZ(*n)))) {
      p++;
      n++;
      continue;
    }
    if (!starPattern) return 0;
    // Tracing "*b" on "abab": 'b' fails at 'a', matches at index 1, is exhausted at index 2, fails
    // at 'a', and matches the final 'b'.
    n = ++starName;
    p = starPattern;
  }
  while (*p == '*') p++;
  return *p == 0;
}

int32_t IntMod(int32_t a, int32_t b) {
  // a % -1 is 0 for every other a anyway, and INT32_MIN % -1 is undefined in C++.
  if (b == 0 || b == -1) return 0;
  return a % b;
}

// The cells a box covers on one axis, as [lo, hi].
static inline void Span(int32_t c, int32_t s, int64_t& lo, int64_t& hi) {
  // A negative size extends left from c, so c=10, s=-3 gives [8, 10]. Size 0 covers just c.
  // int64_t keeps c + s from overflowing near the int32_t limits.
  if (s >= 1) {
    lo = c;
    hi = (int64_t)c + s - 1;
  } else if (s == 0) {
    lo = hi = c;
  } else {
    lo = (int64_t)c + s + 1;
    hi = c;
  }
}

static inline bool SpansMeet(int32_t c1, int32_t s1, int32_t c2, int32_t s2) {
  int64_t lo1, hi1, lo2, hi2;
  Span(c1, s1, lo1, hi1);
  Span(c2, s2, lo2, hi2);
  // The spans are closed, so boxes sharing a single edge cell count as overlapping.
  return lo1 <= hi2 && lo2 <= hi1;
}

int32_t BoxesOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2, int32_t h2) {
  return SpansMeet(x1, w1, x2, w2) && SpansMeet(y1, h1, y2, h2);
}

// The uint8_t cast gives 0 to 255, so bytes above 127 do not come out negative.
int32_t FirstCharCode(const RtString& s) { return (uint8_t)s.data[0]; }

RtString CommandLineCopy() { return GetCommandLineText(); }
