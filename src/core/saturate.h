// Conversions into the int32 range that never overflow: out-of-range values saturate.
#pragma once
#include <cstdint>

// v clamped to [INT32_MIN, INT32_MAX].
inline int32_t SaturateToInt32(int64_t v) {
  return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// f truncated toward zero; NaN gives 0, out of range saturates.
inline int32_t TruncateToInt32(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return (int32_t)f;
}
