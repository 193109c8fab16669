// Per-character spacing of a proportionally drawn font, measured by the font loader.
#pragma once
#include <cstdint>

struct GlyphMetrics {
  uint8_t left;     // first cell column holding a visible pixel
  uint8_t advance;  // columns drawn and pixels advanced
  float u0;         // left edge as a texture coordinate
  float u1;         // right edge as a texture coordinate
};
