/*
 * Implements the string built-ins on top of RtString and FindBytes. Every search overload reduces
 * to a helper that takes a pointer and a length, so RtString operands use their stored length and
 * C texts are measured with strlen. Replace, split and the trims build new strings with
 * AppendBytes. Case changes work in place, byte by byte, with the C locale functions. Wide text
 * goes through mbstowcs and wcrtomb in the current locale, and ToWideText hands every caller the
 * same static buffer.
 */
#include "core/string_builtins.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

// --- search ---------------------------------------------------------------------------

static int32_t FindFromBytes(const char* text, uint32_t n, const char* needle, uint32_t m, int32_t start) {
  // A negative start searches from 0; a start at or past the end finds nothing, compared in 64
  // bits so the unsigned length does not change the comparison.
  if (start < 0) start = 0;
  if ((int64_t)n <= start) return -1;
  // FindBytes answers an index within the tail, so start is added back: text "abcabc", needle "c",
  // start 3 searches "abc", finds 2 and answers 5.
  int32_t i = FindBytes(text + start, n - (uint32_t)start, needle, m);
  return i < 0 ? -1 : i + start;
}

int32_t FindFrom(const char* text, const char* needle, int32_t start) {
  return FindFromBytes(text, (uint32_t)strlen(text), needle, (uint32_t)strlen(needle), start);
}
int32_t FindFrom(const RtString& text, const RtString& needle, int32_t start) {
  return FindFromBytes(text.data, text.length, needle.data, needle.length, start);
}
int32_t FindFrom(const RtString& text, const char* needle, int32_t start) {
  return FindFromBytes(text.data, text.length, needle, (uint32_t)strlen(needle), start);
}
int32_t FindFrom(const char* text, const RtString& needle, int32_t start) {
  return FindFromBytes(text, (uint32_t)strlen(text), needle.data, needle.length, start);
}

static int32_t FindLastBytes(const char* text, uint32_t n, const char* needle, uint32_t m, int32_t last) {
  if (last < 0) {
    // With no limit, the limit is the last index where the whole needle still fits: n 6 and m 2
    // give 4; a needle longer than the text finds nothing.
    int64_t fit = (int64_t)n - m;
    if (fit < 0) return -1;
    last = (int32_t)fit;
  }
  int32_t found = -1;
  uint32_t pos = 0;
  // Each search resumes one byte after the previous match, so overlaps count: "aaa" with needle
  // "aa" matches at 0 and 1 and answers 1; the loop stops at the first match beyond last.
  while (pos < n) {
    int32_t i = FindBytes(text + pos, n - pos, needle, m);
    if (i < 0) break;
    int64_t k = (int64_t)pos + i;
    if (k > last) break;
    found = (int32_t)k;
    pos = (uint32_t)k + 1;
  }
  return found;
}

int32_t FindLastUpTo(const RtString& text, const RtString& needle, int32_t last) {
  return FindLastBytes(text.data, text.length, needle.data, needle.length, last);
}
int32_t FindLastUpTo(const RtString& text, const char* needle, int32_t last) {
  return FindLastBytes(text.data, text.length, needle, (uint32_t)strlen(needle), last);
}
int32_t FindLastUpTo(const char* text, const RtString& needle, int32_t last) {
  return FindLastBytes(text, (uint32_t)strlen(text), needle.data, needle.length, last);
}
int32_t FindLastUpTo(const char* text, const char* needle, int32_t last) {
  return FindLastBytes(text, (uint32_t)strlen(text), needle, (uint32_t)strlen(needle), last);
}

// --- replace, split, trim -------------------------------------------------------------

// The next match at or after pos, or -1.
static inline int64_t NextMatch(const RtString& text, uint32_t pos, const RtString& find) {
  // A pos at or past the end means no further match, which also keeps the unsigned difference
  // text.length - pos from wrapping.
  if (pos >= text.length) return -1;
  int32_t i = FindBytes(text.data + pos, text.length - pos, find.data, find.length);
  return i < 0 ? -1 : (int64_t)pos + i;
}

