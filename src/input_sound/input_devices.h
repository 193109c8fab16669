// The runtime's one input object: the typed-key queue, the mouse record and the opened
// SDL joysticks. Joystick 0 is the console pad, joystick 1 the accelerometer.
#pragma once
#include <cstdint>

#include "input_sound/key_queue.h"

struct _SDL_Joystick;

// The mouse's reference position (physical pixels) and the wheel steps since the last reset.
struct MouseRecord {
  int32_t refX, refY;
  int32_t wheel;
};

// One mouse read: buttons 0 or 1, movement from the reference, wheel steps.
struct MouseReading {
  int16_t left, right, middle;
  int16_t dx, dy;
  int16_t wheel;
};

// One joystick read (80 bytes).
struct JoystickState {
  int32_t axes[6];
  int32_t spare[2];
  uint32_t hats[4];  // hundredths of a degree clockwise from up, or kHatAtRest
  uint8_t buttons[32];
};
const uint32_t kHatAtRest = 0xFFFFFFFFu;

struct InputDevices {
  static const int kMaxJoysticks = 10;

  KeyQueue keyQueue;
  MouseRecord mouse;         // there is exactly one mouse record
  int32_t currentMouse = 0;  // always 0
  _SDL_Joystick* joysticks[kMaxJoysticks] = {};
  int32_t joystickCount = 0;
  bool accelOpen = false;

  InputDevices();
  ~InputDevices();  // closes what CloseJoysticks has not closed yet

  uint32_t PopChar();  // oldest typed character (13 as 10), 0 when none
  int32_t PopKey();    // 1 when a character was removed, 0 when the queue was empty

};

// The runtime's input object; null before start-up and after shut-down.
extern InputDevices* g_Input;

