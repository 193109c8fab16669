#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "gfx2d/draw_builtins.h"
#include "gfx2d/image_surface.h"
#include "gfx2d/screen_buffer.h"
#include "gfx2d/textured_quad_builtins.h"
#include "test_support.h"

namespace {

uint32_t Lcg(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// RGBA bytes of a w x h picture; alpha 0 where transparent(x, y).
template <class F>
std::vector<uint8_t> Rgba(int w, int h, F colourAt) {
  std::vector<uint8_t> v((size_t)w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = colourAt(x, y);  // 0xAABBGGRR
      std::memcpy(&v[(size_t)(y * w + x) * 4], &c, 4);
    }
  return v;
}

// A sprite with transparent runs and, now and then, opaque pixels that equal the key.
void RandomSprite(ImageSurface& s, int w, int h, uint32_t seed) {
  std::vector<uint8_t> v((size_t)w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    uint32_t r = Lcg(seed);
    v[4 * i] = (uint8_t)r;
    v[4 * i + 1] = (uint8_t)(r >> 8);
    v[4 * i + 2] = (uint8_t)(r >> 16);
    v[4 * i + 3] = (r % 7 < 2) ? (uint8_t)(r % 5) : 255;
  }
  if (w * h > 3) {  // an opaque pixel of the key colour (0xF810: r 0xF8, g 0x00, b 0x80)
    v[12] = 0xF8, v[13] = 0, v[14] = 0x80, v[15] = 255;
  }
  ASSERT_EQ(s.LoadFromPixels(v.data(), w, h, 0x8000F8), 1);
}

uint64_t Hash(const uint16_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The copy rules one pixel at a time, straight from their definition.
void ReferenceBlit(const ImageSurface& s, int x, int y, int sx0, int sy0, int sx1, int sy1) {
  ScreenBuffer& scr = g_Screen;
  for (int r = sy0; r < sy1; ++r)
    for (int c = sx0; c < sx1; ++c) {
      if (c < 0 || r < 0 || c >= s.width || r >= s.height) continue;
      int vx = x + c - sx0, vy = y + r - sy0;
      if (vx < 0 || vy < 0 || vx >= scr.clipWidth || vy >= scr.clipHeight) continue;
      int bx = scr.originX + vx, by = scr.originY + vy;
      if (bx < 0 || by < 0 || bx >= scr.width || by >= scr.height) continue;
      uint16_t p = s.pixels[r * s.width + c];
      bool skip = s.hasKeyPixels && scr.alphaChannel && s.rowHasKey[r] && p == s.colourKey;
      if (skip) continue;
      scr.pixelWriter(scr.drawBuffer + by * scr.width + bx, p);
    }
}

struct Surface : ::testing::Test {
  TempConsoleRoot root;
  static constexpr int W = 64, H = 48;
  void SetUp() override {
    ASSERT_TRUE(g_Screen.Create(0, W, H, 0));
    g_Screen.SetBlend(0);
    g_Screen.alphaChannel = 1;
    g_Screen.clearColour = 0x0001;
    g_Screen.Clear();
  }
  void TearDown() override {
    g_Screen.SetBlend(0);
    g_Screen.alphaChannel = 1;
    g_Screen.Release();
  }
  uint16_t At(int x, int y) { return g_Screen.colourBuffer[y * W + x]; }
  std::vector<uint16_t> Snapshot() {
    return std::vector<uint16_t>(g_Screen.colourBuffer, g_Screen.colourBuffer + W * H);
  }
};

}  // namespace

TEST_F(Surface, ConversionKeysLowAlphaAndFlagsRows) {
  ImageSurface s;
  auto img = Rgba(3, 2, [](int x, int y) -> uint32_t {
    if (x == 1 && y == 1) return 0x04FFFFFF;  // alpha 4
    return 0xFF0000F8 | (x == 2 ? 0x00FC0000u : 0);
  });
  ASSERT_EQ(s.LoadFromPixels(img.data(), 3, 2, 0x00FF00FF), 1);
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(s.colourKey, 0xF81F);
  EXPECT_EQ(s.hasKeyPixels, 1);
  EXPECT_EQ(s.rowHasKey[0], 0);
  EXPECT_EQ(s.rowHasKey[1], 1);
  EXPECT_EQ(s.pixels[4], 0xF81F);
  EXPECT_EQ(s.pixels[0], 0xF800);
  EXPECT_EQ(s.pixels[2], 0xF800 | 0x001F);  // blue 0xFC

  auto opaque = Rgba(2, 2, [](int, int) { return 0x05123456u; });  // alpha 5 is opaque
  ASSERT_EQ(s.LoadFromPixels(opaque.data(), 2, 2, 0x00FF00FF), 1);
  EXPECT_EQ(s.colourKey, 0xFFFF);
  EXPECT_EQ(s.hasKeyPixels, 0);

  // A rectangle reaching outside the picture is clamped to it.
  SurfaceRect rect = {-5, 100, 1, 1};
  ASSERT_EQ(s.LoadFromPixels(img.data(), 3, 2, 0x00FF00FF, &rect), 1);
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 1);
  EXPECT_EQ(s.pixels[1], 0xF81F);
  SurfaceRect empty = {2, 1, 0, 0};
  ASSERT_EQ(s.LoadFromPixels(img.data(), 3, 2, 0x00FF00FF, &empty), 1);
  EXPECT_TRUE(s.Empty());
}

TEST_F(Surface, BlitAtNegativeXDrawsTheVisibleColumns) {
  ImageSurface s;
  auto img = Rgba(10, 1, [](int x, int) { return 0xFF000000u | (uint32_t)(x + 1) << 3; });
  s.LoadFromPixels(img.data(), 10, 1, 0xFFFFFFFF);
  s.Blit(-3, 0, 0, 0, 10, 1);
  for (int x = 0; x <= 6; ++x) EXPECT_EQ(At(x, 0), ((x + 4) << 11)) << x;
  EXPECT_EQ(At(7, 0), 0x0001);
}

TEST_F(Surface, KeyRulesOfTheCopyModes) {
  ImageSurface s;
  // Row 0: an opaque pixel of the key colour; row 1: a transparent pixel.
  auto img = Rgba(2, 2, [](int x, int y) -> uint32_t {
    if (x == 0 && y == 0) return 0xFF8000F8;  // 0xF810 itself
    if (x == 0 && y == 1) return 0;
    return 0xFF0000F8;
  });
  s.LoadFromPixels(img.data(), 2, 2, 0x8000F8);
  s.Blit(0, 0, 0, 0, 2, 2);
  EXPECT_EQ(At(0, 0), 0xF810);  // row 0 has no flag: copied whole
  EXPECT_EQ(At(0, 1), 0x0001);  // skipped
  // In a flagged row an opaque key-coloured pixel is transparent too.
  s.pixels[3] = 0xF810;
  s.Blit(10, 0, 0, 0, 2, 2);
  EXPECT_EQ(At(11, 1), 0x0001);
  // Alpha-channel flag off: key pixels are drawn like any other.
  g_Screen.alphaChannel = 0;
  s.Blit(20, 0, 0, 0, 2, 2);
  EXPECT_EQ(At(20, 1), 0xF810);
  // Blended stretched copies skip the key always; with key 0xFFFF white is not drawn.
  g_Screen.alphaChannel = 1;
  auto white = Rgba(2, 2, [](int, int) { return 0xFFFFFFFFu; });
  ImageSurface w;
  w.LoadFromPixels(white.data(), 2, 2, 0x00FF00FF);
  ASSERT_EQ(w.colourKey, 0xFFFF);
  g_Screen.SetBlend(100);
  w.BlitStretched(30, 0, 34, 4);
  EXPECT_EQ(At(31, 1), 0x0001);
  w.Blit(30, 0, 0, 0, 2, 2);  // plain blended copy: no flags, so drawn
  EXPECT_NE(At(31, 1), 0x0001);
}

// A target's row flags after drawing: a row stored end to end in colours other than the
// key is known to hold no key pixel (its flag is cleared), anything that may leave the
// key in a row sets the row's flag, and a blended copy sets it only where a new pixel is
// the key. A cleared flag is never wrong: the flags are checked against the pixels.
TEST_F(Surface, DrawingKeepsATargetsRowFlagsTrue) {
  const int w = 20, h = 8;
  const uint16_t key = 0xF810;
  std::vector<uint16_t> pixels(w * h, key);
  std::vector<uint8_t> flags(h, 1);
  auto target = [&] { g_Screen.SetDrawTarget(pixels.data(), w, h, flags.data(), key); };
  auto check = [&](const char* step, const std::vector<int>& expected) {
    for (int y = 0; y < h; ++y) {
      bool holdsKey = false;
      for (int x = 0; x < w; ++x) holdsKey |= pixels[y * w + x] == key;
      EXPECT_TRUE(flags[y] || !holdsKey) << step << ": row " << y << " holds the key unflagged";
      EXPECT_EQ(flags[y], expected[y]) << step << ": row " << y;
    }
  };
  target();
  g_Screen.FillRect(0, 0, w, 2, 0x1234);        // whole rows
  g_Screen.FillRect(0, 2, w - 1, 1, 0x1234);    // one column short
  g_Screen.DrawLine(w + 5, 3, -5, 3, 0x0777);    // a whole row, clipped at both ends
  g_Screen.DrawLine(0, 4, w - 1, 4, 0x0777);
  g_Screen.DrawLine(0, 5, w - 1, 5, 0x0777);
  g_Screen.DrawLine(0, 6, w - 1, 6, 0x0777);
  check("fills and lines", {0, 0, 1, 0, 0, 0, 0, 1});
  g_Screen.DrawLine(3, 4, 3, 5, key);            // a column in the key colour
  g_Screen.SetBlend(-128);
  g_Screen.DrawLine(0, 6, w - 1, 6, 0x0777);     // blended: may make the key
  g_Screen.SetBlend(0);
  check("key column, blended row", {0, 0, 1, 0, 1, 1, 1, 1});

  // Copies of a picture of the target's width with the same key: rows 0 and 1 opaque,
  // row 2 with a transparent pixel.
  ImageSurface s;
  auto img = Rgba(w, 3, [](int x, int y) -> uint32_t { return x == 4 && y == 2 ? 0u : 0xFF00FF00u; });
  ASSERT_EQ(s.LoadFromPixels(img.data(), w, 3, 0x8000F8), 1);
  s.Blit(0, 4, 0, 0, w, 3);
  check("whole-row copy", {0, 0, 1, 0, 0, 0, 1, 1});
  s.Blit(0, 6, 0, 0, w - 1, 1);  // one column short
  check("partial copy", {0, 0, 1, 0, 0, 0, 1, 1});

  // A blended copy marks the row where a mixed pixel turns out to be the key, only that.
  ASSERT_EQ(MixColours(0xF80E, 0xF812, 128), key);
  pixels.assign(w * h, 0xF80E);
  flags.assign(h, 0);
  auto mixed = Rgba(2, 2, [](int x, int y) -> uint32_t {
    return x == 1 && y == 1 ? 0xFF9000F8u : 0xFF0000F8u;  // 0xF812 at (1, 1), else 0xF800
  });
  ImageSurface m;
  ASSERT_EQ(m.LoadFromPixels(mixed.data(), 2, 2, 0x8000F8), 1);
  g_Screen.SetBlend(-128);
  m.Blit(5, 2, 0, 0, 2, 2);
  g_Screen.SetBlend(0);
  EXPECT_EQ(pixels[3 * w + 6], key);
  check("blended copy", {0, 0, 0, 1, 0, 0, 0, 0});
  g_Screen.SetDrawTarget(nullptr, 0, 0);
}

// A picture with an opaque pixel of the key colour in a row without transparent pixels
// (and a transparent pixel in another row) copied keyed into a target of the same key:
// the target's row then holds the key, and a keyed copy of the target must show that
// pixel transparent. Whole rows of the target, and a part of rows already filled.
TEST_F(Surface, AKeyColouredPixelCopiedIntoATargetStaysTransparent) {
  const int tw = 6, th = 3;
  const uint16_t key = 0xF810;
  struct Case {
    const char* name;
    int pictureWidth, x;  // the copy's width and its column in the target
    bool fill;            // the target filled first (its rows' flags cleared)
  } cases[] = {{"whole rows", tw, 0, false}, {"part of a row", 3, 2, true}};
  for (const Case& c : cases) {
    ImageSurface target;
    ASSERT_EQ(target.LoadBlank(tw, th, 0x8000FF), 1);
    ASSERT_EQ(target.colourKey, key);
    target.BecomeDrawTarget();
    if (c.fill) g_Screen.FillRect(0, 0, tw, th, 0x1234);
    // Row 0: red 248, green 0, blue 128 opaque at column 1 (= the key); row 1: one
    // transparent pixel; the rest green 0x80 (0x0400).
    auto img = Rgba(c.pictureWidth, 2, [](int x, int y) -> uint32_t {
      if (x == 1 && y == 0) return 0xFF8000F8u;
      if (x == 0 && y == 1) return 0u;
      return 0xFF008000u;
    });
    ImageSurface pic;
    ASSERT_EQ(pic.LoadFromPixels(img.data(), c.pictureWidth, 2, 0x8000FF), 1);
    ASSERT_EQ(pic.colourKey, key);
    ASSERT_EQ(pic.pixels[1], key);
    pic.Blit(c.x, 0, 0, 0, c.pictureWidth, 2);
    ASSERT_EQ(target.pixels[c.x + 1], key) << c.name;
    g_Screen.SetDrawTarget(nullptr, 0, 0);

    g_Screen.Clear();
    target.Blit(0, 0, 0, 0, tw, th);
    EXPECT_EQ(At(c.x + 1, 0), 0x0001) << c.name << ": the key pixel shows opaque";
    EXPECT_EQ(At(c.x + 2, 0), 0x0400) << c.name;
    EXPECT_EQ(At(c.x, 1), c.fill ? 0x1234 : 0x0001) << c.name << ": the transparent pixel";
    EXPECT_EQ(At(c.x + 1, 1), 0x0400) << c.name;
  }
}

// w x h pixels of the key made directly are what the conversion makes of a transparent
// picture.
TEST_F(Surface, ABlankPictureIsATransparentOne) {
  std::vector<uint8_t> clear(7 * 5 * 4, 0);
  ImageSurface a, b;
  ASSERT_EQ(a.LoadFromPixels(clear.data(), 7, 5, 0x00FF00FF), 1);
  ASSERT_EQ(b.LoadBlank(7, 5, 0x00FF00FF), 1);
  ASSERT_EQ(b.width, 7);
  ASSERT_EQ(b.height, 5);
  EXPECT_EQ(std::memcmp(a.pixels, b.pixels, 7 * 5 * 2), 0);
  EXPECT_EQ(std::memcmp(a.rowHasKey, b.rowHasKey, 5), 0);
  EXPECT_EQ(a.colourKey, b.colourKey);
  EXPECT_EQ(a.hasKeyPixels, b.hasKeyPixels);
  EXPECT_EQ(a.absentColourKnown, b.absentColourKnown);
  ASSERT_EQ(b.LoadBlank(0, 5, 0x00FF00FF), 1);
  EXPECT_TRUE(b.Empty());
}

// Keyed, plain and blended copies against the per-pixel reference: seeded sprites at
// seeded positions, many of them cut by the edges of the buffer and of the viewport.
TEST_F(Surface, BlitsMatchTheReferenceBitForBit) {
  const int sizes[][2] = {{16, 16}, {27, 18}, {5, 3}, {80, 60}, {1, 1}, {4, 40}};
  uint32_t seed = 2024;
  for (int mode = 0; mode < 5; ++mode) {
    for (const auto& size : sizes) {
      ImageSurface s;
      RandomSprite(s, size[0], size[1], seed++);
      for (int n = 0; n < 60; ++n) {
        g_Screen.SetBlend(mode == 3 ? 90 : mode == 4 ? -70 : 0);
        g_Screen.alphaChannel = mode != 1;
        if (mode == 2) s.hasKeyPixels = 0;  // plain copy rows
        bool viewport = n % 3 == 0;
        g_Screen.originX = viewport ? 7 : 0;
        g_Screen.originY = viewport ? 5 : 0;
        g_Screen.clipWidth = viewport ? 40 : W;
        g_Screen.clipHeight = viewport ? 30 : H;
        int x = (int)(Lcg(seed) % 120) - 40, y = (int)(Lcg(seed) % 100) - 40;
        int sx0 = (int)(Lcg(seed) % 8) - 2, sy0 = (int)(Lcg(seed) % 8) - 2;
        int sx1 = sx0 + (int)(Lcg(seed) % (size[0] + 6)), sy1 = sy0 + (int)(Lcg(seed) % (size[1] + 6));
        if (n % 4 == 0) sx0 = 0, sy0 = 0, sx1 = size[0], sy1 = size[1];
        // Put noise in the target so every byte counts.
        for (int i = 0; i < W * H; ++i) g_Screen.colourBuffer[i] = (uint16_t)Lcg(seed);
        std::vector<uint16_t> before = Snapshot();
        ReferenceBlit(s, x, y, sx0, sy0, sx1, sy1);
        uint64_t want = Hash(g_Screen.colourBuffer, W * H);
        std::memcpy(g_Screen.colourBuffer, before.data(), W * H * 2);
        s.Blit(x, y, sx0, sy0, sx1, sy1);
        ASSERT_EQ(Hash(g_Screen.colourBuffer, W * H), want)
            << "mode " << mode << " size " << size[0] << "x" << size[1] << " at " << x << ","
            << y << " src " << sx0 << "," << sy0 << "-" << sx1 << "," << sy1;
      }
    }
  }
}

TEST_F(Surface, FullScreenCopy) {
  ImageSurface s;
  auto img = Rgba(W, H, [](int x, int y) { return 0xFF000000u | (uint32_t)(x * 4) | (uint32_t)y << 10; });
  s.LoadFromPixels(img.data(), W, H, 0xFFFFFFFF);
  s.BlitFullScreen();
  EXPECT_EQ(std::memcmp(g_Screen.colourBuffer, s.pixels, W * H * 2), 0);
  ImageSurface small;
  RandomSprite(small, 5, 5, 9);
  g_Screen.Clear();
  small.BlitFullScreen();
  EXPECT_EQ(At(4, 4), small.pixels[24] == small.colourKey ? 0x0001 : small.pixels[24]);
  EXPECT_EQ(At(5, 5), 0x0001);
}

TEST_F(Surface, StretchedCopies) {
  ImageSurface s;
  auto img = Rgba(2, 2, [](int x, int y) { return 0xFF000000u | (uint32_t)(8 * (1 + x + 2 * y)); });
  s.LoadFromPixels(img.data(), 2, 2, 0xFFFFFFFF);
  s.BlitStretched(14, 10, 10, 14);  // swapped corners: 4 x 4 at (10, 10)
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(At(10 + x, 10 + y), (1 + x / 2 + 2 * (y / 2)) << 11) << x << "," << y;
  EXPECT_EQ(At(14, 10), 0x0001);
  EXPECT_EQ(At(10, 14), 0x0001);
  // Zero width or height: nothing, and no division by zero.
  std::vector<uint16_t> before = Snapshot();
  s.BlitStretched(20, 0, 20, 30);
  s.BlitStretched(0, 20, 30, 20);
  EXPECT_EQ(Snapshot(), before);
  // Clipped on every side by a viewport.
  g_Screen.originX = 3;
  g_Screen.originY = 2;
  g_Screen.clipWidth = 10;
  g_Screen.clipHeight = 6;
  s.BlitStretched(-100, -100, 1000, 1000);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool inside = x >= 3 && x < 13 && y >= 2 && y < 8;
      if (!inside) ASSERT_EQ(At(x, y), before[y * W + x]) << x << "," << y;
      else ASSERT_EQ(At(x, y), 1u << 11) << x << "," << y;  // all from pixel (0, 0)
    }
}

