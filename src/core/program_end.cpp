/*
 * Ends the program at most once and releases the runtime in a fixed order. EndProgramWithStatus
 * sets g_endStarted before anything else, writes the optional line report, runs ShutdownRuntime,
 * then quits SDL, flushes and syncs, waits and exits. ShutdownRuntime calls the quit callback
 * once. After that, it runs each registered step in enum order, but only while the registered
 * device check reports a device.
 */
#include "core/program_end.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "core/callbacks.h"
#include "core/clocks.h"
#include "core/error_state.h"
#include "core/log_sink.h"
#include "core/project_settings.h"
#include "platform/console.h"

static bool g_endStarted = false;
static bool g_quitCalled = false;
static ShutdownFn g_steps[kShutdownStepCount];
static bool (*g_deviceExists)() = nullptr;

void SetShutdownStep(ShutdownStep step, ShutdownFn fn) {
  if (step >= 0 && step < kShutdownStepCount) g_steps[step] = fn;
}

void SetGraphicsDeviceCheck(bool (*exists)()) { g_deviceExists = exists; }

bool ProgramEndStarted() { return g_endStarted; }

void ShutdownRuntime() {
  if (!g_quitCalled) {
    g_quitCalled = true;
    CALLBYNAME(RtString("OST_ON_QUIT"));
  }
  if (!g_deviceExists || !g_deviceExists()) return;
  WriteLog("Shut down OST\n");
  for (int i = 0; i < kShutdownStepCount; i++) {
    ShutdownFn fn = g_steps[i];
    // The slot is cleared before the call, so a step that re-enters ShutdownRuntime, or any later
    // call, runs no step twice.
    g_steps[i] = nullptr;
    if (fn) fn();
  }
  WriteLog("ost is shut down\n");
}

void EndProgram() { EndProgramWithStatus(0); }

void EndProgramWithStatus(int status) {
  // Error paths reached during the shut-down call back in here and return at once.
  if (g_endStarted) return;
  g_endStarted = true;
  if (ProjectSettings.debugReport) {
    // The previous line wraps like the 32-bit line number it is (no overflow at the lowest).
    const int32_t report[4] = {g_RtError.code, (int32_t)((uint32_t)g_RtError.errorLine - 1u),
                               g_RtError.currentLine, PositionTag};
    WriteLog("-End On Line\n");
    for (int32_t value : report) {
      char line[16];
      snprintf(line, sizeof line, "%d\n", value);
      WriteLog(line);
    }
  }
  if (g_RtError.code) printf("OST Error: %x\n", (unsigned)g_RtError.code);
  ShutdownRuntime();
  SDL_Quit();
  fflush(stdout);
  SyncFileSystems();
  fflush(stdout);
  SleepMilliseconds(ExitWaitMilliseconds());
  puts("exit");
  exit(status);
}

void EndProgramCleanly() {
  g_RtError.code = 0;
  g_RtError.errorLine = g_RtError.currentLine;
  EndProgram();
}
