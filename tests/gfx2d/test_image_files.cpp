/*
 * Tests the decoded picture buffer, the PNG, BMP and JPEG readers and writers, and the bleed and
 * doubling helpers. Each pixel is four bytes in red, green, blue, alpha order, and Px packs them
 * with red in the low byte, so 0xFF0000FF is opaque red. Most tests build a file in memory with
 * MakePng or MakeBmp, decode it into a DecodedImage, and compare packed pixels. Several calls
 * reuse one DecodedImage, so a later decode must overwrite an earlier result, and a refused decode
 * is expected to leave pixels null.
 */
#include <gtest/gtest.h>

#include "gfx2d/decoded_image.h"
#include "gfx2d/graphics_device.h"

// Capacity is in bytes: 3 x 2 pixels x 4 = 24. A later 2 x 2 request needs only 16, so the 24-byte
// buffer is kept and zeroed again. Zero, negative and over-limit sides return 0.
TEST(DecodedImage, AllocateZeroesAndRefusesInsaneSizes) {
  DecodedImage img;
  ASSERT_EQ(img.Allocate(3, 2), 1);
  EXPECT_EQ(img.capacity, 24);
  for (int i = 0; i < 24; i++) EXPECT_EQ(img.pixels[i], 0);
  img.pixels[0] = 7;
  ASSERT_EQ(img.Allocate(2, 2), 1);  // fits: kept, zeroed again
  EXPECT_EQ(img.capacity, 24);
  EXPECT_EQ(img.pixels[0], 0);
  EXPECT_EQ(img.Allocate(0, 5), 0);
  EXPECT_EQ(img.Allocate(-1, 5), 0);
  EXPECT_EQ(img.Allocate(kMaxImageSide + 1, 1), 0);
}

TEST(DecodedImage, FlipRowsExchangesRows) {
  DecodedImage img;
  img.Allocate(1, 3);
  for (int r = 0; r < 3; r++) img.Pixel(0, r)[0] = (uint8_t)r;
  img.FlipRows();
  EXPECT_EQ(img.Pixel(0, 0)[0], 2);
  EXPECT_EQ(img.Pixel(0, 1)[0], 1);
  EXPECT_EQ(img.Pixel(0, 2)[0], 0);
  // After Reset, ownAlpha goes back to 1 and width to 0. Those are the values the refused-decode
  // checks expect.
  img.Reset();
  EXPECT_EQ(img.ownAlpha, 1);
  EXPECT_EQ(img.width, 0);
}

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/mem_blocks.h"
#include "gfx2d/image_files.h"
#include "image_test_files.h"
#include "test_support.h"

