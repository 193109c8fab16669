// The frame end as lower modules reach it: line input and fades present frames through
// the frame routine the runtime registers (nothing happens while none is).
#pragma once
#include <cstdint>

typedef int (*FrameEndFn)();
void SetFrameEndHook(FrameEndFn fn);
// Runs the registered frame end; 0 without one.
int RunFrameEnd();

// Frames presented by the frame end since start (for tests and measurements).
extern uint32_t FramesPresented;
