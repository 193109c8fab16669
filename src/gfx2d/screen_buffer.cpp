/*
 * Keeps the software 2D screen. Create allocates an RGB565 colour buffer and a 16-bit depth buffer
 * of w x h, passes them to g_SwrContext and makes the colour buffer the draw target. FillRect,
 * DrawLine and AxisLine write into drawBuffer, whose width is also its pitch, in coordinates
 * offset by originX and originY and clipped. They store through FillPixels when blend is 0 and
 * through pixelWriter otherwise, and they update the target's key-row flags as they go.
 * SetDrawTarget redirects drawing into an image, while Present and Release switch back to the
 * screen; Present also copies the colour buffer to the SDL surface and ends blending. Until Create
 * succeeds drawBuffer is null, so the drawing calls do nothing.
 */
#include "gfx2d/screen_buffer.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "core/arm_v5.h"
#include "files/error_log.h"
#include "gfx2d/keyed_row_copy.h"
#include "gl/swr_context.h"

ScreenBuffer g_Screen;

void FillPixels(uint16_t* d, int32_t n, uint16_t colour) {
  if (n <= 0) return;
  // A pixel at an address that is 2 modulo 4 is stored alone, so that the rest are written as
  // aligned 32-bit words. For example, with n = 5 at such an address, one pixel is stored, then 2
  // words, and no tail.
  if ((uintptr_t)d & 2) {
    *d++ = colour;
    --n;
  }
  uint32_t word = colour | ((uint32_t)colour << 16);
  uint32_t* w = reinterpret_cast<uint32_t*>(d);
  int32_t words = n >> 1;
  int32_t i = 0;
#if OST_ARMV5
  // Two store-multiples of four words a step: the screen is cleared every frame.
  {
    // r4 to r7 are pinned to the fill word for stmia. Each asm step stores 8 words, and i is then
    // set past them, so the C loops below only store the rest.
    register uint32_t a asm("r4") = word;
    register uint32_t b asm("r5") = word;
    register uint32_t c asm("r6") = word;
    register uint32_t e asm("r7") = word;
    uint32_t* p = w;
    uint32_t* const end = w + (words & ~7);
    while (p != end)
      asm volatile("stmia %0!, {%1, %2, %3, %4}\n\tstmia %0!, {%1, %2, %3, %4}"
                   : "+r"(p)
                   : "r"(a), "r"(b), "r"(c), "r"(e)
                   : "memory");
    i = words & ~7;
  }
#endif
  for (; i + 8 <= words; i += 8) {
    w[i] = word; w[i + 1] = word; w[i + 2] = word; w[i + 3] = word;
    w[i + 4] = word; w[i + 5] = word; w[i + 6] = word; w[i + 7] = word;
  }
  for (; i < words; ++i) w[i] = word;
  // d and n are the adjusted ones, so this stores the last odd pixel.
  if (n & 1) d[n - 1] = colour;
}

