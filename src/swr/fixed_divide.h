// Floor division with remainder and the 16.16 reciprocal the rasterizer divides with.
#pragma once
#include <cstdint>

namespace swr {

// quotient = floor(numerator / denominator), 0 <= remainder < denominator.
// A denominator of 0 or below gives quotient 0 and remainder 0. Inline: the edge set-up
// calls it twice per edge.
inline void FloorDivMod(int32_t numerator, int32_t denominator, int32_t* quotient,
                        int32_t* remainder) {
  if (denominator <= 0) {
    *quotient = 0;
    *remainder = 0;
    return;
  }
  // With a positive denominator the built-in division cannot overflow.
  int32_t q = numerator / denominator, r = numerator % denominator;
  if (r < 0) {
    q -= 1;
    r += denominator;
  }
  *quotient = q;
  *remainder = r;
}

// 0x40000000 / (x >> 2): 1/x in 16.16 for a 16.16 x; -1 when x >> 2 is 0.
inline int32_t FixedReciprocal(int32_t x) {
  int32_t s = x >> 2;
  return s == 0 ? -1 : 0x40000000 / s;
}

// Wrapping 32-bit arithmetic (no signed overflow).
inline int32_t WAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t WSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t WMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
// Bits 16..47 of the signed 64-bit product: a 16.16 multiply.
inline int32_t FixMul(int32_t a, int32_t b) { return (int32_t)(uint32_t)((uint64_t)((int64_t)a * b) >> 16); }

}  // namespace swr
