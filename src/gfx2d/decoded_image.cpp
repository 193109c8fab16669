/*
 * Manages the one owned RGBA buffer of a DecodedImage: Allocate grows it only when needed, Reset
 * frees it, and FlipRows swaps rows in place.
 */
#include "gfx2d/decoded_image.h"

#include <cstring>
#include <new>

void DecodedImage::Reset() {
  delete[] pixels;
  pixels = nullptr;
  width = height = capacity = 0;
  ownAlpha = 1;
}

int DecodedImage::Allocate(int32_t w, int32_t h, bool zero) {
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return 0;
  int64_t bytes = (int64_t)w * h * 4;
  // A smaller picture reuses the old buffer and keeps its capacity; at most 16384 x 16384 x 4 =
  // 2^30 bytes, so capacity fits 32 bits.
  if (bytes > capacity) {
    Reset();
    pixels = new (std::nothrow) uint8_t[(size_t)bytes];
    if (!pixels) return 0;
    capacity = (int32_t)bytes;
  }
  width = w;
  height = h;
  if (zero) memset(pixels, 0, (size_t)bytes);
  return 1;
}

void DecodedImage::FlipRows() {
  if (!pixels) return;
  size_t row = (size_t)width * 4;
  for (int32_t i = 0; i < height / 2; i++) {
    uint8_t* a = pixels + row * i;
    uint8_t* b = pixels + row * (height - 1 - i);
    for (size_t k = 0; k < row; k++) {
      uint8_t t = a[k];
      a[k] = b[k];
      b[k] = t;
    }
  }
}
