#include "core/program_entry.h"

#include "core/error_state.h"
#include "core/program_end.h"
#include "core/project_settings.h"

// The command line is stored before SetupProject, and the settings are in place before
// InitRuntime, which gets the application name.
int RunProgram(int argc, char** argv) {
  RtString line = JoinCommandLine(argc, argv);
  GetCommandLineText().Swap(line);
  SetupProject();
  InitRuntime(0, 0, GetApplicationName().data);
  ClearRuntimeErrorState();
  int result = GameMain();
  EndProgram();
  return result;
}
