// BMP reader. Every header field is checked against the file before it is used.
#include <cstring>
#include <vector>

#include "core/little_endian.h"
#include "gfx2d/image_files.h"

namespace {

struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool Has(size_t n) const { return pos <= size && size - pos >= n; }
  uint16_t U16() {
    uint16_t v = LoadLe16(data + pos);
    pos += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = LoadLe32(data + pos);
    pos += 4;
    return v;
  }
};

uint32_t Rgb(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }

}  // namespace

int DecodeBmp(const uint8_t* data, size_t size, DecodedImage& out, uint32_t colourKey,
              bool allowShortData) {
  out.Reset();
  ByteReader r{data, size, 0};
  if (!data || !r.Has(18) || data[0] != 'B' || data[1] != 'M') return 0;
  r.pos = 10;
  uint32_t dataOffset = r.U32();
  uint32_t headerSize = r.U32();
  if (headerSize != 12 && headerSize != 40) return 0;
  // The header block (everything between the 14-byte file header and the pixels) must
  // hold the declared header and lie inside the file.
  if (dataOffset < 14 + headerSize || dataOffset > size || !r.Has(headerSize - 4)) return 0;
  int64_t width, height;
  uint32_t bits;
  if (headerSize == 40) {
    width = (int32_t)r.U32();
    height = (int32_t)r.U32();
    r.U16();  // layers
    bits = r.U16();
  } else {
    width = r.U16();
    height = r.U16();
    r.U16();
    bits = r.U16();
  }
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;

  // Palette: 4-byte entries (blue, green, red, reserved) after a 40-byte header, 3-byte
  // entries after a 12-byte one; at most 2^bits are used.
  uint8_t palette[256][4];
  int paletteCount = 0;
  if (bits <= 8) {
    size_t start = 14 + headerSize;
    size_t entrySize = headerSize == 40 ? 4 : 3;
    size_t available = (dataOffset - start) / entrySize;
    size_t wanted = (size_t)1 << bits;
    paletteCount = (int)(available < wanted ? available : wanted);
    if (paletteCount == 0) return 0;  // indexed pixels without colours
    for (int i = 0; i < paletteCount; i++) memcpy(palette[i], data + start + i * entrySize, 3);
  }

  const int64_t stride = ((width * bits + 7) / 8 + 3) & ~(int64_t)3;
  const int64_t needed = stride * height;
  const int64_t present = (int64_t)(size - dataOffset);
  // A memory block may end inside the last row (what is missing reads as 0); a header
  // promising more than that is refused before anything is allocated for it.
  if (present < needed && (!allowShortData || needed - present > stride)) return 0;
  const uint8_t* pixelData = data + dataOffset;

  if (!out.Allocate((int32_t)width, (int32_t)height)) {
    out.Reset();
    return 0;
  }
  std::vector<uint8_t> row((size_t)stride);
  for (int64_t fileRow = 0; fileRow < height; fileRow++) {
    int64_t offset = fileRow * stride;
    const uint8_t* src;
    if (offset + stride <= present) {
      src = pixelData + offset;
    } else {  // a memory block that ends early: what is missing reads as 0
      memset(row.data(), 0, row.size());
      if (offset < present) memcpy(row.data(), pixelData + offset, (size_t)(present - offset));
      src = row.data();
    }
    int64_t outRow = topDown ? fileRow : height - 1 - fileRow;
    uint8_t* dst = out.Pixel(0, (int32_t)outRow);
    for (int64_t x = 0; x < width; x++, dst += 4) {
      int index;
      switch (bits) {
        case 1: index = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: index = (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4); break;
        case 8: index = src[x]; break;
        case 16: {
          unsigned v = LoadLe16(src + 2 * x);
          dst[0] = (uint8_t)(((v >> 10) & 31) * 255 / 31);
          dst[1] = (uint8_t)(((v >> 5) & 31) * 255 / 31);
          dst[2] = (uint8_t)((v & 31) * 255 / 31);
          index = -1;
          break;
        }
        default: {
          const uint8_t* p = src + x * (bits / 8);
          dst[0] = p[2];
          dst[1] = p[1];
          dst[2] = p[0];
          index = -1;
        }
      }
      if (index >= 0) {
        if (index >= paletteCount) index = 0;  // beyond the palette: its first colour
        dst[0] = palette[index][2];
        dst[1] = palette[index][1];
        dst[2] = palette[index][0];
      }
      dst[3] = 255;
      if (colourKey != kNoColourKey && Rgb(dst) == colourKey) memset(dst, 0, 4);
    }
  }
  out.ownAlpha = 0;
  return 1;
}
