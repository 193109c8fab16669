// The game's own drawing routines: bitmap-font text, the sky gradient and a few small
// helpers.
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game/runtime_builtins.h"

// Pen change after each character of the game font (code = character - 32).
static int FontKerning(int code) {
  switch (code) {
    case 1: case 7: case 8: case 9: case 14: return -3;  // ! ' ( ) .
    case 41: case 73: case 76: return -4;                // I i l
    case 45: case 55: case 77: case 87: return 1;        // M W m w
    case 70: case 84: return -1;                         // f t
    default: return 0;
  }
}

float DrawFontText(float x, float y, const RtString& text) {
  float pen = x;
  for (uint32_t i = 0; i < text.length; i++) {
    int code = (unsigned char)text.data[i] - 32;
    // The font holds frames 0..95 (codes 32..127); other bytes draw nothing.
    if (code >= 0 && code < 96) DrawImageFrame(kImgFont, code, int32_t(7.0f * i + pen), int32_t(y));
    pen += FontKerning(code);
  }
  return 0;
}

float SplitColour(float v, float& red, float& green, float& blue) {
  red = float(int32_t(v) & 255);
  green = float(int32_t(v / 256) & 255);
  blue = float(int32_t(v / PowFloat(256, 2)) & 255);
  return 0;
}

float DrawGradientRect(float x1, float y1, float x2, float y2, float colourTop, float colourBottom) {
  float r1, g1, b1, r2, g2, b2;
  SplitColour(colourTop, r1, g1, b1);
  SplitColour(colourBottom, r2, g2, b2);
  float n = y2 - y1 + 1;
  if (n <= 0) return 0;  // no rows: nothing to draw (and no division by zero)
  float dr = (r1 - r2) / n, dg = (g1 - g2) / n, db = (b1 - b2) / n;
  for (float k = 0; k <= n; k++) {
    int32_t colour = (int32_t(r1 - k * dr) & 255) + 256 * (int32_t(g1 - k * dg) & 255) +
                     65536 * (int32_t(b1 - k * db) & 255);
    int32_t row = int32_t(y1 + k);
    DrawLineSegment(int32_t(x1), row, int32_t(x2), row, uint32_t(colour));
  }
  return 0;
}

float DrawCompletePicture() {
  DrawImageFrame(kImgComplete, 0, 26, 40);
  return 0;
}

float ShowFrame() {
  showscreen();
  return 0;
}

float FrameCounter() {
  static RtString previous, current;
  static float frames, result;
  previous = current;
  frames += 1;
  current = QueryPlatformValue(RtString("TIME"));
  if (previous != current) {
    result = frames;
    frames = 0;
  }
  return result;
}
