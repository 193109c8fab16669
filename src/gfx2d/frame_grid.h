// Where animation frame f (f >= 0) sits in an image cut into fw x fh frames, rows of
// imageWidth / fw frames; one row of them all when a frame is wider than the image.
#pragma once
#include <cstdint>

#include "gfx2d/graphics_device.h"

struct FrameRect {
  int64_t x, y, w, h;
};

inline FrameRect FrameSource(int64_t imageWidth, const ImageInfo& info, int64_t f) {
  const int64_t fw = info.frameWidth, fh = info.frameHeight;
  const int64_t perRow = fw ? imageWidth / fw : 0;
  if (perRow) return {(f % perRow) * fw, (f / perRow) * fh, fw, fh};
  return {f * fw, 0, fw, fh};
}
