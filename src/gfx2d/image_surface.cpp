#include "gfx2d/image_surface.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/arm_v5.h"
#include "files/error_log.h"
#include "core/saturate.h"
#include "gfx2d/decoded_image.h"
#include "gfx2d/image_file_io.h"
#include "gfx2d/image_files.h"
#include "gfx2d/keyed_row_copy.h"
#include "gfx2d/mix_row.h"
#include "gfx2d/screen_buffer.h"

namespace {

// Largest picture a surface takes: keeps every size computation far from overflow.
const int64_t kMaxSurfacePixels = int64_t(1) << 26;

inline int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

// The viewport of the draw target in buffer coordinates, kept inside the buffer.
struct Viewport {
  int64_t x0, y0, x1, y1;
};
inline Viewport CurrentViewport() {
  const ScreenBuffer& s = g_Screen;
  Viewport v;
  v.x0 = Max64(s.originX, 0);
  v.y0 = Max64(s.originY, 0);
  v.x1 = Min64((int64_t)s.originX + s.clipWidth, s.width);
  v.y1 = Min64((int64_t)s.originY + s.clipHeight, s.height);
  return v;
}

bool Allocate(ImageSurface& s, int64_t w, int64_t h) {
  if (w <= 0 || h <= 0 || w * h > kMaxSurfacePixels) return false;
  s.pixels = new (std::nothrow) uint16_t[w * h];
  s.rowHasKey = new (std::nothrow) uint8_t[h];
  if (!s.pixels || !s.rowHasKey) {
    s.Release();
    return false;
  }
  s.width = (int32_t)w;
  s.height = (int32_t)h;
  return true;
}

inline uint16_t PixelOf(const ImageSurface& s, int64_t x, int64_t y) {
  return s.pixels[x + y * s.width];
}

// Row y of a surface as blue, green, red bytes widened from RGB565 (low bits 0).
void Rgb565Row(const void* source, uint32_t y, uint8_t* d) {
  const ImageSurface& s = *static_cast<const ImageSurface*>(source);
  const uint16_t* p = s.pixels + (size_t)y * (size_t)s.width;
  for (int32_t x = 0; x < s.width; ++x, d += 3) {
    d[0] = (uint8_t)((p[x] & 0x1F) << 3);
    d[1] = (uint8_t)(((p[x] >> 5) & 0x3F) << 2);
    d[2] = (uint8_t)((p[x] >> 11) << 3);
  }
}

// Rows rs..re-1 of a keyed copy of s from src to dst. Renew: each keyed row's flag is
// set to whether the row held a key pixel.
template <bool Renew>
void CopyKeyedRows(const ImageSurface& s, const uint16_t* src, uint16_t* dst, int32_t n,
                   int32_t pitch, int64_t rs, int64_t re) {
  const bool contiguous = n == s.width && n == pitch;
  if (!contiguous && !Renew) {
    for (int64_t r = rs; r < re; ++r, src += s.width, dst += pitch) {
      if (s.rowHasKey[r]) KeyedCopyRow(dst, src, n, s.colourKey);
      else CopyRow(dst, src, n);
    }
    return;
  }
  for (int64_t r = rs; r < re; ++r, src += s.width, dst += pitch) {
    if (s.rowHasKey[r]) {
      const bool seen = KeyedCopyRow(dst, src, n, s.colourKey);
      if (Renew) s.rowHasKey[r] = seen;
      continue;
    }
    // Whole rows on both sides: a run of rows without key pixels is one copy.
    int64_t run = 1;
    if (contiguous)
      while (r + run < re && !s.rowHasKey[r + run]) ++run;
    CopyRow(dst, src, (int32_t)(n * run));
    r += run - 1;
    src += (run - 1) * s.width;
    dst += (run - 1) * pitch;
  }
}

// Rows rs..re-1 of a blended copy of s from src to dst. row(d, c, skipKey) blends one row
// of n pixels (skipKey: its key pixels are left alone) and answers whether a new pixel
// holds the draw target's key; such a row is marked (source row r lands on row r + dy).
template <typename Row>
void BlendRows(const ImageSurface& s, const uint16_t* src, uint16_t* dst, int32_t pitch,
               int64_t rs, int64_t re, int64_t dy, bool keyed, Row row) {
  for (int64_t r = rs; r < re; ++r, src += s.width, dst += pitch)
    if (row(dst, src, keyed && s.rowHasKey[r])) g_Screen.MarkKeyRows(dy + r, dy + r + 1);
}

// One row, blend(d, c) giving each new pixel.
template <bool skipKey, typename Blend>
inline bool BlendPixels(uint16_t* dst, const uint16_t* src, int32_t n, uint16_t key,
                        uint16_t drawKey, Blend blend) {
  bool hit = false;
  for (int32_t i = 0; i < n; ++i) {
    if (skipKey && src[i] == key) continue;
    const uint16_t v = blend(dst[i], src[i]);
    dst[i] = v;
    hit |= v == drawKey;
  }
  return hit;
}

// BlendRows with a row of blend(d, c) pixels.
template <typename Blend>
void BlendPixelRows(const ImageSurface& s, const uint16_t* src, uint16_t* dst, int32_t n,
                    int32_t pitch, int64_t rs, int64_t re, int64_t dy, bool keyed, Blend blend) {
  const uint16_t key = s.colourKey, drawKey = g_Screen.drawKey;
  BlendRows(s, src, dst, pitch, rs, re, dy, keyed, [&](uint16_t* d, const uint16_t* c, bool skipKey) {
    return skipKey ? BlendPixels<true>(d, c, n, key, drawKey, blend)
                   : BlendPixels<false>(d, c, n, key, drawKey, blend);
  });
}

// A copy of rows rs..re-1 with blending on (see BlendRows).
__attribute__((noinline)) void BlitBlended(const ImageSurface& s, const uint16_t* src,
                                           uint16_t* dst, int32_t n, int32_t pitch, int64_t rs,
                                           int64_t re, int64_t dy, bool keyed) {
  const ScreenBuffer& scr = g_Screen;
  if (scr.pixelWriter == &ScreenBuffer::MixPixel) {  // two pixels a word (mix_row.h)
    const uint32_t share = (uint32_t)-scr.blend;
    const uint16_t key = s.colourKey, drawKey = scr.drawKey;
    BlendRows(s, src, dst, pitch, rs, re, dy, keyed, [&](uint16_t* d, const uint16_t* c, bool skipKey) {
      return skipKey ? MixRow<true>(d, c, n, share, key, drawKey) : MixRow<false>(d, c, n, share, key, drawKey);
    });
  } else if (scr.pixelWriter == &ScreenBuffer::AddPixel) {
    const uint32_t share = (uint32_t)scr.blend;
    BlendPixelRows(s, src, dst, n, pitch, rs, re, dy, keyed,
                   [share](uint32_t d, uint32_t c) { return AddColours(d, c, share); });
  } else {
    BlendPixelRows(s, src, dst, n, pitch, rs, re, dy, keyed, [](uint16_t d, uint16_t c) {
      g_Screen.pixelWriter(&d, c);
      return d;
    });
  }
}

// Blit's copy without blending when the rows cover the draw target's rows end to end
// (n pixels, its width): as Blit, and target rows that now hold no key pixel (the
// picture's rows had no transparent pixel, none of its unflagged rows holds the key's
// colour, and its key is the target's) have their flags cleared.
__attribute__((noinline)) void BlitWholeRows(const ImageSurface& s, const uint16_t* src,
                                             uint16_t* dst, int32_t n, int64_t rs, int64_t re,
                                             int64_t dy, bool keyed, bool keyFree) {
  ScreenBuffer& scr = g_Screen;
  const bool apart = s.pixels != scr.drawBuffer;
  if (!keyFree) scr.MarkKeyRows(dy + rs, dy + re);
  if (keyed) {
    if (n == s.width && s.keyRowsLoose && apart)
      CopyKeyedRows<true>(s, src, dst, n, n, rs, re);
    else
      CopyKeyedRows<false>(s, src, dst, n, n, rs, re);
    if (keyFree && apart && scr.drawKeyRows)
      for (int64_t r = rs; r < re; ++r)
        if (!s.rowHasKey[r]) scr.drawKeyRows[dy + r] = 0;
  } else {
    for (int64_t r = rs; r < re; ++r, src += s.width, dst += n) CopyRow(dst, src, n);
    if (keyFree && apart) scr.ClearKeyRows(dy + rs, dy + re);
  }
}

// RGBA pixels (bytes red, green, blue, alpha) to RGB565, alpha below 5 to the key; 1
// when some pixel was. On the console a word-aligned row goes a word a pixel: eleven
// instructions an opaque pixel, seven a transparent one.
uint8_t ConvertRgbaRow(const uint8_t* p, uint16_t* d, int32_t n, uint16_t key) {
  uint32_t flag = 0;
#if OST_ARMV5
  if (n > 0 && !((uintptr_t)p & 3)) {
    const uint16_t* const end = d + n;
    uint32_t v, t, u;
    asm volatile(
        "1:\n\t"
        "ldr %[v], [%[p]], #4\n\t"  // 0xAABBGGRR
        "cmp %[v], #0x05000000\n\t"
        "bcc 2f\n\t"
        "and %[t], %[g], %[v], lsr #5\n\t"
        "and %[u], %[b], %[v], lsr #19\n\t"
        "orr %[t], %[t], %[u]\n\t"
        "and %[u], %[v], #0xF8\n\t"
        "orr %[t], %[t], %[u], lsl #8\n\t"
        "strh %[t], [%[d]], #2\n\t"
        "cmp %[d], %[end]\n\t"
        "bne 1b\n\t"
        "b 3f\n"
        "2:\n\t"
        "strh %[key], [%[d]], #2\n\t"
        "mov %[flag], #1\n\t"
        "cmp %[d], %[end]\n\t"
        "bne 1b\n"
        "3:"
        : [v] "=&r"(v), [t] "=&r"(t), [u] "=&r"(u), [p] "+r"(p), [d] "+r"(d), [flag] "+r"(flag)
        : [g] "r"(0x7E0u), [b] "r"(0x1Fu), [end] "r"(end), [key] "r"((uint32_t)key)
        : "cc", "memory");
    return (uint8_t)flag;
  }
#endif
  for (int32_t x = 0; x < n; ++x, p += 4) {
    if (p[3] < 5) {
      d[x] = key;
      flag = 1;
    } else {
      d[x] = (uint16_t)(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    }
  }
  return (uint8_t)flag;
}

}  // namespace

void ImageSurface::Release() {
  delete[] pixels;
  delete[] rowHasKey;
  pixels = nullptr;
  rowHasKey = nullptr;
  width = height = 0;
  hasKeyPixels = 0;
  absentColourKnown = 0;
  keyInPlainRows = 0;
  keyRowsLoose = 0;
}

int32_t ImageSurface::LoadFromPixels(const uint8_t* rgba, int32_t imageWidth,
                                     int32_t imageHeight, uint32_t keyWord,
                                     const SurfaceRect* rect) {
  colourKey = ColourWordTo565(keyWord);
  Release();
  if (!rgba || imageWidth <= 0 || imageHeight <= 0) return 1;
  int64_t x0 = 0, y0 = 0, x1 = imageWidth - 1, y1 = imageHeight - 1;
  if (rect) {
    x0 = Max64(rect->x0, 0);
    y0 = Max64(rect->y0, 0);
    x1 = Min64(rect->x1, imageWidth - 1);
    y1 = Min64(rect->y1, imageHeight - 1);
    if (x1 < x0 || y1 < y0) return 1;
  }
  if (!Allocate(*this, x1 - x0 + 1, y1 - y0 + 1)) {
    WriteErrorLog("Out of memory\n");
    return 0;
  }
  const uint16_t key = colourKey;
  const int32_t n = (int32_t)(x1 - x0 + 1);
  uint16_t* d = pixels;
  for (int64_t y = y0; y <= y1; ++y, d += n) {
    const uint8_t* p = rgba + 4 * (x0 + (int64_t)imageWidth * y);
    const uint8_t flag = ConvertRgbaRow(p, d, n, key);
    rowHasKey[y - y0] = flag;
    hasKeyPixels |= flag;
  }
  // An opaque pixel of the key's colour (only rows without transparent ones can hold one).
  bool keyColourShown = false;
  for (int32_t r = 0; r < height; ++r) {
    if (rowHasKey[r]) continue;
    const uint16_t* p = pixels + (int64_t)r * n;
    for (int32_t i = 0; i < n; ++i) keyColourShown |= p[i] == key;
  }
  keyInPlainRows = hasKeyPixels && keyColourShown;
  if (!hasKeyPixels) {
    if (!keyColourShown) {
      absentColour = colourKey;
      absentColourKnown = 1;
    }
    colourKey = 0xFFFF;
  }
  return 1;
}

int32_t ImageSurface::LoadBlank(int32_t w, int32_t h, uint32_t keyWord) {
  colourKey = ColourWordTo565(keyWord);
  Release();
  if (w <= 0 || h <= 0) return 1;
  if (!Allocate(*this, w, h)) {
    WriteErrorLog("Out of memory\n");
    return 0;
  }
  FillPixels(pixels, w * h, colourKey);
  memset(rowHasKey, 1, (size_t)h);
  hasKeyPixels = 1;
  return 1;
}

int32_t ImageSurface::LoadFromImage(const DecodedImage& picture, uint32_t keyWord,
                                    const SurfaceRect* rect) {
  return LoadFromPixels(picture.pixels, picture.width, picture.height, keyWord, rect);
}

int32_t ImageSurface::LoadFromFile(const char* fileName, uint32_t keyWord,
                                   const SurfaceRect* rect) {
  Release();
  DecodedImage picture;
  if (!fileName || !LoadAnyImage(picture, fileName, keyWord, false)) return 0;
  return LoadFromImage(picture, keyWord, rect);
}

void ImageSurface::Blit(int32_t x, int32_t y, int32_t sx0, int32_t sy0, int32_t sx1,
                        int32_t sy1) const {
  const ScreenBuffer& scr = g_Screen;
  if (Empty() || !scr.drawBuffer) return;
  Viewport v = CurrentViewport();
  // Buffer position of source pixel (0, 0).
  int64_t dx = (int64_t)x - sx0 + scr.originX, dy = (int64_t)y - sy0 + scr.originY;
  int64_t cs = Max64(Max64(sx0, 0), v.x0 - dx), ce = Min64(Min64(sx1, width), v.x1 - dx);
  int64_t rs = Max64(Max64(sy0, 0), v.y0 - dy), re = Min64(Min64(sy1, height), v.y1 - dy);
  if (ce - cs < 1 || re - rs < 1) return;
  const int32_t n = (int32_t)(ce - cs), pitch = scr.width;
  const uint16_t* src = pixels + rs * width + cs;
  uint16_t* dst = scr.drawBuffer + (dy + rs) * pitch + dx + cs;
  const bool keyed = hasKeyPixels && scr.alphaChannel;
  // Without blending, a keyed copy writes no pixel of this picture's key (unless an
  // unflagged row holds one), and a plain copy none of a colour the picture lacks.
  const bool keyFree = keyed ? colourKey == scr.drawKey && !keyInPlainRows
                             : !hasKeyPixels && absentColourKnown && absentColour == scr.drawKey;
  if (scr.blend != 0) {
    BlitBlended(*this, src, dst, n, pitch, rs, re, dy, keyed);
    return;
  }
  if (n == pitch) {  // whole rows of the target
    BlitWholeRows(*this, src, dst, n, rs, re, dy, keyed, keyFree);
    return;
  }
  if (!keyFree) g_Screen.MarkKeyRows(dy + rs, dy + re);
  if (keyed) {
    // A copy of whole rows of a picture that was drawn into tells each row's flag anew
    // (drawing may have marked rows that hold no key), unless it copies onto itself.
    if (n == width && keyRowsLoose && pixels != scr.drawBuffer)
      CopyKeyedRows<true>(*this, src, dst, n, pitch, rs, re);
    else
      CopyKeyedRows<false>(*this, src, dst, n, pitch, rs, re);
  } else {
    for (int64_t r = rs; r < re; ++r, src += width, dst += pitch) CopyRow(dst, src, n);
  }
}

void ImageSurface::BlitFullScreen() const {
  const ScreenBuffer& scr = g_Screen;
  if (Empty() || !scr.drawBuffer) return;
  if (width == scr.width && height == scr.height) {
    g_Screen.MarkKeyRows(0, height);
    std::memcpy(scr.drawBuffer, pixels, (size_t)width * height * 2);
    return;
  }
  Blit(0, 0, 0, 0, width, height);
}

void ImageSurface::BlitStretched(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
  const ScreenBuffer& scr = g_Screen;
  if (Empty() || !scr.drawBuffer) return;
  int64_t X0 = x0, Y0 = y0, X1 = x1, Y1 = y1;
  if (X0 > X1) std::swap(X0, X1);
  if (Y0 > Y1) std::swap(Y0, Y1);
  int64_t dw = X1 - X0, dh = Y1 - Y0;
  if (dw == 0 || dh == 0) return;
  int64_t stepX = 0x10000 / dw, stepY = 0x10000 / dh;
  Viewport v = CurrentViewport();
  int64_t bx = X0 + scr.originX, by = Y0 + scr.originY;  // buffer position of (0, 0)
  int64_t is = Max64(0, v.x0 - bx), ie = Min64(dw, v.x1 - bx);
  int64_t js = Max64(0, v.y0 - by), je = Min64(dh, v.y1 - by);
  if (ie <= is || je <= js) return;
  const int32_t n = (int32_t)(ie - is);
  int32_t stackCols[512];
  std::vector<int32_t> heapCols;
  int32_t* cols = stackCols;
  if (n > 512) {
    heapCols.resize(n);
    cols = heapCols.data();
  }
  for (int32_t i = 0; i < n; ++i) {
    int64_t c = (stepX * ((is + i) * width)) >> 16;
    cols[i] = (int32_t)Min64(c, width - 1);
  }
  g_Screen.MarkKeyRows(by + js, by + je);
  const int32_t pitch = scr.width;
  const bool skipKey = scr.blend != 0 || (hasKeyPixels && scr.alphaChannel);
  PixelWriter put = scr.pixelWriter;
  for (int64_t j = js; j < je; ++j) {
    int64_t r = Min64((stepY * (j * height)) >> 16, height - 1);
    const uint16_t* src = pixels + r * width;
    uint16_t* dst = scr.drawBuffer + (by + j) * pitch + bx + is;
    if (scr.blend != 0) {
      for (int32_t i = 0; i < n; ++i)
        if (src[cols[i]] != colourKey) put(dst + i, src[cols[i]]);
    } else if (skipKey) {
      for (int32_t i = 0; i < n; ++i)
        if (src[cols[i]] != colourKey) dst[i] = src[cols[i]];
    } else {
      for (int32_t i = 0; i < n; ++i) dst[i] = src[cols[i]];
    }
  }
}

int32_t ParabolicSine16(float degrees) {
  float a = degrees;
  if (!std::isfinite(a)) return 0;
  if (a > 360.0f || a < 0.0f) a = std::fmod(a, 360.0f);
  while (a > 360.0f) a -= 360.0f;
  while (a < 0.0f) a += 360.0f;
  if (a > 180.0f) a = 180.0f - a;
  float r = a / 57.296f;
  float y = 1.2732446f * r - 0.40528795f * r * std::fabs(r);
  y = y + 0.225f * (y * std::fabs(y) - y);
  return (int32_t)(y * 65536.0f);
}

// A colour that no pixel of s has (the first one free), for a scratch image's empty
// corners; s's own key when every colour is taken.
static uint16_t ColourNotIn(const ImageSurface& s) {
  uint8_t used[65536 / 8];
  std::memset(used, 0, sizeof used);
  for (int64_t i = 0, n = (int64_t)s.width * s.height; i < n; i++)
    used[s.pixels[i] >> 3] |= (uint8_t)(1u << (s.pixels[i] & 7));
  for (uint32_t c = 0; c < 65536; c++)
    if (!(used[c >> 3] & (1u << (c & 7)))) return (uint16_t)c;
  return s.colourKey;
}

void ImageSurface::RotateInto(float degrees, ImageSurface& dst) const {
  if (&dst == this) return;
  int64_t side = (int64_t)(width > height ? width : height) * 142 / 100;
  if (side < 1 || dst.width < side || dst.height < side || !dst.pixels) {
    dst.Release();
    if (side > 0 && !Allocate(dst, side, side)) {
      WriteErrorLog("Out of memory\n");
      return;
    }
  }
  if (side < 1 || Empty()) {
    dst.Release();
    return;
  }
  dst.width = dst.height = (int32_t)side;
  // Without transparent pixels the key (0xFFFF) may be a real colour, white: the corners
  // then take a colour the picture does not hold.
  const uint16_t key = hasKeyPixels ? colourKey : ColourNotIn(*this);
  dst.colourKey = key;
  dst.hasKeyPixels = 0;
  dst.keyInPlainRows = 0;
  dst.absentColourKnown = 0;
  std::memset(dst.rowHasKey, 0, (size_t)side);
  const int64_t s = ParabolicSine16(degrees), c = ParabolicSine16(degrees + 90.0f);
  const int64_t h = side / 2, hw = width / 2, hh = height / 2;
  uint16_t* d = dst.pixels;
  for (int64_t Y = 0; Y < side; ++Y) {
    uint8_t flag = 0;
    const int64_t ys = ((Y - h) * s) >> 16, yc = ((Y - h) * c) >> 16;
    for (int64_t X = 0; X < side; ++X) {
      const int64_t sx = (((X - h) * c) >> 16) + hw - ys;
      const int64_t sy = (((X - h) * s) >> 16) + hh + yc;
      uint16_t p = key;
      if (sx >= 0 && sx < width && sy >= 0 && sy < height) p = PixelOf(*this, sx, sy);
      *d++ = p;
      flag |= p == key;
    }
    dst.rowHasKey[Y] = flag;
    dst.hasKeyPixels |= flag;
  }
}

void ImageSurface::GrabRect(int32_t x, int32_t y, int32_t x2, int32_t y2, uint32_t keyWord) {
  const ScreenBuffer& scr = g_Screen;
  // A surface that is itself the draw target grabs from its own pixels: they are freed
  // only after the copy.
  if (pixels && pixels == scr.drawBuffer) {
    ImageSurface old;
    std::swap(old.pixels, pixels);
    std::swap(old.rowHasKey, rowHasKey);
    GrabRect(x, y, x2, y2, keyWord);
    return;
  }
  Release();
  colourKey = ColourWordTo565(keyWord);
  int64_t w = (int64_t)x - x2, h = (int64_t)y - y2;
  if (w < 0) w = -w;
  if (h < 0) h = -h;
  if (x + w < 0 || x >= scr.clipWidth || y + h < 0 || y >= scr.clipHeight ||
      !scr.drawBuffer || w == 0 || h == 0) {
    width = (int32_t)Min64(w, INT32_MAX);
    height = (int32_t)Min64(h, INT32_MAX);
    return;
  }
  if (!Allocate(*this, w, h)) {
    WriteErrorLog("Out of memory\n");
    return;
  }
  // Buffer position of the grabbed (0, 0); the part inside the viewport is copied.
  Viewport v = CurrentViewport();
  const int64_t bx = (int64_t)x + scr.originX, by = (int64_t)y + scr.originY;
  const int64_t cs = Max64(0, v.x0 - bx), ce = Min64(w, v.x1 - bx);
  const int64_t rs = Max64(0, v.y0 - by), re = Min64(h, v.y1 - by);
  const bool outside = cs > 0 || rs > 0 || ce < w || re < h;
  if (outside) {
    FillPixels(pixels, (int32_t)(w * h), colourKey);
    std::memset(rowHasKey, 1, (size_t)h);
    hasKeyPixels = 1;
  } else {
    std::memset(rowHasKey, 0, (size_t)h);
    hasKeyPixels = 0;
  }
  for (int64_t r = rs; r < re; ++r) {
    const uint16_t* src = scr.drawBuffer + (by + r) * scr.width + bx;
    uint16_t* d = pixels + r * w;
    uint8_t flag = 0;
    for (int64_t c = cs; c < ce; ++c) {
      d[c] = src[c];
      flag |= src[c] == colourKey;
    }
    rowHasKey[r] |= flag;
    hasKeyPixels |= flag;
  }
  if (!hasKeyPixels) colourKey = 0xFFFF;
}

void ImageSurface::GrabScreen() {
  Release();
  const ScreenBuffer& scr = g_Screen;
  if (!scr.drawBuffer || scr.width <= 0 || scr.height <= 0) return;
  if (!Allocate(*this, scr.width, scr.height)) {
    WriteErrorLog("Out of memory\n");
    return;
  }
  std::memcpy(pixels, scr.drawBuffer, (size_t)width * height * 2);
  std::memset(rowHasKey, 0, (size_t)height);
}

void ImageSurface::Assign(const ImageSurface& src) {
  if (&src == this) return;
  Release();
  if (src.Empty()) return;
  if (!Allocate(*this, src.width, src.height)) {
    WriteErrorLog("Out of memory\n");
    return;
  }
  std::memcpy(pixels, src.pixels, (size_t)width * height * 2);
  if (src.rowHasKey) std::memcpy(rowHasKey, src.rowHasKey, (size_t)height);
  else std::memset(rowHasKey, 0, (size_t)height);
  hasKeyPixels = src.hasKeyPixels;
  // The flags tell of the source's key; under another key any row may hold it.
  keyInPlainRows = src.keyInPlainRows || colourKey != src.colourKey;
  keyRowsLoose = src.keyRowsLoose;
}

void ImageSurface::Transpose() {
  if (Empty()) return;
  const int32_t w = width, h = height;
  uint16_t* np = new (std::nothrow) uint16_t[(size_t)w * h];
  uint8_t* nf = new (std::nothrow) uint8_t[w];
  if (!np || !nf) {
    delete[] np;
    delete[] nf;
    WriteErrorLog("Out of memory");
    Release();
    return;
  }
  // new (x = r, y = c) = old (x = c, y = r); the new rows are the old columns.
  std::memset(nf, 0, (size_t)w);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      uint16_t p = pixels[(size_t)r * w + c];
      np[(size_t)c * h + r] = p;
      if (hasKeyPixels && p == colourKey) nf[c] = 1;
    }
  delete[] pixels;
  delete[] rowHasKey;
  pixels = np;
  rowHasKey = nf;
  keyInPlainRows = 0;
  width = h;
  height = w;
}