RtString ReplaceAll(const RtString& text, const RtString& find, const RtString& replacement) {
  // Searching resumes after each inserted replacement, so one pass over the original
  // text gives the result; a first pass counts the matches so the result grows once.
  uint32_t m = find.length;
  int64_t first = NextMatch(text, 0, find);
  // With no match the text is returned as it is.
  if (first < 0) return text;
  int64_t matches = 0;
  // The count pass steps past each whole match exactly as the build pass does, so both see the
  // same matches: "aaaa" with find "aa" counts 2, not 3.
  for (int64_t k = first; k >= 0; k = NextMatch(text, (uint32_t)k + m, find)) matches++;
  // Example: length 10 with 3 matches of a 2-byte find replaced by 5 bytes gives 10 + 3 * 3 = 19;
  // a shorter replacement makes the added term negative.
  int64_t total = (int64_t)text.length + matches * ((int64_t)replacement.length - m);
  RtString result;
  // A total beyond the 32-bit length range is reported as an allocation failure before anything is
  // reserved.
  if (total > 0xFFFFFFF0ll) throw std::bad_alloc();
  result.Reserve((uint32_t)total, 0);
  uint32_t pos = 0;
  for (int64_t k = first; k >= 0; k = NextMatch(text, pos, find)) {
    // Each step copies the gap before the match, then the replacement, and resumes after the match
    // in the original text.
    result.AppendBytes(text.data + pos, (uint32_t)k - pos);
    result.AppendBytes(replacement.data, replacement.length);
    pos = (uint32_t)k + m;
  }
  result.AppendBytes(text.data + pos, text.length - pos);
  return result;
}

// An empty set matches no character; memchr compares within the set's length, so a NUL inside the
// set counts too.
static inline bool InSet(const RtString& set, char c) { return set.length && memchr(set.data, c, set.length); }

int32_t SplitToArray(const RtString& text, RtArray<RtString>& array, const RtString& delimiters, int32_t dropEmpty) {
  // The text (or the delimiters) may be an element of the array that the fields overwrite.
  RtString work(text), delims(delimiters);
  // Zeroing the shape fields empties the array without freeing its block, which stays for the
  // fields pushed below.
  array.step1 = array.step2 = array.step3 = 0;
  array.extent0 = array.extent1 = array.extent2 = array.extent3 = 0;
  array.dimensions = 0;
  const char* s = work.data;
  uint32_t n = work.length, p = 0;
  // An empty text gives no fields at all, not one empty field.
  if (n == 0) return 0;
  RtString field;
  for (;;) {
    if (dropEmpty) {
      while (p < n && InSet(delims, s[p])) p++;
      if (p >= n) return array.extent0;
    }
    uint32_t q = p;
    while (q < n && !InSet(delims, s[q])) q++;
    // No delimiter before the end: the rest of the text is the last field, pushed after the loop.
    if (q >= n) break;
    // Without dropEmpty, two delimiters in a row push an empty field: "a,,b" gives "a", "", "b".
    if (q > p || !dropEmpty) {
      field.Clear();
      field.AppendBytes(s + p, q - p);
      array.Push(field);
    }
    p = q + 1;
    // A delimiter as the last byte ends the split with no trailing empty field: "a,b," gives two
    // fields.
    if (p >= n) return array.extent0;
  }
  field.Clear();
  field.AppendBytes(s + p, n - p);
  array.Push(field);
  return array.extent0;
}

RtString TrimRight(const RtString& text, const RtString& set) {
  uint32_t end = text.length;
  while (end > 0 && InSet(set, text.data[end - 1])) end--;
  if (end == text.length) return text;
  RtString r;
  r.AppendBytes(text.data, end);
  return r;
}

RtString TrimLeft(const RtString& text, const RtString& set) {
  uint32_t start = 0;
  while (start < text.length && InSet(set, text.data[start])) start++;
  if (start == 0) return text;
  RtString r;
  r.AppendBytes(text.data + start, text.length - start);
  return r;
}

