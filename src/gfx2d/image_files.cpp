// Loading by trying each reader, the writer chosen by name, and picture helpers.
#include "gfx2d/image_files.h"

#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "gfx2d/image_file_io.h"

// fromMemory becomes allowShortData, so only a memory block may end inside the last pixel row.
int LoadBmpImage(DecodedImage& out, const char* fileName, uint32_t colourKey) {
  out.Reset();
  std::vector<uint8_t> bytes;
  bool fromMemory = false;
  if (!ReadImageFileBytes(fileName, true, bytes, &fromMemory)) return 0;
  return DecodeBmp(bytes.data(), bytes.size(), out, colourKey, fromMemory);
}

int LoadAnyImage(DecodedImage& out, const char* fileName, uint32_t colourKey, bool allowJpeg) {
  std::vector<uint8_t> bytes;
  bool fromMemory = false;
  out.Reset();
  if (!ReadImageFileBytes(fileName, true, bytes, &fromMemory)) return 0;
  // The same bytes go to each decoder in turn, and the first that succeeds wins.
  if (DecodeBmp(bytes.data(), bytes.size(), out, colourKey, fromMemory)) return 1;
  if (DecodePng(bytes.data(), bytes.size(), out, colourKey, fileName)) return 1;
  // JPEG is read from files only.
  if (allowJpeg && !fromMemory && DecodeJpeg(bytes.data(), bytes.size(), out)) return 1;
  return 0;
}

ImageFileKind ImageWriterForName(const char* name) {
  size_t n = name ? strlen(name) : 0;
  if (n < 3) return kImageFileBmp;
  // end points at the last three characters. "a.PNG" has n = 5 with '.' before them and gives PNG.
  // "photojpg" gives JPEG, since no dot is needed. The test n > 4 asks for at least one character
  // before ".png".
  const char* end = name + n - 3;
  auto is = [end](const char* three) { return strncasecmp(end, three, 3) == 0; };
  if (n > 4 && end[-1] == '.' && is("png")) return kImageFilePng;
  if (is("jpg")) return kImageFileJpeg;
  return kImageFileBmp;
}

int SaveImageFile(const char* fileName, const DecodedImage& picture) {
  // For a missing or empty picture nothing is written and 0 is returned.
  if (!fileName || !picture.pixels || picture.width <= 0 || picture.height <= 0) return 0;
  switch (ImageWriterForName(fileName)) {
    case kImageFilePng: return PngSaveFile(fileName, picture.pixels, picture.width, picture.height);
    case kImageFileJpeg: return JpegSaveFile(fileName, picture.pixels, picture.width, picture.height);
    default: return SaveBmpFile(fileName, picture);
  }
}

void BleedTransparentTexels(DecodedImage& picture) {
  const int32_t w = picture.width, h = picture.height;
  if (!picture.pixels || w <= 0 || h <= 0) return;
  for (int32_t y = 0; y < h; y++) {
    for (int32_t x = 0; x < w; x++) {
      uint8_t* t = picture.Pixel(x, y);
      // Only texels with alpha 0 change, and they keep alpha 0. A texel filled earlier in the scan
      // is therefore skipped as a neighbour, so the result does not depend on scan order.
      if (t[3] != 0) continue;
      float sum[3] = {0, 0, 0};
      int count = 0;
      for (int32_t dy = -1; dy <= 1; dy++) {
        for (int32_t dx = -1; dx <= 1; dx++) {
          int32_t nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const uint8_t* n = picture.Pixel(nx, ny);
          if (n[3] == 0) continue;
          sum[0] += n[0];
          sum[1] += n[1];
          sum[2] += n[2];
          count++;
        }
      }
      // The float mean is truncated: neighbour reds of 10 and 11 give 10.
      for (int c = 0; c < 3; c++) t[c] = count ? (uint8_t)(sum[c] / count) : 0;
    }
  }
}

int DoubleDecodedImage(DecodedImage& picture) {
  const int32_t w = picture.width, h = picture.height;
  // Both doubled sides must stay within kMaxImageSide, or the picture is left as it was.
  if (!picture.pixels || w <= 0 || h <= 0 || 2 * w > kMaxImageSide || 2 * h > kMaxImageSide) return 0;
  DecodedImage big;
  if (!big.Allocate(2 * w, 2 * h)) return 0;
  for (int32_t y = 0; y < 2 * h; y++)
    for (int32_t x = 0; x < 2 * w; x++) memcpy(big.Pixel(x, y), picture.Pixel(x / 2, y / 2), 4);
  // ownAlpha is kept across Reset, and the new buffer's fields are moved into picture. Nulling
  // big's pixels and capacity leaves picture as the only holder of the buffer.
  uint8_t own = picture.ownAlpha;
  picture.Reset();
  picture.pixels = big.pixels;
  picture.width = big.width;
  picture.height = big.height;
  picture.capacity = big.capacity;
  picture.ownAlpha = own;
  big.pixels = nullptr;
  big.capacity = 0;
  return 1;
}
