// The runtime clock: milliseconds since the first clock use, the game timer since
// start-up, frame duration, busy waits and sleeps.
#pragma once
#include <cstdint>

// Set by start-up (RestartClockBase) and by the frame end (StartFrameClock), in whole
// ticks of TicksSinceStart: differences of them stay exact however long the run and
// across the tick count's wrap, which floats of milliseconds do not past 2^24 ms.
extern uint32_t g_ClockInitTicks;
extern uint32_t g_FrameStartTicks;
extern uint32_t g_PreviousFrameStartTicks;

// Milliseconds since the first clock call of the process (that call answers 0).
float MillisecondsSinceStart();
// The same whole: the tick count minus the one of that first call, wrapping at 2^32 as
// the tick count does. A float holds whole milliseconds only up to 2^24 (4.7 hours), so
// what keeps time over a long run (frame pacing) reads these.
uint32_t TicksSinceStart();
// The game's timer: whole ticks since RestartClockBase.
float MillisecondsSinceInit();
// Busy-waits ms whole milliseconds of the tick count without yielding (none for ms <= 0).
void WaitMilliseconds(int32_t ms);
// Sleeps ms milliseconds, resuming after signals; answers the last nanosleep result.
int SleepMilliseconds(uint32_t ms);
// The same in microseconds.
int SleepMicroseconds(uint32_t us);
// The calling thread's time on a CPU so far, in microseconds; -1 where the system cannot tell.
int64_t ThreadCpuMicroseconds();
// This frame's start minus the previous one; 1.0 when that is not positive.
float LastFrameMilliseconds();

// Test seam: where the clock reads its milliseconds (null: SDL_GetTicks). Setting it
// forgets the epoch, so the next clock call takes a new one.
typedef uint32_t (*TickSourceFn)();
void SetTickSource(TickSourceFn ticks);

// Start-up: the init tick and both frame starts become now (TicksSinceStart).
void RestartClockBase();
// Frame end: the previous frame start takes the current one, which becomes now.
void StartFrameClock();
