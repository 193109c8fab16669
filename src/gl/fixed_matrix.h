// 4x4 matrices of signed 16.16 values.
#pragma once
#include <cstdint>

// Row-major; element (r, c) is m[4r + c]. Points are column vectors, so translations
// sit in m[3], m[7], m[11].
struct FixedMatrix {
  int32_t m[16];
};

// A 32 x 32-bit product as a 64-bit word. Sums of such words wrap modulo 2^64 instead
// of overflowing; bits 16..47, all that a 16.16 result keeps, are those of the exact sum.
inline uint64_t Product64(int32_t a, int32_t b) { return (uint64_t)((int64_t)a * b); }
// Low 32 bits of a 64-bit sum shifted right by 16.
inline int32_t Shift16(uint64_t sum) { return (int32_t)(uint32_t)(sum >> 16); }

// c := a x b; every element a 64-bit sum of the four products shifted right by 16.
void MultiplyFixedMatrix(const FixedMatrix& a, const FixedMatrix& b, FixedMatrix* c);
void SetIdentityMatrix(FixedMatrix* m);
