/*
 * Sine and cosine turn a radian angle into a fraction of a 65536-step turn and read a 1024-entry
 * quarter-wave table, mirrored and negated for the other quarters. Reciprocals and inverse square
 * roots start from eight-entry seeds chosen by the three bits under the leading one and refine
 * them by Newton steps; the square root runs Heron steps over the reciprocal. The two constants
 * are set during this file's static initialization.
 */
#include "gl/fixed_math.h"

#include <cmath>

int32_t g_FixedTwoPi;
int32_t g_FixedTurnsPerRadian;

void InitFixedMathConstants() {
  g_FixedTwoPi = 0x6487E;
  g_FixedTurnsPerRadian = 10430;
}

namespace {

struct ConstantsInit {
  ConstantsInit() { InitFixedMathConstants(); }
};
ConstantsInit s_constantsInit;

// Quarter sine: entry i = trunc(65535 sin(i pi / 2046)), the last entry 65534.
struct QuarterSine {
  uint16_t v[1024];
  QuarterSine() {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 1023; ++i) v[i] = (uint16_t)(65535.0 * std::sin(i * pi / 2046.0));
    v[1023] = 65534;
  }
};
const QuarterSine& SineTable() {
  static const QuarterSine table;
  return table;
}

// entry k = trunc(65536 / sqrt(2 + k / 4))
const uint16_t kRsqrtSeed[8] = {46340, 43690, 41448, 39519, 37837, 36352, 35030, 33842};
// entry k = trunc(32768 / (1 + k / 8))
const uint16_t kRecipSeed[8] = {32768, 29127, 26214, 23831, 21845, 20164, 18724, 17476};

int LeadingZeros(uint32_t x) { return x == 0 ? 32 : __builtin_clz(x); }

int32_t Mul16(int32_t a, int32_t b) { return FixedMul(a, b); }

// Example: a = 0x19220 (pi/2) gives p = 16383, q = 1023 and table[1023] = 65534. Bit 0x400 of q
// selects the mirrored second quarter, bit 0x800 the negated half turn.
int32_t SinePhase(int32_t a, bool cosine) {
  if (a < 0) {
    // Adding 2 pi one step at a time; a quotient gets there at once for far angles.
    int64_t t = a;
    if (t < -(int64_t)g_FixedTwoPi) t += ((-t) / g_FixedTwoPi) * g_FixedTwoPi;
    while (t < 0) t += g_FixedTwoPi;
    a = (int32_t)t;
  }
  int32_t p = Mul16(a, g_FixedTurnsPerRadian);
  // 0x4000 is a quarter of the 65536-step turn, shifting sine into cosine.
  if (cosine) p = (int32_t)((uint32_t)p + 0x4000u);
  int32_t q = p >> 4;
  const uint16_t* table = SineTable().v;
  int32_t v = (q & 0x400) ? table[(~q) & 0x3FF] : table[q & 0x3FF];
  return (q & 0x800) ? -v : v;
}

int32_t ReciprocalSeed(uint32_t a) {
  int n = LeadingZeros(a);
  int k = (28 - n) < 0 ? 0 : (int)((a >> (28 - n)) & 7);
  uint32_t y = 4u * kRecipSeed[k];
  if (n <= 16) y >>= (16 - n);
  else y <<= (n - 16);
  return (int32_t)y;
}

int32_t ReciprocalAbs(int32_t x, int iterations) {
  uint32_t a = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
  int32_t y = ReciprocalSeed(a);
  // Newton step y := y (2 - a y) towards 1 / a.
  for (int i = 0; i < iterations; ++i) y = Mul16(0x20000 - Mul16(y, (int32_t)a), y);
  return x < 0 ? (int32_t)(0u - (uint32_t)y) : y;  // wraps like the other products
}

}  // namespace

int32_t FixedSin(int32_t angle) { return SinePhase(angle, false); }
int32_t FixedCos(int32_t angle) { return SinePhase(angle, true); }

int32_t FixedRsqrt(int32_t x) {
  if (x == 0) return 0x7FFFFFFF;
  if (x == 0x10000) return 0x10000;
  int n = LeadingZeros((uint32_t)x);
  int k = (28 - n) < 0 ? 0 : (int)(((uint32_t)x >> (28 - n)) & 7);
  uint32_t y = 2u * kRsqrtSeed[k];
  int e = n - 16;
  // An odd exponent takes the next even shift, and 46340, the seed table's 65536 / sqrt 2, takes
  // back the extra half step.
  if (e > 0) y <<= (e >> 1) + (e & 1);
  else y >>= (-e) >> 1;
  int32_t r = (int32_t)y;
  if (e & 1) r = Mul16(r, 46340);
  for (int i = 0; i < 3; ++i) {
    int32_t t = Mul16(r, x);
    t = Mul16(t, r);
    r = Mul16(0x30000 - t, r >> 1);
  }
  return r;
}

int32_t FixedReciprocalNewton(int32_t x) { return ReciprocalAbs(x, 2); }

int32_t FixedSqrt(int32_t x) {
  int32_t y = (int32_t)(((int64_t)x + 0x10000) >> 1);
  for (int i = 0; i < 6; ++i) {
    int32_t top = y >> 24;
    // Heron step y := (x / y + y) / 2; once |y| reaches 2^24, both are shifted down 8 bits so y's
    // reciprocal keeps its bits while x / y stays the same.
    if (top != 0 && top != -1) {
      int32_t r = FixedReciprocalNewton(y >> 8);
      y = (int32_t)(((int64_t)Mul16(r, x >> 8) + y) >> 1);
    } else {
      int32_t r = FixedReciprocalNewton(y);
      y = (int32_t)(((int64_t)Mul16(r, x) + y) >> 1);
    }
  }
  return y;
}
