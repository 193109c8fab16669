// The BMP reader on arbitrary bytes, as a file (strict) and as a memory block (lenient:
// missing rows read as 0, so only pictures of modest declared size are tried that way,
// to keep each run fast).
#include <cstdint>
#include <cstdlib>

#include "gfx2d/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage img;
  DecodeBmp(data, size, img, 0x8000FF, false);
  if (size >= 26) {
    int64_t w = (int32_t)(data[18] | data[19] << 8 | data[20] << 16 | (uint32_t)data[21] << 24);
    int64_t h = (int32_t)(data[22] | data[23] << 8 | data[24] << 16 | (uint32_t)data[25] << 24);
    if (llabs(w * h) <= (1 << 16)) DecodeBmp(data, size, img, kNoColourKey, true);
  }
  return 0;
}
