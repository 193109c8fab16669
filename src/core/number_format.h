// The text of numbers: reals with ten significant digits in a trimmed form, integers in
// plain decimal, a width-and-decimals form, and bytes as hexadecimal digits.
// The RtString(int), RtString(float) and RtString(double) constructors live here too.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/rt_string.h"

// Prints value with "%-#.*g" into buffer (at most size bytes, always terminated), then
// trims it: a leading "0." loses its 0, trailing zeros go (not from an exponent's
// mantissa) and a '.' before the end or before the 'e' goes. Returns buffer.
char* FormatReal(double value, int32_t precision, char* buffer, size_t size);

// Length of RtString(value) / RtString(int) for the same value.
int32_t NumberTextLength(float value);
int32_t IntTextLength(int32_t value);

// The value printed with "%<width>.<decimals>f", both truncated toward zero (4.9 and 0.9
// give "%4.0f"). The width is a minimum; the text is at most 128 characters.
RtString FormatNumber(float width, float decimals, float value);

// 2 x count hexadecimal digits, high nibble first; upper-case digits when upper != 0.
RtString BytesToHex(const void* bytes, int32_t count, int32_t upper);
