/*
 * Measures all clocks from an epoch taken lazily at the first tick read, in wrapping uint32_t
 * arithmetic. The ticks come from SDL or from a test hook. RestartClockBase sets the game timer's
 * base and both frame starts; StartFrameClock then shifts the two frame starts once per frame.
 * LastFrameMilliseconds reads their difference.
 */
#include "core/clocks.h"

#include <SDL.h>
#include <cerrno>
#include <ctime>

uint32_t g_ClockInitTicks = 0;
uint32_t g_FrameStartTicks = 0;
uint32_t g_PreviousFrameStartTicks = 0;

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
  // Unsigned subtraction survives the wrap: epoch 0xFFFFFF00 and now 0x100 give 0x200.
  return now - g_epoch;
}

float MillisecondsSinceStart() { return (float)TicksSinceStart(); }

float MillisecondsSinceInit() { return (float)(TicksSinceStart() - g_ClockInitTicks); }

void WaitMilliseconds(int32_t ms) {
  if (ms <= 0) return;
  uint32_t start = TicksSinceStart();
  // The loop compares elapsed ticks, not an end tick, so a wrap during the wait does not end it
  // early.
  while (TicksSinceStart() - start < (uint32_t)ms) {
  }
}

static int SleepFor(struct timespec request) {
  struct timespec remaining = {0, 0};
  int rc;
  while ((rc = nanosleep(&request, &remaining)) != 0 && errno == EINTR) request = remaining;
  return rc;
}

int SleepMilliseconds(uint32_t ms) {
  // For example, 1500 ms becomes {1 s, 500000000 ns}.
  return SleepFor({(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L});
}

int SleepMicroseconds(uint32_t us) {
  return SleepFor({(time_t)(us / 1000000), (long)(us % 1000000) * 1000L});
}

int64_t ThreadCpuMicroseconds() {
  timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return -1;
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

float LastFrameMilliseconds() {
  // The signed cast makes a start at or before the previous one non-positive, and that case
  // answers 1.0 instead of a huge or zero duration.
  int32_t d = (int32_t)(g_FrameStartTicks - g_PreviousFrameStartTicks);
  return d > 0 ? (float)d : 1.0f;
}

void RestartClockBase() {
  uint32_t now = TicksSinceStart();
  g_ClockInitTicks = now;
  g_FrameStartTicks = now;
  g_PreviousFrameStartTicks = now;
}

void StartFrameClock() {
  g_PreviousFrameStartTicks = g_FrameStartTicks;
  g_FrameStartTicks = TicksSinceStart();
}