namespace {

// Packs the four bytes at (x, y) little-endian, with byte 0 (red) lowest and alpha in the top
// byte.
uint32_t Px(DecodedImage& img, int x, int y) {
  const uint8_t* p = img.Pixel(x, y);
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Runs the in-memory PNG decoder on a whole vector, with no colour key unless one is given.
int DecodePngBytes(const std::vector<uint8_t>& f, DecodedImage& out, uint32_t key = kNoColourKey) {
  return DecodePng(f.data(), f.size(), out, key, "test.png");
}

}  // namespace

TEST(PngReader, RgbaLoadsAsItIsAndKeepsItsAlpha) {
  TempDir dir;
  std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 0};
  ASSERT_TRUE(WriteBytes(dir.File("Pic.PNG"), MakePng(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, px)));
  DecodedImage img;
  // The file is written as "Pic.PNG" but opened as "pic.png".
  ASSERT_EQ(LoadPngImage(img, dir.File("pic.png").c_str(), 0x8000FF), 1);  // any letter case
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.ownAlpha, 1);
  EXPECT_EQ(Px(img, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Px(img, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(Px(img, 0, 1), 0xFFFF0000u);
  // A texel with alpha 0 keeps its colour, 10, 20, 30, which packs as 0x1E140A.
  EXPECT_EQ(Px(img, 1, 1), 0x001E140Au);
}

TEST(PngReader, ExpandsPaletteGreyAndStripsSixteenBits) {
  DecodedImage img;
  // Palette with transparency: RGBA, ownAlpha 1.
  auto pal = MakePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {255, 0, 0, 0, 0, 255}, {0, 255});
  // The tRNS entries {0, 255} make index 0 (red) fully transparent while its colour stays, so the
  // pixel reads 0x000000FF.
  ASSERT_EQ(DecodePngBytes(pal, img), 1);
  EXPECT_EQ(Px(img, 0, 0), 0x000000FFu);
  EXPECT_EQ(Px(img, 1, 0), 0xFFFF0000u);
  EXPECT_EQ(img.ownAlpha, 1);
  // Palette without transparency: RGB, keyed.
  auto rgbPal = MakePng(2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x01}, {255, 0, 128, 1, 2, 3});
  // At 4 bits, byte 0x01 holds index 0 in its high nibble and index 1 in its low one. Entry 0 is
  // 255, 0, 128, which equals key 0x8000FF, so the whole pixel becomes 0.
  ASSERT_EQ(DecodePngBytes(rgbPal, img, 0x8000FF), 1);
  EXPECT_EQ(Px(img, 0, 0), 0u);  // the key colour becomes transparent
  EXPECT_EQ(Px(img, 1, 0), 0xFF030201u);
  EXPECT_EQ(img.ownAlpha, 0);
  // 16-bit RGB: the high byte of each sample.
  auto deep = MakePng(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00});
  ASSERT_EQ(DecodePngBytes(deep, img), 1);
  // The samples 0x1234, 0xABCD and 0xFF00 keep their high bytes 0x12, 0xAB and 0xFF, which packs
  // with alpha as 0xFFFFAB12.
  EXPECT_EQ(Px(img, 0, 0), 0xFFFFAB12u);
  // 1-bit grey expands to 0 / 255.
  auto grey = MakePng(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0});
  ASSERT_EQ(DecodePngBytes(grey, img), 1);
  // 0xA0 is 1010 0000, so the first three pixels are 1, 0, 1: white, black, white.
  EXPECT_EQ(Px(img, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(img, 1, 0), 0xFF000000u);
  EXPECT_EQ(Px(img, 2, 0), 0xFFFFFFFFu);
}

// Grey with alpha is refused and leaves width 0. The loop then cuts a good file at three lengths,
// and each cut must be refused with pixels left null.
TEST(PngReader, RefusesGreyAlphaAndDamage) {
  DecodedImage img;
  auto ga = MakePng(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 8});
  EXPECT_EQ(DecodePngBytes(ga, img), 0);
  EXPECT_EQ(img.width, 0);
  auto good = MakePng(4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 9));
  for (size_t cut : {good.size() - 20, (size_t)40, (size_t)10}) {
    std::vector<uint8_t> part(good.begin(), good.begin() + cut);
    EXPECT_EQ(DecodePngBytes(part, img), 0) << cut;
    EXPECT_EQ(img.pixels, nullptr);
  }
  auto bad = good;
  bad[bad.size() / 2] ^= 0xFF;  // damages IDAT (CRC error)
  EXPECT_EQ(DecodePngBytes(bad, img), 0);
  EXPECT_EQ(DecodePngBytes(good, img), 1);  // the glue is usable after failures
}

// FormatMemName turns a live block into a loadable name. Once the block is deleted, the same name
// must fail.
TEST(PngReader, ReadsLiveMemoryBlocksOnly) {
  auto f = MakePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3});
  uint8_t* block = NewMemBlock((uint32_t)f.size());
  memcpy(block, f.data(), f.size());
  char name[kMemNameSize];
  FormatMemName(name, sizeof name, block, (uint32_t)f.size());
  DecodedImage img;
  EXPECT_EQ(LoadPngImage(img, name, kNoColourKey), 1);
  EXPECT_EQ(Px(img, 0, 0), 0xFF030201u);
  DeleteMemBlock(block);
  EXPECT_EQ(LoadPngImage(img, name, kNoColourKey), 0);
}

