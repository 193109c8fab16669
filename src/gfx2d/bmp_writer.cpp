// 24-bit BMP writer: opaque pixels as they are, every other pixel as the default key
// colour (red 255, green 0, blue 128), so transparency survives a save and a reload.
#include <vector>

#include "gfx2d/image_file_io.h"
#include "gfx2d/image_files.h"

// Stores the low 16 bits of v in little-endian order, the byte order of every BMP header field.
static void PutU16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
}

int WriteBmp24File(const char* fileName, uint32_t w, uint32_t h, BmpRowFiller fill,
                   const void* source) {
  FILE* f = OpenImageFileForWrite(fileName);
  if (!f) return 0;
  // Pads each row to a multiple of 4 bytes; for w = 5, (6 x 3) & ~3 gives 16 bytes for 15 pixel
  // bytes.
  const uint32_t stride = ((w + 1) * 3) & ~3u;
  uint8_t header[54] = {'B', 'M'};
  // The file size is the 54-byte header (14-byte file header plus 40-byte info header) and all
  // padded rows.
  PutU32(header + 2, 54 + stride * h);
  PutU32(header + 10, 54);
  PutU32(header + 14, 40);
  PutU32(header + 18, w);
  PutU32(header + 22, h);
  PutU16(header + 26, 1);
  PutU16(header + 28, 24);
  PutU32(header + 38, 10000);
  PutU32(header + 42, 10000);
  bool ok = fwrite(header, 1, 54, f) == 54;
  std::vector<uint8_t> row(stride, 0);
  // A positive height stores the bottom row first, so r = 0 asks the filler for row h - 1; writing
  // stops at the first short fwrite, but fclose still runs.
  for (uint32_t r = 0; ok && r < h; r++) {
    fill(source, h - 1 - r, row.data());
    ok = fwrite(row.data(), 1, stride, f) == stride;
  }
  if (fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

// Turns one row of 4-byte pixels (red, green, blue, alpha) into the file's blue, green, red order.
static void DecodedRow(const void* source, uint32_t y, uint8_t* d) {
  const DecodedImage& picture = *static_cast<const DecodedImage*>(source);
  const uint8_t* src = picture.pixels + (size_t)y * (size_t)picture.width * 4;
  for (int32_t x = 0; x < picture.width; x++, src += 4, d += 3) {
    if (src[3] == 255) {
      d[0] = src[2];
      d[1] = src[1];
      d[2] = src[0];
    } else {
      d[0] = 0x80;
      d[1] = 0x00;
      d[2] = 0xFF;
    }
  }
}

int SaveBmpFile(const char* fileName, const DecodedImage& picture) {
  // Memory names and empty pictures are refused with 0 before any file is opened.
  if (!fileName || IsMemoryName(fileName)) return 0;
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels) return 0;
  return WriteBmp24File(fileName, (uint32_t)picture.width, (uint32_t)picture.height, DecodedRow,
                        &picture);
}
