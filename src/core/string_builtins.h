// The dialect's string functions beyond construction and concatenation: searches,
// replace-all, split into a string array, trims, case, text to number, the character
// built-in, URL encoding and wide text.
#pragma once
#include <cstdint>
#include "core/rt_array.h"
#include "core/rt_string.h"

// Index of the first needle at or after start, or -1 (a negative start counts as 0).
int32_t FindFrom(const char* text, const char* needle, int32_t start);
int32_t FindFrom(const RtString& text, const RtString& needle, int32_t start);
int32_t FindFrom(const RtString& text, const char* needle, int32_t start);
int32_t FindFrom(const char* text, const RtString& needle, int32_t start);

// Index of the last needle that begins at or before last (last < 0: the last place the
// needle fits), or -1. Overlapping occurrences count.
int32_t FindLastUpTo(const RtString& text, const RtString& needle, int32_t last);
int32_t FindLastUpTo(const RtString& text, const char* needle, int32_t last);
int32_t FindLastUpTo(const char* text, const RtString& needle, int32_t last);
int32_t FindLastUpTo(const char* text, const char* needle, int32_t last);

// Every find replaced, left to right; inserted text is never searched again. An empty
// find leaves the text unchanged.
RtString ReplaceAll(const RtString& text, const RtString& find, const RtString& replacement);

// Splits text at any character of the delimiter set into the array's fields (the
// array's block is reused) and answers the field count. A final delimiter opens no
// empty field; with dropEmpty no field is empty.
int32_t SplitToArray(const RtString& text, RtArray<RtString>& array, const RtString& delimiters, int32_t dropEmpty);

// The text without the characters of set at its right / left end.
RtString TrimRight(const RtString& text, const RtString& set);
RtString TrimLeft(const RtString& text, const RtString& set);

RtString ToLowerCopy(const RtString& s);
RtString ToUpperCopy(const RtString& s);

// strtod narrowed to float; 0 for a text without a number.
float StringToFloat(const RtString& s);
float TextToFloat(const char* text);

// A one-byte string of the low 8 bits of code (length 1 also for code 0).
RtString CharToString(int32_t code);

// Letters and digits stay; other bytes below 128 become %xx (lower-case hex); bytes of
// 128 and more become their two-byte UTF-8 form, %c2%xx or %c3%xx.
RtString UrlEncode(const RtString& s);

// The text as wide characters in a shared buffer the next call overwrites (at most 511
// characters; bytes the locale cannot convert are widened one by one).
const wchar_t* ToWideText(const RtString& s);
