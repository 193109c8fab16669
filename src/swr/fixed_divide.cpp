#include "swr/fixed_divide.h"

namespace swr {

void FloorDivMod(int32_t numerator, int32_t denominator, int32_t* quotient, int32_t* remainder) {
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

}  // namespace swr
