/*
 * Cuts a font picture into a 16-column grid of glyph surfaces, draws text with them, and measures
 * per-character spacing from the picture's alpha bytes. CutFromImage and MeasureGlyphMetrics
 * derive the same cell size from the picture, so measured columns line up with the cut glyphs.
 * DrawText indexes metrics by byte value, so all 256 entries must be filled.
 */
#include "gfx2d/font_set.h"

void FontSet::Release() {
  for (int32_t i = 0; i < glyphCount && i < 256; i++) glyphs[i].Release();
  cellWidth = cellHeight = 0;
}

// Release comes first, so a failed cut leaves the slot free. Example: a 256 x 128 picture gives 16
// x 16 cells and 128 glyphs; a 128 x 256 picture gives 8 x 16 cells and 256 glyphs.
int FontSet::CutFromImage(const DecodedImage& picture) {
  Release();
  const int32_t w = picture.width, h = picture.height;
  int32_t cw = w / 16, ch;
  if (w < h) {
    ch = h / 16;
    glyphCount = 256;
  } else {
    ch = h / 8;
    glyphCount = 128;
  }
  if (cw <= 0 || ch <= 0 || !picture.pixels) return 0;
  for (int32_t i = 0; i < glyphCount; i++) {
    SurfaceRect r;
    r.x0 = cw * (i % 16);
    r.x1 = r.x0 + cw - 1;
    r.y0 = ch * (i / 16);
    r.y1 = r.y0 + ch - 1;
    if (!glyphs[i].LoadFromPixels(picture.pixels, w, h, 0x8000FF, &r)) {
      Release();
      return 0;
    }
  }
  // The cell size is stored only after every glyph was cut, so a partial failure leaves cellWidth
  // 0 and the slot reads as free.
  cellWidth = (uint16_t)cw;
  cellHeight = (uint16_t)ch;
  return 1;
}

void FontSet::DrawText(const char* text, int32_t x, int32_t y, const GlyphMetrics* metrics) const {
  if (!text || glyphCount <= 0) return;
  int64_t pen = x;  // stops at the end of the number range instead of wrapping
  for (const unsigned char* p = (const unsigned char*)text; *p && pen <= INT32_MAX; p++) {
    // With a 128-glyph font, bytes 128..255 wrap onto the first 128 glyphs.
    const ImageSurface& g = glyphs[*p % glyphCount];
    if (metrics) {
      const GlyphMetrics& e = metrics[*p];
      g.Blit((int32_t)pen, y, e.left, 0, e.left + e.advance, 999);
      pen += e.advance;
    } else {
      g.Blit((int32_t)pen, y, 0, 0, g.width, g.height);
      pen += (int16_t)cellWidth;
    }
  }
}

void MeasureGlyphMetrics(const DecodedImage& picture, GlyphMetrics metrics[256]) {
  const int32_t w = picture.width, h = picture.height;
  // The same cell rule as CutFromImage, so metric columns match the cut glyphs.
  const int32_t cw = w >> 4, ch = w < h ? h >> 4 : h >> 3;
  const int32_t count = w < h ? 256 : 128;
  if (cw <= 0 || ch <= 0 || !picture.pixels) return;
  // p ends as the smallest power of two, at least 16, not below the width, and u0 and u1 are
  // column positions divided by it. Example: width 200 gives 256, width 256 stays 256.
  float p = 8;
  do p *= 2; while (p < w);
  auto columnVisible = [&](int32_t x, int32_t y0) {
    for (int32_t y = y0; y < y0 + ch; y++)
      if (picture.pixels[4 * ((size_t)y * w + x) + 3] != 0) return true;
    return false;
  };
  for (int32_t c = 0; c < count; c++) {
    const int32_t cellX = (c % 16) * cw, cellY = (c / 16) * ch;
    // An empty cell keeps left 0 and the whole cell width as its advance.
    int32_t left = 0, advance = cw;
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < cw && first < 0; x++)
      if (columnVisible(cellX + x, cellY)) first = x;
    if (first >= 0) {
      for (int32_t x = cw - 1; x >= first && last < 0; x--)
        if (columnVisible(cellX + x, cellY)) last = x;
      left = first;
      advance = last - first + 1;
      // One blank column of spacing is added when the cell has room. Example: cell width 16 with
      // visible columns 3..9 gives left 3 and advance 7 + 1 = 8.
      if (left + advance < cw) advance++;
    }
    if (left > 255) left = 255;  // cells wider than a byte can say are not proportional
    if (advance > 255) advance = 255;
    GlyphMetrics& e = metrics[c];
    e.left = (uint8_t)left;
    e.advance = (uint8_t)advance;
    e.u0 = (cellX + left) / p;
    e.u1 = (cellX + left + advance) / p;
    if (c == 'j') {  // a space is as wide as a j
      metrics[32].advance = e.advance;
      metrics[32].u0 = 0;
      metrics[32].u1 = e.u1 - e.u0;
    }
    // A 128-glyph font copies each entry to c + 128, matching DrawText's wrap of the upper bytes.
    if (count == 128) metrics[c + 128] = e;
  }
}
