#include "runtime/program_entry.h"

#include <cstdlib>

#include "core/error_state.h"
#include "runtime/frame.h"
#include "runtime/runtime_seams.h"
#include "core/program_end.h"
#include "core/project_settings.h"
#include "core/quit_request.h"

int RunProgram(int argc, char** argv) {
  // First of all: from here on SIGTERM and SIGINT end the program through its shut-down.
  InstallQuitSignalHandlers();
  RtString line = JoinCommandLine(argc, argv);
  GetCommandLineText().Swap(line);
  SetupProject();
  InitRuntime(0, 0, GetApplicationName().data);
  ClearRuntimeErrorState();
  ReportFramesAtExitWhenAsked();
  HashFramesWhenAsked();
  InstallPadScriptWhenAsked();
  // Measuring seam: present one frame and end (the start-up benchmark).
  const char* quick = getenv("OST_QUIT_AFTER_STARTUP");
  if (quick && *quick == '1') {
    showscreen();
    EndProgram();
  }
  int result = GameMain();
  EndProgram();
  return result;
}
