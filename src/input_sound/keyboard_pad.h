// Keys by scancode, answered from the console pad: twenty scancodes of the PC set 1
// (extended keys as 128 + code) stand for the pad's buttons and stick. Every other
// scancode reads as up. Typed characters reach the program through the key queue.
#pragma once
#include <cstdint>

#include "core/rt_string.h"

struct InputDevices;

// 1 while the pad holds the key down. Pumps SDL's events itself on every 129th call
// without a pump in between; the scancode counts by its low 8 bits.
int32_t GetKeyState(int32_t scancode);
// The pad table alone: no pumping, the whole scancode.
int32_t PadStateForScancode(InputDevices* input, uint32_t scancode);
// Key polls since the last event pump; the frame end resets it.
extern uint32_t KeyPollCounter;
// The oldest typed character as a one-character string; "" when none.
RtString GetInkeyChar();
