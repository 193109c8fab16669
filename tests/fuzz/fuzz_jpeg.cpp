// JPEG loading through the runtime's libjpeg glue on arbitrary bytes.
#include <cstdint>

#include "gfx2d/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage img;
  DecodeJpeg(data, size, img);
  return 0;
}
