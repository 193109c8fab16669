#include "input_sound/keyboard_pad.h"

#include "input_sound/input_devices.h"

uint32_t KeyPollCounter = 0;

// The pad table for one read of joystick 0.
static int32_t PadHolds(const JoystickState& s, uint32_t scancode) {
  const uint8_t* b = s.buttons;
  switch (scancode) {
    case 1: return b[7] && b[8];
    case 15: return b[6] != 0;
    case 17: case 58: return b[3] != 0;
    case 28: return b[5] != 0;
    case 29: case 31: return b[2] != 0;
    case 30: case 44: return b[0] != 0;
    case 32: case 45: return b[1] != 0;
    case 42: return b[9] != 0;
    case 54: return b[10] != 0;
    case 57: return b[4] != 0;
    case 200: return s.axes[1] < 0;
    case 201: return b[8] != 0;
    case 203: return s.axes[0] < 0;
    case 205: return s.axes[0] > 0;
    case 208: return s.axes[1] > 0;
    case 209: return b[7] != 0;
    default: return 0;
  }
}

int32_t PadStateForScancode(InputDevices* input, uint32_t scancode) {
  if (!input) return 0;
  JoystickState state;
  input->ReadJoystick(0, state);
  return PadHolds(state, scancode);
}

int32_t GetKeyState(int32_t scancode) {
  if (!g_Input) return 0;
  if (++KeyPollCounter > 128) {
    KeyPollCounter = 0;
    g_Input->Refresh();
  }
  return PadStateForScancode(g_Input, uint32_t(scancode) & 0xFF);
}

RtString GetInkeyChar() {
  RtString s;
  uint32_t c = g_Input ? g_Input->PopChar() : 0;
  if (c) s.AppendChar(uint8_t(c));
  return s;
}
