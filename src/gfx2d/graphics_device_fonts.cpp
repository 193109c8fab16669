// The device's fonts: loading a font picture with its proportional metrics, and the
// built-in font.
#include "gfx2d/builtin_font.h"
#include "gfx2d/font_set.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/image_files.h"

// Fixed-width text measures by the font picture's width, kept in the image record of
// the font (65504 + font).
static void RecordFontPicture(ImageInfo& info, const DecodedImage& picture) {
  info.scaleX = info.scaleY = 1.0f;
  info.textureWidth = info.imageWidth = (uint16_t)picture.width;
  info.textureHeight = info.imageHeight = (uint16_t)picture.height;
}

int OpenGLRainbows::LoadFont(int32_t n, const char* fileName) {
  if (!ValidFont(n)) return 0;
  DecodedImage picture;
  // BMP, then PNG; fonts are never JPEG.
  if (!fileName || !fileName[0] || !LoadAnyImage(picture, fileName, fontColourKey, false) ||
      picture.width < 16 || picture.height < 8) {
    fonts[n].Release();
    return 0;
  }
  MeasureGlyphMetrics(picture, glyphMetrics[n]);
  if (!fonts[n].CutFromImage(picture)) return 0;
  RecordFontPicture(imageInfo[kFontImageBase + n], picture);
  return 1;
}

void OpenGLRainbows::SetBuiltinFont(int32_t n) {
  if (!ValidFont(n)) return;
  DecodedImage picture;
  if (!MakeBuiltinFontImage(picture)) return;
  // Proportional text needs the built-in glyphs' own metrics, not those of a font file
  // that held the slot before.
  MeasureGlyphMetrics(picture, glyphMetrics[n]);
  if (fonts[n].CutFromImage(picture)) RecordFontPicture(imageInfo[kFontImageBase + n], picture);
}
