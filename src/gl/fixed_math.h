// 16.16 fixed-point sine, cosine, square roots and reciprocals (1.0 = 0x10000).
// Table-driven, no division and no floating point on the hot paths.
#pragma once
#include <cstdint>

extern int32_t g_FixedTwoPi;           // 2 pi in 16.16 (0x6487E)
extern int32_t g_FixedTurnsPerRadian;  // 65536 / (2 pi), truncated (10430)

void InitFixedMathConstants();

// Angle in radians (16.16); results in -65534..65534.
int32_t FixedSin(int32_t angle);
int32_t FixedCos(int32_t angle);
// 1 / sqrt(x) for x >= 0; x = 0 gives 0x7FFFFFFF.
int32_t FixedRsqrt(int32_t x);
int32_t FixedSqrt(int32_t x);
int32_t FixedReciprocalNewton(int32_t x);

// 16.16 product: 64-bit product shifted right by 16, low 32 bits kept.
inline int32_t FixedMul(int32_t a, int32_t b) {
  return (int32_t)(uint32_t)(uint64_t)(((int64_t)a * b) >> 16);
}
// 16.16 quotient: (a << 16) / b truncating toward zero, low 32 bits kept; b must not be 0.
inline int32_t FixedDiv(int32_t a, int32_t b) {
  return (int32_t)(uint32_t)(uint64_t)(((int64_t)a * 65536) / b);
}
// 1 / x in 16.16: -1 when x >> 2 is 0, else 0x40000000 / (x >> 2).
inline int32_t FixedReciprocal(int32_t x) {
  int32_t q = x >> 2;
  return q == 0 ? -1 : (int32_t)(0x40000000 / q);
}
