/*
 * Tests the text forms of numbers. An RtString built from a float prints ten significant digits,
 * with no zero before the point and trailing zeros dropped, and switches to exponent form at 1e10
 * and below 1e-4. NumberTextLength and IntTextLength report the same lengths without building
 * text. FormatReal writes into a caller's bounded buffer, FormatNumber pads to a width with fixed
 * decimals, and BytesToHex gives two digits per byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/number_format.h"

TEST(NumberText, FloatTexts) {
  struct { float v; const char* text; } cases[] = {
      {0.0f, "0"},
      {1.0f, "1"},
      {-1.0f, "-1"},
      {0.5f, ".5"},
      {-0.5f, "-.5"},
      {100.0f, "100"},
      {0.1f, ".1000000015"},
      {1.0f / 3.0f, ".3333333433"},
      {3.14159f, "3.141590118"},
      {-1234.5678f, "-1234.567749"},
      {123456789.0f, "123456792"},
      {1e9f, "1000000000"},
      {1e10f, "1.000000000e+10"},
      {0.00001f, "9.999999747e-06"},
      {0.0001f, "9.999999747e-05"},
      {16777217.0f, "16777216"},
      {-0.0f, "-0"},
  };
  for (auto& c : cases) {
    // The built string, its length field and the length helper must all agree with the expected
    // text.
    RtString s(c.v);
    EXPECT_STREQ(s.data, c.text) << c.v;
    EXPECT_EQ(s.length, strlen(c.text));
    EXPECT_EQ(NumberTextLength(c.v), (int32_t)strlen(c.text));
  }
}

TEST(NumberText, DoubleTexts) {
  // Doubles use the same ten digits before trimming: 0.1 as a double rounds to .1000000000 and
  // trims to ".1", while the float 0.1f keeps its error digits.
  struct { double v; const char* text; } cases[] = {
      {0.1, ".1"}, {0.25, ".25"}, {1e10, "1.000000000e+10"}, {0.0001, ".0001"}, {-2.5, "-2.5"}, {0.0, "0"},
  };
  for (auto& c : cases) EXPECT_STREQ(RtString(c.v).data, c.text) << c.v;
}

TEST(NumberText, InfinityAndNanPassThrough) {
  EXPECT_STREQ(RtString(std::numeric_limits<float>::infinity()).data, "inf");
  EXPECT_STREQ(RtString(-std::numeric_limits<double>::infinity()).data, "-inf");
  EXPECT_STREQ(RtString(std::numeric_limits<double>::quiet_NaN()).data, "nan");
}

TEST(NumberText, Integers) {
  EXPECT_STREQ(RtString((int32_t)0).data, "0");
  EXPECT_STREQ(RtString((int32_t)-12).data, "-12");
  EXPECT_STREQ(RtString((int32_t)INT32_MIN).data, "-2147483648");
  EXPECT_EQ(IntTextLength(INT32_MIN), 11);
  EXPECT_EQ(IntTextLength(7), 1);
}

TEST(FormatReal, TrimsIntoABoundedBuffer) {
  char buf[64];
  EXPECT_STREQ(FormatReal(5.0, 10, buf, sizeof buf), "5");
  EXPECT_STREQ(FormatReal(-0.25, 10, buf, sizeof buf), "-.25");
  EXPECT_STREQ(FormatReal(1e10, 1, buf, sizeof buf), "1e+10");  // the '.' before the 'e' goes
  // A precision far past the buffer is cut, never written past it.
  char small[8];
  memset(small, 'z', sizeof small);
  // A size of 6 allows five characters plus the terminator, and the 'z' fill left at bytes 6 and 7
  // shows nothing went past it.
  FormatReal(1.0 / 3.0, 500, small, 6);
  EXPECT_STREQ(small, ".333");  // "0.333" (cut to 5 characters), then trimmed
  EXPECT_EQ(small[6], 'z');
  EXPECT_EQ(small[7], 'z');
}

TEST(FormatNumber, WidthAndDecimals) {
  // Width and decimals are truncated toward zero, so 4.9 and 0.9 act as 4 and 0 and 7 is
  // right-aligned in four columns.
  EXPECT_STREQ(FormatNumber(4.9f, 0.9f, 7).data, "   7");
  EXPECT_STREQ(FormatNumber(4, 0, 5).data, "   5");
  EXPECT_STREQ(FormatNumber(4, 0, -2).data, "  -2");
  // A number wider than the width is not cut.
  EXPECT_STREQ(FormatNumber(4, 0, 12345).data, "12345");
  EXPECT_STREQ(FormatNumber(6, 2, 3.14159f).data, "  3.14");
  // Each call returns its own copy.
  RtString a = FormatNumber(4, 0, 1), b = FormatNumber(4, 0, 2);
  EXPECT_STREQ(a.data, "   1");
  EXPECT_STREQ(b.data, "   2");
}

TEST(FormatNumber, HugeOrOddArgumentsStayWithin128) {
  float odd[][2] = {{1e30f, 0}, {0, 1e30f}, {-1e30f, -1e30f}, {NAN, NAN}, {500, 500}, {-500, 3}};
  for (auto& a : odd) {
    // Extreme widths and decimals, NaN included, must still give at most 128 bytes, with the
    // length field matching the terminator.
    RtString s = FormatNumber(a[0], a[1], 3.4e38f);
    EXPECT_LE(s.length, 128u);
    EXPECT_EQ(strlen(s.data), s.length);
  }
  EXPECT_EQ(FormatNumber(-6, 0, 7).length, 6u);  // a negative width pads on the right
  // With no decimals, 7.6 rounds to 8.
  EXPECT_STREQ(FormatNumber(0, -3, 7.6f).data, "8");  // negative decimals count as none
}

TEST(BytesToHex, Digits) {
  const uint8_t bytes[] = {0x0A, 0xFF};
  EXPECT_STREQ(BytesToHex(bytes, 2, 0).data, "0aff");
  EXPECT_STREQ(BytesToHex(bytes, 2, 1).data, "0AFF");
  RtString none = BytesToHex(bytes, 0, 0);
  // Zero or negative byte counts give empty text with no block, and a third argument of 1 selects
  // upper-case digits.
  EXPECT_EQ(none.capacity, 0u);
  EXPECT_EQ(BytesToHex(bytes, -4, 0).length, 0u);
}