uint16_t ColourWordTo565(uint32_t word) {
  if (word == 0xFFFFFFFFu) return 0xFFFF;
  // For example, 0x00FF8040 gives r 0x40, g 0x80, b 0xFF, so (8 << 11) | (32 << 5) | 31 = 0x441F.
  uint32_t r = word & 0xFF, g = (word >> 8) & 0xFF, b = (word >> 16) & 0xFF;
  return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

uint32_t Rgb565ToColourWord(uint16_t c) {
  // For example, 0x441F gives back 0x00F88040; the dropped low bits stay zero.
  uint32_t r = (c >> 11) << 3, g = ((c >> 5) & 0x3F) << 2, b = (c & 0x1F) << 3;
  return r | (g << 8) | (b << 16);
}

// Starts with StorePixel, which matches the initial blend of 0.
ScreenBuffer::ScreenBuffer() : pixelWriter(&ScreenBuffer::StorePixel) {}

ScreenBuffer::~ScreenBuffer() {
  delete[] colourBuffer;
  delete[] depthBuffer;
  colourBuffer = nullptr;
  depthBuffer = nullptr;
}

void ScreenBuffer::StorePixel(uint16_t* d, uint16_t c) { *d = c; }

// The writers are static, so they read blend from g_Screen, not from the object they draw into.
// MixPixel negates the negative blend to get a weight of 1 to 255.
void ScreenBuffer::AddPixel(uint16_t* d, uint16_t c) { *d = AddColours(*d, c, (uint32_t)g_Screen.blend); }

void ScreenBuffer::MixPixel(uint16_t* d, uint16_t c) { *d = MixColours(*d, c, (uint32_t)(-g_Screen.blend)); }

bool ScreenBuffer::Create(int32_t modeValue, int32_t w, int32_t h, uint8_t keep) {
  WriteErrorLog("mempool\n");
  g_SwrContext.OnScreenCreate();
  // Frees the previous buffers before new ones are allocated.
  Release();
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  keepFlag = keep;
  originX = originY = 0;
  mode = modeValue;
  pixelCount = w * h;
  clipWidth = screenWidth = width = w;
  clipHeight = screenHeight = height = h;
  WriteErrorLog("get screen ptr\n");
  size_t n = (size_t)w * (size_t)h;
  // A zero size still allocates one element, so both pointers are non-null after success.
  colourBuffer = new (std::nothrow) uint16_t[n ? n : 1];
  depthBuffer = new (std::nothrow) int16_t[n ? n : 1];
  // Release frees whichever allocation succeeded, and every size is zeroed, so later drawing and
  // clearing do nothing.
  if (!colourBuffer || !depthBuffer) {
    WriteErrorLog("Out of memory\n");
    Release();
    pixelCount = screenWidth = screenHeight = width = height = clipWidth = clipHeight = 0;
    return false;
  }
  g_SwrContext.InitRenderTarget(colourBuffer, depthBuffer, w, h);
  // Forces ClearDepth to fill the new depth buffer.
  depthDirty = 1;
  ClearDepth();
  drawBuffer = colourBuffer;
  drawKeyRows = nullptr;
  width = w;
  height = h;
  return true;
}

void ScreenBuffer::Release() {
  WriteErrorLog("setdrawbuf\n");
  // The draw target goes back to the screen first, and drawBuffer is nulled with the freed buffers
  // so it does not point at freed memory.
  drawBuffer = colourBuffer;
  drawKeyRows = nullptr;
  width = screenWidth;
  height = screenHeight;
  if (colourBuffer) {
    WriteErrorLog("free cbuffer\n");
    delete[] colourBuffer;
  }
  if (depthBuffer) {
    WriteErrorLog("free zbuffer\n");
    delete[] depthBuffer;
  }
  colourBuffer = nullptr;
  depthBuffer = nullptr;
  drawBuffer = nullptr;
  WriteErrorLog("close screen done\n");
}

void ScreenBuffer::SetDrawTarget(uint16_t* pixels, int32_t w, int32_t h, uint8_t* keyRows,
                                 uint16_t key) {
  // Cleared first, so the screen branch has no key flags. Only the image branch resets origin and
  // clip; the screen branch keeps them.
  drawKeyRows = nullptr;
  if (pixels && w > 0 && h > 0) {
    drawBuffer = pixels;
    drawKeyRows = keyRows;
    drawKey = key;
    width = w;
    height = h;
    originX = originY = 0;
    clipWidth = w;
    clipHeight = h;
  } else {
    drawBuffer = colourBuffer;
    width = screenWidth;
    height = screenHeight;
  }
}

void ScreenBuffer::SetBlend(int32_t value) {
  if (value > 255) value = 255;
  if (value < -255) value = -255;
  blend = value;
  // For example, 300 becomes 255 with AddPixel, and -10 gives MixPixel with weight 10.
  pixelWriter = value == 0 ? &StorePixel : value > 0 ? &AddPixel : &MixPixel;
}

void ScreenBuffer::Clear() {
  // Always the whole screen buffer, whatever the draw target or viewport is.
  if (colourBuffer) FillPixels(colourBuffer, screenWidth * screenHeight, clearColour);
}

void ScreenBuffer::ClearDepth() {
  if (!depthDirty) return;
  // The int16 buffer is filled as 16-bit words, each set to 0x7F7F.
  if (depthBuffer) FillPixels(reinterpret_cast<uint16_t*>(depthBuffer), pixelCount, 0x7F7F);
  depthDirty = 0;
}

void ScreenBuffer::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
  if (width <= 0 || height <= 0 || !drawBuffer) return;
  // 64-bit values keep the sums with the origin free of overflow. A negative size flips the
  // rectangle: x 10 with w -4 covers 6 to 9.
  int64_t X = x, Y = y, W = w, H = h;
  if (W < 0) { X += W; W = -W; }
  if (H < 0) { Y += H; H = -H; }
  if (X < 0) { W += X; X = 0; }
  if (Y < 0) { H += Y; Y = 0; }
  // The rectangle is moved by the origin and cut at the viewport edge, capped at the buffer. For
  // example, origin 100, clipWidth 50 and width 320 with x 40 and w 20 give px 140, right 150 and
  // W 10.
  int64_t px = X + originX, py = Y + originY;
  int64_t right = (int64_t)originX + clipWidth, bottom = (int64_t)originY + clipHeight;
  if (right > width) right = width;
  if (bottom > height) bottom = height;
  if (px < 0) { W += px; px = 0; }
  if (py < 0) { H += py; py = 0; }
  if (px + W > right) W = right - px;
  if (py + H > bottom) H = bottom - py;
  if (W <= 0 || H <= 0) return;
  // Only a full-width store in a colour other than the key clears flags; anything else may mark
  // them.
  KeyRowsAfterFill(colour, py, py + H, px == 0 && W == width);
  uint16_t* row = drawBuffer + py * width + px;
  int32_t n = (int32_t)W;
  if (blend == 0) {
    for (int64_t j = 0; j < H; ++j, row += width) FillPixels(row, n, colour);
  } else {
    PixelWriter put = pixelWriter;
    for (int64_t j = 0; j < H; ++j, row += width)
      for (int32_t i = 0; i < n; ++i) put(row + i, colour);
  }
}

