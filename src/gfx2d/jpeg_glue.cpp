// JPEG over libjpeg (interface version 62). The error manager jumps back here instead of
// ending the process: a damaged file frees everything and the load fails.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "files/error_log.h"
#include "gfx2d/image_file_io.h"
#include "gfx2d/image_files.h"

namespace {

// Keeps the library's error manager as the first member, so the pointer the library holds in
// info->err can be cast back to the whole struct to reach the jump buffer.
struct JumpingErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

// Never returns. It jumps to the setjmp in ReadJpeg or JpegSaveFile, which then reports failure;
// the caller still destroys the library object afterwards.
void JpegErrorExit(j_common_ptr info) { longjmp(((JumpingErrorManager*)info->err)->jump, 1); }
void JpegQuietMessage(j_common_ptr) {}

// Warnings that mean the data is cut short or corrupt end the read like errors: the
// library would otherwise go on making up the rest of the picture, row by row.
void JpegEmitMessage(j_common_ptr info, int level) {
  if (level != -1) return;  // trace messages
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      JpegErrorExit(info);
      break;
    default:
      // Other warnings are only counted, and decoding goes on.
      info->err->num_warnings++;
  }
}

// Fills in the standard manager, then swaps in the jumping exit and a silent output routine, so no
// library message is printed.
jpeg_error_mgr* JumpingErrors(JumpingErrorManager* err) {
  jpeg_std_error(&err->base);
  err->base.error_exit = JpegErrorExit;
  err->base.output_message = JpegQuietMessage;
  err->base.emit_message = JpegEmitMessage;
  return &err->base;
}

// The library keeps whole-picture buffers for progressive files in memory only; this
// bounds what a hostile header can make it allocate.
constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;

// Has its own setjmp, so a jump out of the library lands here and returns 0. bufferOut is a
// pointer to a volatile pointer, so DecodeJpeg still sees a row buffer allocated before the jump
// and can free it.
int ReadJpeg(jpeg_decompress_struct* cinfo, JumpingErrorManager* err, const uint8_t* data,
             size_t size, uint8_t* volatile* bufferOut, int* w, int* h, int* components) {
  if (setjmp(err->jump)) return 0;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
  jpeg_mem_src(cinfo, (unsigned char*)data, (unsigned long)size);
  jpeg_read_header(cinfo, TRUE);
  // Refuses empty pictures and any side over kMaxImageSide before decompression starts and
  // allocates for them.
  if (cinfo->image_width < 1 || cinfo->image_height < 1 ||
      cinfo->image_width > (JDIMENSION)kMaxImageSide || cinfo->image_height > (JDIMENSION)kMaxImageSide)
    return 0;
  cinfo->do_fancy_upsampling = FALSE;
  jpeg_start_decompress(cinfo);
  *w = (int)cinfo->output_width;
  *h = (int)cinfo->output_height;
  *components = cinfo->output_components;
  // Output rows are packed, components bytes per pixel: a 100-pixel-wide RGB file gives 300-byte
  // rows.
  size_t rowBytes = (size_t)*w * *components;
  uint8_t* buffer = new (std::nothrow) uint8_t[rowBytes * *h];
  *bufferOut = buffer;
  if (!buffer) return 0;
  while (cinfo->output_scanline < cinfo->output_height) {
    // Each scanline is decoded straight into its own place in the buffer, one row per call.
    JSAMPROW row = buffer + rowBytes * cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return 1;
}

}  // namespace

int DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& out) {
  out.Reset();
  // Only data that starts with the JPEG start-of-image marker FF D8 is handed to the library.
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  jpeg_decompress_struct cinfo;
  JumpingErrorManager err;
  memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = JumpingErrors(&err);
  uint8_t* volatile buffer = nullptr;
  int w = 0, h = 0, components = 0;
  int ok = ReadJpeg(&cinfo, &err, data, size, &buffer, &w, &h, &components);
  // Runs on every path, success or jump, so the library's memory is always released.
  jpeg_destroy_decompress(&cinfo);
  if (ok && components != 1 && components != 3 && components != 4) {
    char line[64];
    snprintf(line, sizeof line, "JPEG: Channels: %d not supported!\n", components);
    WriteErrorLog(line);
    ok = 0;
  }
  if (ok && out.Allocate(w, h)) {
    // Grey, RGB or four-channel samples are widened to four bytes a pixel in out.pixels.
    ExpandSamplesToRgba(buffer, components, (size_t)w * h, out.pixels, kNoColourKey);
    // Only four-channel output marks the picture as carrying its own alpha.
    out.ownAlpha = components == 4 ? 1 : 0;
  } else {
    ok = 0;
    out.Reset();
  }
  // Runs on every path; the pointer is null when the header was refused or the allocation failed.
  delete[] buffer;
  return ok;
}

int LoadJpegImage(DecodedImage& out, const char* fileName) {
  out.Reset();
  std::vector<uint8_t> bytes;
  bool fromMemory = false;
  if (!ReadImageFileBytes(fileName, false, bytes, &fromMemory)) return 0;
  return DecodeJpeg(bytes.data(), bytes.size(), out);
}

int JpegSaveFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height) {
  // Names that IsMemoryName accepts are refused for writing.
  if (!fileName || IsMemoryName(fileName) || !pixels || width <= 0 || height <= 0) return 0;
  FILE* f = OpenImageFileForWrite(fileName);
  if (!f) return 0;
  uint8_t* rgb = new (std::nothrow) uint8_t[(size_t)width * height * 3];
  if (!rgb) {
    fclose(f);
    return 0;
  }
  // Drops the fourth byte of each pixel, because the library is given packed RGB.
  for (size_t i = 0, n = (size_t)width * height; i < n; i++) memcpy(rgb + 3 * i, pixels + 4 * i, 3);
  jpeg_compress_struct cinfo;
  JumpingErrorManager err;
  memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = JumpingErrors(&err);
  // Is volatile so that its value is well defined when it is read after a jump back to the setjmp.
  volatile int ok = 0;
  if (!setjmp(err.jump)) {
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = rgb + (size_t)cinfo.next_scanline * width * 3;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    ok = 1;
  }
  jpeg_destroy_compress(&cinfo);
  delete[] rgb;
  // A failing close still turns a completed write into 0.
  if (fclose(f) != 0) ok = 0;
  return ok;
}
