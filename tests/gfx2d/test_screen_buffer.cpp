/*
 * Exercises the global software screen g_Screen on a 16 x 12 buffer created inside a temporary
 * console root: creation and its log, blend selection and the pixel writers, clipped rectangle
 * fills and lines, reads, clears, draw-target switching, buffer rotation and presenting to an SDL
 * video surface. Each test starts from the fixture's state of blend 0 and a buffer cleared to 0,
 * so any non-zero pixel counts as drawn. Viewports are made by setting originX, originY, clipWidth
 * and clipHeight directly, and the drawing calls are checked against the pixels those fields
 * allow.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"
#include "test_support.h"

namespace {

// A small software screen in a temporary console root (the screen logs its steps).
struct Screen : ::testing::Test {
  // Gives the screen a root to write into; the creation test reads back the ErrorLog.txt under it.
  TempConsoleRoot root;
  void SetUp() override {
    // 16 x 12 gives 192 pixels; At and Lit hard-code width 16 and height 12, so a change of size
    // here must be made there too.
    ASSERT_TRUE(g_Screen.Create(0, 16, 12, 0));
    g_Screen.SetBlend(0);
    // Clearing to 0 makes Lit see only what a test draws, so tests must draw in non-zero colours.
    g_Screen.clearColour = 0;
    g_Screen.Clear();
  }
  void TearDown() override {
    // Leaves the store writer in place whichever blend a test ended with.
    g_Screen.SetBlend(0);
    g_Screen.Release();
  }
  // Reads colourBuffer, not drawBuffer, so drawing into another target leaves what At and Lit see
  // unchanged.
  uint16_t At(int x, int y) { return g_Screen.colourBuffer[y * 16 + x]; }
  std::set<std::pair<int, int>> Lit() {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x)
        if (At(x, y)) s.insert({x, y});
    return s;
  }
};

}  // namespace

TEST_F(Screen, CreateSetsUpBuffersAndContext) {
  EXPECT_EQ(g_Screen.width, 16);
  EXPECT_EQ(g_Screen.height, 12);
  EXPECT_EQ(g_Screen.pixelCount, 192);
  EXPECT_EQ(g_Screen.drawBuffer, g_Screen.colourBuffer);
  EXPECT_EQ(g_SwrContext.colourBuffer, g_Screen.colourBuffer);
  EXPECT_EQ(g_SwrContext.pitch, 16);
  EXPECT_EQ(g_Screen.depthDirty, 0);
  // Every depth entry starts at 0x7F7F, the same value ClearDepth writes.
  for (int i = 0; i < 192; ++i) ASSERT_EQ(g_Screen.depthBuffer[i], 0x7F7F);
  std::string log = ReadFileText(root.SdFile("ErrorLog.txt"));
  // The two log steps must appear on consecutive lines in this order.
  EXPECT_NE(log.find("mempool\nsetdrawbuf\n"), std::string::npos);
  EXPECT_NE(log.find("close screen done\nget screen ptr\n"), std::string::npos);
}

// Positive blends select AddPixel, negative ones MixPixel and zero StorePixel; the stored value is
// clamped to 255 in size with its sign kept, so 300 becomes 255 and -300 becomes -255.
TEST_F(Screen, BlendSelectsWriterAndClamps) {
  struct {
    int32_t in, stored;
    PixelWriter writer;
  } cases[] = {{300, 255, &ScreenBuffer::AddPixel},
               {-300, -255, &ScreenBuffer::MixPixel},
               {0, 0, &ScreenBuffer::StorePixel},
               {-1, -1, &ScreenBuffer::MixPixel},
               {17, 17, &ScreenBuffer::AddPixel}};
  for (auto c : cases) {
    g_Screen.SetBlend(c.in);
    EXPECT_EQ(g_Screen.blend, c.stored);
    EXPECT_EQ(g_Screen.pixelWriter, c.writer);
  }
}

TEST_F(Screen, PixelWriters) {
  uint16_t d = 0xFFFF;
  g_Screen.SetBlend(255);
  ScreenBuffer::AddPixel(&d, 0xFFFF);
  EXPECT_EQ(d, 0xFFFF);
  d = 0x0821;  // one unit in each channel
  g_Screen.SetBlend(128);
  ScreenBuffer::AddPixel(&d, 0xF81F);  // red and blue: 1 + 31 / 2
  // Red: 128/256 of 31 is 15.5, truncated to 15, plus the 1 already there gives 16; green stays 1,
  // since the source has none.
  EXPECT_EQ(d, (uint16_t)((16 << 11) | (1 << 5) | 16));
  d = 0;
  g_Screen.SetBlend(-128);
  ScreenBuffer::MixPixel(&d, 0xF800);
  // 128/256 of red 31 is 15.5; the channel mask drops the half, leaving 15 << 11 = 0x7800.
  EXPECT_EQ(d, 0x7800);
  d = 0x001F;
  g_Screen.SetBlend(-255);
  ScreenBuffer::MixPixel(&d, 0x07E0);
  EXPECT_EQ(d & 0x07E0, (uint16_t)(((255u * 0x07E0) >> 8) & 0x07E0));
  EXPECT_EQ(d & 0x001F, 0);  // 31 / 256 of the destination blue rounds to 0
}

TEST_F(Screen, FillRectClipsNegativeSizesAndViewport) {
  // A negative width reaches left from x: here columns -5 to 4, of which only 0 to 4 lie on the
  // buffer.
  g_Screen.FillRect(5, 2, -10, 1, 0x1234);
  std::set<std::pair<int, int>> expect;
  for (int x = 0; x <= 4; ++x) expect.insert({x, 2});
  EXPECT_EQ(Lit(), expect);

  // Viewport at (4, 3) of 5 x 4: the fill stays inside it.
  g_Screen.Clear();
  g_Screen.originX = 4;
  g_Screen.originY = 3;
  g_Screen.clipWidth = 5;
  g_Screen.clipHeight = 4;
  // Viewport rows 1 to 3 land on buffer rows 4 to 6; the negative x starts at the viewport's left
  // edge, column 4, and the width stops at its right edge, column 8.
  g_Screen.FillRect(-2, 1, 100, 100, 0xFFFF);
  expect.clear();
  for (int y = 4; y < 7; ++y)
    for (int x = 4; x < 9; ++x) expect.insert({x, y});
  EXPECT_EQ(Lit(), expect);

  // A viewport reaching past the buffer never lets the fill out of it.
  g_Screen.Clear();
  g_Screen.originX = 10;
  g_Screen.clipWidth = 50;
  g_Screen.clipHeight = 50;
  // originY is still 3, so the fill covers columns 10 to 15 (6) and rows 3 to 11 (9): 54 pixels,
  // ending at the buffer's corner.
  g_Screen.FillRect(0, 0, 1000, 1000, 0x00FF);
  EXPECT_EQ(Lit().size(), 6u * 9u);
  EXPECT_EQ(At(15, 11), 0x00FF);
}

TEST_F(Screen, FillRectOddWidthsAndAlignmentAndBlend) {
  for (int x = 0; x < 4; ++x)
    for (int w = 0; w < 9; ++w) {
      g_Screen.Clear();
      g_Screen.FillRect(x, 0, w, 1, 0xABCD);
      for (int i = 0; i < 16; ++i) ASSERT_EQ(At(i, 0), (i >= x && i < x + w) ? 0xABCD : 0);
      // The row under the fill must stay clear, so a fill of height 1 writes one row only.
      ASSERT_EQ(At(x, 1), 0);
    }
  g_Screen.Clear();
  g_Screen.FillRect(0, 0, 2, 2, 0x0800);
  g_Screen.SetBlend(255);
  // Only (1, 1) lies in both rectangles; (2, 2) is added onto black.
  g_Screen.FillRect(1, 1, 2, 2, 0xF800);
  EXPECT_EQ(At(0, 0), 0x0800);
  EXPECT_EQ(At(1, 1), 0xF800);  // saturated
  EXPECT_EQ(At(2, 2), 0xF000);  // 255 / 256 of 31
  EXPECT_EQ(At(3, 3), 0);
}

TEST_F(Screen, LinesPlotBothEndsAndClipToTheBuffer) {
  g_Screen.DrawLine(0, 0, 3, 1, 1);
  // An x-major line plots one pixel per column, both end points included.
  EXPECT_EQ(Lit(), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  g_Screen.Clear();
  g_Screen.DrawLine(2, 2, 2, 2, 1);
  EXPECT_EQ(Lit(), (std::set<std::pair<int, int>>{{2, 2}}));
  g_Screen.Clear();
  g_Screen.DrawLine(1, 0, 0, 3, 1);  // y-major, tie does not step x
  EXPECT_EQ(Lit(), (std::set<std::pair<int, int>>{{1, 0}, {1, 1}, {0, 2}, {0, 3}}));
  g_Screen.Clear();
  g_Screen.DrawLine(-100, 5, 100, 5, 1);
  // A horizontal line wider than the buffer is clipped to its 16 columns.
  EXPECT_EQ(Lit().size(), 16u);
  g_Screen.Clear();
  g_Screen.DrawLine(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1);  // at once, no overflow
  // Only the diagonal pixels (0, 0) to (11, 11) lie on the buffer.
  EXPECT_EQ(Lit().size(), 12u);
}

// Horizontal and vertical lines are row and column fills: each pixel of the clipped run
// is written once through the blend mode, whichever way round the end points are given.
TEST_F(Screen, AxisLinesWriteEachPixelOnceInEveryBlendMode) {
  const struct {
    int x0, y0, x1, y1;
    // left > right marks a line that writes nothing: row 20 and column -1 lie off the buffer.
    int left, top, right, bottom;  // the pixels written, inclusive
  } lines[] = {
      {-4, 3, 40, 3, 0, 3, 15, 3},  {12, 5, 2, 5, 2, 5, 12, 5}, {7, -9, 7, 30, 7, 0, 7, 11},
      {4, 10, 4, 6, 4, 6, 4, 10},    {3, 20, 9, 20, 0, 0, -1, -1}, {-1, 2, -1, 8, 0, 0, -1, -1},
  };
  for (int blend : {0, 100, -90}) {
    for (const auto& l : lines) {
      // A multiplicative hash gives each pixel a different value, so an added or mixed result
      // shows which destination value it used.
      for (int i = 0; i < 16 * 12; ++i) g_Screen.colourBuffer[i] = (uint16_t)(i * 2654435761u >> 16);
      std::vector<uint16_t> before(g_Screen.colourBuffer, g_Screen.colourBuffer + 16 * 12);
      g_Screen.SetBlend(blend);
      g_Screen.DrawLine(l.x0, l.y0, l.x1, l.y1, 0x8410);
      g_Screen.SetBlend(0);
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
          uint16_t want = before[y * 16 + x];
          if (x >= l.left && x <= l.right && y >= l.top && y <= l.bottom)
            want = blend == 0 ? 0x8410 : blend > 0 ? AddColours(want, 0x8410, blend) : MixColours(want, 0x8410, -blend);
          ASSERT_EQ(At(x, y), want) << "blend " << blend << " line " << l.x0 << "," << l.y0 << " - "
                                    << l.x1 << "," << l.y1 << " at " << x << "," << y;
        }
    }
  }
  // The same first line, two of its pixels worked out by hand from the channel rules:
  // before it (0, 3) holds 0xAA66 and (2, 3) 0xE6D5; the line's colour is 0x8410.
  const struct {
    int blend;
    uint16_t at0, at2;
  } pinned[] = {
      {0, 0x8410, 0x8410},
      {100, 0xDBEC, 0xFFFB},  // add 100/256: at (2, 3) red and green saturate
      {-90, 0x9AE8, 0xBDD2},  // mix: 166/256 of the old, 90/256 of the line
  };
  for (const auto& p : pinned) {
    for (int i = 0; i < 16 * 12; ++i) g_Screen.colourBuffer[i] = (uint16_t)(i * 2654435761u >> 16);
    // Checks that the hash fill gives the starting values the pinned results were worked from.
    ASSERT_EQ(At(0, 3), 0xAA66);
    ASSERT_EQ(At(2, 3), 0xE6D5);
    g_Screen.SetBlend(p.blend);
    g_Screen.DrawLine(-4, 3, 40, 3, 0x8410);
    g_Screen.SetBlend(0);
    EXPECT_EQ(At(0, 3), p.at0) << "blend " << p.blend;
    EXPECT_EQ(At(2, 3), p.at2) << "blend " << p.blend;
  }
}

// Every line plots exactly the pixels of the plain step-by-step walk, however far
// outside the buffer it starts or ends.
TEST_F(Screen, LinesMatchTheStepByStepWalk) {
  uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    // Returns a value in [-range, range] from the top bits of a linear congruential step.
    return (int)((seed >> 8) % (2 * range + 1)) - range;
  };
  for (int n = 0; n < 3000; ++n) {
    // The first 1500 lines start and end near the buffer; the rest reach far outside it, so long
    // clipped runs are covered.
    const int range = n < 1500 ? 30 : 400;
    int x0 = next(range), y0 = next(range), x1 = next(range), y1 = next(range);
    // Moving the origin shifts every plotted pixel, so the walk's plot adds it before its bounds
    // test.
    g_Screen.originX = n % 3;
    g_Screen.originY = n % 2;
    g_Screen.Clear();
    g_Screen.DrawLine(x0, y0, x1, y1, 1);
    std::set<std::pair<int, int>> expect;
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0, sy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
    int x = x0, y = y0;
    auto plot = [&](int px, int py) {
      px += g_Screen.originX;
      py += g_Screen.originY;
      if (px >= 0 && px < 16 && py >= 0 && py < 12) expect.insert({px, py});
    };
    // For dx == dy the diagonal takes the y-major branch; an error of exactly 0 does not step the
    // minor axis, which is the tie rule the earlier (1, 0) to (0, 3) case pins.
    if (dx <= dy) {
      int err = 2 * dx - dy;
      for (int i = 0; i <= dy; ++i) {
        plot(x, y);
        if (err > 0) { x += sx; err += 2 * dx - 2 * dy; } else err += 2 * dx;
        y += sy;
      }
    } else {
      int err = 2 * dy - dx;
      for (int i = 0; i <= dx; ++i) {
        plot(x, y);
        if (err > 0) { y += sy; err += 2 * dy - 2 * dx; } else err += 2 * dy;
        x += sx;
      }
    }
    ASSERT_EQ(Lit(), expect) << x0 << "," << y0 << " - " << x1 << "," << y1;
  }
}

TEST_F(Screen, ReadPixelClearAndDepth) {
  g_Screen.colourBuffer[3 * 16 + 2] = 0xF800;
  EXPECT_EQ(g_Screen.ReadPixel(2, 3), 0xF800);
  EXPECT_EQ(g_Screen.ReadPixel(-1, 0), 0);
  // An out-of-range read leaves lastReadAddress null as well as returning 0.
  EXPECT_EQ(g_Screen.lastReadAddress, nullptr);
  EXPECT_EQ(g_Screen.ReadPixel(16, 0), 0);
  g_Screen.clearColour = 0x1357;
  g_Screen.Clear();
  for (int i = 0; i < 192; ++i) ASSERT_EQ(g_Screen.colourBuffer[i], 0x1357);
  g_Screen.depthBuffer[5] = 3;
  // ClearDepth acts only while depthDirty is set, and clears the flag when it runs.
  g_Screen.ClearDepth();  // not dirty: nothing
  EXPECT_EQ(g_Screen.depthBuffer[5], 3);
  g_Screen.depthDirty = 1;
  g_Screen.ClearDepth();
  EXPECT_EQ(g_Screen.depthBuffer[5], 0x7F7F);
  EXPECT_EQ(g_Screen.depthDirty, 0);
}

TEST_F(Screen, DrawTargetSwitching) {
  uint16_t target[4 * 3] = {};
  g_Screen.SetDrawTarget(target, 4, 3);
  // The fill is clipped to the 4 x 3 target, not to the screen.
  g_Screen.FillRect(0, 0, 100, 100, 7);
  for (uint16_t p : target) EXPECT_EQ(p, 7);
  EXPECT_TRUE(Lit().empty());
  // A null buffer, or a zero width, restores colourBuffer and the screen's own width.
  g_Screen.SetDrawTarget(nullptr, 4, 3);
  EXPECT_EQ(g_Screen.drawBuffer, g_Screen.colourBuffer);
  EXPECT_EQ(g_Screen.width, 16);
  g_Screen.SetDrawTarget(target, 0, 3);
  EXPECT_EQ(g_Screen.drawBuffer, g_Screen.colourBuffer);
}

TEST_F(Screen, RotateBufferUsesTheRealSize) {
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) g_Screen.colourBuffer[y * 16 + x] = (uint16_t)(y * 100 + x);
  // The rotated picture is 12 wide: source (0, 0) ends at row 15, column 0, and (15, 11) at row 0,
  // column 11.
  g_Screen.RotateBuffer(g_Screen.colourBuffer);
  // Source (x, y) now at row 15 - x, column y of a 12-wide picture.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(g_Screen.colourBuffer[(15 - x) * 12 + y], y * 100 + x);
}

TEST_F(Screen, PresentCopiesRowsAndEndsBlending) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  SDL_Surface* s = SDL_SetVideoMode(16, 12, 16, SDL_SWSURFACE);
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 192; ++i) g_Screen.colourBuffer[i] = (uint16_t)(i * 37);
  uint16_t other[4] = {};
  g_Screen.SetDrawTarget(other, 2, 2);
  g_Screen.SetBlend(-40);
  // Present copies the colour buffer and also ends the frame's drawing state: blend back to 0 with
  // the store writer, and the draw buffer back to colourBuffer, although another target was
  // selected.
  g_Screen.Present();
  EXPECT_EQ(g_Screen.blend, 0);
  EXPECT_EQ(g_Screen.pixelWriter, &ScreenBuffer::StorePixel);
  EXPECT_EQ(g_Screen.drawBuffer, g_Screen.colourBuffer);
  for (int y = 0; y < 12; ++y) {
    // Rows are reached by the surface's pitch in bytes, which may exceed 16 pixels of 2 bytes.
    const uint16_t* row = (const uint16_t*)((const uint8_t*)s->pixels + y * s->pitch);
    for (int x = 0; x < 16; ++x) ASSERT_EQ(row[x], (uint16_t)((y * 16 + x) * 37));
  }
  // A larger surface than the screen: only the screen's rows are copied.
  s = SDL_SetVideoMode(40, 30, 16, SDL_SWSURFACE);
  ASSERT_NE(s, nullptr);
  g_Screen.Present();
  const uint16_t* row = (const uint16_t*)((const uint8_t*)s->pixels + 11 * s->pitch);
  // The screen's last pixel, 191, lands at row 11, column 15 of the larger surface.
  EXPECT_EQ(row[15], (uint16_t)(191 * 37));
  SDL_Quit();
  g_Screen.SetBlend(50);
  // With no video surface left, Present still ends blending.
  g_Screen.Present();  // no video surface any more
  EXPECT_EQ(g_Screen.blend, 0);
}