TEST(BmpReader, ReadsEveryDepth) {
  DecodedImage img;
  // Palette entries are four bytes, blue, green, red, unused.
  const std::vector<uint8_t> pal = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // red, green, blue
  struct Case {
    int bits;
    std::vector<uint8_t> row;
    std::vector<uint32_t> want;
  } cases[] = {
      {1, {0x40}, {0xFF0000FF, 0xFF00FF00, 0xFF0000FF}},
      {4, {0x12, 0x00}, {0xFF00FF00, 0xFFFF0000, 0xFF0000FF}},
      {8, {2, 0, 1}, {0xFFFF0000, 0xFF0000FF, 0xFF00FF00}},
      {16, {0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00}, {0xFFFFFFFF, 0xFF0000FF, 0xFFFF0000}},
      {24, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0xFF010203, 0xFF040506, 0xFF070809}},
      {32, {1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9, 0}, {0xFF010203, 0xFF040506, 0xFF070809}},
  };
  for (auto& c : cases) {
    // Only depths up to 8 get a palette. In the 1-bit case, 0x40 gives indices 0, 1, 0. In the
    // 4-bit case, 0x12 gives indices 1 and 2. At 16 bits each word is 5-5-5, with red in bits 10
    // to 14, so 0x7C00 is red and 0x001F is blue. At 24 and 32 bits, bytes come blue first, and
    // the fourth byte of a 32-bit pixel is ignored for alpha 255.
    auto f = MakeBmp(3, 1, c.bits, {c.row}, c.bits <= 8 ? pal : std::vector<uint8_t>());
    ASSERT_EQ(DecodeBmp(f.data(), f.size(), img, kNoColourKey, false), 1) << c.bits;
    EXPECT_EQ(img.ownAlpha, 0);
    for (int x = 0; x < 3; x++) EXPECT_EQ(Px(img, x, 0), c.want[x]) << c.bits << " x " << x;
  }
}

