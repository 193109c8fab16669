// PNG over libpng. Library errors jump back here (setjmp/longjmp): a damaged file frees
// everything and the load fails; the program goes on.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "gfx2d/image_file_io.h"
#include "gfx2d/image_files.h"

namespace {

// The byte range the read callback consumes; pos is the offset of the next unread byte, and each
// read moves it forward by the bytes copied.
struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// png_longjmp never returns: it jumps back to the setjmp in ReadPngRows or PngSaveFile with the
// value 1, which those branches treat as failure. Warnings are dropped.
void PngErrorCallback(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarningCallback(png_structp, png_const_charp) {}

void PngReadCallback(png_structp png, png_bytep out, png_size_t n) {
  MemorySource* src = (MemorySource*)png_get_io_ptr(png);
  // The remaining bytes are compared with n instead of adding n to pos, so the test cannot
  // overflow. For example, with size 100, pos 96 and n 8, 4 < 8, so png_error jumps away before
  // memcpy.
  if (src->pos > src->size || src->size - src->pos < n) png_error(png, "read past the end");
  memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

void PngWriteCallback(png_structp png, png_bytep data, png_size_t n) {
  // A short write raises a libpng error, so the save's setjmp branch is left and the save returns
  // 0.
  if (fwrite(data, 1, n, (FILE*)png_get_io_ptr(png)) != n) png_error(png, "write failed");
}
void PngFlushCallback(png_structp) {}

// Reads the picture into rows of 8-bit samples (1, 3 or 4 channels): four channels
// straight into the picture, the others into a buffer of rows. Needs no C++ objects
// with destructors between setjmp and the jumps.
int ReadPngRows(png_structp png, png_infop info, MemorySource* src, const char* name,
                uint8_t** volatile* rowsOut, uint8_t* volatile* bufferOut, png_uint_32* w,
                png_uint_32* h, int* channelsOut, DecodedImage* picture) {
  // A png_error from here on lands back here and returns 0. The row table and buffer are stored
  // through rowsOut and bufferOut as soon as they are allocated, so the caller can free them after
  // a jump.
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_read_fn(png, src, PngReadCallback);
  // A wrong zlib Adler-32 checksum does not fail the load.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  // libpng rejects, during png_read_info, images wider or taller than kMaxImageSide.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_read_info(png, info);
  int colourType = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  // Palette images, gray below 8 bits and any tRNS chunk are expanded to 8-bit channels, with tRNS
  // adding alpha. Gray with tRNS therefore becomes two channels and is refused by the channel
  // check.
  if (colourType == PNG_COLOR_TYPE_PALETTE || (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) ||
      png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_expand(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  // Applies the requested transforms, so channels, depth, colour type and row bytes below describe
  // the rows that libpng will deliver.
  png_read_update_info(png, info);

  int channels = png_get_channels(png, info);
  if (channels != 1 && channels != 3 && channels != 4) return 0;
  depth = png_get_bit_depth(png, info);
  if (depth != 8) {
    printf("File %s has bit depth %d.\n", name, depth);
    puts("Only bit depth of 8 is supported.");
    return 0;
  }
  colourType = png_get_color_type(png, info);
  if (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_RGB &&
      colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
    printf("File %s has unsupported color type.\n", name);
    puts("Types GRAY, RGB and RGB_ALPHA are supported.");
    return 0;
  }
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  // A zero size is refused here.
  if (*w == 0 || *h == 0 || *w > (png_uint_32)kMaxImageSide || *h > (png_uint_32)kMaxImageSide)
    return 0;
  size_t rowBytes = png_get_rowbytes(png, info);
  // Each delivered row must hold at least w * channels bytes, since the expansion reads that many.
  if (rowBytes < (size_t)*w * channels) return 0;
  uint8_t* buffer = nullptr;
  // Only four-channel rows without padding are decoded straight into the picture, one row per
  // picture row.
  if (channels == 4 && rowBytes == (size_t)*w * 4) {  // rows fit the picture's exactly
    if (!picture->Allocate((int32_t)*w, (int32_t)*h, false)) return 0;
  } else {
    // Every other layout decodes into one block of h rows of rowBytes each. For example, three
    // channels at width 10 give rowBytes 30, and row i starts at buffer + 30 * i.
    buffer = new (std::nothrow) uint8_t[rowBytes * *h + 72];
    *bufferOut = buffer;
    if (!buffer) return 0;
  }
  // The table is stored through rowsOut before the null test, so the caller deletes it on every
  // path.
  uint8_t** rows = new (std::nothrow) uint8_t*[*h];
  *rowsOut = rows;
  if (!rows) return 0;
  for (png_uint_32 i = 0; i < *h; i++)
    rows[i] = buffer ? buffer + i * rowBytes : picture->Pixel(0, (int32_t)i);
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  *channelsOut = channels;
  return 1;
}

}  // namespace

int DecodePng(const uint8_t* data, size_t size, DecodedImage& out, uint32_t colourKey,
              const char* name) {
  out.Reset();
  // Needs the 8 signature bytes and checks only bytes 1 to 3 of them before handing the data to
  // libpng.
  if (!data || size < 8 || memcmp(data + 1, "PNG", 3) != 0) return 0;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback,
                                           PngWarningCallback);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 0;
  }
  MemorySource src{data, size, 0};
  uint8_t** volatile rows = nullptr;
  uint8_t* volatile buffer = nullptr;
  png_uint_32 w = 0, h = 0;
  int channels = 0;
  // An empty name replaces null because the name is printed in error messages.
  int ok = ReadPngRows(png, info, &src, name ? name : "", &rows, &buffer, &w, &h, &channels, &out);
  png_destroy_read_struct(&png, &info, nullptr);
  // With no buffer, a successful read has already filled out with four-channel pixels.
  if (ok && !buffer) {  // read straight into the picture
    out.ownAlpha = 1;
  } else if (ok && out.Allocate((int32_t)w, (int32_t)h)) {
    for (png_uint_32 y = 0; y < h; y++)
      ExpandSamplesToRgba(rows[y], channels, w, out.Pixel(0, (int32_t)y), colourKey);
    out.ownAlpha = channels == 4 ? 1 : 0;
  } else {
    // A failed decode or a failed allocation leaves out reset.
    ok = 0;
    out.Reset();
  }
  delete[] rows;
  delete[] buffer;
  return ok;
}

int LoadPngImage(DecodedImage& out, const char* fileName, uint32_t colourKey) {
  out.Reset();
  std::vector<uint8_t> bytes;
  bool fromMemory = false;
  // The whole file is read into bytes first; the file name doubles as the name in messages.
  if (!ReadImageFileBytes(fileName, true, bytes, &fromMemory)) return 0;
  return DecodePng(bytes.data(), bytes.size(), out, colourKey, fileName);
}

int PngSaveFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height) {
  // Names that IsMemoryName accepts cannot be saved.
  if (!fileName || IsMemoryName(fileName) || !pixels || width <= 0 || height <= 0) return 0;
  FILE* f = OpenImageFileForWrite(fileName);
  if (!f) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback,
                                            PngWarningCallback);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_bytep* volatile rows = nullptr;
  int ok = 0;
  // setjmp returns 0 at first; any png_error inside jumps back here with a nonzero value, skipping
  // to the cleanup with ok still 0.
  if (info && !setjmp(png_jmpbuf(png))) {
    png_set_write_fn(png, f, PngWriteCallback, PngFlushCallback);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    memset(palette, 0, sizeof palette);
    png_set_PLTE(png, info, palette, 256);  // a suggested palette, as the format allows
    rows = new (std::nothrow) png_bytep[height];
    // png_error does not return, so the loop below never runs with a null table.
    if (!rows) png_error(png, "out of memory");
    // Pixels are read as tightly packed 4-byte RGBA. For example, width 10 puts row y at pixels +
    // 40 * y.
    for (int32_t y = 0; y < height; y++) rows[y] = (png_bytep)pixels + (size_t)y * width * 4;
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    ok = 1;
  }
  delete[] rows;
  // info is passed only when it was created.
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  // A failing fclose, which can be the final flush, also fails the save.
  if (fclose(f) != 0) ok = 0;
  return ok;
}
