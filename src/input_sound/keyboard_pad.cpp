#include "input_sound/keyboard_pad.h"

#include "input_sound/input_devices.h"

uint32_t KeyPollCounter = 0;

// The pad table: the part of joystick 0 a scancode stands for, a button number or one of
// these. Scancodes without a part are never held, and need no read of the pad.
enum { kUnmapped = -1, kStartAndSelect = -2, kStickUp = -3, kStickDown = -4, kStickLeft = -5,
       kStickRight = -6 };

static int PadPartOf(uint32_t scancode) {
  switch (scancode) {
    case 1: return kStartAndSelect;
    case 15: return 6;
    case 17: case 58: return 3;
    case 28: return 5;
    case 29: case 31: return 2;
    case 30: case 44: return 0;
    case 32: case 45: return 1;
    case 42: return 9;
    case 54: return 10;
    case 57: return 4;
    case 200: return kStickUp;
    case 201: return 8;
    case 203: return kStickLeft;
    case 205: return kStickRight;
    case 208: return kStickDown;
    case 209: return 7;
    default: return kUnmapped;
  }
}

int32_t PadStateForScancode(InputDevices* input, uint32_t scancode) {
  const int part = PadPartOf(scancode);
  if (!input || part == kUnmapped) return 0;
  JoystickState s;
  input->ReadJoystick(0, s);
  switch (part) {
    case kStartAndSelect: return s.buttons[7] && s.buttons[8];
    case kStickUp: return s.axes[1] < 0;
    case kStickDown: return s.axes[1] > 0;
    case kStickLeft: return s.axes[0] < 0;
    case kStickRight: return s.axes[0] > 0;
    default: return s.buttons[part] != 0;
  }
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
