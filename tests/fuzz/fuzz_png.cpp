// PNG loading through the runtime's libpng glue on arbitrary bytes.
#include <cstdint>

#include "gfx2d/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage img;
  DecodePng(data, size, img, 0x8000FF, "fuzz");
  return 0;
}
