// A small RGBA canvas for drawing the game's pixel art, with PNG and WAV writers.
// Used by make_media only (header-only: every tools/*.cpp is a program of its own);
// everything here is deterministic.
#pragma once
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
};

// The transparent colour of the game's images: RGB565 0xF810.
constexpr Rgb kKey = {255, 0, 128};

struct Canvas {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // RGBA, row after row

  Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) Clear(x, y);
  }
  bool In(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  bool Solid(int x, int y) const { return In(x, y) && px[(y * w + x) * 4 + 3] >= 5; }
  Rgb Get(int x, int y) const {
    const uint8_t* p = &px[(y * w + x) * 4];
    return {p[0], p[1], p[2]};
  }
  void Set(int x, int y, Rgb c) {
    if (!In(x, y)) return;
    uint8_t* p = &px[(y * w + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
  }
  void Clear(int x, int y) {  // back to transparent
    if (!In(x, y)) return;
    uint8_t* p = &px[(y * w + x) * 4];
    p[0] = kKey.r, p[1] = kKey.g, p[2] = kKey.b, p[3] = 0;
  }
  void Fill(int x, int y, int fw, int fh, Rgb c) {
    for (int j = y; j < y + fh; j++)
      for (int i = x; i < x + fw; i++) Set(i, j, c);
  }
  void Line(int x0, int y0, int x1, int y1, Rgb c) {
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
      Set(x0, y0, c);
      if (x0 == x1 && y0 == y1) break;
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
  void Disc(double cx, double cy, double r, Rgb c) {
    for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; y++)
      for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; x++) {
        double ddx = x + 0.5 - cx, ddy = y + 0.5 - cy;
        if (ddx * ddx + ddy * ddy <= r * r) Set(x, y, c);
      }
  }
  // Paints the outline colour on every transparent pixel that borders a solid one
  // (4-neighbours; with diagonal also the corners), inside the rectangle given.
  void Outline(int x, int y, int rw, int rh, Rgb c, bool diagonal) {
    std::vector<uint8_t> mark(size_t(rw) * rh, 0);
    for (int j = 0; j < rh; j++)
      for (int i = 0; i < rw; i++) {
        int px0 = x + i, py0 = y + j;
        if (Solid(px0, py0)) continue;
        bool near = false;
        for (int oy = -1; oy <= 1 && !near; oy++)
          for (int ox = -1; ox <= 1 && !near; ox++) {
            if (!ox && !oy) continue;
            if (!diagonal && ox && oy) continue;
            int qx = px0 + ox, qy = py0 + oy;
            if (qx < x || qy < y || qx >= x + rw || qy >= y + rh) continue;
            near = Solid(qx, qy);
          }
        mark[size_t(j) * rw + i] = near;
      }
    for (int j = 0; j < rh; j++)
      for (int i = 0; i < rw; i++)
        if (mark[size_t(j) * rw + i]) Set(x + i, y + j, c);
  }
  // Copies the solid pixels of a rectangle of src to (dx, dy).
  void Blit(const Canvas& src, int sx, int sy, int sw, int sh, int dx, int dy) {
    for (int j = 0; j < sh; j++)
      for (int i = 0; i < sw; i++)
        if (src.Solid(sx + i, sy + j)) Set(dx + i, dy + j, src.Get(sx + i, sy + j));
  }
};

// Writes an 8-bit RGBA PNG; transparent pixels are written as the key colour with
// alpha 0, and no opaque pixel may reduce to the key or be pure black (both would
// read back as transparent in some loader). Rows are stored unfiltered, deflated at
// level 9: undoing the filters cost the console more than the rest of the decoding.
// Returns false on a write error.
inline bool SavePng(const Canvas& c, const std::string& path) {
  std::vector<uint8_t> rows(c.px);
  for (size_t i = 0; i < rows.size(); i += 4) {
    uint8_t* p = &rows[i];
    if (p[3] < 5) {
      p[0] = kKey.r, p[1] = kKey.g, p[2] = kKey.b, p[3] = 0;
      continue;
    }
    p[3] = 255;
    uint16_t rgb565 = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
    if (rgb565 == 0xF810) p[1] = 4;  // one green step away from the key
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) p[0] = p[1] = p[2] = 8;
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, c.w, c.h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < c.h; y++) png_write_row(png, &rows[size_t(y) * c.w * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// Writes mono 16-bit PCM at the given rate.
inline bool SaveWav(const std::vector<int16_t>& samples, int rate, const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u32 = [&](uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    fwrite(b, 1, 2, f);
  };
  uint32_t bytes = uint32_t(samples.size() * 2);
  fwrite("RIFF", 1, 4, f), u32(36 + bytes), fwrite("WAVE", 1, 4, f);
  fwrite("fmt ", 1, 4, f), u32(16), u16(1), u16(1), u32(uint32_t(rate)), u32(uint32_t(rate) * 2),
      u16(2), u16(16);
  fwrite("data", 1, 4, f), u32(bytes);
  for (int16_t s : samples) u16(uint16_t(s));
  return fclose(f) == 0;
}

// Small deterministic generator (xorshift32).
struct Rand {
  uint32_t s;
  explicit Rand(uint32_t seed) : s(seed ? seed : 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int Int(int n) { return int(Next() % uint32_t(n)); }  // 0..n-1
  double Unit() { return (Next() >> 8) * (1.0 / 16777216.0); }
  double Signed() { return Unit() * 2.0 - 1.0; }
};

inline uint8_t ClampByte(double v) { return uint8_t(std::min(255.0, std::max(0.0, v + 0.5))); }
inline Rgb Mix(Rgb a, Rgb b, double t) {
  return {ClampByte(a.r + (b.r - a.r) * t), ClampByte(a.g + (b.g - a.g) * t),
          ClampByte(a.b + (b.b - a.b) * t)};
}
inline Rgb Shade(Rgb a, double f) {  // scales the channels, clamped
  return {ClampByte(a.r * f), ClampByte(a.g * f), ClampByte(a.b * f)};
}