// --- case, numbers, characters --------------------------------------------------------

void RtString::MakeLower() {
  // The byte is passed as unsigned char, as tolower and toupper require; the mapping follows the
  // current C locale.
  for (uint32_t i = 0; i < length; i++) data[i] = (char)tolower((unsigned char)data[i]);
}
void RtString::MakeUpper() {
  for (uint32_t i = 0; i < length; i++) data[i] = (char)toupper((unsigned char)data[i]);
}

RtString ToLowerCopy(const RtString& s) {
  RtString r(s);
  r.MakeLower();
  return r;
}
RtString ToUpperCopy(const RtString& s) {
  RtString r(s);
  r.MakeUpper();
  return r;
}

float StringToFloat(const RtString& s) { return (float)strtod(s.data, nullptr); }
float TextToFloat(const char* text) { return (float)strtod(text, nullptr); }

RtString CharToString(int32_t code) {
  // Built in place: no shared string that a call during exit could find destroyed.
  char byte = (char)(uint8_t)code;
  RtString one;
  one.AppendBytes(&byte, 1);
  return one;
}

RtString UrlEncode(const RtString& s) {
  static const char hex[] = "0123456789abcdef";
  RtString r;
  if (s.length == 0) return r;
  r.Reserve(s.length, 0);
  for (uint32_t i = 0; i < s.length; i++) {
    uint8_t b = (uint8_t)s.data[i];
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      r.AppendChar(b);
      continue;
    }
    // A byte of 128 or more is read as a Latin-1 character and written as its UTF-8 pair: 0xE9
    // gives %c3, then 0xA9 as %a9.
    if (b >= 128) {
      r.AppendChar('%');
      r.AppendChar('c');
      r.AppendChar(b < 192 ? '2' : '3');
      b = (uint8_t)((b & 63) + 128);
    }
    r.AppendChar('%');
    // The high and low four bits index the digit table: '/' (47, 0x2f) gives %2f.
    r.AppendChar((uint8_t)hex[b >> 4]);
    r.AppendChar((uint8_t)hex[b & 15]);
  }
  return r;
}

// --- wide text ------------------------------------------------------------------------

const wchar_t* ToWideText(const RtString& s) {
  static wchar_t wide[512];
  // One slot is held back for the terminator, so at most 511 characters are converted.
  const size_t room = sizeof wide / sizeof wide[0] - 1;
  size_t n = mbstowcs(wide, s.data, room);
  // mbstowcs answers (size_t)-1 for a sequence invalid in the locale; the fallback then copies the
  // bytes as code values 0 to 255.
  if (n == (size_t)-1) {
    // Not valid in the current locale: widen byte by byte.
    n = s.length < room ? s.length : room;
    for (size_t i = 0; i < n; i++) wide[i] = (wchar_t)(unsigned char)s.data[i];
  }
  // mbstowcs writes no terminator when it fills all room slots, so one is placed here in every
  // case.
  wide[n < room ? n : room] = 0;
  return wide;
}

int32_t RtString::AssignWide(const wchar_t* text) {
  RtString r;
  // The conversion state starts zeroed, the initial shift state, and is zeroed again after a
  // failure because its contents are then unspecified.
  mbstate_t state;
  memset(&state, 0, sizeof state);
  char bytes[MB_LEN_MAX];
  for (const wchar_t* w = text; *w; w++) {
    size_t k = wcrtomb(bytes, *w, &state);
    if (k == (size_t)-1) {  // not convertible in this locale
      memset(&state, 0, sizeof state);
      // An unconvertible character becomes a single '?' byte.
      bytes[0] = '?';
      k = 1;
    }
    r.AppendBytes(bytes, (uint32_t)k);
  }
  // The result is built in a local string and swapped in; the answer is its byte length without
  // the NUL.
  Swap(r);
  return (int32_t)length;
}

// Delegating to the default constructor first gives AssignWide a valid empty string to swap with.
RtString::RtString(const wchar_t* text) : RtString() { AssignWide(text); }
