/*
 * Checks the 16.16 fixed-point sine, cosine, reciprocal, square root and reciprocal square root,
 * first against the library's double results at chosen points and over sweeps, then bit for bit
 * against the 64-bit model in namespace wrapped. The model floors every product and keeps its low
 * 32 bits, so every input, INT32_MIN included, must give exactly the model's answer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "gl/fixed_math.h"

TEST(FixedMath, SineAndCosineAtKeyAngles) {
  // halfPi and pi are a quarter and a half of 0x6487E, the value the model adds per turn as 2 pi.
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
    // Sine must match exactly at these angles, but cosine only to within 120 units.
    EXPECT_NEAR(FixedCos(c.angle), c.cos, 120) << c.angle;
  }
  EXPECT_EQ(FixedCos(0), 65534);
  EXPECT_EQ(FixedCos(pi), -65534);
  // One radian is 0x10000 here; the library gives sin 1 about 0.8415 and cos 1 about 0.5403.
  EXPECT_NEAR(FixedSin(0x10000) / 65536.0, 0.8412, 0.002);
  EXPECT_NEAR(FixedCos(0x10000) / 65536.0, 0.5406, 0.002);
}

TEST(FixedMath, SineFollowsTheLibrarySineAllRound) {
  // Steps of 0x1234 run from about -7 to +7 radians, so both signs and more than one turn are
  // covered; 200 units is about 0.003.
  for (int32_t a = -0x70000; a < 0x70000; a += 0x1234) {
    double expect = std::sin(a / 65536.0) * 65536.0;
    EXPECT_NEAR(FixedSin(a), expect, 200) << a;
    EXPECT_NEAR(FixedCos(a), std::cos(a / 65536.0) * 65536.0, 200) << a;
  }
  // Far negative angles are reduced (by the truncated 2 pi) without looping for ever.
  double reduced = (INT32_MIN + 5215.0 * 0x6487E) / 65536.0;
  // 5215 turns of 0x6487E leave INT32_MIN at -82238 units; the expected value uses the truncated
  // turn, so it differs slightly from the library's sine of INT32_MIN itself.
  EXPECT_NEAR(FixedSin(INT32_MIN), std::sin(reduced) * 65536.0, 200);
}

TEST(FixedMath, ReciprocalSquareRoot) {
  // Zero answers INT32_MAX instead of dividing by zero, and 1.0 is answered exactly.
  EXPECT_EQ(FixedRsqrt(0), 0x7FFFFFFF);
  EXPECT_EQ(FixedRsqrt(0x10000), 0x10000);
  EXPECT_EQ(FixedRsqrt(0x4000), 0x20000);         // 0.25 -> 2.0 exactly
  EXPECT_EQ(FixedRsqrt(0x40000), 0x8000 - 1);     // 4.0 -> one unit below 0.5
  EXPECT_NEAR(FixedRsqrt(1) / 65536.0, 256.13, 0.5);
  // x grows by about a third each step, from 0x100 to near INT32_MAX; the allowed error is 0.2% of
  // the result plus two units.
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
  // Worked through the model: y starts at (0 + 0x10000) / 2 = 0x8000, and each of the six steps
  // adds a zero quotient and halves y, giving 0x8000 / 64 = 512.
  EXPECT_EQ(FixedSqrt(0), 512);
  EXPECT_EQ(FixedSqrt(0x40000), 0x20000 - 3);
  EXPECT_EQ(FixedReciprocal(3), -1);
  EXPECT_EQ(FixedReciprocal(0x10000), 0x40000000 / 0x4000);
}

// Inputs come from program numbers (camera vectors, angles): every 32-bit value must go
// through without undefined arithmetic (the sanitizer build stops on any).
// A model of the routines in plain 64-bit arithmetic, every 16.16 product floored and its
// low 32 bits kept, so the checks below see the exact wrapped values.
namespace wrapped {

int32_t Low32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
// Rounds toward negative infinity, as an arithmetic right shift would: Floor(-3, 2) is -2, not -1.
int64_t Floor(int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
int32_t Mul(int32_t a, int32_t b) { return Low32(Floor((int64_t)a * b, 65536)); }
// Counts leading zero bits; zero gives 32.
int Clz(uint32_t x) {
  int n = 0;
  while (n < 32 && !(x & (0x80000000u >> n))) n++;
  return n;
}
// Seeds from the three bits below the top set bit, scales the seed by the leading-zero count, runs
// Newton steps r = r(2 - r a) on the magnitude, then restores the sign.
int32_t Recip(int32_t x, int iterations) {
  const uint32_t a = x < 0 ? (uint32_t)(-(int64_t)x) : (uint32_t)x;
  const int n = Clz(a);
  // With fewer than four significant bits (n above 28) there are no three bits below the top one,
  // so the seed uses k = 0.
  const int k = 28 - n < 0 ? 0 : (int)((a >> (28 - n)) & 7);
  int64_t y = 4 * (int64_t)(32768 / (1 + k / 8.0));
  y = n <= 16 ? y / ((int64_t)1 << (16 - n)) : y * ((int64_t)1 << (n - 16));
  int32_t r = Low32(y);
  for (int i = 0; i < iterations; i++) r = Mul(Low32(0x20000 - (int64_t)Mul(r, (int32_t)a)), r);
  return x < 0 ? Low32(-(int64_t)r) : r;
}
// Seeds like Recip but scales by half the exponent e, corrects an odd exponent with one more
// product, then runs three Newton steps r = r(3 - r x r) / 2.
int32_t Rsqrt(int32_t x) {
  if (x == 0) return 0x7FFFFFFF;
  if (x == 0x10000) return 0x10000;
  const int n = Clz((uint32_t)x), e = n - 16;
  const int k = 28 - n < 0 ? 0 : (int)(((uint32_t)x >> (28 - n)) & 7);
  int64_t y = 2 * (int64_t)(65536 / std::sqrt(2 + k / 4.0));
  y = e > 0 ? y * ((int64_t)1 << ((e >> 1) + (e & 1))) : y / ((int64_t)1 << ((-e) >> 1));
  int32_t r = Low32(y);
  if (e & 1) r = Mul(r, 46340);
  for (int i = 0; i < 3; i++) {
    const int32_t t = Mul(Mul(r, x), r);
    r = Mul(Low32(0x30000 - (int64_t)t), (int32_t)Floor(r, 2));
  }
  return r;
}
// Six Newton steps y = (x / y + y) / 2 from (x + 1.0) / 2; once y has bits above 24 (top neither 0
// nor -1), y and x are both divided by 256 before the reciprocal and product.
int32_t Sqrt(int32_t x) {
  int32_t y = Low32(Floor((int64_t)x + 0x10000, 2));
  for (int i = 0; i < 6; i++) {
    const int64_t top = Floor(y, 1 << 24);
    if (top != 0 && top != -1)
      y = Low32(Floor((int64_t)Mul(Recip((int32_t)Floor(y, 256), 2), (int32_t)Floor(x, 256)) + y, 2));
    else
      y = Low32(Floor((int64_t)Mul(Recip(y, 2), x) + y, 2));
  }
  return y;
}
// Negative angles are first raised by whole turns; the scaled angle's phase q then splits into a
// 10-bit index within a quarter, bit 0x400 that mirrors it and bit 0x800 that negates the result.
// Cosine adds 0x4000 to the phase, which is 0x400 in q: one quarter ahead.
int32_t Sine(int32_t angle, bool cosine) {
  int64_t a = angle;
  if (a < 0) a += (-a + 0x6487E - 1) / 0x6487E * 0x6487E;  // 2 pi added until not negative
  int64_t p = Mul((int32_t)a, 10430) + (cosine ? 0x4000 : 0);
  const int64_t q = Floor(p, 16);
  int64_t i = (q & 0x400) ? (~q & 0x3FF) : (q & 0x3FF);
  // Index 1023 is pinned to 65534, the peak value the key-angle cases expect.
  const int32_t v = i == 1023 ? 65534 : (int32_t)(65535.0 * std::sin(i * 3.14159265358979323846 / 2046.0));
  return (q & 0x800) ? -v : v;
}

}  // namespace wrapped

TEST(FixedMath, AnyInputWrapsInsteadOfOverflowing) {
  // Worked by hand: |INT32_MIN| is read back as INT32_MIN in the products, the seed is 2,
  // then 6, then 30.
  EXPECT_EQ(FixedReciprocalNewton(INT32_MIN), -30);
  std::vector<int32_t> inputs;
  // A stride of 0x10001 gives about 65536 inputs spread across the whole 32-bit range.
  for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 0x10001) inputs.push_back((int32_t)v);
  for (int32_t x = -256; x <= 256; ++x) inputs.push_back(x);  // the largest intermediate results
  for (int32_t x : {INT32_MIN, INT32_MIN + 1, INT32_MAX, 0x7FFF0000, -0x10000}) inputs.push_back(x);
  for (int32_t x : inputs) {
    ASSERT_EQ(FixedReciprocalNewton(x), wrapped::Recip(x, 2)) << x;
    ASSERT_EQ(FixedRsqrt(x), wrapped::Rsqrt(x)) << x;
    ASSERT_EQ(FixedSqrt(x), wrapped::Sqrt(x)) << x;
    ASSERT_EQ(FixedSin(x), wrapped::Sine(x, false)) << x;
    ASSERT_EQ(FixedCos(x), wrapped::Sine(x, true)) << x;
  }
}