void ImageSurface::MakePlaceholder() {
  uint8_t img[14 * 14 * 4];
  for (int i = 0; i < 14 * 14; ++i) {
    img[4 * i] = 0;
    img[4 * i + 1] = 0;
    img[4 * i + 2] = 255;
    img[4 * i + 3] = 255;
  }
  for (int r = 4; r <= 8; ++r) {
    const int cols[3] = {r, 14 - r, 15 - r};
    for (int c : cols) {
      uint8_t* p = img + 4 * (r * 14 + c);
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  }
  LoadFromPixels(img, 14, 14, 0xFFFFFFFFu);
}

void ImageSurface::BecomeDrawTarget() {
  absentColourKnown = 0;
  keyRowsLoose = 1;
  g_Screen.SetDrawTarget(pixels, width, height, rowHasKey, colourKey);
}

int32_t ImageSurface::SaveBmp(const char* fileName) const {
  if (!fileName || std::strncmp(fileName, "mem://", 6) == 0) return 0;
  const uint32_t w = pixels ? (uint32_t)width : 0, h = pixels ? (uint32_t)height : 0;
  return WriteBmp24File(fileName, w, h, Rgb565Row, this);
}

int32_t ImageSurface::PixelsOverlap(const ImageSurface& a, int32_t ox1, int32_t oy1,
                                    const ImageSurface& b, int32_t ox2, int32_t oy2,
                                    int32_t left, int32_t right, int32_t top, int32_t bottom) {
  if (!a.hasKeyPixels && !b.hasKeyPixels) return 1;
  // A point is visible on a surface when it lies inside it and differs from its key.
  auto visible = [](const ImageSurface& s, int64_t ox, int64_t oy, int64_t px, int64_t py) {
    int64_t x = px - ox, y = py - oy;
    if (!s.pixels || x < 0 || y < 0 || x >= s.width || y >= s.height) return false;
    return PixelOf(s, x, y) != s.colourKey;
  };
  // Only points on b's pixels (and on a's when a's are tested) can hit: the walk keeps
  // to them, so frames far larger than their pictures cost no more than the pictures.
  int64_t x0 = Max64(left, ox2), x1 = Min64(right, (int64_t)ox2 + b.width);
  int64_t y0 = Max64(top, oy2), y1 = Min64(bottom, (int64_t)oy2 + b.height);
  if (a.hasKeyPixels) {
    x0 = Max64(x0, ox1);
    x1 = Min64(x1, (int64_t)ox1 + a.width);
    y0 = Max64(y0, oy1);
    y1 = Min64(y1, (int64_t)oy1 + a.height);
  }
  for (int pass = 0; pass < 4; ++pass) {
    const int64_t cx = x0 + (pass >> 1), cy = y0 + (pass & 1);
    for (int64_t py = cy; py < y1; py += 2)
      for (int64_t px = cx; px < x1; px += 2) {
        if (a.hasKeyPixels) {
          if (visible(a, ox1, oy1, px, py) && visible(b, ox2, oy2, px, py)) return 1;
        } else if (visible(b, ox2, oy2, px, py)) {
          return 1;
        }
      }
  }
  return 0;
}

int32_t ImageSurface::FramesOverlap(const ImageSurface& a, int32_t x1, int32_t y1,
                                    int32_t fx1, int32_t fy1, int32_t fw1, int32_t fh1,
                                    const ImageSurface& b, int32_t x2, int32_t y2,
                                    int32_t fx2, int32_t fy2, int32_t fw2, int32_t fh2) {
  const Meeting m = RectsMeet(x1, y1, fw1, fh1, x2, y2, fw2, fh2);
  if (m.None()) return 0;
  return PixelsOverlap(a, SaturateToInt32((int64_t)x1 - fx1), SaturateToInt32((int64_t)y1 - fy1), b,
                       SaturateToInt32((int64_t)x2 - fx2), SaturateToInt32((int64_t)y2 - fy2), SaturateToInt32(m.left),
                       SaturateToInt32(m.right), SaturateToInt32(m.top), SaturateToInt32(m.bottom));
}

int32_t ImageSurface::SurfacesOverlap(const ImageSurface& a, int32_t x1, int32_t y1,
                                      const ImageSurface& b, int32_t x2, int32_t y2) {
  return FramesOverlap(a, x1, y1, 0, 0, a.width, a.height, b, x2, y2, 0, 0, b.width,
                       b.height);
}
