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

double AdvanceFrameDue(double remaining, double frameTime) {
  remaining += frameTime;
  if (!(remaining < 0)) return remaining;
  remaining += frameTime;
  if (!(remaining < 0)) return remaining;
  return frameTime;  // far behind: restart the schedule from now
}

// The schedule is kept in ms of TicksSinceStart, which wraps at 2^32, as a double: it
// holds a due time's fraction of a ms at any count (a float has none past 2^24 ms).
static const double kTickWrap = 4294967296.0;

// Due time minus now on the wrapping count (the due time on it, as DueAfter keeps it):
// within half of it either way.
static double MsUntil(double due, uint32_t now) {
  const double d = due - now;
  return d >= kTickWrap / 2 ? d - kTickWrap : d < -kTickWrap / 2 ? d + kTickWrap : d;
}

// The due time ms (0 or more) after now, on the wrapping count.
static double DueAfter(uint32_t now, double ms) {
  const double due = now + ms;
  return due >= kTickWrap ? due - kTickWrap : due;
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
    const uint32_t now = TicksSinceStart();
    if (!FramePacingEnabled()) {
      nextFrameDue = now;
      return 1;
    }
    // The schedule is never more than one frame ahead (a frame ends up to 1 ms before its
    // due time), so no wait is longer than one frame whatever the clock answered before.
    const double period = frameTime > 0 ? frameTime : 0.0;
    double remaining = MsUntil(nextFrameDue, now);
    if (!(remaining <= period + 1.0)) {
      remaining = period;
      nextFrameDue = DueAfter(now, period);
    }
    if (remaining <= 1.0) {
      if (frameTime > 0) nextFrameDue = DueAfter(now, AdvanceFrameDue(remaining, frameTime));
      return 1;
    }
    // Time is left: the registered work first, a piece at a time, while a piece cannot
    // make the frame late (the clock counts whole ms).
    if (work && remaining > 2.0) {
      work = g_waitWork();
      continue;
    }
    // Sleep to half a millisecond before the due time (the clock counts whole ms, so
    // one more short sleep may follow): the frame starts within about 1 ms of its
    // schedule without spinning on the processor.
    SleepMicroseconds((uint32_t)((remaining - 0.5) * 1000.0));
  }
}
