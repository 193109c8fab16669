#include <gtest/gtest.h>

#include "gfx2d/decoded_image.h"
#include "gfx2d/graphics_device.h"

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
  img.Reset();
  EXPECT_EQ(img.ownAlpha, 1);
  EXPECT_EQ(img.width, 0);
}
