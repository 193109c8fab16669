// Running zindo headless in a test: the runtime started with frame pacing off and a
// scripted pad, the game's media loaded, a fixed seed; checks that report from a child
// process; the screen read back and compared with the game's own pictures.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

// A picture read from Media/ (RGBA, 8 bits a channel).
struct MediaPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  bool Opaque(int x, int y) const { return rgba[(size_t(y) * w + x) * 4 + 3] >= 5; }
  uint16_t Rgb565(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
    return uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
  }
};
MediaPicture ReadMediaPicture(const std::string& name);  // e.g. "gfx/font.png"
std::string MediaDir();

// Starts the runtime (frame pacing off, the game's settings), loads the game's media and
// first city, then seeds the generator. Call in a child process only: the runtime's
// program end is registered with atexit.
void StartGameHeadless(uint32_t seed);

// Holds SDL button b of the scripted pad from now on (-1: nothing held).
void HoldPadButton(int button);

// True when every opaque pixel of frame f (fw x fh frames, row by row) of the picture
// is on the screen at (x, y), pixels outside the screen not counted.
bool FrameOnScreen(const MediaPicture& picture, int fw, int fh, int f, int x, int y);
// The game font's frame of a character at (x, y).
bool GlyphOnScreen(char ch, int x, int y);

// Failures of checks made in a child, printed as "FAIL" lines; "DONE" at the end.
struct ChildChecks {
  int failures = 0;
  void Fail(const std::string& what, int line);
  void Done();
};

#define CHILD_CHECK(checks, cond)                   \
  do {                                              \
    if (!(cond)) (checks).Fail(#cond, __LINE__);    \
  } while (0)
#define CHILD_CHECK_EQ(checks, a, b)                                                  \
  do {                                                                                \
    auto va_ = (a);                                                                   \
    auto vb_ = (b);                                                                   \
    if (!(va_ == vb_)) {                                                              \
      std::ostringstream m_;                                                          \
      m_ << #a << " == " << #b << " (" << va_ << " vs " << vb_ << ")";                \
      (checks).Fail(m_.str(), __LINE__);                                              \
    }                                                                                 \
  } while (0)

// Runs fn in a child and expects it to finish with every check passed.
void ExpectChildPasses(const std::function<void(ChildChecks&)>& fn);