TEST_F(Surface, Rotation) {
  EXPECT_EQ(ParabolicSine16(0), 0);
  EXPECT_EQ(ParabolicSine16(90), 65536);
  EXPECT_NEAR(ParabolicSine16(-90), -65536, 2);
  EXPECT_NEAR(ParabolicSine16(30), 32768, 100);
  EXPECT_EQ(ParabolicSine16(NAN), 0);
  EXPECT_NEAR(ParabolicSine16(1e9f), ParabolicSine16(1e9f - 360.0f * 2777777), 70000);

  ImageSurface src, dst;
  RandomSprite(src, 100, 50, 77);
  src.RotateInto(0.0f, dst);
  ASSERT_EQ(dst.width, 142);
  ASSERT_EQ(dst.height, 142);
  EXPECT_EQ(dst.colourKey, src.colourKey);
  // Angle 0: the picture sits in the middle, the rest is key.
  const int h = 71;
  for (int y = 0; y < 142; ++y)
    for (int x = 0; x < 142; ++x) {
      int sx = x - h + 50, sy = y - h + 25;
      uint16_t want = (sx >= 0 && sx < 100 && sy >= 0 && sy < 50) ? src.pixels[sy * 100 + sx]
                                                                   : src.colourKey;
      ASSERT_EQ(dst.pixels[y * 142 + x], want) << x << "," << y;
    }
  EXPECT_EQ(dst.rowHasKey[0], 1);
  EXPECT_EQ(dst.hasKeyPixels, 1);
  // A quarter turn: destination row 71 + d, column 71 shows source column 50 - d.
  src.RotateInto(90.0f, dst);
  EXPECT_EQ(dst.pixels[(71 + 10) * 142 + 71], src.pixels[25 * 100 + 50 - 10]);
  // A smaller picture reuses the arrays; an empty one gives an empty result.
  ImageSurface small;
  RandomSprite(small, 10, 10, 3);
  small.RotateInto(45.0f, dst);
  EXPECT_EQ(dst.width, 14);
  ImageSurface empty;
  empty.RotateInto(10.0f, dst);
  EXPECT_TRUE(dst.Empty());
}

