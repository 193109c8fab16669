/*
 * Each built-in widens to double, calls the C maths function and narrows back, with angles
 * converted by the constants 180/π and π/180.
 */
#include "core/maths.h"

#include <cmath>

static const double kRadiansToDegrees = 57.29577951308232;
static const double kDegreesToRadians = 0.017453292519943295;

float SinDegrees(float angle) { return (float)sin(angle * kDegreesToRadians); }
float CosDegrees(float angle) { return (float)cos(angle * kDegreesToRadians); }
float TanDegrees(float angle) { return (float)tan(angle * kDegreesToRadians); }

float ACosDegrees(float x) {
  // Clamping at ±1 keeps inputs outside acos's domain from giving NaN: 1.5 gives 0.
  if (x >= 1) return 0;
  if (x <= -1) return 180;
  return (float)(acos((double)x) * kRadiansToDegrees);
}

float ASinDegrees(float x) {
  if (x >= 1) return 90;
  if (x <= -1) return -90;
  return (float)(asin((double)x) * kRadiansToDegrees);
}

float ATan2Degrees(float y, float x) { return (float)(atan2((double)y, (double)x) * kRadiansToDegrees); }

float FModFloat(float x, float y) {
  // fmod by zero would give NaN; a zero divisor gives 0 instead.
  if (y == 0) return 0;
  return (float)fmod((double)x, (double)y);
}

float PowFloat(float base, float exponent) { return (float)pow((double)base, (double)exponent); }
