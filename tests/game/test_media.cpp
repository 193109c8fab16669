// The committed media: sizes, frame counts, transparency rules, glyph widths against
// the game's kerning, the blast sounds' format, and that make_media reproduces them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_harness.h"
#include "test_support.h"

namespace {

const std::string kMedia = MediaDir();
using Image = MediaPicture;

Image ReadPng(const std::string& path) { return ReadMediaPicture(path.substr(kMedia.size())); }

struct Sheet {
  const char* file;
  int frameW, frameH, minFrames;
};

// Every picture the game loads, with its frame size and the frames it needs.
const Sheet kSheets[] = {
    {"gfx/plane.png", 27, 18, 13},    {"gfx/bomb.png", 9, 13, 1},
    {"gfx/roof.png", 16, 16, 4},      {"gfx/buildings.png", 16, 16, 4},
    {"gfx/particle.png", 2, 2, 2},    {"gfx/buildings02.png", 16, 16, 3},
    {"gfx/roof02.png", 16, 16, 3},    {"gfx/moon02.png", 48, 48, 1},
    {"gfx/man02.png", 13, 10, 8},     {"gfx/zin2x.png", 273, 150, 1},
    {"gfx/failed.png", 267, 103, 1},  {"gfx/smoke.png", 4, 4, 1},
    {"gfx/complete.png", 268, 140, 1}, {"gfx/font.png", 9, 11, 96},
};

// Opaque and transparent pixels of frame f of a sheet.
void CountFrame(const Image& img, const Sheet& s, int f, int& opaque, int& clear) {
  int perRow = img.w / s.frameW;
  int x0 = (f % perRow) * s.frameW, y0 = (f / perRow) * s.frameH;
  opaque = clear = 0;
  for (int y = 0; y < s.frameH; y++)
    for (int x = 0; x < s.frameW; x++) (img.Opaque(x0 + x, y0 + y) ? opaque : clear)++;
}

TEST(Media, EveryPictureHasItsFrameSizeAndNoOpaqueKeyColour) {
  for (const Sheet& s : kSheets) {
    SCOPED_TRACE(s.file);
    Image img = ReadPng(kMedia + s.file);
    ASSERT_GT(img.w, 0);
    EXPECT_EQ(img.w % s.frameW, 0);
    EXPECT_EQ(img.h % s.frameH, 0);
    EXPECT_GE((img.w / s.frameW) * (img.h / s.frameH), s.minFrames);
    int keyed = 0, black = 0, halfAlpha = 0;
    for (int y = 0; y < img.h; y++)
      for (int x = 0; x < img.w; x++) {
        uint8_t a = img.rgba[(size_t(y) * img.w + x) * 4 + 3];
        if (a != 0 && a != 255) halfAlpha++;
        if (!img.Opaque(x, y)) continue;
        keyed += img.Rgb565(x, y) == 0xF810;
        black += img.Rgb565(x, y) == 0;
      }
    EXPECT_EQ(keyed, 0) << "opaque pixels that read back as transparent";
    EXPECT_EQ(black, 0);
    EXPECT_EQ(halfAlpha, 0);
  }
}

TEST(Media, CollisionShapesKeepTransparentPixels) {
  // The plane, the bomb and the roof frames are pixel-tested: each frame must hold
  // ink and keep transparency where its shape is not solid.
  struct Case {
    int sheet, first, last;
  } cases[] = {{0, 0, 12}, {1, 0, 0}, {2, 0, 3}, {8, 0, 7}, {11, 0, 0}};
  for (const Case& c : cases) {
    const Sheet& s = kSheets[c.sheet];
    Image img = ReadPng(kMedia + s.file);
    for (int f = c.first; f <= c.last; f++) {
      SCOPED_TRACE(std::string(s.file) + " frame " + std::to_string(f));
      int opaque, clear;
      CountFrame(img, s, f, opaque, clear);
      EXPECT_GE(opaque, 8);
      EXPECT_GE(clear, 4);
    }
  }
  // The roofs of the front row stand on the full width of their tile.
  Image roof = ReadPng(kMedia + "gfx/roof.png");
  for (int f = 0; f < 3; f++)
    for (int x = 0; x < 16; x++) EXPECT_TRUE(roof.Opaque(f * 16 + x, 15)) << f << "," << x;
  // Building tiles are solid (they are stacked into walls); the street tile too.
  Image tiles = ReadPng(kMedia + "gfx/buildings.png");
  for (int f = 0; f < 4; f++) {
    int opaque, clear;
    CountFrame(tiles, kSheets[3], f, opaque, clear);
    EXPECT_EQ(clear, 0) << f;
  }
}

int Kerning(int code) {
  switch (code) {
    case 1: case 7: case 8: case 9: case 14: return -3;
    case 41: case 73: case 76: return -4;
    case 45: case 55: case 77: case 87: return 1;
    case 70: case 84: return -1;
    default: return 0;
  }
}

TEST(Media, GameFontGlyphsFitTheirAdvance) {
  Image font = ReadPng(kMedia + "gfx/font.png");
  ASSERT_EQ(font.w, 16 * 9);
  int inked = 0;
  for (int code = 0; code < 96; code++) {
    int x0 = (code % 16) * 9, y0 = (code / 16) * 11, right = -1;
    for (int y = 0; y < 11; y++)
      for (int x = 0; x < 9; x++)
        if (font.Opaque(x0 + x, y0 + y)) right = std::max(right, x);
    if (right >= 0) inked++;
    EXPECT_LE(right + 1, 7) << "glyph " << code << " wider than 7";
    // The next character starts 7 + kerning pixels on: glyphs never overlap it.
    EXPECT_LE(right + 1, 7 + Kerning(code)) << "glyph " << code;
  }
  EXPECT_EQ(inked, 95);  // everything but the space
}

TEST(Media, SystemFontIsSixteenCellsWide) {
  Image font = ReadPng(kMedia + "smalfont.png");
  ASSERT_GT(font.w, 0);
  EXPECT_EQ(font.w % 16, 0);
  EXPECT_GE(font.w, font.h);  // 8 rows of 16 cells: 128 glyphs
  int cell = font.w / 16, cellH = font.h / 8;
  // 'A' has ink, the space has none.
  auto ink = [&](int code) {
    int n = 0;
    for (int y = 0; y < cellH; y++)
      for (int x = 0; x < cell; x++) n += font.Opaque((code % 16) * cell + x, (code / 16) * cellH + y);
    return n;
  };
  EXPECT_GT(ink('A'), 10);
  EXPECT_EQ(ink(' '), 0);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(Media, ThreeDifferentBlastsOf16BitPcmAt22050) {
  std::vector<std::vector<uint8_t>> sounds;
  for (const char* name : {"sfx/blast01.wav", "sfx/blast02.wav", "sfx/blast03.wav"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> b = ReadBytes(kMedia + name);
    ASSERT_GT(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(b[20] | b[21] << 8, 1);        // PCM
    EXPECT_EQ(U32(b, 24), 22050u);           // rate
    EXPECT_EQ(b[34] | b[35] << 8, 16);       // bits
    EXPECT_EQ(U32(b, 40), b.size() - 44);    // data size
    // A blast: loud at its start, faded out at its end.
    size_t n = (b.size() - 44) / 2;
    auto peak = [&](size_t from, size_t to) {
      int p = 0;
      for (size_t i = from; i < to; i++) p = std::max(p, std::abs(int(int16_t(b[44 + 2 * i] | b[45 + 2 * i] << 8))));
      return p;
    };
    EXPECT_GT(peak(0, n / 5), 20000);
    EXPECT_LT(peak(n - n / 10, n), peak(0, n / 5) / 4);
    sounds.push_back(b);
  }
  EXPECT_NE(sounds[0], sounds[1]);
  EXPECT_NE(sounds[1], sounds[2]);
  EXPECT_NE(sounds[0], sounds[2]);
}

TEST(Media, MakeMediaReproducesTheCommittedFiles) {
  if (!FileExists("./make_media")) GTEST_SKIP() << "make_media is not beside the test";
  TempDir out;
  ASSERT_EQ(system((OwnProgramCommand("make_media") + " " + out.path + " >/dev/null").c_str()), 0);
  for (const Sheet& s : kSheets) EXPECT_EQ(ReadBytes(out.File(s.file)), ReadBytes(kMedia + s.file)) << s.file;
  for (const char* f : {"smalfont.png", "sfx/blast01.wav", "sfx/blast02.wav", "sfx/blast03.wav"})
    EXPECT_EQ(ReadBytes(out.File(f)), ReadBytes(kMedia + f)) << f;
}

}  // namespace
