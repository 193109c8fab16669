// Bitmap fonts: one picture cut into a grid of 16 columns of character cells, 16 rows
// (256 glyphs) for a picture taller than wide, else 8 rows (128 glyphs).
#pragma once
#include <cstdint>

#include "gfx2d/decoded_image.h"
#include "gfx2d/glyph_metrics.h"
#include "gfx2d/image_surface.h"

struct FontSet {
  uint16_t cellWidth = 0;  // 0: a free font slot
  uint16_t cellHeight = 0;
  ImageSurface glyphs[256];
  int32_t glyphCount = 128;

  // Cuts all glyphs (pixels of alpha below 5 are transparent); 1, or 0 when memory ran out.
  int CutFromImage(const DecodedImage& picture);
  // Draws text (bytes up to the terminating 0) at (x, y). With metrics, each character
  // shows the columns left..left+advance-1 of its cell and advances by advance; without,
  // whole cells.
  void DrawText(const char* text, int32_t x, int32_t y, const GlyphMetrics* metrics) const;
  void Release();
};

// Measures proportional spacing of a font picture into 256 entries (see LoadFont).
void MeasureGlyphMetrics(const DecodedImage& picture, GlyphMetrics metrics[256]);
