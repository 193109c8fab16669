// The game's own drawing routines on the real screen: font text with its kerning and
// odd characters, the sky gradient and its degenerate sizes.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/frame.h"
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game/runtime_builtins.h"
#include "game_harness.h"
#include "gfx2d/screen_buffer.h"

namespace {

std::vector<uint16_t> Screen() {
  int n = g_Screen.screenWidth * g_Screen.screenHeight;
  return std::vector<uint16_t>(g_Screen.colourBuffer, g_Screen.colourBuffer + n);
}

uint16_t Pixel(int x, int y) { return g_Screen.colourBuffer[y * g_Screen.screenWidth + x]; }

uint16_t To565(uint32_t word) {
  return uint16_t(((word & 255) >> 3) << 11 | (((word >> 8) & 255) >> 2) << 5 | ((word >> 16) & 255) >> 3);
}

TEST(GameDrawing, FontTextKerningAndCharactersOutsideTheFont) {
  ExpectChildPasses([](ChildChecks& c) {
    StartGameHeadless(1);
    SelectDrawTarget(-1);
    DrawGradientRect(0, 0, 320, 240, 0x402010, 0x402010);
    std::vector<uint16_t> blank = Screen();
    DrawFontText(20, 50, RtString(""));
    CHILD_CHECK(c, Screen() == blank);  // an empty text draws nothing
    // Control characters and bytes past the font draw nothing, yet keep their cell.
    DrawFontText(20, 50, RtString("\x01\x1f\x80\xff"));
    CHILD_CHECK(c, Screen() == blank);
    DrawFontText(20, 70, RtString("\x1f" "A"));
    CHILD_CHECK(c, GlyphOnScreen('A', 27, 70));
    // The kerning table: the pen moves back after I, i, l, '.', and on after M and w.
    DrawFontText(10, 100, RtString("Hi.Mw!"));
    CHILD_CHECK(c, GlyphOnScreen('H', 10, 100) && GlyphOnScreen('i', 17, 100));
    CHILD_CHECK(c, GlyphOnScreen('.', 20, 100) && GlyphOnScreen('M', 24, 100));
    CHILD_CHECK(c, GlyphOnScreen('w', 32, 100) && GlyphOnScreen('!', 40, 100));
  });
}

TEST(GameDrawing, GradientRowsAndDegenerateSizes) {
  ExpectChildPasses([](ChildChecks& c) {
    StartGameHeadless(1);
    SelectDrawTarget(-1);
    const uint32_t grey = 0x606060, red = 0x0000F8, blue = 0xF80000;
    DrawGradientRect(0, 0, 320, 240, grey, grey);  // one colour: every row in it
    bool same = true;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) same = same && Pixel(x, y) == To565(grey);
    CHILD_CHECK(c, same);
    // Rows y1 .. y2 + 1, the first in the top colour and the last in the bottom one.
    DrawGradientRect(0, 10, 319, 20, red, blue);
    CHILD_CHECK_EQ(c, Pixel(5, 10), To565(red));
    CHILD_CHECK_EQ(c, Pixel(5, 21), To565(blue));
    CHILD_CHECK_EQ(c, Pixel(5, 22), To565(grey));
    CHILD_CHECK_EQ(c, Pixel(5, 9), To565(grey));
    CHILD_CHECK(c, Pixel(5, 15) != To565(red) && Pixel(5, 15) != To565(blue));
    // No rows: nothing drawn (no division by zero for n = 0).
    std::vector<uint16_t> before = Screen();
    DrawGradientRect(0, 50, 320, 49, red, blue);
    DrawGradientRect(0, 50, 320, 30, red, blue);
    CHILD_CHECK(c, Screen() == before);
  });
}

TEST(GameDrawing, SplitColourAndFrameCounter) {
  float r, g, b;
  SplitColour(0x123456, r, g, b);
  EXPECT_EQ(r, 0x56);
  EXPECT_EQ(g, 0x34);
  EXPECT_EQ(b, 0x12);
  EXPECT_EQ(FrameCounter(), 1);  // the empty previous text differs from the time
}

}  // namespace
