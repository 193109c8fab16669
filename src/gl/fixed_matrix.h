// 4x4 matrices of signed 16.16 values.
#pragma once
#include <cstdint>

// Row-major; element (r, c) is m[4r + c]. Points are column vectors, so translations
// sit in m[3], m[7], m[11].
struct FixedMatrix {
  int32_t m[16];
};

// c := a x b; every element a 64-bit sum of the four products shifted right by 16.
void MultiplyFixedMatrix(const FixedMatrix& a, const FixedMatrix& b, FixedMatrix* c);
void SetIdentityMatrix(FixedMatrix* m);
