/*
 * Starts a fresh error log, initialises SDL's timer, audio, video and joystick subsystems, and has
 * EndProgram run at process exit; answers 1.
 */
#include <SDL.h>
#include <cstdlib>

#include "core/program_end.h"
#include "core/program_entry.h"
#include "files/error_log.h"

static void EndProgramAtExit() { EndProgram(); }

int InitRuntime(int window, int flags, const char* caption) {
  RemoveErrorLog();
  WriteErrorLog("Start new log...\n");
  SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
  atexit(EndProgramAtExit);
  WriteErrorLog("Init Finalized\n");
  return 1;
}
