#include <gtest/gtest.h>

#include <cmath>

#include "gl/fixed_math.h"

TEST(FixedMath, SineAndCosineAtKeyAngles) {
  const int32_t halfPi = 0x6487E / 4, pi = 0x6487E / 2;
  struct Case {
    int32_t angle, sin, cos;
  } cases[] = {
      {0, 0, 65534},
      {halfPi, 65534, 0},
      {-halfPi, -65534, 0},
      {0x6487E, 0, 65534},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedSin(c.angle), c.sin) << c.angle;
    EXPECT_NEAR(FixedCos(c.angle), c.cos, 120) << c.angle;
  }
  EXPECT_EQ(FixedCos(0), 65534);
  EXPECT_EQ(FixedCos(pi), -65534);
  EXPECT_NEAR(FixedSin(0x10000) / 65536.0, 0.8412, 0.002);
  EXPECT_NEAR(FixedCos(0x10000) / 65536.0, 0.5406, 0.002);
}

TEST(FixedMath, SineFollowsTheLibrarySineAllRound) {
  for (int32_t a = -0x70000; a < 0x70000; a += 0x1234) {
    double expect = std::sin(a / 65536.0) * 65536.0;
    EXPECT_NEAR(FixedSin(a), expect, 200) << a;
    EXPECT_NEAR(FixedCos(a), std::cos(a / 65536.0) * 65536.0, 200) << a;
  }
  // Far negative angles are reduced (by the truncated 2 pi) without looping for ever.
  double reduced = (INT32_MIN + 5215.0 * 0x6487E) / 65536.0;
  EXPECT_NEAR(FixedSin(INT32_MIN), std::sin(reduced) * 65536.0, 200);
}

TEST(FixedMath, ReciprocalSquareRoot) {
  EXPECT_EQ(FixedRsqrt(0), 0x7FFFFFFF);
  EXPECT_EQ(FixedRsqrt(0x10000), 0x10000);
  EXPECT_EQ(FixedRsqrt(0x4000), 0x20000);         // 0.25 -> 2.0 exactly
  EXPECT_EQ(FixedRsqrt(0x40000), 0x8000 - 1);     // 4.0 -> one unit below 0.5
  EXPECT_NEAR(FixedRsqrt(1) / 65536.0, 256.13, 0.5);
  for (int64_t x = 0x100; x < 0x7F000000; x += x / 3 + 1)
    EXPECT_NEAR(FixedRsqrt((int32_t)x) / 65536.0, 1.0 / std::sqrt(x / 65536.0),
                0.002 / std::sqrt(x / 65536.0) + 2.0 / 65536)
        << x;
}

TEST(FixedMath, ReciprocalAndSquareRoot) {
  EXPECT_EQ(FixedReciprocalNewton(-0x20000), -32768);
  EXPECT_EQ(FixedReciprocalNewton(0x20000), 32768);
  EXPECT_EQ(FixedReciprocalNewton(0x30000), 21845);
  EXPECT_EQ(FixedReciprocalNewton(0x8000), 131072);
  EXPECT_EQ(FixedSqrt(0), 512);
  EXPECT_EQ(FixedSqrt(0x40000), 0x20000 - 3);
  EXPECT_EQ(FixedReciprocal(3), -1);
  EXPECT_EQ(FixedReciprocal(0x10000), 0x40000000 / 0x4000);
}

// Inputs come from program numbers (camera vectors, angles): every 32-bit value must go
// through without undefined arithmetic (the sanitizer build stops on any).
TEST(FixedMath, AnyInputWrapsInsteadOfOverflowing) {
  int64_t sum = 0;
  for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 0x10001) {
    const int32_t x = (int32_t)v;
    sum += (int64_t)FixedRsqrt(x) + FixedSqrt(x) + FixedReciprocalNewton(x) + FixedSin(x) +
           FixedCos(x);
  }
  for (int32_t x = -256; x <= 256; ++x)  // tiny values: the largest intermediate results
    sum += (int64_t)FixedRsqrt(x) + FixedSqrt(x) + FixedReciprocalNewton(x);
  for (int32_t x : {INT32_MIN, INT32_MIN + 1, INT32_MAX})
    sum += (int64_t)FixedRsqrt(x) + FixedSqrt(x) + FixedReciprocalNewton(x);
  EXPECT_NE(sum, 0);
}