TEST_F(Surface, GrabbingFromTheTarget) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) g_Screen.colourBuffer[y * W + x] = (uint16_t)(y * W + x + 100);
  ImageSurface s;
  s.GrabRect(12, 9, 2, 4, 0x00FF00FF);  // rectangle from (12, 9), 10 x 5
  ASSERT_EQ(s.width, 10);
  ASSERT_EQ(s.height, 5);
  EXPECT_EQ(s.pixels[0], 9 * W + 12 + 100);
  EXPECT_EQ(s.pixels[4 * 10 + 9], 13 * W + 21 + 100);
  EXPECT_EQ(s.hasKeyPixels, 0);
  EXPECT_EQ(s.colourKey, 0xFFFF);
  // Past the right edge: every row flagged, the outside part the key.
  s.GrabRect(W - 2, 0, W + 2, 3, 0x00FF00FF);
  ASSERT_EQ(s.width, 4);
  EXPECT_EQ(s.colourKey, 0xF81F);
  EXPECT_EQ(s.hasKeyPixels, 1);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(s.rowHasKey[r], 1);
  EXPECT_EQ(s.pixels[1], W - 1 + 100);
  EXPECT_EQ(s.pixels[2], 0xF81F);
  // Wholly outside: the size but no pixels; nothing later reads them.
  s.GrabRect(W + 5, 0, W + 9, 4, 0);
  EXPECT_EQ(s.width, 4);
  EXPECT_EQ(s.pixels, nullptr);
  s.Blit(0, 0, 0, 0, 4, 4);
  ImageSurface t;
  t.Assign(s);
  EXPECT_TRUE(t.Empty());
  // Absurd sizes are refused, not allocated.
  s.GrabRect(INT32_MIN, 0, INT32_MAX, 10, 0);
  EXPECT_EQ(s.pixels, nullptr);
  s.GrabScreen();
  ASSERT_EQ(s.width, W);
  EXPECT_EQ(std::memcmp(s.pixels, g_Screen.colourBuffer, W * H * 2), 0);
}

