// The end of a frame, the pause state and the waits for input.
#pragma once
#include <cstdint>

#include "core/frame_hook.h"
#include "core/run_state.h"
#include "input_sound/keyboard_pad.h"

// Ends one frame: frame times, pause loop, input sampling, the escape rule, event
// pump, flip (which paces the frame rate) and the reset of the per-frame drawing state.
int showscreen();
void ApplyScreenSize(int32_t width, int32_t height);
void IdleUntilInput();
void WaitForKey();
void WaitForMouse();

// Passes the last IdleUntilInput made before it returned.
extern int32_t LastIdlePasses;
