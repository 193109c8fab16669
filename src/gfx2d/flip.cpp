// Presenting a frame, preparing the next one's background, and holding the frame rate.
#include <cstdlib>
#include <cstring>

#include "core/clocks.h"
#include "gfx2d/frame_wait.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/image_surface.h"
#include "gfx2d/screen_buffer.h"

static int g_pacing = -1;  // -1: not decided yet (environment), 0 off, 1 on

void SetFramePacing(bool on) { g_pacing = on ? 1 : 0; }

static FrameWaitWorkFn g_waitWork = nullptr;

void SetFrameWaitWork(FrameWaitWorkFn work) { g_waitWork = work; }

bool FramePacingEnabled() {
  if (g_pacing < 0) {
    const char* v = getenv("OST_FRAME_PACING");
    g_pacing = (v && strcmp(v, "0") == 0) ? 0 : 1;
  }
  return g_pacing == 1;
}

void OpenGLRainbows::SetFrameRate(int32_t framesPerSecond) {
  frameTime = (double)framesPerSecond <= 0 ? 2.0f : 1000.0f / (float)framesPerSecond;
}

float AdvanceFrameDue(float due, float now, float frameTime) {
  due += frameTime;
  if (!(due < now)) return due;
  due += frameTime;
  if (!(due < now)) return due;
  return now + frameTime;  // far behind: restart the schedule from now
}

int OpenGLRainbows::Flip() {
  UseMainScreen();
  g_Screen.Present();
  if (screenImages[0].height != 0)
    screenImages[0].BlitFullScreen();
  else if (clearEachFrame)
    g_Screen.Clear();
  if (clearDepthOnce) {
    clearDepthOnce = 0;
    g_Screen.ClearDepth();
  }
  bool work = g_waitWork != nullptr;
  for (;;) {
    if (!PumpEvents()) return 0;
    const float now = MillisecondsSinceStart();
    if (!FramePacingEnabled()) {
      nextFrameDue = now;
      return 1;
    }
    // The schedule is never more than one frame ahead (a frame ends up to 1 ms before its
    // due time), so no wait is longer than one frame whatever the clock answered before.
    const float period = frameTime > 0 ? frameTime : 0.0f;
    if (!(nextFrameDue - now <= period + 1.0f)) nextFrameDue = now + period;
    const float remaining = nextFrameDue - now;
    if (remaining <= 1.0f) {
      if (frameTime > 0) nextFrameDue = AdvanceFrameDue(nextFrameDue, now, frameTime);
      return 1;
    }
    // Time is left: the registered work first, a piece at a time, while a piece cannot
    // make the frame late (the clock counts whole ms).
    if (work && remaining > 2.0f) {
      work = g_waitWork();
      continue;
    }
    // Sleep to half a millisecond before the due time (the clock counts whole ms, so
    // one more short sleep may follow): the frame starts within about 1 ms of its
    // schedule without spinning on the processor.
    SleepMicroseconds((uint32_t)((remaining - 0.5f) * 1000.0f));
  }
}