namespace {

// floor((a2 * i + c) / d) for a2, d < 2^34, i, c < 2^33, without 64-bit overflow.
uint64_t FloorMulDiv(uint64_t a2, uint64_t i, uint64_t c, uint64_t d) {
  // i is split into its high and low 16 bits, and the remainder of the high part is carried into
  // the low division, so no product exceeds 64 bits for the stated ranges.
  uint64_t hi = a2 * (i >> 16), lo = a2 * (i & 0xFFFF) + c;
  return (hi / d << 16) + ((hi % d << 16) + lo) / d;
}

}  // namespace

// A row (vertical false) or column of the draw buffer from a to b inclusive, any order,
// at line (buffer coordinates), clipped.
void ScreenBuffer::AxisLine(bool vertical, int64_t line, int64_t a, int64_t b, uint16_t colour) {
  if (a > b) std::swap(a, b);
  const int64_t lines = vertical ? width : height, length = vertical ? height : width;
  // Only the span is clamped; a line outside the buffer or an empty span returns.
  if (a < 0) a = 0;
  if (b > length - 1) b = length - 1;
  if (line < 0 || line >= lines || a > b) return;
  const int32_t n = (int32_t)(b - a + 1);
  if (!vertical) {
    // A row counts as whole when the span covers the full width.
    KeyRowsAfterFill(colour, line, line + 1, n == width);
    uint16_t* d = drawBuffer + line * width + a;
    if (blend == 0) {
      FillPixels(d, n, colour);
    } else {
      PixelWriter put = pixelWriter;
      for (int32_t i = 0; i < n; ++i) put(d + i, colour);
    }
    return;
  }
  MarkKeyRowsFor(colour, a, b + 1);
  uint16_t* d = drawBuffer + a * width + line;
  if (blend == 0) {
    for (int32_t i = 0; i < n; ++i, d += width) *d = colour;
  } else {
    PixelWriter put = pixelWriter;
    for (int32_t i = 0; i < n; ++i, d += width) put(d, colour);
  }
}

void ScreenBuffer::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
  if (!drawBuffer || width <= 0 || height <= 0) return;
  if (y0 == y1) {
    // Buffer coordinates are passed on, so these lines are clipped to the draw buffer, not the
    // viewport.
    AxisLine(false, (int64_t)y0 + originY, (int64_t)x0 + originX, (int64_t)x1 + originX, colour);
    return;
  }
  if (x0 == x1) {
    AxisLine(true, (int64_t)x0 + originX, (int64_t)y0 + originY, (int64_t)y1 + originY, colour);
    return;
  }
  PixelWriter put = pixelWriter;
  // Buffer coordinates of the first point; steps along the major and minor axes.
  int64_t px = (int64_t)x0 + originX, py = (int64_t)y0 + originY;
  int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
  int64_t sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  // Equal lengths count as y-major, so a 45-degree line steps in y.
  const bool yMajor = dx <= dy;
  const int64_t a = yMajor ? dx : dy, b = yMajor ? dy : dx;  // minor and major lengths
  int64_t major = yMajor ? py : px, minor = yMajor ? px : py;
  const int64_t sMajor = yMajor ? sy : sx, sMinor = yMajor ? sx : sy;
  const int64_t majorEnd = yMajor ? height : width, minorEnd = yMajor ? width : height;
  // Only the steps whose major coordinate lies inside the buffer can plot: start at the
  // first of them, the minor offset and error term computed in closed form.
  int64_t first = 0, last = b;
  if (sMajor > 0) {
    if (major < 0) first = -major;
    if (major + b >= majorEnd) last = majorEnd - 1 - major;
  } else if (sMajor < 0) {
    if (major >= majorEnd) first = major - (majorEnd - 1);
    if (major - b < 0) last = major;
  }
  if (first > last) return;
  int64_t steps = 0;
  // steps is the number of minor moves made before step first, and e is the error term at that
  // step, both matching what the loop would have reached. For example, a 1 and b 2 with first 1
  // give steps 0 and e 2.
  if (b > 0 && first > 0)
    steps = (int64_t)FloorMulDiv(2 * (uint64_t)a, (uint64_t)first, (uint64_t)b - 1,
                                 2 * (uint64_t)b);
  uint64_t e = 2 * (uint64_t)a * (uint64_t)(first + 1) - (uint64_t)b -
               2 * (uint64_t)b * (uint64_t)steps;
  int64_t err = (int64_t)e;
  major += sMajor * first;
  minor += sMinor * steps;
  const int64_t stepPitch = yMajor ? width : 1, minorPitch = yMajor ? 1 : width;
  // Marks the line's full y span; MarkKeyRows clamps it to the target.
  if (y0 < y1) MarkKeyRowsFor(colour, (int64_t)y0 + originY, (int64_t)y1 + originY + 1);
  else MarkKeyRowsFor(colour, (int64_t)y1 + originY, (int64_t)y0 + originY + 1);
  for (int64_t i = first; i <= last; ++i) {
    // Only the major axis was clipped above, so the minor coordinate is still tested for each
    // pixel.
    if (minor >= 0 && minor < minorEnd && major >= 0 && major < majorEnd)
      put(drawBuffer + major * stepPitch + minor * minorPitch, colour);
    if (err > 0) {
      minor += sMinor;
      err += 2 * a - 2 * b;
    } else {
      err += 2 * a;
    }
    major += sMajor;
  }
}

