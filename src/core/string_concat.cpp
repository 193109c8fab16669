/*
 * Implements every concatenation form through one template. The left operand becomes a new
 * RtString and the right operand is appended to it, so a number on either side is formatted by the
 * RtString number constructors.
 */
#include "core/string_concat.h"

#include "core/number_format.h"

// Every form: the left side is made first, then the right side's text is appended.
template <typename L, typename R>
static inline RtString Join(const L& left, const R& right) {
  RtString result(left);
  result.Append(right);
  return result;
}

RtString operator+(const RtString& a, const RtString& b) { return Join(a, b); }
RtString operator+(const RtString& a, const char* b) { return Join(a, b); }
RtString operator+(const RtString& a, int32_t b) { return Join(a, RtString(b)); }
RtString operator+(const RtString& a, float b) { return Join(a, RtString(b)); }
RtString operator+(const RtString& a, double b) { return Join(a, RtString(b)); }
RtString operator+(const char* a, const RtString& b) { return Join(a, b); }
// A number on the left is converted by the template's first step, so only right-hand numbers need
// an explicit RtString in these forms.
RtString operator+(int32_t a, const RtString& b) { return Join(a, b); }
RtString operator+(float a, const RtString& b) { return Join(a, b); }
RtString operator+(double a, const RtString& b) { return Join(a, b); }

RtString JoinTexts(const char* a, const char* b) { return Join(a, b); }
RtString JoinTexts(const char* a, int32_t b) { return Join(a, RtString(b)); }
RtString JoinTexts(const char* a, float b) { return Join(a, RtString(b)); }
RtString JoinTexts(const char* a, double b) { return Join(a, RtString(b)); }
RtString JoinTexts(int32_t a, const char* b) { return Join(a, b); }
RtString JoinTexts(float a, const char* b) { return Join(a, b); }
RtString JoinTexts(double a, const char* b) { return Join(a, b); }

// The number is formatted into a temporary string first and then appended: 5 appended to "x" gives
// "x5".
RtString& operator+=(RtString& s, int32_t v) { return s.Append(RtString(v)); }
RtString& operator+=(RtString& s, float v) { return s.Append(RtString(v)); }
RtString& operator+=(RtString& s, double v) { return s.Append(RtString(v)); }
