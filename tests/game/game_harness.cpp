/*
 * Helpers for running the game headless inside a test. StartGameHeadless sets dummy SDL drivers
 * and turns frame pacing off before the runtime starts, then loads the game and seeds the
 * generator. The screen checks read a PNG from the media folder as RGBA. They compare its opaque
 * pixels, packed as 16-bit 565, with the screen's colour buffer. ExpectChildPasses runs a scenario
 * in a child process, where ChildChecks prints FAIL lines and a closing DONE count, and the parent
 * judges the child's exit status and output.
 */
#include "game_harness.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/isaac_random.h"
#include "runtime/program_entry.h"
#include "core/project_settings.h"
#include "game/game_routines.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/screen_buffer.h"
#include "input_sound/scripted_pad.h"

std::string MediaDir() { return std::string(OST_SOURCE_DIR) + "/Media/"; }

MediaPicture ReadMediaPicture(const std::string& name) {
  MediaPicture pic;
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // If the file cannot be opened, an empty picture (w and h 0) is returned, which FrameOnScreen
  // rejects.
  if (!png_image_begin_read_from_file(&png, (MediaDir() + name).c_str())) return pic;
  png.format = PNG_FORMAT_RGBA;
  pic.rgba.resize(PNG_IMAGE_SIZE(png));
  // A failed decode also gives an empty picture rather than a partly filled one.
  if (!png_image_finish_read(&png, nullptr, pic.rgba.data(), 0, nullptr)) return MediaPicture();
  pic.w = int(png.width), pic.h = int(png.height);
  return pic;
}

void StartGameHeadless(uint32_t seed) {
  // Overwrite 0 keeps a driver already set in the environment, while pacing is forced off.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("OST_FRAME_PACING", "0", 1);
  SetFramePacing(false);
  // The game finds its media below the current folder.
  if (chdir(OST_SOURCE_DIR) != 0) perror("chdir");
  HoldPadButton(-1);
  SetupProject();
  InitRuntime(0, 0, GetApplicationName().data);
  // Set again just before loading, so the game's media paths resolve below the source folder.
  if (chdir(OST_SOURCE_DIR) != 0) perror("chdir");
  LoadGameAndFirstCity();
  // Seeded only after the first city is built, so the seed fixes what comes after it, not that
  // city.
  SeedRandom(seed);
}

void HoldPadButton(int button) {
  PadFrame frame;
  memset(&frame, 0, sizeof frame);
  // A negative button leaves the all-zero frame: nothing held.
  if (button >= 0) frame = PadButtonFrame(button);
  SetScriptedPad(frame);
}

bool FrameOnScreen(const MediaPicture& picture, int fw, int fh, int f, int x, int y) {
  // A picture narrower than one frame would make perRow 0 and divide by zero below.
  if (picture.w < fw || !g_Screen.colourBuffer) return false;
  int perRow = picture.w / fw;
  // Frames go row by row; with the 144-pixel-wide font (16 per row), frame 33 starts at sx 9, sy
  // 22.
  int sx = (f % perRow) * fw, sy = (f / perRow) * fh;
  int width = g_Screen.screenWidth, height = g_Screen.screenHeight, seen = 0;
  for (int j = 0; j < fh; j++)
    for (int i = 0; i < fw; i++) {
      int px = x + i, py = y + j;
      if (px < 0 || py < 0 || px >= width || py >= height) continue;
      // Pixels with alpha below 5 are not compared.
      if (!picture.Opaque(sx + i, sy + j)) continue;
      if (g_Screen.colourBuffer[py * width + px] != picture.Rgb565(sx + i, sy + j)) return false;
      seen++;
    }
  // At least one pixel must have been compared, so a frame wholly off screen or fully transparent
  // gives false.
  return seen > 0;
}

bool GlyphOnScreen(char ch, int x, int y) {
  static MediaPicture font = ReadMediaPicture("gfx/font.png");
  // Font frames start at character 32, the space.
  return FrameOnScreen(font, 9, 11, ch - 32, x, y);
}

void ChildChecks::Fail(const std::string& what, int line) {
  failures++;
  printf("FAIL line %d: %s\n", line, what.c_str());
  fflush(stdout);
}

void ChildChecks::Done() {
  printf("DONE %d\n", failures);
  fflush(stdout);
}

void ExpectChildPasses(const std::function<void(ChildChecks&)>& fn) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([&] {
    // SIGALRM ends the child after 240 s.
    alarm(240);  // a scenario that never ends is stopped
    ChildChecks checks;
    fn(checks);
    checks.Done();
  });
  // Both the exit status and a "DONE 0" line are required; the child's output is attached to any
  // failure.
  EXPECT_EQ(r.status, 99) << r.out << r.err;
  EXPECT_NE(r.out.find("DONE 0"), std::string::npos) << r.out << r.err;
}
