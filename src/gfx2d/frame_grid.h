// Where animation frame f (f >= 0) sits in an image cut into fw x fh frames, rows of
// imageWidth / fw frames; one row of them all when a frame is wider than the image.
#pragma once
#include <cstdint>

#include "gfx2d/graphics_device.h"

struct FrameRect {
  int64_t x, y, w, h;
};

inline FrameRect FrameSource(int32_t imageWidth, const ImageInfo& info, int32_t f) {
  const int64_t fw = info.frameWidth, fh = info.frameHeight;
  // 32-bit division: a 64-bit one is a library call on the console.
  const uint32_t perRow = fw && imageWidth > 0 ? (uint32_t)imageWidth / info.frameWidth : 0;
  if (perRow) {
    const uint32_t row = (uint32_t)f / perRow, column = (uint32_t)f - row * perRow;
    return {column * fw, row * fh, fw, fh};
  }
  return {f * fw, 0, fw, fh};
}
