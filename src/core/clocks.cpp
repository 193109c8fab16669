#include "core/clocks.h"

#include <SDL.h>
#include <cerrno>
#include <ctime>

float g_ClockInitOffset = 0.0f;
float g_FrameStartTime = 0.0f;
float g_PreviousFrameStartTime = 0.0f;

static uint32_t g_epoch = 0;
static bool g_epochTaken = false;  // a tick count of 0 is a valid epoch
static TickSourceFn g_ticks = nullptr;

void SetTickSource(TickSourceFn ticks) {
  g_ticks = ticks;
  g_epochTaken = false;
}

uint32_t TicksSinceStart() {
  uint32_t now = g_ticks ? g_ticks() : SDL_GetTicks();
  if (!g_epochTaken) {
    g_epoch = now;
    g_epochTaken = true;
  }
  return now - g_epoch;
}

float MillisecondsSinceStart() { return (float)TicksSinceStart(); }

float MillisecondsSinceInit() { return MillisecondsSinceStart() - g_ClockInitOffset; }

void WaitMilliseconds(int32_t ms) {
  float target = (float)ms + ((float)TicksSinceStart() - g_ClockInitOffset);
  while (target > (float)TicksSinceStart() - g_ClockInitOffset) {
  }
}

static int SleepFor(struct timespec request) {
  struct timespec remaining = {0, 0};
  int rc;
  while ((rc = nanosleep(&request, &remaining)) != 0 && errno == EINTR) request = remaining;
  return rc;
}

int SleepMilliseconds(uint32_t ms) {
  return SleepFor({(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L});
}

int SleepMicroseconds(uint32_t us) {
  return SleepFor({(time_t)(us / 1000000), (long)(us % 1000000) * 1000L});
}

float LastFrameMilliseconds() {
  float d = g_FrameStartTime - g_PreviousFrameStartTime;
  return d > 0.0f ? d : 1.0f;
}

void RestartClockBase() {
  float now = MillisecondsSinceStart();
  g_ClockInitOffset = now;
  g_FrameStartTime = now;
  g_PreviousFrameStartTime = now;
}

void StartFrameClock() {
  g_PreviousFrameStartTime = g_FrameStartTime;
  g_FrameStartTime = MillisecondsSinceStart();
}
