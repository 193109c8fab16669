/*
 * Keeps one frame-end routine; RunFrameEnd calls it, or answers 0.
 */
#include "core/frame_hook.h"

uint32_t FramesPresented = 0;
static FrameEndFn g_frameEnd = nullptr;

void SetFrameEndHook(FrameEndFn fn) { g_frameEnd = fn; }

int RunFrameEnd() { return g_frameEnd ? g_frameEnd() : 0; }
