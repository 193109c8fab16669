// The joystick built-ins: joystick 0 is the console pad, joystick 1 the accelerometer.
// An index out of range reads as a cleared joystick (axes 0, buttons 0, no name).
#pragma once
#include <cstdint>

#include "core/rt_string.h"

float GetJoystickCount();
RtString GetJoystickName(int32_t n);
// Axes -1.0 .. 1.0; X/Y and RX/RY are turned with the screen's rotation.
float GetJoystickAxisX(int32_t n);
float GetJoystickAxisY(int32_t n);
float GetJoystickAxisZ(int32_t n);
float GetJoystickAxisRX(int32_t n);
float GetJoystickAxisRY(int32_t n);
float GetJoystickAxisRZ(int32_t n);
// The first hat as -1, 0 or 1.
float GetJoystickHatX(int32_t n);
float GetJoystickHatY(int32_t n);
int32_t GetJoystickButton(int32_t n, int32_t button);
// Joystick 0 as a digital stick (axis / 30000 truncated) and its first two buttons.
void GetPadDigitalFloat(float* x, float* y, float* b0, float* b1);
void GetPadDigitalInt(int32_t* x, int32_t* y, int32_t* b0, int32_t* b1);
void JoystickStub(int32_t n, float value);

// An axis value as the built-ins answer it.
float ScaleJoystickAxis(int32_t v);
// Hat angle -> direction on x and y (-1, 0, 1).
void DecodeHat(uint32_t angle, int32_t* x, int32_t* y);
