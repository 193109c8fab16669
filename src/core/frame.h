// The end of a frame, the pause state and the waits for input.
#pragma once
#include <cstdint>

// Ends one frame: frame times, pause loop, input sampling, the escape rule, event
// pump, flip (which paces the frame rate) and the reset of the per-frame drawing state.
int showscreen();
void ApplyScreenSize(int32_t width, int32_t height);
void IdleUntilInput();
void WaitForKey();
void WaitForMouse();
void SetPaused(uint32_t flag);
bool IsPaused();
// Start-up: clears the pause state without telling the program.
void ClearPausedFlag();
void SetQuitOnEscape(float value);
bool GetQuitOnEscape();

// Frames presented by showscreen since start (for tests and measurements).
extern uint32_t FramesPresented;
// Passes the last IdleUntilInput made before it returned.
extern int32_t LastIdlePasses;

// Key polls since the last event pump; the key-state built-in counts it.
extern uint32_t KeyPollCounter;
