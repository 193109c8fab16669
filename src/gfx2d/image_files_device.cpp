// The device's image-file operations: loading into numbered images and screen images,
// saving images and screenshots.
#include <vector>

#include "gfx2d/graphics_device.h"
#include "gfx2d/image_files.h"
#include "gfx2d/image_surface.h"

int OpenGLRainbows::LoadImage(int32_t n, const char* fileName, uint32_t colourKey) {
  if (!ValidImage(n)) return 0;
  // The record is reset before the name is checked, so every failure after a valid n still leaves
  // the slot reset.
  ResetImageRecord(n);
  if (!fileName || !fileName[0]) return 0;
  DecodedImage picture;
  if (!LoadAnyImage(picture, fileName, colourKey, true)) return 0;
  // Bleeding runs only for pictures whose ownAlpha is 0, so their transparent texels take their
  // neighbours' colours.
  if (!picture.ownAlpha) BleedTransparentTexels(picture);
  return LoadImageFromDecoded(n, picture, colourKey);
}

int OpenGLRainbows::LoadScreenImage(int32_t n, const char* fileName) {
  if (!ValidScreenImage(n)) return 0;
  DecodedImage picture;
  if (!LoadAnyImage(picture, fileName, kNoColourKey, true)) return 0;
  // A zero-sized picture is refused before the screen image is touched.
  if (!picture.width || !picture.height) return 0;
  return screenImages[n].LoadFromPixels(picture.pixels, picture.width, picture.height, kNoColourKey)
             ? 1
             : 0;
}

int OpenGLRainbows::CopyImageToDecoded(int32_t n, DecodedImage& out) {
  if (!ValidImage(n)) return 0;
  const ImageSurface& s = images[n];
  if (s.Empty()) return 0;
  if (!out.Allocate(s.width, s.height)) return 0;
  // An image without transparent pixels has the key 0xFFFF: its white stays opaque.
  const uint16_t* src = s.pixels;
  uint8_t* d = out.pixels;
  for (int64_t i = 0, count = (int64_t)s.width * s.height; i < count; i++, d += 4) {
    const uint16_t p = src[i];
    // Bits 11-15 become d[0] and bits 0-4 become d[2], each shifted up with low bits 0. 0xF800
    // gives 248, 0, 0, and 0xFFFF gives 248, 252, 248.
    d[0] = (uint8_t)((p >> 11) << 3);
    d[1] = (uint8_t)(((p >> 5) & 63) << 2);
    d[2] = (uint8_t)((p & 31) << 3);
    // Alpha is 0 only when the surface has key pixels and this pixel equals the key.
    d[3] = s.hasKeyPixels && p == s.colourKey ? 0 : 255;
  }
  return 1;
}

int OpenGLRainbows::SaveImage(int32_t n, const char* fileName) {
  DecodedImage picture;
  if (!CopyImageToDecoded(n, picture)) return 0;
  return SaveDecodedImage(fileName, picture);
}

int OpenGLRainbows::SaveDecodedImage(const char* fileName, DecodedImage& picture) {
  return SaveImageFile(fileName, picture);
}

int OpenGLRainbows::SaveScreenshot(const char* fileName) {
  // The screenshot borrows a free image slot, and fails when none is left.
  const int32_t n = FindFreeImage();
  if (n < 0) return 0;
  ImageInfo& info = imageInfo[n];
  info.textureWidth = info.imageWidth = (uint16_t)width;
  info.textureHeight = info.imageHeight = (uint16_t)height;
  info.scaleX = info.scaleY = 1.0f;
  info.frameWidth = info.frameHeight = 0;
  // The whole screen is grabbed into the slot and saved through SaveImage. The slot is then reset
  // so it is free again, and its frame sizes are cleared once more after the reset.
  images[n].GrabRect(0, 0, width, height, imageColourKey);
  int result = SaveImage(n, fileName);
  ResetImageRecord(n);
  info.frameWidth = info.frameHeight = 0;
  return result;
}