TEST_F(Surface, Collisions) {
  ImageSurface a, b, ka, kb;
  auto opaque = Rgba(4, 4, [](int, int) { return 0xFFFFFFFFu; });
  a.LoadFromPixels(opaque.data(), 4, 4, 0);
  b.LoadFromPixels(opaque.data(), 4, 4, 0);
  // Keyed: only the centre 2 x 2 is visible.
  auto ring = Rgba(4, 4, [](int x, int y) {
    return (x == 0 || y == 0 || x == 3 || y == 3) ? 0u : 0xFFFFFFFFu;
  });
  ka.LoadFromPixels(ring.data(), 4, 4, 0);
  kb.LoadFromPixels(ring.data(), 4, 4, 0);
  EXPECT_EQ(ImageSurface::SurfacesOverlap(a, 0, 0, b, 4, 0), 1);  // touching
  EXPECT_EQ(ImageSurface::SurfacesOverlap(a, 0, 0, b, 5, 0), 0);
  EXPECT_EQ(ImageSurface::SurfacesOverlap(ka, 0, 0, kb, 4, 0), 0);
  EXPECT_EQ(ImageSurface::SurfacesOverlap(ka, 0, 0, kb, 2, 0), 0);  // only key meets
  EXPECT_EQ(ImageSurface::SurfacesOverlap(ka, 0, 0, kb, 1, 1), 1);
  EXPECT_EQ(ImageSurface::SurfacesOverlap(a, 0, 0, kb, 2, 2), 1);
  EXPECT_EQ(ImageSurface::SurfacesOverlap(a, 0, 0, kb, 3, 3), 0);
  // Frames reaching outside a surface read nothing outside it (it counts as transparent).
  EXPECT_EQ(ImageSurface::FramesOverlap(ka, 0, 0, -50, -50, 40, 40, kb, 0, 0, 0, 0, 4, 4), 0);
  EXPECT_EQ(ImageSurface::FramesOverlap(ka, 0, 0, 100, 100, 40, 40, kb, 0, 0, 0, 0, 40, 40), 0);
  EXPECT_EQ(ImageSurface::FramesOverlap(ka, 0, 0, 0, 0, 4, 4, kb, 0, 0, 0, 0, 4, 4), 1);
}

