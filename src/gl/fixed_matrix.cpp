/*
 * Identity and product of 16.16 matrices, each element summed in 64 bits.
 */
#include "gl/fixed_matrix.h"

#include <cstring>

void SetIdentityMatrix(FixedMatrix* m) {
  std::memset(m->m, 0, sizeof m->m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 0x10000;
}

void MultiplyFixedMatrix(const FixedMatrix& a, const FixedMatrix& b, FixedMatrix* c) {
  // Built in a temporary, so c may be a or b.
  FixedMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      uint64_t s = 0;
      for (int k = 0; k < 4; ++k) s += Product64(a.m[4 * i + k], b.m[4 * k + j]);
      r.m[4 * i + j] = Shift16(s);
    }
  *c = r;
}