// Rows are given top first, blue, green, red, with red over blue. Bottom-up and top-down files
// must decode to the same picture.
TEST(BmpReader, OrientationKeyAndOldHeader) {
  DecodedImage img;
  std::vector<std::vector<uint8_t>> rows = {{0, 0, 255}, {255, 0, 0}};  // red over blue
  for (bool topDown : {false, true}) {
    auto f = MakeBmp(1, 2, 24, rows, {}, topDown);
    ASSERT_EQ(DecodeBmp(f.data(), f.size(), img, kNoColourKey, false), 1);
    EXPECT_EQ(Px(img, 0, 0), 0xFF0000FFu) << topDown;
    EXPECT_EQ(Px(img, 0, 1), 0xFFFF0000u) << topDown;
  }
  // Bytes 128, 0, 255 mean red 255, green 0, blue 128, which equals key 0x8000FF, so that pixel
  // becomes 0.
  auto keyed = MakeBmp(2, 1, 24, {{128, 0, 255, 1, 1, 1}});
  ASSERT_EQ(DecodeBmp(keyed.data(), keyed.size(), img, 0x8000FF, false), 1);
  EXPECT_EQ(Px(img, 0, 0), 0u);
  EXPECT_EQ(Px(img, 1, 0), 0xFF010101u);
  // A 12-byte header uses three-byte palette entries. 0x80 gives index 1 (white) and then index 0
  // (black).
  auto old = MakeBmp(2, 1, 1, {{0x80}}, {0, 0, 0, 255, 255, 255}, false, 12);
  ASSERT_EQ(DecodeBmp(old.data(), old.size(), img, kNoColourKey, false), 1);
  EXPECT_EQ(Px(img, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(img, 1, 0), 0xFF000000u);
}

TEST(BmpReader, OneBitRowsOfSixteenPixelsAreFourBytes) {
  DecodedImage img;
  // Sixteen 1-bit pixels fill 2 bytes, and each row is padded to 4, so the file is 14 + 40 + 8
  // palette + 8 pixel bytes. Row 1 has only its last bit set.
  auto f = MakeBmp(16, 2, 1, {{0xFF, 0xFF}, {0x00, 0x01}}, {0, 0, 0, 0, 255, 255, 255, 0});
  ASSERT_EQ(f.size(), 14u + 40 + 8 + 8);
  ASSERT_EQ(DecodeBmp(f.data(), f.size(), img, kNoColourKey, false), 1);
  EXPECT_EQ(Px(img, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(img, 14, 1), 0xFF000000u);
  EXPECT_EQ(Px(img, 15, 1), 0xFFFFFFFFu);
}

TEST(BmpReader, RefusesBadHeaders) {
  DecodedImage img;
  auto good = MakeBmp(2, 2, 8, {{0, 1}, {1, 0}}, {0, 0, 0, 0, 9, 9, 9, 0});
  // f is taken by value, so each case patches its own copy of good.
  auto put32 = [](std::vector<uint8_t> f, size_t at, uint32_t v) {
    uint8_t le[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    std::copy(le, le + 4, f.begin() + (long)at);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"not BM", put32(good, 0, 0x4D42 ^ 0x0101)},
      {"header size 20", put32(good, 14, 20)},
      {"offset past the end", put32(good, 10, 100000)},
      {"offset inside the header", put32(good, 10, 20)},
      {"no palette for 8 bits", put32(good, 10, 54)},
      {"width 0", put32(good, 18, 0)},
      {"negative width", put32(good, 18, 0xFFFFFFFF)},
      {"huge width", put32(good, 18, 16385)},
      {"height INT_MIN", put32(good, 22, 0x80000000)},
      {"bits 7", put32(good, 28, 7)},
      {"short pixel data", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"tiny", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
  };
  // Every refusal must leave pixels null and ownAlpha at 1, as after Reset.
  for (auto& c : cases) {
    EXPECT_EQ(DecodeBmp(c.file.data(), c.file.size(), img, kNoColourKey, false), 0) << c.what;
    EXPECT_EQ(img.pixels, nullptr) << c.what;
    EXPECT_EQ(img.ownAlpha, 1) << c.what;
  }
  // A memory block that ends early gives what it holds; missing pixels read as 0.
  std::vector<uint8_t> part(good.begin(), good.end() - 4);
  // With the last argument true, the short buffer is read as a memory block. Rows are stored
  // bottom-up, so the 4 bytes removed are the top row's padded bytes.
  ASSERT_EQ(DecodeBmp(part.data(), part.size(), img, kNoColourKey, true), 1);
  EXPECT_EQ(Px(img, 0, 0), 0xFF000000u);  // the missing top row
  EXPECT_EQ(Px(img, 0, 1), 0xFF090909u);
  // Indices beyond the palette read as its first colour.
  auto beyond = MakeBmp(2, 1, 8, {{1, 200}}, {0, 0, 0, 0, 9, 9, 9, 0});
  // Index 200 is past the two-entry palette, so it reads as entry 0, which is black.
  ASSERT_EQ(DecodeBmp(beyond.data(), beyond.size(), img, kNoColourKey, false), 1);
  EXPECT_EQ(Px(img, 0, 0), 0xFF090909u);
  EXPECT_EQ(Px(img, 1, 0), 0xFF000000u);
}

// The 3 x 2 picture has a 9-byte row padded to 12. Pixels with alpha 0 and with alpha 0x80 are
// both written as the key colour, and reading back with that key makes them transparent again.
// Saving to a memory name returns 0.
TEST(BmpWriter, WriteThenReadIsEqualAndTransparentBecomesTheKeyColour) {
  TempDir dir;
  DecodedImage img;
  ASSERT_EQ(img.Allocate(3, 2), 1);
  uint32_t px[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF123456, 0x00ABCDEF, 0x80FFFFFF};
  memcpy(img.pixels, px, sizeof px);
  std::string path = dir.File("out.bmp");
  ASSERT_EQ(SaveBmpFile(path.c_str(), img), 1);
  auto bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 54u + 12 * 2);  // stride ((3 + 1) * 3) & ~3
  DecodedImage back;
  ASSERT_EQ(LoadBmpImage(back, path.c_str(), kNoColourKey), 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Px(back, i % 3, i / 3), px[i]) << i;
  EXPECT_EQ(Px(back, 1, 1), 0xFF8000FFu);  // red 255, green 0, blue 128
  EXPECT_EQ(Px(back, 2, 1), 0xFF8000FFu);
  ASSERT_EQ(LoadBmpImage(back, path.c_str(), 0x8000FF), 1);
  EXPECT_EQ(Px(back, 1, 1), 0u);  // transparent again with the default key
  EXPECT_EQ(SaveBmpFile("mem://       4.12345678", img), 0);
}

// The writer is chosen from the end of the name in any letter case. "cxjpg" still gives JPEG,
// while "dxpng", "jp" and ".png" fall back to BMP. Each written file is then checked by its
// signature bytes.
TEST(ImageWriters, ChosenByTheNamesEnd) {
  TempDir dir;
  DecodedImage img;
  ASSERT_EQ(img.Allocate(2, 2), 1);
  memset(img.pixels, 0xFF, 16);
  struct Case {
    const char* name;
    ImageFileKind kind;
  } cases[] = {{"a.PNG", kImageFilePng}, {"b.Jpg", kImageFileJpeg}, {"cxjpg", kImageFileJpeg},
               {"dxpng", kImageFileBmp},  {"e.bmp", kImageFileBmp},  {"jp", kImageFileBmp},
               {".png", kImageFileBmp}};
  for (auto& c : cases) {
    EXPECT_EQ(ImageWriterForName(c.name), c.kind) << c.name;
    if (c.name[0] == '.') continue;  // as a path it gains a prefix
    std::string path = dir.File(c.name);
    ASSERT_EQ(SaveImageFile(path.c_str(), img), 1) << c.name;
    auto bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    switch (c.kind) {
      case kImageFilePng: EXPECT_EQ(memcmp(bytes.data(), "\x89PNG", 4), 0) << c.name; break;
      case kImageFileJpeg: EXPECT_EQ(bytes[0] << 8 | bytes[1], 0xFFD8) << c.name; break;
      default: EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "BM") << c.name;
    }
  }
  EXPECT_EQ(PngSaveFile("mem://       4.12345678", img.pixels, 2, 2), 0);
}

// The PNG round trip must match every byte, including pixel 5 with alpha 0. JPEG only has to come
// within 8 per channel, has no alpha of its own, and reads back opaque.
TEST(ImageWriters, PngAndJpegRoundTrip) {
  TempDir dir;
  DecodedImage img;
  ASSERT_EQ(img.Allocate(8, 8), 1);
  for (int i = 0; i < 64; i++) {
    uint8_t* p = img.pixels + 4 * i;
    p[0] = 200, p[1] = 40, p[2] = 90, p[3] = i == 5 ? 0 : 255;
  }
  std::string png = dir.File("x.png"), jpg = dir.File("x.jpg");
  ASSERT_EQ(SaveImageFile(png.c_str(), img), 1);
  ASSERT_EQ(SaveImageFile(jpg.c_str(), img), 1);
  EXPECT_EQ(img.pixels[0], 200);  // the writer leaves the picture as it was
  DecodedImage back;
  ASSERT_EQ(LoadPngImage(back, png.c_str(), kNoColourKey), 1);
  EXPECT_EQ(memcmp(back.pixels, img.pixels, 256), 0);
  ASSERT_EQ(LoadJpegImage(back, jpg.c_str()), 1);
  EXPECT_EQ(back.ownAlpha, 0);
  const uint8_t* p = back.Pixel(3, 3);
  EXPECT_NEAR(p[0], 200, 8);
  EXPECT_NEAR(p[1], 40, 8);
  EXPECT_NEAR(p[2], 90, 8);
  EXPECT_EQ(p[3], 255);
}

TEST(JpegReader, GreyLoadsEveryRowAndDamageFails) {
  TempDir dir;
  // A grey JPEG through the library itself.
  std::string path = dir.File("g.jpg");
  {
    DecodedImage rgb;
    ASSERT_EQ(rgb.Allocate(5, 3), 1);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) {
        uint8_t* q = rgb.Pixel(x, y);
        q[0] = q[1] = q[2] = (uint8_t)(y * 100);
        q[3] = 255;
      }
    ASSERT_EQ(JpegSaveFile(path.c_str(), rgb.pixels, 5, 3), 1);
  }
  // The rows hold grey 0, 100 and 200, so the corners are checked near 0 and 200.
  auto bytes = ReadBytes(path);
  DecodedImage img;
  ASSERT_EQ(DecodeJpeg(bytes.data(), bytes.size(), img), 1);
  EXPECT_EQ(img.width, 5);
  EXPECT_EQ(img.height, 3);
  EXPECT_NEAR(img.Pixel(4, 2)[0], 200, 6);
  EXPECT_NEAR(img.Pixel(0, 0)[0], 0, 6);
  for (size_t cut : {bytes.size() / 2, (size_t)30, (size_t)3}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    EXPECT_EQ(DecodeJpeg(part.data(), part.size(), img), 0) << cut;  // cut short: refused
    EXPECT_EQ(img.pixels, nullptr);
  }
  // Overwriting bytes 2 to 39 keeps the start marker but spoils the headers after it. The
  // untouched file must still decode afterwards.
  auto bad = bytes;
  for (size_t i = 2; i < 40 && i < bad.size(); i++) bad[i] = 0xA5;
  EXPECT_EQ(DecodeJpeg(bad.data(), bad.size(), img), 0);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size(), img), 1);
}

