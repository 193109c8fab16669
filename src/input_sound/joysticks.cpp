/*
 * Joystick built-ins answer from a fresh read of the input object on every call, so two axes
 * fetched one after the other come from separate samples. Axis values are scaled to -1..1. The X/Y
 * pair, the RX/RY pair and the hat directions are turned with the screen's rotation through
 * TurnVector; Z, RZ and the buttons are not.
 */
#include "input_sound/joysticks.h"

#include "input_sound/input_devices.h"
#include "input_sound/screen_turn.h"

// With no input object the result matches an out-of-range read: all zeros, hats at rest.
static JoystickState Read(int32_t n) {
  JoystickState s;
  if (g_Input) {
    g_Input->ReadJoystick(n, s);
  } else {
    s = JoystickState{};
    for (uint32_t& hat : s.hats) hat = kHatAtRest;
  }
  return s;
}

// For example, 16384 gives about 0.5, and -32768 gives -1.00003, which is clamped to -1.0.
float ScaleJoystickAxis(int32_t v) {
  double d = v / 32767.0;
  if (d > 1.0) return 1.0f;
  if (d < -1.0) return -1.0f;
  return (float)d;
}

// Component c (0 x, 1 y) of the pair (a, b) turned with the screen.
static float TurnedAxis(int32_t n, int a, int b, int c) {
  // Both components are read and turned together before one is picked, since a turn can move x
  // onto y.
  JoystickState s = Read(n);
  int32_t x, y;
  TurnVector(s.axes[a], s.axes[b], &x, &y);
  return ScaleJoystickAxis(c == 0 ? x : y);
}

float GetJoystickCount() { return g_Input ? (float)g_Input->JoystickCount() : 0.0f; }

RtString GetJoystickName(int32_t n) {
  char buffer[522] = "";
  if (g_Input) g_Input->JoystickName(buffer, n);
  return RtString(buffer);
}

float GetJoystickAxisX(int32_t n) { return TurnedAxis(n, 0, 1, 0); }
float GetJoystickAxisY(int32_t n) { return TurnedAxis(n, 0, 1, 1); }
float GetJoystickAxisZ(int32_t n) { return ScaleJoystickAxis(Read(n).axes[2]); }
float GetJoystickAxisRX(int32_t n) { return TurnedAxis(n, 3, 4, 0); }
float GetJoystickAxisRY(int32_t n) { return TurnedAxis(n, 3, 4, 1); }
float GetJoystickAxisRZ(int32_t n) { return ScaleJoystickAxis(Read(n).axes[5]); }

// Only multiples of 4500 below 36000 decode: 0 is up (0, -1), 9000 right (1, 0) and 13500
// down-right (1, 1). kHatAtRest and any other angle give (0, 0).
void DecodeHat(uint32_t angle, int32_t* x, int32_t* y) {
  static const int8_t kX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  static const int8_t kY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  *x = *y = 0;
  if (angle % 4500 != 0 || angle / 4500 >= 8) return;
  *x = kX[angle / 4500];
  *y = kY[angle / 4500];
}

float GetJoystickHatX(int32_t n) {
  int32_t dx, dy, x, y;
  DecodeHat(Read(n).hats[0], &dx, &dy);
  // Only the horizontal direction is turned, and the turned vector's x is answered.
  TurnVector(dx, 0, &x, &y);
  return (float)x;
}

float GetJoystickHatY(int32_t n) {
  int32_t dx, dy, x, y;
  DecodeHat(Read(n).hats[0], &dx, &dy);
  TurnVector(0, dy, &x, &y);
  return (float)y;
}

int32_t GetJoystickButton(int32_t n, int32_t button) {
  // JoystickState holds 32 buttons, so the range check keeps the index inside it.
  if (button < 0 || button > 31) return 0;
  return Read(n).buttons[button] ? 1 : 0;
}

void GetPadDigitalInt(int32_t* x, int32_t* y, int32_t* b0, int32_t* b1) {
  // The division truncates toward zero: 29999 gives 0, 30000 gives 1 and -32768 gives -1.
  JoystickState s = Read(0);
  *x = (int32_t)(s.axes[0] / 30000.0);
  *y = (int32_t)(s.axes[1] / 30000.0);
  *b0 = s.buttons[0];
  *b1 = s.buttons[1];
}

void GetPadDigitalFloat(float* x, float* y, float* b0, float* b1) {
  int32_t ix, iy, i0, i1;
  GetPadDigitalInt(&ix, &iy, &i0, &i1);
  *x = (float)ix;
  *y = (float)iy;
  *b0 = (float)i0;
  *b1 = (float)i1;
}

void JoystickStub(int32_t n, float value) {
  // The middle argument is always 1, and the method it reaches sets nothing.
  if (g_Input) g_Input->JoystickStub(n, 1, value);
}
