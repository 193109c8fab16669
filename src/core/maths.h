// The dialect's maths built-ins: f32 in and out, computed in double, angles in degrees.
#pragma once

float SinDegrees(float angle);
float CosDegrees(float angle);
float TanDegrees(float angle);
// Clamped: 0 for x >= 1, 180 for x <= -1.
float ACosDegrees(float x);
// Clamped: 90 for x >= 1, -90 for x <= -1.
float ASinDegrees(float x);
float ATan2Degrees(float y, float x);
// 0 when y is 0; else fmod (the sign of x).
float FModFloat(float x, float y);
float PowFloat(float base, float exponent);
