#include "gfx2d/video_start.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "files/error_log.h"
#include "platform/console.h"

const char kNoDisplayLine[] = "no display: running under the dummy video driver (nothing will be shown)";

// Video under one named driver; SDL reads the name only while it starts video.
static int StartVideoUnder(const char* driver) {
  setenv("SDL_VIDEODRIVER", driver, 1);
  const int result = SDL_InitSubSystem(SDL_INIT_VIDEO);
  unsetenv("SDL_VIDEODRIVER");
  return result;
}

int StartSdl(uint32_t flags) {
  const char* chosen = getenv("SDL_VIDEODRIVER");
  if (!(flags & SDL_INIT_VIDEO) || IsConsoleBuild() || (chosen && *chosen)) return SDL_Init(flags);
  int video = StartVideoUnder("x11");
  if (video != 0) {
    puts(kNoDisplayLine);
    fflush(stdout);
    WriteErrorLog((std::string(kNoDisplayLine) + "\n").c_str());
    video = StartVideoUnder("dummy");
  }
  const int rest = SDL_Init(flags & ~(uint32_t)SDL_INIT_VIDEO);
  return video != 0 ? video : rest;
}
