// Media that fail: headers promising more than they hold, targets that cannot be made,
// and files that do not load, each named in the error log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error_state.h"
#include "files/error_log.h"
#include "files/mem_blocks.h"
#include "gfx2d/draw_builtins.h"
#include "gfx2d/font_builtins.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/image_files.h"
#include "gfx2d/screen_buffer.h"
#include "device_fixture.h"
#include "image_test_files.h"

namespace {

// A BMP header of 16384 x 16384 pixels with no pixel data: as a memory block it was
// taken for a picture whose missing rows read as 0, and a gigabyte was allocated first.
TEST(HostileImages, AHeaderAloneIsRefusedBeforeItsPixelsAreAllocated) {
  std::vector<uint8_t> bmp = MakeBmp(2, 2, 24, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 1, 2, 3}});
  const uint32_t side = 16384;
  memcpy(&bmp[18], &side, 4);
  memcpy(&bmp[22], &side, 4);
  DecodedImage img;
  EXPECT_EQ(0, DecodeBmp(bmp.data(), bmp.size(), img, kNoColourKey, true));
  EXPECT_EQ(nullptr, img.pixels);
  uint8_t* block = NewMemBlock((uint32_t)bmp.size());
  memcpy(block, bmp.data(), bmp.size());
  char name[kMemNameSize];
  FormatMemName(name, sizeof name, block, (uint32_t)bmp.size());
  EXPECT_EQ(0, LoadAnyImage(img, name, kNoColourKey, true));
  DeleteMemBlock(block);
}

struct HostileDraw : DeviceFixture {
  void SetUp() override {
    DeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    ClearRuntimeError();
  }
};

// A create that fails leaves the slot empty: drawing to it stays on the screen instead
// of going into the image the slot held before.
TEST_F(HostileDraw, AFailedTargetCreateLeavesTheSlotEmpty) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{-5, 10}, {10, 0}, {kMaxTargetSide + 1, 8}, {8, kMaxTargetSide + 1}, {16384, 16384}};
  for (const Size& s : sizes) {
    CreateOffscreenTarget(2, 40, 30, 20);
    ASSERT_EQ(40, dev->targets[2].image);
    CreateOffscreenTarget(2, 41, s.w, s.h);
    EXPECT_EQ(kNoTargetImage, dev->targets[2].image) << s.w << "x" << s.h;
    EXPECT_EQ(0, dev->images[41].width);
    g_Screen.SetDrawTarget(nullptr, 0, 0);
    g_Screen.colourBuffer[0] = 0;
    SelectDrawTarget(2);
    FillRectangle(0, 0, 1, 1, 0xFFFFFF);
    SelectDrawTarget(-1);
    EXPECT_EQ(0xFFFF, g_Screen.colourBuffer[0]) << s.w << "x" << s.h;
    EXPECT_NE(0xFFFF, dev->images[40].pixels[0]) << s.w << "x" << s.h;
  }
  CreateOffscreenTarget(3, 42, kMaxTargetSide, 1);  // the largest side still works
  EXPECT_EQ(42, dev->targets[3].image);
  EXPECT_EQ(kMaxTargetSide, dev->images[42].width);
}

// Each failed load names its file in the error log once; the result codes stay.
TEST_F(HostileDraw, FailedImageAndFontLoadsNameTheFileInTheLog) {
  std::string damaged = root.dir.File("plane.bmp");
  std::vector<uint8_t> bmp = MakeBmp(2, 1, 24, {{1, 2, 3, 4, 5, 6}});
  bmp.resize(40);
  ASSERT_TRUE(WriteBytes(damaged, bmp));
  std::string missing = root.dir.File("missing.png");
  LoadImageFile(RtString(damaged.c_str()), 5);
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  LoadImageFile(RtString(missing.c_str()), 5);
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  LoadFontFile(damaged.c_str(), 3);
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  RtArray<int32_t> a;
  int32_t w = 0, h = 0;
  EXPECT_EQ(0, LoadImageFileToArray(RtString(damaged.c_str()), &w, &h, a));
  std::string folder = root.dir.File("folder.png");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  LoadImageFile(RtString(folder.c_str()), 5);
  // Each line says why: missing, there but damaged, or not a file at all.
  std::string log = ReadFileText(ErrorLogPath());
  const std::string damagedWhy = " (damaged, or not in a format it reads)\n";
  EXPECT_EQ(2u, Occurrences(log, "can't load image: " + damaged + damagedWhy)) << log;
  EXPECT_EQ(1u, Occurrences(log, "can't load image: " + missing + " (no such file)\n")) << log;
  EXPECT_EQ(1u, Occurrences(log, "can't load font: " + damaged + damagedWhy)) << log;
  EXPECT_EQ(1u, Occurrences(log, "can't load image: " + folder + " (a folder, not a file)\n")) << log;
}

}  // namespace