TEST_F(Surface, BmpWriterBytes) {
  ImageSurface s;
  auto img = Rgba(2, 2, [](int x, int y) -> uint32_t {
    const uint32_t c[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    return c[y * 2 + x];
  });
  s.LoadFromPixels(img.data(), 2, 2, 0xFFFFFFFF);
  TempDir dir;
  std::string path = dir.File("out.bmp");
  ASSERT_EQ(s.SaveBmp(path.c_str()), 1);
  const uint8_t want[] = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x10, 0x27, 0, 0, 0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0xF8, 0, 0, 0xF8, 0xFC, 0xF8, 0, 0,   // bottom row: blue, white, padding
      0, 0, 0xF8, 0, 0xFC, 0, 0, 0};        // top row: red, green, padding
  std::string got = ReadFileText(path);
  ASSERT_EQ(got.size(), sizeof want);
  EXPECT_EQ(std::memcmp(got.data(), want, sizeof want), 0);
  // Read back through the file loader, whole and cut to a rectangle.
  ImageSurface back;
  ASSERT_EQ(back.LoadFromFile(path.c_str(), 0xFFFFFFFF), 1);
  ASSERT_EQ(back.width, 2);
  EXPECT_EQ(std::memcmp(back.pixels, s.pixels, 8), 0);
  SurfaceRect right = {1, 5, 0, 1};
  ASSERT_EQ(back.LoadFromFile(path.c_str(), 0xFFFFFFFF, &right), 1);
  ASSERT_EQ(back.width, 1);
  EXPECT_EQ(back.pixels[1], 0xFFFF);
  EXPECT_EQ(back.LoadFromFile(dir.File("none.bmp").c_str(), 0), 0);
  EXPECT_TRUE(back.Empty());
  EXPECT_EQ(s.SaveBmp("mem://x"), 0);
  EXPECT_EQ(s.SaveBmp(nullptr), 0);
  EXPECT_EQ(s.SaveBmp(dir.File("no/such/dir.bmp").c_str()), 0);
}

