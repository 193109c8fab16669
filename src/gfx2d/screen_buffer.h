// The software screen: the RGB565 colour buffer of the visible screen, the 16-bit z
// buffer shared with the renderer, the current draw target with its viewport, and the
// pixel writers behind the 2D blend modes.
#pragma once
#include <cstdint>

typedef void (*PixelWriter)(uint16_t* destination, uint16_t colour);

// RGB565 channel masks.
enum : uint16_t { kRed565 = 0xF800, kGreen565 = 0x07E0, kBlue565 = 0x001F };

// The blend modes on one pixel: d the pixel there, c the colour drawn. Add: c scaled by
// b / 256 (b 1..255) added, each channel saturated. Mix: c weighted s / 256 (s 1..255),
// d the rest.
inline uint16_t AddColours(uint32_t d, uint32_t c, uint32_t b) {
  auto channel = [](uint32_t v, uint32_t mask) { return v > mask ? mask : (v & mask); };
  return (uint16_t)(channel((d & kRed565) + ((b * (c & kRed565)) >> 8), kRed565) |
                    channel((d & kGreen565) + ((b * (c & kGreen565)) >> 8), kGreen565) |
                    channel((d & kBlue565) + ((b * (c & kBlue565)) >> 8), kBlue565));
}
// Each channel's two parts are shifted down before they are added. Red's products have
// no bits below bit 11, so one shift of their sum is the same; blue's two parts add up
// to at most 31, so it needs no mask.
inline uint16_t MixColours(uint32_t d, uint32_t c, uint32_t s) {
  const uint32_t k = 256 - s;
  const uint32_t red = ((k * (d & kRed565) + s * (c & kRed565)) >> 8) & kRed565;
  const uint32_t green = (((k * (d & kGreen565)) >> 8) + ((s * (c & kGreen565)) >> 8)) & kGreen565;
  const uint32_t blue = ((k * (d & kBlue565)) >> 8) + ((s * (c & kBlue565)) >> 8);
  return (uint16_t)(red | green | blue);
}

struct ScreenBuffer {
  ScreenBuffer();
  ~ScreenBuffer();
  ScreenBuffer(const ScreenBuffer&) = delete;
  ScreenBuffer& operator=(const ScreenBuffer&) = delete;

  // (Re)creates the buffers for a width x height screen; false when memory ran out
  // (the screen then has no buffers).
  bool Create(int32_t mode, int32_t w, int32_t h, uint8_t keep);
  void Release();
  // Draws into pixels (w x h) from now on; null or an empty size: back to the screen.
  // keyRows (one flag a row) and key are the picture's: drawing that may leave a pixel
  // equal to key in a row sets the row's flag.
  void SetDrawTarget(uint16_t* pixels, int32_t w, int32_t h, uint8_t* keyRows = nullptr,
                     uint16_t key = 0);
  // Rows y0..y1-1 of the draw target may now hold its key.
  void MarkKeyRows(int64_t y0, int64_t y1) {
    if (!drawKeyRows) return;
    if (y0 < 0) y0 = 0;
    if (y1 > height) y1 = height;
    for (int64_t y = y0; y < y1; ++y) drawKeyRows[y] = 1;
  }
  // The same for rows drawn in one colour: stored without blending, a colour other than
  // the key leaves the flags as they are.
  void MarkKeyRowsFor(uint16_t colour, int64_t y0, int64_t y1) {
    if (blend != 0 || colour == drawKey) MarkKeyRows(y0, y1);
  }
  // Rows y0..y1-1 were stored end to end in colours other than the key, without
  // blending: they hold no key pixel now.
  void ClearKeyRows(int64_t y0, int64_t y1) {
    if (!drawKeyRows) return;
    if (y0 < 0) y0 = 0;
    if (y1 > height) y1 = height;
    for (int64_t y = y0; y < y1; ++y) drawKeyRows[y] = 0;
  }
  // The flags after rows y0..y1-1 were drawn in one colour; whole: from the first
  // column to the last.
  void KeyRowsAfterFill(uint16_t colour, int64_t y0, int64_t y1, bool whole) {
    if (whole && blend == 0 && colour != drawKey) ClearKeyRows(y0, y1);
    else MarkKeyRowsFor(colour, y0, y1);
  }
  // Clamped to -255..255: 0 stores, positive adds, negative mixes.
  void SetBlend(int32_t value);
  // Fills the screen's own colour buffer with the clear colour.
  void Clear();
  // Resets the z buffer to 0x7F7F when something may have written it.
  void ClearDepth();
  // Rectangle relative to the viewport origin, clipped to the viewport.
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
  // Both end points drawn; clipped to the draw buffer. A horizontal or vertical line is
  // a row or column fill.
  void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
  // The pixel at (x, y) relative to the origin, 0 outside the draw buffer.
  uint16_t ReadPixel(int32_t x, int32_t y);
  // Copies the colour buffer to the SDL video surface and ends blending.
  void Present();
  // Rotates width x height pixels a quarter turn counter-clockwise, in place; the
  // result is height pixels wide and width rows tall.
  void RotateBuffer(uint16_t* pixels);
  bool DrawingOnScreen() const { return drawBuffer == colourBuffer; }

  void AxisLine(bool vertical, int64_t line, int64_t a, int64_t b, uint16_t colour);
  static void StorePixel(uint16_t* d, uint16_t c);
  static void AddPixel(uint16_t* d, uint16_t c);
  static void MixPixel(uint16_t* d, uint16_t c);

  PixelWriter pixelWriter;
  int32_t width = 0;   // current draw buffer, also its pitch
  int32_t height = 0;
  int32_t originX = 0, originY = 0;
  int32_t clipWidth = 0, clipHeight = 0;
  int16_t* depthBuffer = nullptr;
  int32_t depthDirty = 0;
  int32_t mode = 0;
  uint8_t keepFlag = 1;
  int32_t blend = 0;
  uint8_t alphaChannel = 1;  // image copies skip key-coloured pixels
  int32_t pixelCount = 0;
  uint16_t* colourBuffer = nullptr;
  int32_t screenWidth = 0, screenHeight = 0;
  uint16_t* drawBuffer = nullptr;
  uint8_t* drawKeyRows = nullptr;  // the draw target's row flags, null on the screen
  uint16_t drawKey = 0;
  uint16_t clearColour = 0;
  const uint16_t* lastReadAddress = nullptr;  // the pixel ReadPixel last looked at
};

extern ScreenBuffer g_Screen;

// Fills n pixels with one colour, two at a time in 32-bit words.
void FillPixels(uint16_t* d, int32_t n, uint16_t colour);
// 0x00BBGGRR colour word to RGB565; 0xFFFFFFFF (no colour) gives 0xFFFF.
uint16_t ColourWordTo565(uint32_t word);
// RGB565 widened to 0x00BBGGRR with the low bits of each channel zero.
uint32_t Rgb565ToColourWord(uint16_t c);
