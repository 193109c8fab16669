/*
 * Builds small PNG and BMP files in memory for the image tests, and moves byte vectors to and from
 * disk. MakePng drives libpng with a write callback that appends each chunk to a vector. A libpng
 * error makes it return an empty vector. MakeBmp writes the headers by hand with little-endian
 * field writers and copies the caller's packed rows into padded rows.
 */
#include "image_test_files.h"

#include <png.h>

#include <cstdio>
#include <cstring>

// The io pointer is the vector passed to png_set_write_fn.
static void AppendData(png_structp png, png_bytep data, png_size_t n) {
  auto* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + n);
}
static void NoFlush(png_structp) {}

std::vector<uint8_t> MakePng(int width, int height, int colourType, int depth,
                             const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette,
                             const std::vector<uint8_t>& trns) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp to here, so partial output is dropped.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendData, NoFlush);
  png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  // palette is flat RGB triples, and a trailing incomplete triple is ignored: 7 bytes give 2
  // entries.
  for (size_t i = 0; i + 2 < palette.size(); i += 3) pal.push_back({palette[i], palette[i + 1], palette[i + 2]});
  if (!pal.empty()) png_set_PLTE(png, info, pal.data(), (int)pal.size());
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), (int)trns.size(), nullptr);
  png_write_info(png, info);
  // The row length comes from the sample count, so samples must hold height equal rows: 2 x 2 RGBA
  // at depth 8 is 16 bytes, 8 per row.
  size_t rowBytes = samples.size() / height;
  for (int y = 0; y < height; y++) png_write_row(png, (png_bytep)samples.data() + y * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

static void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = (uint8_t)x;
  v[at + 1] = (uint8_t)(x >> 8);
}
static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Put16(v, at, x);
  Put16(v, at + 2, x >> 16);
}

std::vector<uint8_t> MakeBmp(int width, int height, int bits, const std::vector<std::vector<uint8_t>>& rows,
                             const std::vector<uint8_t>& palette, bool topDown, int headerSize) {
  // Rows are padded to 4 bytes: a 2-pixel 24-bit row is (48 + 7) / 8 = 6 bytes, rounded up to 8.
  size_t stride = ((size_t)(width * bits + 7) / 8 + 3) & ~(size_t)3;
  size_t offset = 14 + headerSize + palette.size();
  std::vector<uint8_t> f(offset + stride * height, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, (uint32_t)f.size());
  Put32(f, 10, (uint32_t)offset);
  Put32(f, 14, (uint32_t)headerSize);
  // Any other header size gets 16-bit fields, and its height is written positive.
  if (headerSize == 40) {
    Put32(f, 18, (uint32_t)width);
    Put32(f, 22, (uint32_t)(topDown ? -height : height));
    Put16(f, 26, 1);
    Put16(f, 28, (uint32_t)bits);
  } else {
    Put16(f, 18, (uint32_t)width);
    Put16(f, 20, (uint32_t)height);
    Put16(f, 22, 1);
    Put16(f, 24, (uint32_t)bits);
  }
  if (!palette.empty()) memcpy(f.data() + 14 + headerSize, palette.data(), palette.size());
  for (int r = 0; r < height; r++) {
    // Bottom-up files store the first given row last: with height 3, row 0 goes to file row 2.
    int fileRow = topDown ? r : height - 1 - r;
    memcpy(f.data() + offset + fileRow * stride, rows[r].data(), rows[r].size());
  }
  return f;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // A failed close also counts as failure.
  return fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}
