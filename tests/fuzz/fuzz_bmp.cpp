// The BMP reader on arbitrary bytes, as a file (strict) and as a memory block (lenient).
#include <cstdint>

#include "gfx2d/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage img;
  DecodeBmp(data, size, img, 0x8000FF, false);
  DecodeBmp(data, size, img, kNoColourKey, size < 4096);
  return 0;
}
