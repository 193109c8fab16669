// Runtime start-up: every step logs its line, so a start that stops half-way shows how
// far it came.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/clocks.h"
#include "core/current_font.h"
#include "core/error_state.h"
#include "core/quit_request.h"
#include "runtime/declare_table.h"
#include "core/exe_path.h"
#include "runtime/frame.h"
#include "core/isaac_random.h"
#include "core/program_end.h"
#include "runtime/program_entry.h"
#include "core/project_settings.h"
#include "runtime/runtime_seams.h"
#include "core/system_builtins.h"
#include "files/error_log.h"
#include "files/file_channels.h"
#include "files/file_resolver.h"
#include "gfx2d/font_builtins.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/video_start.h"
#include "input_sound/input_devices.h"
#include "input_sound/audio_device.h"
#include "net/net_session.h"
#include "objects3d/rainbows3d.h"
#include "platform/console.h"

// SIGTERM, SIGINT or a quit event during start-up ends the program at the next step, the
// way a quit event ends it later: through the shut-down, which needs the graphics device,
// so a request made before the device exists waits for it.
static void EndIfQuitRequested() {
  if (!QuitRequested() || !g_GraphicsDevice) return;
  SetRuntimeError(0);
  EndProgram();
}

// One start-up step's log line.
static void Step(const char* line) {
  EndIfQuitRequested();
  WriteErrorLog(line);
}

RtString& GetCaption() {
  static RtString caption;
  return caption;
}

int InitRuntime(int window, int flags, const char* caption) {
  (void)window;
  (void)flags;
  RemoveErrorLog();
  Step("Start new log...\n");
  // No SDL timer subsystem: nothing here uses SDL timers, SDL_GetTicks runs without it,
  // and its thread would wake every millisecond for the whole run.
  StartSdl(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
  atexit(EndProgram);
  Step("timer\n");

  Step("rbow\n");
  OpenGLRainbows* device = CreateGraphicsDevice();
  SetDeviceActiveHooks([] { return g_GraphicsDevice ? (int)g_GraphicsDevice->active : 0; },
                       [](int on) {
                         if (!g_GraphicsDevice) return;
                         if (on) g_GraphicsDevice->SetActiveFlag(); else g_GraphicsDevice->ClearActiveFlag();
                       });
  Step("rbow init\n");
  if (!device->Init(ProjectSettings.screenWidth, ProjectSettings.screenHeight,
                    ProjectSettings.frameRate, (uint32_t)ProjectSettings.videoFlags)) {
    // No screen: nothing to play. The reason is printed and logged; the end shuts down.
    EndProgramWithStatus(1);
  }

  Step("Cptn\n");
  GetCaption().AssignCStringSwap(caption ? caption : "");
  uint32_t seed = (uint32_t)(int32_t)MillisecondsSinceInit();
  RandomSeedOverride(&seed);
  SeedRandom(seed);

  Step("Network\n");
  CreateNetSession();
  CreateRainbows3D(device);

  EndIfQuitRequested();
  CreateInput();  // logs "Input"
  Step("Window mode\n");
  if (ProjectSettings.windowMode) device->SetActiveFlag(); else device->ClearActiveFlag();
  EndIfQuitRequested();
  StartInput(false);  // logs "Create DXin"
  SDL_WM_SetCaption(caption ? caption : "", "");
  if (ProjectSettings.grabInput) {
    Step("sdl_grab\n");
    SDL_WM_GrabInput(SDL_GRAB_ON);
  }
  // The mouse reader takes the landscape flag from the device itself.

  Step("reptr\n");
  SetCurrentFont(0);

  Step("getexe\n");
  RtString exePath = FindExecutablePath();
  RtString folder = DirectoryOfPath(exePath);
  Step("cd\n");
  char line[1200];
  snprintf(line, sizeof line, "set cdir to: %s\n", folder.data);
  Step(line);
  if (chdir(folder.data) != 0) {
  }
  snprintf(line, sizeof line, "exepath=curdir= %s\n", folder.data);
  Step(line);

  CreateResolvers();
  StartFileChannels();
  // The path found before the chdir: a relative "_" would no longer resolve after it.
  SetArchiveFiles(exePath.data, exePath.data);
  RestartClockBase();

  SetBackgroundColour(0);
  device->Flip();
  device->SetViewport2D();
  device->SetBuiltinFont(0);

  // The system font: the first candidate the data resolver finds. The candidate name
  // goes to LoadFontFile, which resolves it itself (once).
  static const char* kSystemFonts[] = {"Media/smalfont.png", "Media/smalfont.bmp", "smalfont.png",
                                       "smalfont.bmp"};
  for (const char* name : kSystemFonts) {
    char path[kResolvedPathSize];
    if (ResolveFilePath(g_DataResolver, name, path, 1)) {
      LoadFontFile(name, 0);
      break;
    }
  }
  EndIfQuitRequested();
  SetCurrentFont(0);
  ClearPausedFlag();
  RestartClockBase();

  StopConsoleMenu();
  BindAllDeclares();
  EndIfQuitRequested();
  StartAudio();
  Step("Init Finalized\n");
  return 0;
}