TEST_F(Surface, AssignTransposeAndPlaceholder) {
  ImageSurface a, b;
  RandomSprite(a, 5, 3, 11);
  b.colourKey = 0x1234;
  b.Assign(a);
  ASSERT_EQ(b.width, 5);
  EXPECT_EQ(std::memcmp(a.pixels, b.pixels, 30), 0);
  EXPECT_EQ(std::memcmp(a.rowHasKey, b.rowHasKey, 3), 0);
  EXPECT_EQ(b.colourKey, 0x1234);  // kept
  b.Transpose();
  ASSERT_EQ(b.width, 3);
  ASSERT_EQ(b.height, 5);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(b.pixels[c * 3 + r], a.pixels[r * 5 + c]);
  ImageSurface p;
  p.MakePlaceholder();
  ASSERT_EQ(p.width, 14);
  EXPECT_EQ(p.colourKey, 0xFFFF);
  EXPECT_EQ(p.pixels[0], 0x001F);
  EXPECT_EQ(p.pixels[4 * 14 + 4], 0xFFFF);
  EXPECT_EQ(p.pixels[4 * 14 + 10], 0xFFFF);
  EXPECT_EQ(p.pixels[4 * 14 + 11], 0xFFFF);
  EXPECT_EQ(p.pixels[3 * 14 + 3], 0x001F);
}

