// The one picture type of the 2D layer: RGB565 pixels with a colour key (a pixel equal
// to the key is transparent) and one flag per row telling whether the row holds one.
// Copies go to the software screen's current draw target, relative to its viewport.
#pragma once
#include <cstdint>

struct DecodedImage;

// Inclusive source rectangle of a conversion.
struct SurfaceRect {
  int32_t x0, x1, y0, y1;
};

struct ImageSurface {
  ImageSurface() {}
  ~ImageSurface() { Release(); }
  ImageSurface(const ImageSurface&) = delete;
  ImageSurface& operator=(const ImageSurface&) = delete;

  // Converts imageWidth x imageHeight pixels of four bytes (red, green, blue, alpha).
  // Alpha below 5 stores the key (0xFFFF when no pixel did). The rectangle is clamped
  // to the image. 1 on success, 0 when memory ran out.
  int32_t LoadFromPixels(const uint8_t* rgba, int32_t imageWidth, int32_t imageHeight,
                         uint32_t keyWord, const SurfaceRect* rect = nullptr);
  // w x h pixels, every one the key: what LoadFromPixels makes of a picture that is
  // transparent throughout, without one. 1 on success, 0 when memory ran out.
  int32_t LoadBlank(int32_t w, int32_t h, uint32_t keyWord);
  // The same for a decoded picture.
  int32_t LoadFromImage(const DecodedImage& picture, uint32_t keyWord,
                        const SurfaceRect* rect = nullptr);
  // Reads a BMP or PNG file and converts it as LoadFromPixels does; 0 when the file
  // cannot be read or memory ran out.
  int32_t LoadFromFile(const char* fileName, uint32_t keyWord, const SurfaceRect* rect = nullptr);
  // Copies source columns sx0..sx1-1, rows sy0..sy1-1 with (sx0, sy0) landing at (x, y).
  void Blit(int32_t x, int32_t y, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) const;
  void BlitFullScreen() const;
  // Nearest-neighbour scale of the whole surface into x0..x1-1, y0..y1-1.
  void BlitStretched(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
  // dst := this turned by the angle (degrees), a square of side max(w, h) * 1.42.
  void RotateInto(float degrees, ImageSurface& dst) const;
  // Copies the rectangle (x, y) of |x - x2| x |y - y2| pixels from the draw target;
  // parts outside the viewport become the key.
  void GrabRect(int32_t x, int32_t y, int32_t x2, int32_t y2, uint32_t keyWord);
  void GrabScreen();
  void Assign(const ImageSurface& src);
  void Transpose();
  void MakePlaceholder();
  // 24-bit BMP; 1 when written, 0 when refused.
  int32_t SaveBmp(const char* fileName) const;
  // Makes the picture the software screen's draw target. Any colour may be drawn into it
  // from now on, so it no longer knows a colour it lacks.
  void BecomeDrawTarget();
  void Release();

  // Collision of the two surfaces over the screen rectangle [left, right) x [top, bottom),
  // surface k's pixel (0, 0) sitting at (oxk, oyk). Outside a surface is transparent.
  static int32_t PixelsOverlap(const ImageSurface& a, int32_t ox1, int32_t oy1,
                               const ImageSurface& b, int32_t ox2, int32_t oy2, int32_t left,
                               int32_t right, int32_t top, int32_t bottom);
  // Where rectangles of w x h pixels placed at (x, y) meet on the screen:
  // [left, right) x [top, bottom), nothing when right < left or bottom < top.
  struct Meeting {
    int64_t left, right, top, bottom;
    bool None() const { return right < left || bottom < top; }
  };
  static Meeting RectsMeet(int32_t x1, int32_t y1, int64_t w1, int64_t h1, int32_t x2,
                           int32_t y2, int64_t w2, int64_t h2) {
    return {x1 > x2 ? x1 : x2, x1 + w1 < x2 + w2 ? x1 + w1 : x2 + w2, y1 > y2 ? y1 : y2,
            y1 + h1 < y2 + h2 ? y1 + h1 : y2 + h2};
  }
  static int32_t FramesOverlap(const ImageSurface& a, int32_t x1, int32_t y1, int32_t fx1,
                               int32_t fy1, int32_t fw1, int32_t fh1, const ImageSurface& b,
                               int32_t x2, int32_t y2, int32_t fx2, int32_t fy2, int32_t fw2,
                               int32_t fh2);
  static int32_t SurfacesOverlap(const ImageSurface& a, int32_t x1, int32_t y1,
                                 const ImageSurface& b, int32_t x2, int32_t y2);

  bool Empty() const { return !pixels || width <= 0 || height <= 0; }

  int32_t width = 0;
  int32_t height = 0;
  uint16_t colourKey = 0xF810;
  uint8_t hasKeyPixels = 0;
  // A colour no pixel has (a loaded picture's key when it shows none), so that copies
  // of the picture keep a target's row flags. Dropped when the picture becomes a draw
  // target or a rotation's destination.
  uint8_t absentColourKnown = 0;
  uint16_t absentColour = 0;
  // Some row whose flag is 0 holds the key's value (an opaque pixel of the key colour):
  // a keyed copy then writes the key, as any other colour, from such rows.
  uint8_t keyInPlainRows = 0;
  // Set when the picture becomes a draw target: drawing marks rows that may now hold
  // the key, so a flag may be set on a row without key pixels until a copy looks again.
  uint8_t keyRowsLoose = 0;
  uint16_t* pixels = nullptr;
  uint8_t* rowHasKey = nullptr;
};

// The parabolic sine of an angle in degrees, 16.16 (rotation uses it, no library trig).
int32_t ParabolicSine16(float degrees);
