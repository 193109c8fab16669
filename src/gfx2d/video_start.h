// SDL's start with the desktop build's choice of video driver.
#pragma once
#include <cstdint>

// The console line (and log line) when no display can be opened.
extern const char kNoDisplayLine[];

// SDL_Init(flags). On a desktop build with SDL_VIDEODRIVER unset, video opens on the X
// display or, when that cannot be opened, under the dummy driver with kNoDisplayLine
// followed by the display's name and SDL's reason: never under one of SDL's drivers that
// draw the game into the terminal. A named X display that refuses is tried again for
// under a second first (also with SDL_VIDEODRIVER=x11), unless it is a local one whose
// server socket is not there. The console build and any other SDL_VIDEODRIVER keep SDL's
// own choice. Answers SDL_Init's result (0 when everything started).
int StartSdl(uint32_t flags);
// How many times the last StartSdl asked the X display for video (a test seam).
int XDisplayTries();
