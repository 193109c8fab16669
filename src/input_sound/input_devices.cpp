#include "input_sound/input_devices.h"

#include <SDL.h>

InputDevices* g_Input = nullptr;

InputDevices::InputDevices() {
  mouse.refX = 100;
  mouse.refY = 100;
  mouse.wheel = 0;
}

InputDevices::~InputDevices() {}

uint32_t InputDevices::PopChar() { return keyQueue.Pop(); }

int32_t InputDevices::PopKey() { return keyQueue.Pop() != 0 ? 1 : 0; }
