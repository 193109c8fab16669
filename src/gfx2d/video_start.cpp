#include "gfx2d/video_start.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/error_log.h"
#include "platform/console.h"

const char kNoDisplayLine[] = "no display: running under the dummy video driver (nothing will be shown)";

static int g_displayTries = 0;

int XDisplayTries() { return g_displayTries; }

// Video under one named driver (null: as SDL_VIDEODRIVER says); SDL reads the name only
// while it starts video.
static int StartVideoUnder(const char* driver) {
  if (!driver) return SDL_InitSubSystem(SDL_INIT_VIDEO);
  setenv("SDL_VIDEODRIVER", driver, 1);
  const int result = SDL_InitSubSystem(SDL_INIT_VIDEO);
  unsetenv("SDL_VIDEODRIVER");
  return result;
}

// A display on this machine (":n", ":n.s", "unix:n") whose server socket,
// /tmp/.X11-unix/Xn, does not exist: there is no server to wait for.
static bool LocalDisplayWithoutServer(const char* display) {
  if (!display) return false;
  const char* colon = strrchr(display, ':');
  if (!colon) return false;
  const std::string host(display, (size_t)(colon - display));
  if (!host.empty() && host != "unix") return false;  // another host, or over TCP
  const char* p = colon + 1;
  std::string number;
  while (isdigit((unsigned char)*p)) number += *p++;
  if (number.empty() || number.size() > 9 || (*p && *p != '.')) return false;
  struct stat st;
  const std::string socketPath = "/tmp/.X11-unix/X" + number;
  return stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode);
}

// The X display, tried again for a short while when it refuses: a display server that is
// starting, or resetting after its last client left, turns connections away for a moment.
// Tries after 0, 50, 150, 350 and 750 ms; once only without a display name or when a local
// display has no server socket at the start.
static int StartX11(const char* driver) {
  const char* display = getenv("DISPLAY");
  const bool retry = display && *display && !LocalDisplayWithoutServer(display);
  g_displayTries = 1;
  int result = StartVideoUnder(driver);
  if (!retry) return result;
  for (int wait = 50; result != 0 && wait <= 400; wait *= 2) {
    SDL_Delay((uint32_t)wait);
    ++g_displayTries;
    result = StartVideoUnder(driver);
  }
  return result;
}

int StartSdl(uint32_t flags) {
  g_displayTries = 0;
  const char* chosen = getenv("SDL_VIDEODRIVER");
  if (!(flags & SDL_INIT_VIDEO) || IsConsoleBuild()) return SDL_Init(flags);
  int video;
  if (chosen && *chosen) {
    if (strcmp(chosen, "x11") != 0) return SDL_Init(flags);
    video = StartX11(nullptr);
  } else {
    video = StartX11("x11");
    if (video != 0) {
      const char* display = getenv("DISPLAY");
      const std::string line = std::string(kNoDisplayLine) + "; X display " +
                               (display && *display ? "\"" + std::string(display) + "\"" : "unset") +
                               ": " + SDL_GetError() + "\n";
      fputs(line.c_str(), stdout);
      fflush(stdout);
      WriteErrorLog(line.c_str());
      video = StartVideoUnder("dummy");
    }
  }
  const int others = SDL_Init(flags & ~(uint32_t)SDL_INIT_VIDEO);
  return video != 0 ? video : others;
}
