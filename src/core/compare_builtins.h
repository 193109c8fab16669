// Comparisons between texts and between a text and a number, and the small built-ins
// beside the string functions: wildcard match, integer remainder, box overlap, first
// character code and the command line (the current font is core/current_font.h).
//
// Results are 1 and 0. Texts compare by strcmp (bytes as unsigned values, a prefix
// first). Against a number the text is converted, never the number: strtod narrowed to
// float for a float or double operand, strtol base 10 for an int; a text without a
// number is 0. Both operands cannot be plain C types in a C++ operator, so plain texts
// compare through CompareTexts / CompareTextNumber.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

#define OST_DECLARE_COMPARISONS(L, R)  \
  int32_t operator==(L a, R b);        \
  int32_t operator!=(L a, R b);        \
  int32_t operator<(L a, R b);         \
  int32_t operator>(L a, R b);         \
  int32_t operator<=(L a, R b);        \
  int32_t operator>=(L a, R b);

OST_DECLARE_COMPARISONS(const RtString&, const RtString&)
OST_DECLARE_COMPARISONS(const RtString&, const char*)
OST_DECLARE_COMPARISONS(const char*, const RtString&)
OST_DECLARE_COMPARISONS(const RtString&, float)
OST_DECLARE_COMPARISONS(float, const RtString&)
OST_DECLARE_COMPARISONS(const RtString&, double)
OST_DECLARE_COMPARISONS(double, const RtString&)
OST_DECLARE_COMPARISONS(const RtString&, int32_t)
OST_DECLARE_COMPARISONS(int32_t, const RtString&)
#undef OST_DECLARE_COMPARISONS

// strcmp's own value.
int32_t StringCompare(const RtString& a, const char* b);
// Plain texts: the sign of strcmp (-1, 0, 1).
int32_t CompareTexts(const char* a, const char* b);

// Three-way comparison of a text's value with a number: -1 when the number is greater,
// 1 when it is smaller, 0 otherwise (also when either is not a number).
int32_t CompareTextNumber(const char* text, float value);
int32_t CompareTextNumber(const char* text, double value);
int32_t CompareTextNumber(const char* text, int32_t value);
int32_t CompareTextNumber(const RtString& text, float value);
int32_t CompareTextNumber(const RtString& text, int32_t value);

// File-name wildcard match: '*' any run (dots too), '?' one character but '.', letters
// compared ignoring case; "*.*" matches every name.
int32_t MatchWildcard(const char* pattern, const char* name);
// Remainder of a / b with the sign of a; 0 when b is 0 or -1.
int32_t IntMod(int32_t a, int32_t b);
// 1 when two boxes share a cell (touching cells count). A size s >= 1 spans c .. c+s-1,
// 0 the cell c alone, s < 0 the cells c+s+1 .. c.
int32_t BoxesOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2, int32_t h2);
// Code 0..255 of the first byte; 0 for the empty string.
int32_t FirstCharCode(const RtString& s);
// A copy of the program's command line.
RtString CommandLineCopy();