uint16_t ScreenBuffer::ReadPixel(int32_t x, int32_t y) {
  int64_t px = (int64_t)x + originX, py = (int64_t)y + originY;
  // Outside the buffer, lastReadAddress is null as well as the returned 0; there is no viewport
  // clip here.
  if (!drawBuffer || px < 0 || py < 0 || px >= width || py >= height) {
    lastReadAddress = nullptr;
    return 0;
  }
  lastReadAddress = drawBuffer + py * width + px;
  return *lastReadAddress;
}

void ScreenBuffer::Present() {
  // Drawing goes back to the screen even when no copy is made.
  drawBuffer = colourBuffer;
  drawKeyRows = nullptr;
  width = screenWidth;
  height = screenHeight;
  SDL_Surface* s = SDL_GetVideoSurface();
  if (!s) {
    std::printf("SDL_GetVideoSurface == NULL\n");
  } else if (s->format->BitsPerPixel == 16 && colourBuffer) {
    if (SDL_LockSurface(s) == 0) {
      int32_t rows = s->h < screenHeight ? s->h : screenHeight;
      int32_t cols = s->w < screenWidth ? s->w : screenWidth;
      uint8_t* dst = static_cast<uint8_t*>(s->pixels);
      // When the surface pitch matches and the full width fits, the buffer is copied in one call;
      // otherwise only the overlapping part is copied row by row. A surface other than 16-bit, or
      // a failed lock, is skipped.
      if (s->pitch == screenWidth * 2 && cols == screenWidth) {
        CopyRow(reinterpret_cast<uint16_t*>(dst), colourBuffer, rows * cols);
      } else {
        for (int32_t r = 0; r < rows; ++r)
          std::memcpy(dst + (size_t)r * s->pitch, colourBuffer + (size_t)r * screenWidth,
                      (size_t)cols * 2);
      }
      SDL_UnlockSurface(s);
      SDL_UpdateRect(s, 0, 0, 0, 0);
    }
  }
  // The buffers are handed back to the renderer on every path, and blending ends.
  g_SwrContext.SetDrawBuffers(colourBuffer, depthBuffer, screenHeight);
  pixelWriter = &StorePixel;
  blend = 0;
}

void ScreenBuffer::RotateBuffer(uint16_t* pixels) {
  // Uses the current draw target size, and the width and height fields are not swapped afterwards.
  // For example, with w 3 and h 2, source (2, 0) lands in row 0, column 0, and (0, 0) in row 2.
  int32_t w = width, h = height;
  if (!pixels || w <= 0 || h <= 0) return;
  size_t n = (size_t)w * h;
  uint16_t* tmp = new (std::nothrow) uint16_t[n];
  // If the temporary buffer cannot be allocated, the pixels stay unchanged.
  if (!tmp) return;
  // Source (x, y) goes to row w - 1 - x, column y of an h-wide result.
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* src = pixels + (size_t)y * w;
    for (int32_t x = 0; x < w; ++x) tmp[(size_t)(w - 1 - x) * h + y] = src[x];
  }
  std::memcpy(pixels, tmp, n * 2);
  delete[] tmp;
}