namespace {

// The graphics device, for the ways the built-ins draw into a picture.
struct SurfaceOnDevice : DeviceFixture {
  static constexpr uint32_t kBase = 0xFF080008u;  // 0x0801, opaque
  uint32_t Key() const { return dev->imageColourKey; }
  uint16_t Key565() const { return ColourWordTo565(dev->imageColourKey); }
  int CountOf(const ImageSurface& s, uint16_t c) {
    int n = 0;
    for (int i = 0; i < s.width * s.height; ++i) n += s.pixels[i] == c;
    return n;
  }
};

}  // namespace

// Picture Q holds no pixel of the key K when it is loaded; K is then drawn into it, Q is
// copied into a target T whose key is K, and T is drawn keyed onto the screen: every K
// pixel of T must let the screen show through, whichever way K came into Q. T takes Q
// as whole rows, or as part of rows it had filled before (which cleared their flags).
TEST_F(SurfaceOnDevice, AColourDrawnIntoAPictureIsNoLongerTakenForAbsent) {
  enum : int32_t { kQ = 60, kT = 61, kSolidKey = 62, kKeyInOpaqueRow = 63, kBlank = 64 };
  enum : int32_t { kQSlot = 1, kTSlot = 2 };
  const uint32_t key = Key();
  const uint16_t screen = 0x0001;
  // Pictures that draw K: all of it opaque K; opaque K at (1, 0) in a row without
  // transparency, a transparent pixel in row 1; a blank target picture (key throughout).
  MakeImage(kSolidKey, 4, 4, [&](int, int) { return 0xFF000000u | key; });
  MakeImage(kKeyInOpaqueRow, 4, 2, [&](int x, int y) -> uint32_t {
    if (y == 0) return x == 1 ? 0xFF000000u | key : 0xFF00FF00u;
    return x == 0 ? 0u : 0xFF00FF00u;
  });
  CreateOffscreenTarget(3, kBlank, 3, 3);
  ASSERT_EQ(dev->images[kSolidKey].hasKeyPixels, 0);
  ASSERT_EQ(dev->images[kKeyInOpaqueRow].keyInPlainRows, 1);
  dev->SetBuiltinFont(0);

  struct Case {
    const char* name;
    void (*draw)(SurfaceOnDevice& f);  // Q is the draw target
  };
  static const Case cases[] = {
      {"pixel", [](SurfaceOnDevice& f) { SetScreenPixel(3, 2, f.Key()); }},
      {"box", [](SurfaceOnDevice& f) { FillRectangle(2, 1, 3, 2, f.Key()); }},
      {"box of whole rows", [](SurfaceOnDevice& f) { FillRectangle(0, 3, 16, 2, f.Key()); }},
      {"row line", [](SurfaceOnDevice& f) { DrawLineSegment(1, 4, 10, 4, f.Key()); }},
      {"column line", [](SurfaceOnDevice& f) { DrawLineSegment(5, 0, 5, 7, f.Key()); }},
      {"slanted line", [](SurfaceOnDevice& f) { DrawLineSegment(0, 0, 7, 5, f.Key()); }},
      {"added box",  // 0x0801 + 255/256 of 0xF810 saturates to 0xF810
       [](SurfaceOnDevice& f) {
         SetAlphaBlend(1.0f);
         FillRectangle(2, 2, 3, 3, f.Key());
         SetAlphaBlend(0.0f);
       }},
      {"added image",
       [](SurfaceOnDevice&) {
         SetAlphaBlend(1.0f);
         DrawImageAt(kSolidKey, 1, 1);
         SetAlphaBlend(0.0f);
       }},
      {"image", [](SurfaceOnDevice&) { DrawImageAt(kSolidKey, 1, 1); }},
      {"image with the key's colour in an opaque row",
       [](SurfaceOnDevice&) { DrawImageAt(kKeyInOpaqueRow, 1, 1); }},
      {"image without the transparency test",
       [](SurfaceOnDevice&) {
         SetTransparencyTest(1);
         DrawImageAt(kBlank, 1, 1);
         SetTransparencyTest(0);
       }},
      {"animation frame",
       [](SurfaceOnDevice&) {
         SetImageFrameSize(kSolidKey, 2, 2);
         DrawImageFrame(kSolidKey, 1, 3, 3);
       }},
      {"stretched image", [](SurfaceOnDevice&) { DrawImageStretched(kSolidKey, 2, 2, 6, 3); }},
      {"zoomed image", [](SurfaceOnDevice&) { DrawImageZoomed(kSolidKey, 4, 2, 2.0f, 1.0f); }},
      {"turned image", [](SurfaceOnDevice&) { DrawImageRotate(kSolidKey, 4, 2, 30.0f); }},
      {"turned and zoomed image",
       [](SurfaceOnDevice&) { DrawImageRotoZoom(kSolidKey, 4, 2, 30.0f, 1.5f); }},
      {"stretched frame",
       [](SurfaceOnDevice&) {
         SetImageFrameSize(kSolidKey, 4, 4);
         DrawImageFrameStretched(kSolidKey, 0, 2, 2, 6, 4);
       }},
      {"turned frame",
       [](SurfaceOnDevice&) {
         SetImageFrameSize(kSolidKey, 4, 4);
         DrawImageFrameRotoZoom(kSolidKey, 0, 4, 2, 20.0f, 1.0f);
       }},
      {"textured polygon",
       [](SurfaceOnDevice&) {
         BeginPolygon(kSolidKey, 0);
         AddPolygonVertex(2, 1, 0, 0, 0xFFFFFF);
         AddPolygonVertex(2, 6, 0, 4, 0xFFFFFF);
         AddPolygonVertex(9, 6, 4, 4, 0xFFFFFF);
         AddPolygonVertex(9, 1, 4, 0, 0xFFFFFF);
         DrawPolygon();
       }},
      {"coloured polygon",  // blue 0x81 is the key's RGB565 by another colour word
       [](SurfaceOnDevice&) {
         BeginPolygon(-1, 0);
         const float corners[4][2] = {{2, 1}, {2, 6}, {9, 6}, {9, 1}};
         for (const auto& v : corners) AddPolygonVertex(v[0], v[1], 0, 0, 0x008100FFu);
         DrawPolygon();
       }},
      {"text without the transparency test",
       [](SurfaceOnDevice& f) {
         SetTransparencyTest(1);
         f.dev->DrawText(0, "A", 1, 0, 0);
         SetTransparencyTest(0);
       }},
      {"turned into",  // a rotation's destination is drawn whole (Q becomes 2 x 2)
       [](SurfaceOnDevice& f) {
         SelectDrawTarget(-1);
         f.MakeImage(kBlank + 1, 2, 2, [&](int x, int y) {
           return x == 1 && y == 1 ? 0xFF000000u | f.Key() : kBase;
         });
         f.dev->images[kBlank + 1].RotateInto(0.0f, f.dev->images[kQ]);
       }},
      {"loaded again",
       [](SurfaceOnDevice& f) {
         f.MakeImage(kQ, 16, 8, [&](int x, int y) {
           return x == 3 && y == 2 ? 0xFF000000u | f.Key() : kBase;
         });
       }},
      {"grabbed into",
       [](SurfaceOnDevice& f) {
         SelectDrawTarget(-1);
         SetScreenPixel(3, 2, f.Key());
         GrabScreenRegion(kQ, 0, 0, 16, 8);
       }},
  };
  for (const Case& c : cases)
    for (bool wholeRows : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (wholeRows ? ", whole rows" : ", part of rows"));
      CreateOffscreenTarget(kQSlot, kQ, 16, 8);
      MakeImage(kQ, 16, 8, [](int, int) { return kBase; });  // Q, the target's picture
      ASSERT_EQ(dev->images[kQ].absentColourKnown, 1);
      SelectDrawTarget(kQSlot);
      dev->SetViewport(0, 0, 0, 0);  // the whole picture, for triangles too
      c.draw(*this);
      SelectDrawTarget(-1);
      const ImageSurface& q = dev->images[kQ];
      ASSERT_GT(CountOf(q, Key565()) + (q.hasKeyPixels ? CountOf(q, q.colourKey) : 0), 0);

      const int tw = wholeRows ? q.width : q.width + 4, th = q.height;
      CreateOffscreenTarget(kTSlot, kT, tw, th);
      SelectDrawTarget(kTSlot);
      if (!wholeRows) FillRectangle(0, 0, tw, th, 0x00FF0000);
      DrawImageAt(kQ, wholeRows ? 0 : 2, 0);
      SelectDrawTarget(-1);
      const ImageSurface& t = dev->images[kT];
      if (!q.hasKeyPixels) {  // a plain copy of K
        ASSERT_GT(CountOf(t, Key565()), 0);
      }

      FillPixels(g_Screen.colourBuffer, 320 * 240, screen);
      DrawImageAt(kT, 0, 0);
      int shown = 0;
      for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
          const uint16_t p = t.pixels[y * tw + x];
          const uint16_t want = p == Key565() ? screen : p;
          shown += g_Screen.colourBuffer[y * 320 + x] != want;
        }
      EXPECT_EQ(shown, 0) << "pixels of T wrong on the screen (the key drawn opaque)";
    }
}
