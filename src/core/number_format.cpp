/*
 * Turns numbers into text: FormatReal prints with %g and keeps only the significant digits,
 * AssignRealText applies it with ten digits for the float and double string constructors,
 * FormatNumber builds a printf format from the program's width and decimals, and BytesToHex writes
 * bytes as pairs of hex digits.
 */
#include "core/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

char* FormatReal(double value, int32_t precision, char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  // The '#' keeps the point and trailing zeros so the steps below can trim them alike: 0.5 at
  // precision 10 prints "0.5000000000", loses its leading zero and then its trailing zeros, giving
  // ".5".
  snprintf(buffer, size, "%-#.*g", (int)precision, value);
  char* t = buffer[0] == '-' ? buffer + 1 : buffer;
  if (t[0] == '0' && t[1] == '.') memmove(t, t + 1, strlen(t + 1) + 1);
  size_t len = strlen(buffer);
  // With an exponent the mantissa's zeros stay; without one the zeros go, and then any point left
  // at the end goes too.
  char* e = strchr(buffer, 'e');
  if (!e) {
    while (len > 2 && buffer[len - 1] == '0') buffer[--len] = 0;
    e = buffer + len;
  }
  if (e > buffer && e[-1] == '.') memmove(e - 1, e, strlen(e) + 1);
  return buffer;
}

// The real-number text of the string constructors. A negative zero trims down to a
// lone "-"; it reads "-0" like any printf.
static void AssignRealText(RtString& s, double value) {
  s.Reserve(63, 0);
  FormatReal(value, 10, s.data, s.capacity);
  s.UpdateLength();
  // Zero comes out of FormatReal as ".0" and is shown as "0".
  if (s.length == 2 && s.data[0] == '.' && s.data[1] == '0') {
    s.data[0] = '0';
    s.data[1] = 0;
    s.length = 1;
  } else if (s.length > 0 && s.data[s.length - 1] == '.') {
    s.data[--s.length] = 0;
  }
  if (s.length == 1 && s.data[0] == '-') {
    s.data[1] = '0';
    s.data[2] = 0;
    s.length = 2;
  }
}

RtString::RtString(float value) : RtString() { AssignRealText(*this, (double)value); }
RtString::RtString(double value) : RtString() { AssignRealText(*this, value); }

RtString::RtString(int32_t value) : RtString() {
  Reserve(15, 0);
  snprintf(data, capacity, "%d", (int)value);
  UpdateLength();
}

int32_t NumberTextLength(float value) { return (int32_t)RtString(value).length; }
int32_t IntTextLength(int32_t value) { return (int32_t)RtString(value).length; }

// Width and decimals come from the program as floats: truncate toward zero and keep them
// within what fits the 128-character text (a NaN counts as 0).
static int FormatField(float v, int lo, int hi) {
  if (!(v == v)) return 0;
  if (v <= (float)lo) return lo;
  if (v >= (float)hi) return hi;
  return (int)v;
}

RtString FormatNumber(float width, float decimals, float value) {
  static RtString text;
  static char format[32];
  // A negative width left-aligns: width -8 with 2 decimals builds "%-8.2f".
  snprintf(format, sizeof format, "%%%d.%df", FormatField(width, -128, 128), FormatField(decimals, 0, 120));
  text.Reserve(128, 0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(text.data, 129, format, (double)value);  // 128 characters and the NUL
#pragma GCC diagnostic pop
  text.UpdateLength();
  return text;
}

RtString BytesToHex(const void* bytes, int32_t count, int32_t upper) {
  RtString s;
  if (count <= 0 || !bytes) return s;
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const uint8_t* p = (const uint8_t*)bytes;
  // Each byte gives two digits, high nibble first: 0xAB gives "ab" or "AB".
  s.Reserve((uint32_t)count * 2u, 0);
  for (int32_t i = 0; i < count; i++) {
    s.data[2 * i] = digits[p[i] >> 4];
    s.data[2 * i + 1] = digits[p[i] & 15];
  }
  s.length = (uint32_t)count * 2u;
  s.data[s.length] = 0;
  return s;
}