// Only the two texels (0, 0) and (2, 0) are opaque. Each transparent texel takes the integer mean
// of its opaque neighbours, diagonals included. (1, 1) touches both, so (100 + 51) / 2 = 75. (0,
// 1) touches only (0, 0), so it gets 100. Opaque texels are left as they were.
TEST(ImagePictures, BleedTakesTheMeanOfOpaqueNeighbours) {
  DecodedImage img;
  ASSERT_EQ(img.Allocate(3, 3), 1);
  img.Pixel(0, 0)[0] = 100, img.Pixel(0, 0)[3] = 255;
  img.Pixel(2, 0)[0] = 51, img.Pixel(2, 0)[3] = 255;
  BleedTransparentTexels(img);
  EXPECT_EQ(Px(img, 1, 0), 75u);  // (100 + 51) / 2, alpha stays 0
  EXPECT_EQ(Px(img, 1, 1), 75u);
  EXPECT_EQ(Px(img, 0, 1), 100u);
  EXPECT_EQ(Px(img, 0, 2), 0u);   // no opaque neighbour: black
  EXPECT_EQ(Px(img, 0, 0), 0xFF000064u);
}

// Each source pixel becomes a 2 x 2 block, so 2 x 1 grows to 4 x 2, and pixel 1 fills columns 2
// and 3.
TEST(ImagePictures, DoubleMakesTwoByTwoBlocks) {
  DecodedImage img;
  ASSERT_EQ(img.Allocate(2, 1), 1);
  img.pixels[0] = 1, img.pixels[4] = 2;
  ASSERT_EQ(DoubleDecodedImage(img), 1);
  EXPECT_EQ(img.width, 4);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.Pixel(1, 1)[0], 1);
  EXPECT_EQ(img.Pixel(2, 0)[0], 2);
}
